#pragma once
// Shows one of several keyed views at a time on a stage and switches
// between them: at once (0), cross-fading (1), or sliding the new view in
// from the left (2), the right (3), above (4) or below (5) while the old one
// leaves the other way.
//
// Each key names a QWidget* property of the controller (declared or
// dynamic) holding the view. awakeFromNib() wraps every view in a wrapper
// widget filling the stage and stores the wrapper under the key in its
// place; exactly one wrapper is visible, the one under currentKey.
// Subclasses give allViewKeys() and initialViewKey().
//
// RBAnimatedViewController does the same on a stage of its own, its view().

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QAbstractAnimation;

class RBViewAnimationController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString currentKey READ currentKey WRITE setCurrentKey NOTIFY currentKeyChanged)
    Q_PROPERTY(qsizetype currentViewIndex READ currentViewIndex NOTIFY currentKeyChanged)
public:
    static constexpr int kDurationMs = 250;
    static constexpr qsizetype kNotFound = -1;

    explicit RBViewAnimationController(QObject *parent = nullptr);
    ~RBViewAnimationController() override;

    virtual QStringList allViewKeys() const { return {}; }
    virtual QString initialViewKey() const { return {}; }
    // Wraps the views (see above); subclasses call it from their own set-up.
    virtual void awakeFromNib();

    QWidget *box() const { return m_box; }
    void setBox(QWidget *box) { m_box = box; }

    // The view (after set-up: its wrapper) under `key`.
    QWidget *viewForKey(const QString &key) const;
    void setViewForKeyProperty(const QString &key, QWidget *view);

    // Freezes a wrapper's content at the origin at its size, for animating.
    void prepSubviewOfView(QWidget *wrapper);
    // Content at the origin, following the wrapper's size again.
    void resetSubviewOfView(QWidget *wrapper);

    void setViewForKey(const QString &key) { setViewForKey(key, 0, true); }
    void setViewForKey(const QString &key, int transition) { setViewForKey(key, transition, true); }
    // Switches to `key` with `transition` (0-5). Blocking: the animation
    // runs to its end before the call returns; else it goes on in the event
    // loop, and the old view is hidden at once. The same key: nothing.
    void setViewForKey(const QString &key, int transition, bool blocking);

    QString currentKey() const;
    // Does not change what is shown.
    void setCurrentKey(const QString &key);
    // Position of currentKey in allViewKeys(), kNotFound when absent.
    qsizetype currentViewIndex() const;

    // The animation running now (null when none).
    QAbstractAnimation *runningAnimation() const { return m_animation; }

Q_SIGNALS:
    void currentKeyChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_box;
    QPointer<QAbstractAnimation> m_animation;
    mutable QMutex m_keyMutex;
    QString m_currentKey;
};

class RBAnimatedViewController : public RBViewAnimationController
{
    Q_OBJECT
public:
    explicit RBAnimatedViewController(QObject *parent = nullptr);
    ~RBAnimatedViewController() override;

    // The stage; owned by the controller until given a parent.
    QWidget *view() const { return box(); }

private:
    QPointer<QWidget> m_ownedView;
};
