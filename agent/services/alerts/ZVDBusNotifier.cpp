/*
 * Posts notices over D-Bus and maps the ids the service returns back to chats, so that a click can
 * name its chat. post() sends directly once the capabilities are known; before that it queues, the
 * first notice triggers the question, and the answer flushes the queue or, on an error, empties
 * it. A change of the service's owner discards the ids and makes known capabilities unknown again.
 * Calls finish in watchers that are children of the notifier, so none outlives it.
 */
#include "agent/services/alerts/ZVDBusNotifier.h"

#include "core/utilities/system/RBResources.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QVariantMap>

Q_LOGGING_CATEGORY(lcDesktopNotices, "zerovan.agent.notifications")

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString DefaultAction = QStringLiteral("default");
// Notices the service never reported closed are forgotten beyond this many.
constexpr size_t MaxRemembered = 512;

// The program's icon: by its theme name where it is installed in the
// hicolor theme, else the file of the program's own resources.
QString notificationIcon()
{
    // Worked out once per process, when the first notice is sent; an icon installed later is not
    // noticed until a restart. If neither lookup finds a file, the theme name is sent all the
    // same.
    static const QString icon = [] {
        const QString name = QStringLiteral("zerovan");
        if (!QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                    QStringLiteral("icons/hicolor/48x48/apps/zerovan.png"))
                 .isEmpty())
            return name;
        const QString file =
            RBResources::pathForResource(QStringLiteral("zerovan.png"), QString(), QStringLiteral("icons/hicolor/48x48/apps"));
        return file.isEmpty() ? name : file;
    }();
    return icon;
}
} // namespace

ZVDBusNotifier::ZVDBusNotifier(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), m_bus(bus),
      m_owner(new QDBusServiceWatcher(Service, bus, QDBusServiceWatcher::WatchForOwnerChange, this))
{
    connect(m_owner, &QDBusServiceWatcher::serviceOwnerChanged, this, &ZVDBusNotifier::serviceOwnerChanged);
    // Only the service's owner is heard (the bus matches the sender).
    m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint)));
}

ZVDBusNotifier::~ZVDBusNotifier() = default;

// One pass over the source characters, so the ampersands that the replacements bring in are not
// escaped a second time.
QString ZVDBusNotifier::escapeMarkup(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else
            out += c;
    }
    return out;
}

QString ZVDBusNotifier::capped(const QString &text, int length)
{
    if (text.size() <= length)
        return text;
    // Lengths count UTF-16 units. With a length of 200, if the unit at index 199 is the first half
    // of a pair, the cut moves to 199 units and the whole pair is left out.
    qsizetype end = length;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

void ZVDBusNotifier::post(const QString &title, const QString &text, const QString &chatUUID)
{
    const Notice notice{title, text, chatUUID};
    if (m_capabilities == Capabilities::Known) {
        send(notice);
        return;
    }
    // A full queue loses its oldest notice: the 65th post drops the first, and 64 still wait.
    if (m_waiting.size() >= MaxWaiting)
        m_waiting.removeFirst();
    m_waiting.append(notice);
    // In the Asking state a question is already under way, and its answer settles this notice too.
    if (m_capabilities == Capabilities::Unknown)
        askCapabilities();
}

void ZVDBusNotifier::askCapabilities()
{
    m_capabilities = Capabilities::Asking;
    const QDBusMessage ask = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities"));
    auto *call = new QDBusPendingCallWatcher(m_bus.asyncCall(ask), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &ZVDBusNotifier::capabilitiesAnswered);
}

void ZVDBusNotifier::capabilitiesAnswered(QDBusPendingCallWatcher *call)
{
    call->deleteLater();
    const QDBusPendingReply<QStringList> reply = *call;
    if (reply.isError()) {
        // No service: the notices are dropped; the next one asks again.
        m_capabilities = Capabilities::Unknown;
        m_waiting.clear();
        // Logged once in the notifier's lifetime, although later notices keep asking the service.
        if (!m_missingLogged)
            qCInfo(lcDesktopNotices).noquote()
                << "No desktop notification service:" << reply.error().message() << "- notifications are not shown";
        m_missingLogged = true;
        return;
    }
    m_capabilities = Capabilities::Known;
    m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
    // The queue is emptied before the sending starts, and m_bodyMarkup is set before that because
    // send() reads it.
    const QList<Notice> waiting = std::exchange(m_waiting, {});
    for (const Notice &notice : waiting)
        send(notice);
}

void ZVDBusNotifier::send(const Notice &notice)
{
    // Capped before escaping, so that the cut cannot fall inside an escape sequence; the escaped
    // body may therefore be longer than MaxBody.
    const QString body = capped(notice.text, MaxBody);
    QDBusMessage notify = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // The 0 asks for a new notice instead of replacing one, the action list alternates key and
    // label, and -1 leaves the display time to the service. The integer types are spelled out
    // because the D-Bus signature must match.
    notify << QStringLiteral("Zerovan") << uint(0) << notificationIcon() << capped(notice.title, MaxSummary)
           << (m_bodyMarkup ? escapeMarkup(body) : body) << QStringList{DefaultAction, QStringLiteral("Show")}
           << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("zerovan")}} << qint32(-1);
    auto *call = new QDBusPendingCallWatcher(m_bus.asyncCall(notify), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, [this, chat = notice.chatUUID](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            qCDebug(lcDesktopNotices).noquote() << "Notify failed:" << reply.error().message();
            return;
        }
        // A notice without a chat has nothing to bring forward, so its id is not kept and a click
        // on it finds no entry.
        if (chat.isEmpty())
            return;
        m_chats[reply.value()] = chat;
        // The map is ordered by id, so the first entry is the lowest id, which is the oldest
        // notice as long as the service counts upwards.
        if (m_chats.size() > MaxRemembered)
            m_chats.erase(m_chats.begin());
    });
}

void ZVDBusNotifier::actionInvoked(uint id, const QString &actionKey)
{
    if (actionKey != DefaultAction)
        return;
    const auto found = m_chats.find(id);
    if (found == m_chats.end() || !m_clicked)
        return;
    // A copy, so that the identifier stays valid even if the map changes while the handler runs.
    const QString chat = found->second;
    m_clicked(chat);
}

void ZVDBusNotifier::notificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason);
    // Erasing an id that is not in the map, such as that of a notice without a chat, does nothing.
    m_chats.erase(id);
}

void ZVDBusNotifier::serviceOwnerChanged()
{
    // Another service (or none): its capabilities and notices are its own.
    m_chats.clear();
    // In the Asking state nothing changes here: the pending answer still settles the queue.
    if (m_capabilities == Capabilities::Known)
        m_capabilities = Capabilities::Unknown;
}
