/*
 * Swaps views inside a box, one per key, at once or with an animation. The views live as
 * properties of the controller under their keys; awakeFromNib() puts each into a wrapper and
 * stores the wrapper in its place, so later calls move and fade wrappers. setViewForKey() stops a
 * running animation, then cross-fades (1), slides (2 to 5) or swaps directly (other values), and
 * records the new key. While an animation is on, resizes of the box are not passed to the view
 * shown.
 */
#include "core/interface/controls/RBViewAnimationController.h"

#include <QEvent>
#include <QEventLoop>
#include <QGraphicsOpacityEffect>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVariant>

namespace {

// Holds one keyed view as its content; the content fills it unless frozen
// for an animation.
class RBViewWrapper : public QWidget
{
public:
    explicit RBViewWrapper(QWidget *parent) : QWidget(parent) {}

    QWidget *content() const { return m_content; }
    void setContent(QWidget *content) { m_content = content; }
    void setFollowsSize(bool follows)
    {
        m_followsSize = follows;
        // Resizes that came while the content was frozen were not passed on, so it is fitted again
        // here.
        if (follows && m_content)
            m_content->setGeometry(rect());
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (m_followsSize && m_content)
            m_content->setGeometry(rect());
    }

private:
    QPointer<QWidget> m_content;
    bool m_followsSize = true;
};

RBViewWrapper *asWrapper(QWidget *widget)
{
    // The wrapper has no Q_OBJECT, so qobject_cast cannot be used. Any other widget, or null,
    // gives null.
    return dynamic_cast<RBViewWrapper *>(widget);
}

} // namespace

RBViewAnimationController::RBViewAnimationController(QObject *parent) : QObject(parent) {}

RBViewAnimationController::~RBViewAnimationController()
{
    // A fade stopped here still runs its clean-up, which hides the old view and removes the
    // effects.
    if (m_animation)
        m_animation->stop();
}

QWidget *RBViewAnimationController::viewForKey(const QString &key) const
{
    if (key.isEmpty())
        return nullptr;
    // A key without a property gives an invalid QVariant, and so a null view.
    return property(key.toUtf8().constData()).value<QWidget *>();
}

void RBViewAnimationController::setViewForKeyProperty(const QString &key, QWidget *view)
{
    setProperty(key.toUtf8().constData(), QVariant::fromValue(view));
}

void RBViewAnimationController::awakeFromNib()
{
    const QString initial = initialViewKey();
    // When this changes the key, currentKeyChanged goes out before the wrappers exist.
    setCurrentKey(initial);
    QRect r = m_box ? m_box->rect() : QRect();
    for (const QString &key : allViewKeys()) {
        QWidget *view = viewForKey(key);
        auto *wrapper = new RBViewWrapper(m_box);
        wrapper->setGeometry(r);
        if (view) {
            view->setParent(wrapper);
            wrapper->setContent(view);
        }
        r = wrapper->rect();
        wrapper->setVisible(key == initial);
        if (view) {
            view->setGeometry(r);
            // setParent() hides a widget, so the content must be shown again; whether it is seen
            // then depends on its wrapper.
            view->show();
        }
        // From here on viewForKey() returns the wrapper. A second run of this method would wrap
        // the wrappers again.
        setViewForKeyProperty(key, wrapper);
    }
    if (m_box)
        m_box->installEventFilter(this);
}

bool RBViewAnimationController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_box && event->type() == QEvent::Resize && !m_animation) {
        if (QWidget *shown = viewForKey(currentKey()))
            shown->setGeometry(m_box->rect());
    }
    return QObject::eventFilter(watched, event);
}

void RBViewAnimationController::prepSubviewOfView(QWidget *wrapper)
{
    RBViewWrapper *w = asWrapper(wrapper);
    if (!w || !w->content())
        return;
    w->content()->move(0, 0);
    // With the content frozen, size changes of the wrapper during a transition do not lay it out
    // again.
    w->setFollowsSize(false);
}

void RBViewAnimationController::resetSubviewOfView(QWidget *wrapper)
{
    RBViewWrapper *w = asWrapper(wrapper);
    if (!w || !w->content())
        return;
    w->content()->move(0, 0);
    w->setFollowsSize(true);
}

