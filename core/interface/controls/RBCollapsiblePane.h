#pragma once
// An animated outline of collapsible panes, as the inspector shows them.
// Each pane has a disclosure bar (icon and label) over its content view;
// opening or closing animates the pane's maximumHeight. Around the
// animation the pane tells its content view, through RBCollapseSupport:
// before, viewWillExpand / viewWillCollapse (which records the state under
// the label in the "Inspector" user default and makes the outline follow
// the pane), after, viewDidExpand / viewDidCollapse.
//
// While it follows a pane, the outline changes its window's height by
// each change of the pane's height, the window's top edge staying where it
// is (the first change only records the height).

#include <QIcon>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

class QToolButton;
class RBCollapsibleOutline;

class RBCollapsiblePane : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kDurationMs = 200;

    RBCollapsiblePane(QWidget *content, const QIcon &icon, const QString &label, bool expanded,
                      QWidget *parent = nullptr);

    QWidget *contentView() const { return m_content; }
    QString label() const { return m_label; }
    QToolButton *disclosureBar() const { return m_bar; }
    bool isExpanded() const { return m_expanded; }
    // Opens or closes the pane, animated unless `animate` is false.
    void setExpanded(bool expanded, bool animate = true);
    QPropertyAnimation *animation() const { return m_animation; }
    RBCollapsibleOutline *outline() const;

    // Followed by the outline (between will and did).
    bool isFollowed() const { return m_followed; }
    void setFollowed(bool followed);

    QSize sizeHint() const override;

Q_SIGNALS:
    void willChangeExpansion(bool expanded);
    void didChangeExpansion(bool expanded);

private:
    int fullHeight() const;
    int collapsedHeight() const;
    void heightStep(int height);

    QPointer<QWidget> m_content;
    QToolButton *m_bar;
    QString m_label;
    bool m_expanded;
    bool m_followed = false;
    int m_lastHeight = -1;
    QPointer<QPropertyAnimation> m_animation;
};

class RBCollapsibleOutline : public QWidget
{
    Q_OBJECT
public:
    explicit RBCollapsibleOutline(QWidget *parent = nullptr);

    // Adds a pane at the bottom.
    RBCollapsiblePane *addPane(QWidget *content, const QIcon &icon, const QString &label, bool expanded);
    QList<RBCollapsiblePane *> panes() const { return m_panes; }
    // Space between panes (0).
    int separation() const;

    // Gives the content views back (unparented), so that deleting the
    // outline leaves them to their owner.
    void releaseContentViews();

    // A followed pane's height changed by `delta`: the window follows,
    // top edge fixed.
    void paneHeightChanged(RBCollapsiblePane *pane, int delta);

private:
    QList<RBCollapsiblePane *> m_panes;
};

// What the outline tells a pane's content view.
namespace RBCollapseSupport {
void viewWillExpand(QWidget *content);
void viewWillCollapse(QWidget *content);
void viewDidExpand(QWidget *content);
void viewDidCollapse(QWidget *content);
} // namespace RBCollapseSupport
