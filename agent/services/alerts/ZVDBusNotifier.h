#pragma once
// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus). Each notice carries
// the application name "Zerovan", the title as summary, the text as body,
// the "default" action and the desktop entry "zerovan". A click on a notice
// ("default" action) of a chat hands that chat's identifier to the click
// handler; a closed notice is forgotten.
//
// The service is asked for its capabilities before the first notice (and
// again whenever another program takes the name): the body is escaped as
// markup only when the service reads markup. Summary and body are capped.
// Without a service nothing is posted and one line is logged. Nothing here
// waits on the bus: every call is asynchronous.

#include "agent/services/alerts/ZVDesktopNotifier.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

class ZVDBusNotifier : public QObject, public ZVDesktopNotifier
{
    Q_OBJECT
public:
    static constexpr int MaxSummary = 200;
    static constexpr int MaxBody = 1000;
    // Notices posted before the service answered wait, at most this many.
    static constexpr int MaxWaiting = 64;

    explicit ZVDBusNotifier(const QDBusConnection &bus = QDBusConnection::sessionBus(), QObject *parent = nullptr);
    ~ZVDBusNotifier() override;

    void post(const QString &title, const QString &text, const QString &chatUUID) override;

    using ClickHandler = std::function<void(const QString &chatUUID)>;
    void setClickHandler(ClickHandler handler) { m_clicked = std::move(handler); }

    // The text with &, < and > escaped for a markup body.
    static QString escapeMarkup(const QString &text);
    // The first `length` characters (a surrogate pair is never split).
    static QString capped(const QString &text, int length);

    // Notices waiting for the service's answer, and the notices shown (tests).
    int waitingCount() const { return int(m_waiting.size()); }
    int shownCount() const { return int(m_chats.size()); }

private Q_SLOTS:
    void actionInvoked(uint id, const QString &actionKey);
    void notificationClosed(uint id, uint reason);

private:
    struct Notice
    {
        QString title, text, chatUUID;
    };
    enum class Capabilities { Unknown, Asking, Known };

    void askCapabilities();
    void capabilitiesAnswered(QDBusPendingCallWatcher *call);
    void send(const Notice &notice);
    void serviceOwnerChanged();

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_owner = nullptr;
    Capabilities m_capabilities = Capabilities::Unknown;
    bool m_bodyMarkup = false;
    bool m_missingLogged = false;
    QList<Notice> m_waiting;
    std::map<uint, QString> m_chats; // notice id -> chat identifier
    ClickHandler m_clicked;
};
