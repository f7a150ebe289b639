/*
 * Keeps windows within the usable area of their screen and remembers the frames users gave them.
 * manage() attaches a Keeper to a window and restores a saved frame; the Keeper then watches the
 * window's events, calls keepOnScreen() around showing, refits on screen changes and saves when
 * the window hides or the application quits. Two rectangles run through it all: the one the user
 * chose and the one placing made of it, so that a shrink forced by a small screen is not saved as
 * the user's wish. Stored rectangles are client rectangles; fitting is done on them with the frame
 * margins added.
 */
#include "core/interface/windows/RBWindowPlacement.h"

#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/storage/RBUserDefaults.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace RBWindowPlacement {

namespace {

// The margins of the last window the window system framed.
QMargins &lastMargins()
{
    // One value shared by all windows, zero until a framed window has been measured. It serves as
    // the estimate for windows not framed yet.
    static QMargins margins;
    return margins;
}

// While a window is being shown the window system may still move it or
// tell its frame; moves in this time are checked again.
constexpr int kSettleMs = 1500;

// Watches one window and is its child, so it goes when the window goes. An empty name means that
// the window is kept on screen but its frame is not saved.
class Keeper : public QObject
{
public:
    Keeper(QWidget *window, const QString &name) : QObject(window), m_window(window), m_name(name)
    {
        setObjectName(QStringLiteral("RBWindowPlacementKeeper"));
        window->installEventFilter(this);
        // A window still open at quit may not have been hidden before, so its frame is saved here
        // as well.
        if (!name.isEmpty())
            if (QCoreApplication *app = QCoreApplication::instance())
                connect(app, &QCoreApplication::aboutToQuit, this, [this] {
                    if (m_window && m_window->isVisible())
                        saveFrame(m_window);
                });
    }

    QString name() const { return m_name; }

    // The frame the user chose, given the window's client rectangle now:
    // while the window still has the size placing gave it to fit a screen,
    // that size is the screen's, not the user's.
    QRect chosenFor(const QRect &current) const
    {
        // Say the user chose 1200x900 and placing made it 1000x700. Unmoved, the answer is the
        // chosen rectangle; moved to (50,40) at 1000x700 it is (50,40) with 1200x900; at 800x600
        // the user has resized it, and the current rectangle counts.
        if (!m_placed.isValid() || !m_chosen.isValid())
            return current;
        if (current == m_placed)
            return m_chosen;
        if (current.size() == m_placed.size())
            return QRect(current.topLeft(), m_chosen.size());
        return current;
    }

    // Placing moved or shrank the window from `chosen` to `placed`.
    void notePlaced(const QRect &chosen, const QRect &placed)
    {
        m_chosen = chosen;
        // An invalid m_placed means that placing changed nothing, and chosenFor() then answers the
        // current rectangle.
        m_placed = placed == chosen ? QRect() : placed;
    }

    // The window's own frame, as the user left it (from the saved frame).
    void noteChosen(const QRect &chosen)
    {
        m_chosen = chosen;
        m_placed = QRect();
    }

protected:
    // This only observes: each path returns false, so the window still gets its events.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            // The timer starts before the first check, because the moves which that check causes
            // must already count as settling.
            m_settling.start();
            keepOnScreen(m_window);
            // Once the window system has framed it, its frame counts too.
            QTimer::singleShot(0, this, [this] {
                if (m_window && m_window->isVisible())
                    keepOnScreen(m_window);
            });
            watchScreen();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            // A size that is neither the placed nor the chosen one, after settling, comes from the
            // user. During settling it may be the window system's doing, so the chosen size is
            // kept.
            if (event->type() == QEvent::Resize && m_placed.isValid() && m_window->size() != m_placed.size()
                && m_window->size() != m_chosen.size() && !settling())
                m_placed = QRect(); // the user sized it: that is the frame now
            // The check waits for the event loop instead of moving the window inside its own move
            // event. It ends by itself, since keepOnScreen() does nothing once the frame fits.
            if (settling() && m_window->isVisible())
                QTimer::singleShot(0, this, [this] {
                    if (m_window && m_window->isVisible())
                        keepOnScreen(m_window);
                });
            if (event->type() == QEvent::Move)
                watchScreen();
            break;
        case QEvent::Hide:
            // A minimised window is skipped here; its frame is not taken as one to save.
            if (!m_name.isEmpty() && !m_window->isMinimized())
                saveFrame(m_window);
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool settling() const { return m_settling.isValid() && !m_settling.hasExpired(kSettleMs); }

    // Follows the screen the window is on: on another screen, or when its
    // screen's area changes, the window takes the size the user chose as
    // far as the area allows.
    void watchScreen()
    {
        if (!m_window || !m_window->isVisible())
            return;
        // The frame's centre decides which screen counts; if it lies on none, Qt's own screen for
        // the window is used.
        QScreen *screen = QGuiApplication::screenAt(m_window->frameGeometry().center());
        if (!screen)
            screen = m_window->screen();
        if (screen == m_screen)
            return;
        // The first screen found is not a change, so no refit follows it. Later changes drop the
        // old screen's connection first, so that its area no longer matters.
        const bool moved = m_screen != nullptr;
        if (m_screen)
            disconnect(m_screen, nullptr, this, nullptr);
        m_screen = screen;
        if (screen)
            connect(screen, &QScreen::availableGeometryChanged, this, [this] { refit(); });
        if (moved)
            QTimer::singleShot(0, this, [this] { refit(); });
    }

