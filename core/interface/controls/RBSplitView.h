#pragma once
// A side-by-side split view with a 1-pixel divider. With exactly two panes
// it takes the shared RBSplitViewDelegate, which keeps the left pane
// between 120 and 220 pixels wide when the divider is dragged and when the
// view is resized, and lets a grab view (any widget) drag the divider too.
// Other split views keep the plain behaviour.

#include "core/utilities/observing/RBSharedObject.h"

#include <QPointer>
#include <QSplitter>

class RBSplitView;

class RBSplitViewDelegate : public RBSharedObject
{
    Q_OBJECT
public:
    static constexpr int kMinimum = 120;
    static constexpr int kMaximum = 220;

    // Whether the rules apply: side by side, exactly two panes.
    static bool applies(const QSplitter *splitter);

    int constrainMaxCoordinate(const QSplitter *splitter, int proposed, int dividerIndex) const;
    int constrainMinCoordinate(const QSplitter *splitter, int proposed, int dividerIndex) const;
    // The left pane clamped to 120 ... 220, the rest (less the divider) to
    // the right pane.
    void resizeSubviews(QSplitter *splitter) const;
    // The grab view's rectangle in the split view's coordinates (null
    // without one).
    QRect additionalEffectiveRectOfDivider(const RBSplitView *splitter, int dividerIndex) const;
};

class RBSplitView : public QSplitter
{
    Q_OBJECT
public:
    explicit RBSplitView(QWidget *parent = nullptr);

    // Once the panes are in: takes the shared delegate when it applies.
    void awakeFromNib();
    RBSplitViewDelegate *splitDelegate() const { return m_delegate; }
    void setSplitDelegate(RBSplitViewDelegate *delegate) { m_delegate = delegate; }

    QWidget *grabView() const { return m_grabView; }
    void setGrabView(QWidget *view);

    // Moves divider `index` towards `position`, within the delegate's limits.
    void dragDivider(int position, int index = 1);
    // Where divider `index` (1 for the first) stands.
    int dividerPosition(int index) const;

protected:
    QSplitterHandle *createHandle() override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<RBSplitViewDelegate> m_delegate;
    QPointer<QWidget> m_grabView;
    int m_grabOffset = 0;
    bool m_grabbing = false;
};
