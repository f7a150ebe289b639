#pragma once
// Alerts: an event alert (a title and a text about a chat) is echoed into
// that chat, into its connection's console and into the chat the front end
// shows when it belongs to the same connection (each chat at most once), and
// posted as a desktop notification when "alertDesktop" is on. Alerts with a
// title seen less than one second before are dropped. Message lines hand
// their finished notifications to notify(), which posts them as they are.
//
// A preference observer of its seven settings; also observes the two
// notifications ZVNotifierProxy posts.

#include "agent/engine/threads/ZVEngineClock.h"
#include "core/utilities/observing/RBNotificationCenter.h"
#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/storage/RBPreferencesController.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

#include <memory>

class ZVAbstractChannel;
class ZVAbstractConnection;
class ZVDesktopNotifier;

class ZVNotifier : public RBSharedObject, public RBPreferencesObserver
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit ZVNotifier(QObject *parent = nullptr);
    ~ZVNotifier() override;
    static ZVNotifier *shared();

    // RBPreferencesObserver
    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

    // An alert about a connection: shown in the chat the front end shows
    // when it is of this connection, else in the connection's console.
    void notifyWithTitleConnection(const QString &title, const QString &description, ZVAbstractConnection *connection);
    // The event alert. Without a chat nothing is echoed; it is still posted.
    void notifyWithTitleTarget(const QString &title, const QString &description, ZVAbstractChannel *chat);
    // Posts one desktop notification (no settings asked, no de-duplication).
    void notify(const QString &title, const QString &text, ZVAbstractChannel *chat);

    // Where notifications are posted (none: they are only logged).
    void setDesktopNotifier(std::shared_ptr<ZVDesktopNotifier> desktop) { m_desktop = std::move(desktop); }
    std::shared_ptr<ZVDesktopNotifier> desktopNotifier() const { return m_desktop; }
    // The time the de-duplication uses.
    void setClock(std::shared_ptr<ZVEngineClock> clock) { m_clock = std::move(clock); }

    bool alertDesktop() const { return m_alertDesktop; }
    bool alertCurrent() const { return m_alertCurrent; }
    bool alertConsole() const { return m_alertConsole; }
    bool desktopHighlight() const { return m_desktopHighlight; }
    bool desktopPrivate() const { return m_desktopPrivate; }
    bool desktopPublic() const { return m_desktopPublic; }
    bool backOnlyDesktop() const { return m_backOnlyDesktop; }

private:
    void processNotification(const RBNotification &notification);
    void echoAlert(const QString &description, ZVAbstractChannel *chat);

    bool m_alertDesktop = true;
    bool m_alertCurrent = true;
    bool m_alertConsole = true;
    bool m_desktopHighlight = true;
    bool m_desktopPrivate = true;
    bool m_desktopPublic = false;
    bool m_backOnlyDesktop = true;
    QHash<QString, double> m_stamps; // title -> time of its last alert
    std::shared_ptr<ZVEngineClock> m_clock;
    std::shared_ptr<ZVDesktopNotifier> m_desktop;
    std::unique_ptr<RBNotificationCenter::Token> m_connectionToken;
    std::unique_ptr<RBNotificationCenter::Token> m_channelToken;
};
