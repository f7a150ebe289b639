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
    static QMargins margins;
    return margins;
}

// While a window is being shown the window system may still move it or
// tell its frame; moves in this time are checked again.
constexpr int kSettleMs = 1500;

class Keeper : public QObject
{
public:
    Keeper(QWidget *window, const QString &name) : QObject(window), m_window(window), m_name(name)
    {
        setObjectName(QStringLiteral("RBWindowPlacementKeeper"));
        window->installEventFilter(this);
        if (!name.isEmpty())
            if (QCoreApplication *app = QCoreApplication::instance())
                connect(app, &QCoreApplication::aboutToQuit, this, [this] {
                    if (m_window && m_window->isVisible())
                        saveFrame(m_window);
                });
    }

    QString name() const { return m_name; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
            m_settling.start();
            keepOnScreen(m_window);
            // Once the window system has framed it, its frame counts too.
            QTimer::singleShot(0, this, [this] {
                if (m_window && m_window->isVisible())
                    keepOnScreen(m_window);
            });
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (m_settling.isValid() && !m_settling.hasExpired(kSettleMs) && m_window->isVisible())
                QTimer::singleShot(0, this, [this] {
                    if (m_window && m_window->isVisible())
                        keepOnScreen(m_window);
                });
            break;
        case QEvent::Hide:
            if (!m_name.isEmpty() && !m_window->isMinimized())
                saveFrame(m_window);
            break;
        default:
            break;
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QString m_name;
    QElapsedTimer m_settling;
};

Keeper *keeperOf(const QWidget *window)
{
    return window ? window->findChild<Keeper *>(QStringLiteral("RBWindowPlacementKeeper"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

bool isFramed(const QWidget *window)
{
    return !(window->windowFlags() & Qt::FramelessWindowHint);
}

} // namespace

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
        if (!margins.isNull()) {
            lastMargins() = margins;
            return margins;
        }
    }
    return lastMargins();
}

bool keepOnScreen(QWidget *window)
{
    if (!window || !window->isWindow() || window->isMaximized() || window->isFullScreen() || window->isMinimized())
        return false;
    const QRect available = availableArea(window);
    if (!available.isValid())
        return false;
    const QMargins margins = frameMargins(window);
    const QRect client = window->geometry();
    const QRect frame = client.marginsAdded(margins);
    QRect fitted = fittedRect(frame, available).marginsRemoved(margins);
    // A window cannot be made smaller than it allows; it then keeps its
    // top-left corner inside the area.
    fitted.setSize(fitted.size().expandedTo(window->minimumSize()));
    if (fitted == client)
        return false;
    window->setGeometry(fitted);
    return true;
}

void centre(QWidget *window)
{
    if (!window)
        return;
    const QRect available = availableArea(window);
    const QMargins margins = frameMargins(window);
    QRect frame = QRect(QPoint(), window->size()).marginsAdded(margins);
    frame.moveCenter(available.center());
    window->setGeometry(fittedRect(frame, available).marginsRemoved(margins));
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
    size = size.expandedTo(minimum).boundedTo(room).expandedTo(window->minimumSize());
    window->resize(size);
}

QString defaultsKey(const QString &autosaveName)
{
    return QStringLiteral("Window Frame %1").arg(autosaveName);
}

namespace {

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
    const QRect frame = window->isMaximized() || window->isFullScreen() ? window->normalGeometry() : window->geometry();
    if (!frame.isValid())
        return;
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    defaults->setValue(defaultsKey(keeper->name()),
                       QVariantList{qint64(frame.x()), qint64(frame.y()), qint64(frame.width()),
                                    qint64(frame.height()), window->isMaximized()});
}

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
    if (maximized)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
    // The screens may have changed since.
    keepOnScreen(window);
    return true;
}

} // namespace RBWindowPlacement