void RBViewAnimationController::setViewForKey(const QString &key, int transition, bool blocking)
{
    if (key == currentKey())
        return;
    // Must come before the views are touched: stopping a fade hides its old view and removes its
    // effects, which would otherwise happen in the middle of the new transition.
    if (m_animation)
        m_animation->stop();
    if (m_box) {
        if (QWidget *focus = m_box->window()->focusWidget())
            focus->clearFocus();
    }
    QWidget *oldView = viewForKey(currentKey());
    QWidget *newView = viewForKey(key);
    const QRect r = m_box ? m_box->rect() : QRect();

    auto run = [this, blocking](QAbstractAnimation *animation) {
        // Set before the start, so that eventFilter() already leaves the geometry alone.
        m_animation = animation;
        if (!blocking) {
            animation->start(QAbstractAnimation::DeleteWhenStopped);
            return;
        }
        QEventLoop loop;
        connect(animation, &QAbstractAnimation::finished, &loop, &QEventLoop::quit);
        // An animation stopped before its end does not emit finished, but DeleteWhenStopped then
        // deletes it, and that ends the loop instead.
        connect(animation, &QObject::destroyed, &loop, &QEventLoop::quit);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        // An animation with no length, such as an empty group, is over as soon as it starts;
        // entering the loop then would wait for a signal already sent.
        if (animation->state() == QAbstractAnimation::Running)
            loop.exec();
        m_animation = nullptr; // deleted later, but over
    };

    if (transition == 1) {
        auto *group = new QParallelAnimationGroup(this);
        // A view shown again may have slid out last time: it fades in where
        // the stage is.
        if (newView) {
            newView->setGeometry(r);
            auto *effect = new QGraphicsOpacityEffect(newView);
            // Fully transparent before show(), so the view does not flash up at full strength.
            effect->setOpacity(0);
            newView->setGraphicsEffect(effect);
            newView->show();
            // Having the group as parent also adds the animation to it, so both fades run
            // together.
            auto *fadeIn = new QPropertyAnimation(effect, "opacity", group);
            fadeIn->setDuration(kDurationMs);
            fadeIn->setStartValue(0.0);
            fadeIn->setEndValue(1.0);
        }
        if (oldView) {
            auto *effect = new QGraphicsOpacityEffect(oldView);
            effect->setOpacity(1);
            oldView->setGraphicsEffect(effect);
            auto *fadeOut = new QPropertyAnimation(effect, "opacity", group);
            fadeOut->setDuration(kDurationMs);
            fadeOut->setStartValue(1.0);
            fadeOut->setEndValue(0.0);
        }
        // Either view may be deleted while the fade runs; the guards then turn null and are
        // skipped.
        const QPointer<QWidget> oldGuard(oldView), newGuard(newView);
        // Listens to stateChanged and not to finished, so the clean-up also runs when the fade is
        // stopped early.
        connect(group, &QAbstractAnimation::stateChanged, this,
                [oldGuard, newGuard](QAbstractAnimation::State state) {
                    if (state != QAbstractAnimation::Stopped)
                        return;
                    if (oldGuard) {
                        oldGuard->hide();
                        // The widget owns its effect, so setting null deletes it.
                        oldGuard->setGraphicsEffect(nullptr);
                    }
                    if (newGuard)
                        newGuard->setGraphicsEffect(nullptr);
                });
        run(group);
        setCurrentKey(key);
        return;
    }

    prepSubviewOfView(newView);
    prepSubviewOfView(oldView);
    if (newView)
        newView->show();
    QPoint newStart = r.topLeft();
    QPoint oldEnd = r.topLeft();
    // Both views travel the same way by one box size. In a box 300 wide, 2 brings the new view in
    // from x = -300 and sends the old one to 300; 3 is the reverse. 4 enters from above and 5 from
    // below.
    switch (transition) {
    case 2:
        newStart = r.topLeft() - QPoint(r.width(), 0);
        oldEnd = r.topLeft() + QPoint(r.width(), 0);
        break;
    case 3:
        newStart = r.topLeft() + QPoint(r.width(), 0);
        oldEnd = r.topLeft() - QPoint(r.width(), 0);
        break;
    case 4:
        newStart = r.topLeft() - QPoint(0, r.height());
        oldEnd = r.topLeft() + QPoint(0, r.height());
        break;
    case 5:
        newStart = r.topLeft() + QPoint(0, r.height());
        oldEnd = r.topLeft() - QPoint(0, r.height());
        break;
    default:
        break;
    }
    const bool slides = transition >= 2 && transition <= 5;
    // For a slide the new view waits just outside the box; for a direct swap it fills the box at
    // once, and hiding the old view completes the change.
    if (newView)
        newView->setGeometry(QRect(slides ? newStart : r.topLeft(), r.size()));
    if (slides) {
        auto *group = new QParallelAnimationGroup(this);
        if (oldView) {
            auto *leave = new QPropertyAnimation(oldView, "geometry", group);
            leave->setDuration(kDurationMs);
            leave->setStartValue(oldView->geometry());
            leave->setEndValue(QRect(oldEnd, r.size()));
        }
        if (newView) {
            auto *enter = new QPropertyAnimation(newView, "geometry", group);
            enter->setDuration(kDurationMs);
            enter->setStartValue(QRect(newStart, r.size()));
            enter->setEndValue(r);
        }
        run(group);
    }
    if (oldView)
        oldView->hide();
    resetSubviewOfView(oldView);
    // Lets the content follow its wrapper again and fits it to the wrapper's present size.
    resetSubviewOfView(newView);
    setCurrentKey(key);
}

QString RBViewAnimationController::currentKey() const
{
    QMutexLocker lock(&m_keyMutex);
    return m_currentKey;
}

void RBViewAnimationController::setCurrentKey(const QString &key)
{
    {
        QMutexLocker lock(&m_keyMutex);
        if (key == m_currentKey)
            return;
        m_currentKey = key;
    }
    // Sent after the lock is released, so a slot that calls currentKey() does not meet the mutex
    // still held.
    emit currentKeyChanged();
}

qsizetype RBViewAnimationController::currentViewIndex() const
{
    // The index is the key's place in allViewKeys(), so it depends on the order of that list.
    const qsizetype index = allViewKeys().indexOf(currentKey());
    return index < 0 ? kNotFound : index;
}

RBAnimatedViewController::RBAnimatedViewController(QObject *parent)
    : RBViewAnimationController(parent), m_ownedView(new QWidget)
{
    setBox(m_ownedView);
}

RBAnimatedViewController::~RBAnimatedViewController()
{
    // Once the view has a parent, that parent deletes it; without one it is deleted here.
    if (m_ownedView && !m_ownedView->parent())
        delete m_ownedView.data();
}