    void refit()
    {
        if (!m_window || !m_window->isVisible() || m_window->isMaximized() || m_window->isFullScreen()
            || m_window->isMinimized() || !m_screen)
            return;
        const QRect current = m_window->geometry();
        // Starting from the chosen size rather than the current one lets a window grow back:
        // shrunk to 1000x700 on a small screen, it returns to 1200x900 on one with room for that.
        const QRect wanted(current.topLeft(), chosenFor(current).size());
        const QMargins margins = frameMargins(m_window);
        QRect fitted = fittedRect(wanted.marginsAdded(margins), m_screen->availableGeometry()).marginsRemoved(margins);
        // The minimum size wins over the area. The top left corner stays, so the excess goes to
        // the right and the bottom.
        fitted.setSize(fitted.size().expandedTo(m_window->minimumSize()));
        // Recorded before setGeometry(), whose resize event is compared with these rectangles in
        // eventFilter().
        notePlaced(wanted, fitted);
        if (fitted != current)
            m_window->setGeometry(fitted);
    }

    QPointer<QWidget> m_window;
    QString m_name;
    QElapsedTimer m_settling;
    QRect m_chosen;
    QRect m_placed;
    QPointer<QScreen> m_screen;
};

Keeper *keeperOf(const QWidget *window)
{
    // Keeper declares no meta-object of its own, so the object name is what tells it from the
    // window's other children. No other direct child may use that name.
    return window ? window->findChild<Keeper *>(QStringLiteral("RBWindowPlacementKeeper"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

bool isFramed(const QWidget *window)
{
    return !(window->windowFlags() & Qt::FramelessWindowHint);
}

} // namespace

// Shrinks first, then moves. In an area of 1000x800 at (0,0), a 1200x300 frame at (700,-50) is cut
// to 1000 wide, its right edge goes from 1699 to 999, which puts left at 0, and its top is moved
// to 0. An invalid area leaves the frame as it is.
QRect fittedRect(const QRect &frame, const QRect &available)
{
    if (!available.isValid())
        return frame;
    QRect fitted = frame;
    fitted.setWidth(qMin(frame.width(), available.width()));
    fitted.setHeight(qMin(frame.height(), available.height()));
    if (fitted.right() > available.right())
        fitted.moveRight(available.right());
    if (fitted.bottom() > available.bottom())
        fitted.moveBottom(available.bottom());
    if (fitted.left() < available.left())
        fitted.moveLeft(available.left());
    if (fitted.top() < available.top())
        fitted.moveTop(available.top());
    return fitted;
}

QRect availableArea(const QWidget *window)
{
    QScreen *screen = nullptr;
    if (window) {
        // The position of a hidden window is not relied on; its assigned screen is used instead,
        // and the primary screen as a last resort.
        if (window->isVisible())
            screen = QGuiApplication::screenAt(window->frameGeometry().center());
        if (!screen)
            screen = window->screen();
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins frameMargins(const QWidget *window)
{
    if (!window || !isFramed(window))
        return {};
    if (window->isVisible()) {
        const QRect client = window->geometry();
        const QRect frame = window->frameGeometry();
        const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                               frame.bottom() - client.bottom());
        // A visible window may not have its frame yet and then reports zero margins. Those are not
        // stored, and the last known ones are answered.
        if (!margins.isNull()) {
            lastMargins() = margins;
            return margins;
        }
    }
    return lastMargins();
}

// Answers true when it moved or resized the window. Maximised, full-screen and minimised windows
// are left alone, since their geometry is the window system's.
bool keepOnScreen(QWidget *window)
{
    if (!window || !window->isWindow() || window->isMaximized() || window->isFullScreen() || window->isMinimized())
        return false;
    const QRect available = availableArea(window);
    if (!available.isValid())
        return false;
    const QMargins margins = frameMargins(window);
    const QRect client = window->geometry();
    QRect frame = fittedRect(client.marginsAdded(margins), available);
    // A window cannot be made smaller than it allows: it then hangs off
    // the bottom and the right only, its title bar in reach.
    frame.setSize(frame.size().expandedTo(window->minimumSize().grownBy(margins)));
    // QRect::right() is left + width - 1, hence the + 1. With an area 1000 wide from 0 and a frame
    // 1200 wide, the inner limit is 1000 - 1200 = -200, and the outer qMax lifts it to 0, so the
    // left edge wins.
    frame.moveTopLeft(QPoint(qMax(available.left(), qMin(frame.left(), available.right() + 1 - frame.width())),
                             qMax(available.top(), qMin(frame.top(), available.bottom() + 1 - frame.height()))));
    const QRect fitted = frame.marginsRemoved(margins);
    if (fitted == client)
        return false;
    // chosenFor() must read the old pair before notePlaced() replaces it. That way the chosen size
    // survives several placings in a row.
    if (Keeper *keeper = keeperOf(window))
        keeper->notePlaced(keeper->chosenFor(client), fitted);
    window->setGeometry(fitted);
    return true;
}

void centre(QWidget *window)
{
    if (!window)
        return;
    const QRect available = availableArea(window);
    const QMargins margins = frameMargins(window);
    // The window's position is dropped and just its size used; an oversized frame is then shrunk
    // by fittedRect().
    QRect frame = QRect(QPoint(), window->size()).marginsAdded(margins);
    frame.moveCenter(available.center());
    const QRect placed = fittedRect(frame, available).marginsRemoved(margins);
    // The chosen rectangle takes the new position but keeps the chosen size. If nothing was
    // shrunk, both are equal and no placing is noted.
    if (Keeper *keeper = keeperOf(window))
        keeper->notePlaced(QRect(placed.topLeft(), keeper->chosenFor(window->geometry()).size()), placed);
    window->setGeometry(placed);
}

void sizeToShareOfScreen(QWidget *window, qreal widthShare, qreal heightShare, const QSize &minimum)
{
    if (!window)
        return;
    const QRect available = availableArea(window);
    if (!available.isValid())
        return;
    const QMargins margins = frameMargins(window);
    const QSize room = available.size().shrunkBy(margins);
    QSize size(qRound(available.width() * widthShare), qRound(available.height() * heightShare));
    // The order sets the priority: the caller's minimum, then the room on screen, then the
    // window's own minimum, which wins. Half of 1000x800 is 500x400; a minimum of 640x480 raises
    // it to that.
    size = size.expandedTo(minimum).boundedTo(room).expandedTo(window->minimumSize());
    window->resize(size);
}

QString defaultsKey(const QString &autosaveName)
{
    return QStringLiteral("Window Frame %1").arg(autosaveName);
}

namespace {

// Reads x, y, width, height and an optional maximised flag. On failure the outputs stay untouched,
// so callers see either a complete frame or none.
bool readFrame(const QString &autosaveName, QRect *rect, bool *maximized)
{
    if (autosaveName.isEmpty())
        return false;
    const QVariantList saved = RBUserDefaults::standardUserDefaults()->listValue(defaultsKey(autosaveName));
    if (saved.size() < 4)
        return false;
    for (int i = 0; i < 4; ++i)
        if (!RBNumberValue::isNumber(saved[i]))
            return false;
    const QRect frame(int(RBNumberValue::integerValue(saved[0])), int(RBNumberValue::integerValue(saved[1])),
                      int(RBNumberValue::integerValue(saved[2])), int(RBNumberValue::integerValue(saved[3])));
    // Stored settings may hold nonsense: a width of 0 or of 200000 is treated as no saved frame.
    if (frame.width() < 1 || frame.height() < 1 || frame.width() > 100000 || frame.height() > 100000)
        return false;
    *rect = frame;
    *maximized = saved.size() > 4 && RBBoolValue(saved[4]);
    return true;
}

} // namespace

bool hasSavedFrame(const QString &autosaveName)
{
    QRect rect;
    bool maximized = false;
    return readFrame(autosaveName, &rect, &maximized);
}

void saveFrame(QWidget *window)
{
    const Keeper *keeper = keeperOf(window);
    if (!keeper || keeper->name().isEmpty())
        return;
    // A maximised or full-screen window saves its normal rectangle, so that leaving that state
    // after a restore gives a usable size. chosenFor() then undoes a shrink made by placing.
    const QRect frame = keeper->chosenFor(
        window->isMaximized() || window->isFullScreen() ? window->normalGeometry() : window->geometry());
    if (!frame.isValid())
        return;
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    defaults->setValue(defaultsKey(keeper->name()),
                       QVariantList{qint64(frame.x()), qint64(frame.y()), qint64(frame.width()),
                                    qint64(frame.height()), window->isMaximized()});
}

// The window is managed even when the answer is false, which just means that no saved frame was
// restored. A repeated call keeps the first keeper and the name it saves under.
bool manage(QWidget *window, const QString &autosaveName)
{
    if (!window)
        return false;
    if (!keeperOf(window))
        new Keeper(window, autosaveName);
    QRect saved;
    bool maximized = false;
    if (!readFrame(autosaveName, &saved, &maximized))
        return false;
    window->setGeometry(saved);
    // Noted before the final keepOnScreen(): if that has to shrink the window, the saved rectangle
    // remains the chosen one and is what gets saved again.
    if (Keeper *keeper = keeperOf(window))
        keeper->noteChosen(saved);
    // Maximising comes after setGeometry(), so the saved rectangle is there as the normal one to
    // return to.
    if (maximized)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    // The screens may have changed since.
    keepOnScreen(window);
    return true;
}

} // namespace RBWindowPlacement
