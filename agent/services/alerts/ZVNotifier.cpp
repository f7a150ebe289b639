/*
 * Turns event alerts into chat echoes and desktop posts. Alerts come in through the two observed
 * notifications or by a direct call; both ways meet in notifyWithTitleTarget(), which drops
 * repeats by title, echoes the text and then hands over to notify(). A caller that enters at
 * notify() bypasses the time stamps, the echoes and the settings. The chat the front end shows is
 * asked from the agent behind ZVCoreBridge, so with no agent set that one echo is left out.
 */
#include "agent/services/alerts/ZVNotifier.h"

#include "agent/services/alerts/ZVDesktopNotifier.h"
#include "agent/services/alerts/ZVNotifierProxy.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"

#include <QLoggingCategory>

#include <cmath>

Q_LOGGING_CATEGORY(lcNotifier, "zerovan.agent.notifier")

RB_SHARED_CLASS(ZVNotifier);

namespace {
struct Setting
{
    const char *key;
    bool ZVNotifier::*field;
    bool fallback;
};
} // namespace

ZVNotifier::ZVNotifier(QObject *parent) : RBSharedObject(parent), m_clock(ZVEngineClock::system())
{
    // One handler serves both names; processNotification() tells them apart. It captures this, and
    // the tokens are members, so they are destroyed together with the object the handler points
    // to.
    auto handler = [this](const RBNotification &notification) { processNotification(notification); };
    RBNotificationCenter &center = RBNotificationCenter::defaultCenter();
    m_connectionToken = center.addObserver(ZVNotifierProxy::ConnectionNotification, handler);
    m_channelToken = center.addObserver(ZVNotifierProxy::ChannelNotification, handler);
}

ZVNotifier::~ZVNotifier() = default;

ZVNotifier *ZVNotifier::shared()
{
    return sharedInstance<ZVNotifier>();
}

// The settings, their fields and defaults.
#define ZV_NOTIFIER_SETTINGS(X)                                                                                        \
    X("alertDesktop", m_alertDesktop, true)                                                                           \
    X("alertCurrent", m_alertCurrent, true)                                                                           \
    X("alertConsole", m_alertConsole, true)                                                                           \
    X("desktopHighlight", m_desktopHighlight, true)                                                                   \
    X("desktopPrivate", m_desktopPrivate, true)                                                                       \
    X("desktopPublic", m_desktopPublic, false)                                                                        \
    X("backOnlyDesktop", m_backOnlyDesktop, true)

QVariantMap ZVNotifier::defaults() const
{
    // The table expands to one insert per row here and one assignment per row in
    // loadPreferences(), so both stay in step when a row is added.
    QVariantMap out;
#define ZV_DEFAULT(key, field, fallback) out.insert(QStringLiteral(key), fallback);
    ZV_NOTIFIER_SETTINGS(ZV_DEFAULT)
#undef ZV_DEFAULT
    return out;
}

void ZVNotifier::loadPreferences(const QVariantMap &values)
{
// A key that is absent from the values loads as false, whatever fallback its row names.
#define ZV_LOAD(key, field, fallback) field = values.value(QStringLiteral(key)).toBool();
    ZV_NOTIFIER_SETTINGS(ZV_LOAD)
#undef ZV_LOAD
}

void ZVNotifier::processNotification(const RBNotification &notification)
{
    const QString title = notification.userInfo.value(ZVNotifierProxy::TitleKey).toString();
    const QString description = notification.userInfo.value(ZVNotifierProxy::DescriptionKey).toString();
    // A cast to a class the object does not have gives null; the alert then goes on without a chat
    // and is not echoed.
    QObject *object = notification.object.value<QObject *>();
    if (notification.name == ZVNotifierProxy::ConnectionNotification)
        notifyWithTitleConnection(title, description, qobject_cast<ZVAbstractConnection *>(object));
    else if (notification.name == ZVNotifierProxy::ChannelNotification)
        notifyWithTitleTarget(title, description, qobject_cast<ZVAbstractChannel *>(object));
}

void ZVNotifier::notifyWithTitleConnection(const QString &title, const QString &description,
                                           ZVAbstractConnection *connection)
{
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    ZVAbstractChannel *target = agent && connection ? agent->bestTargetForConnection(connection) : nullptr;
    notifyWithTitleTarget(title, description, target);
}

void ZVNotifier::notifyWithTitleTarget(const QString &title, const QString &description, ZVAbstractChannel *chat)
{
    if (title.isEmpty())
        return;
    const double now = m_clock->now();
    const auto stamp = m_stamps.constFind(title);
    // The key is the title alone, so alerts about two chats with the same title count as repeats.
    // A dropped alert leaves the stamp as it was: of alerts at 10.0, 10.6 and 11.1 the second is
    // dropped and the third passes, being compared with 10.0. The absolute value lets a title
    // through again if the clock steps back by a second or more.
    if (stamp != m_stamps.constEnd() && std::fabs(now - *stamp) < 1.0)
        return;
    // Stamped before the work, so an alert that fails below still counts as seen.
    m_stamps.insert(title, now);
    // One try covers both steps: if an echo throws, the desktop post is skipped as well.
    try {
        if (chat)
            echoAlert(description, chat);
        if (m_alertDesktop)
            notify(title, description, chat);
    } catch (const std::exception &error) {
        qCWarning(lcNotifier).noquote() << "Error in notifyWithTitle:" << error.what();
    }
}

void ZVNotifier::echoAlert(const QString &description, ZVAbstractChannel *chat)
{
    ZVAbstractConnection *connection = chat->connection();
    ZVAbstractChannel *console = connection ? connection->console() : nullptr;
    ZVAgentProtocol *agent = ZVCoreBridge::agent();
    ZVAbstractChannel *shown = agent ? agent->selectedChannel() : nullptr;
    const bool sameConnection = shown && connection && shown->connection() == connection;

    chat->echo(description);
    const bool consoleEchoed = m_alertConsole && console && console != chat;
    if (consoleEchoed)
        console->echo(description);
    // With both switches on, an alert about a channel while its connection's console is shown
    // reaches that console once, as consoleEchoed stops this line. With "alertConsole" off, this
    // line is what reaches the shown console.
    if (m_alertCurrent && sameConnection && shown != chat && !(consoleEchoed && shown == console))
        shown->echo(description);
}

void ZVNotifier::notify(const QString &title, const QString &text, ZVAbstractChannel *chat)
{
    const QString context = chat ? chat->description() : QString();
    if (!m_desktop) {
        qCInfo(lcNotifier).noquote() << "Alert:" << title << "-" << text;
        return;
    }
    m_desktop->post(title, text, context);
}
