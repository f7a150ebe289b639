#pragma once
// The texts sent with AWAY, PART and QUIT (and with QUIT before the system
// sleeps), the nickname suffix while away, and the renumbering of chats'
// `index` values. A preference observer; the four texts are read from the
// settings at each request, never cached.
//
// Behaviour values: 0 the fixed text ("Gone" for away, "" otherwise), 1 the
// stored text, 2 ask the user. The agent has no prompt of its own, so 2
// gives the stored text as well; shouldPromptFor...() still answers true.
//
// It also keeps the status menu: a check every 0.5 s looks for chats with
// unread lines (and counts shown); while there are some the menu's image
// shows the alert image, blinking every "blinkPeriod" seconds when
// "menuBlink" is on. A settings load stops the blinking until the next
// check. The menu itself is shown by ZVStatusTrayView while "menuEnable" is
// on and the desktop has a tray.
//
// The check and the blinking run only while something shows the image, i.e.
// is connected to imageChanged (the tray view): without a tray they would
// wake the agent three times a second for an image nobody sees. The first
// connection starts the checks; the first check that finds no receiver left
// stops them, and the image is the default one again until the next start.

#include "agent/engine/threads/ZVEngineClock.h"
#include "agent/services/control/ZVStatusMenuModel.h"
#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/storage/RBPreferencesController.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>

class ZVAbstractChannel;
class ZVAbstractConnection;
class ZVStatusTrayView;
class ZVTrayHostWatch;

class ZVStatusController : public RBSharedObject, public RBPreferencesObserver
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit ZVStatusController(QObject *parent = nullptr);
    ~ZVStatusController() override;
    static ZVStatusController *shared();

    // Seconds between two unread checks (while the image is shown).
    static constexpr double CheckInterval = 0.5;

    // RBPreferencesObserver: the 13 status settings.
    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

    QString messageForAway() const;
    QString messageForPart() const;
    QString messageForQuit() const;
    QString messageForSleep() const;
    bool shouldPromptForAway() const { return m_awayBehavior == 2; }
    bool shouldPromptForPart() const { return m_partBehavior == 2; }
    bool shouldPromptForQuit() const { return m_quitBehavior == 2; }
    bool shouldPromptForSleep() const { return m_sleepBehavior == 2; }

    // A connection's identity changed its status: with "awayNickVariation"
    // on, the nickname takes the suffix when away (6) and drops it otherwise.
    void connectionDidChangeStatus(ZVAbstractConnection *connection, qint16 status);

    // Orders the chats by `index` and numbers them 0, 1, 2 ..., setting only
    // the values that differ.
    static void fixIndexesInArray(const QList<ZVAbstractChannel *> &chats);

    QString nickSuffixOnAway() const { return m_nickSuffixOnAway; }
    bool awayNickVariation() const { return m_awayNickVariation; }
    bool menuEnabled() const { return m_menuEnable; }
    bool blinkMenu() const { return m_blinkMenu; }
    double blinkPeriod() const { return m_blinkPeriod; }

    // ---- the status menu ----
    // The clock of the unread check and the blinking (restarts the check).
    void setClock(std::shared_ptr<ZVEngineClock> clock);
    // Where the connections come from (default: the agent's connection list).
    using ConnectionsSource = std::function<QList<ZVAbstractConnection *>()>;
    void setConnectionsSource(ConnectionsSource source) { m_connectionsSource = std::move(source); }

    // The unread check and one blink step.
    void checkShouldBlink();
    void blinkImage();
    bool showsAlertImage() const { return m_showsAlert; }
    bool isBlinking() const { return m_blinkTimer != nullptr; }
    bool isChecking() const { return m_checkTimer != nullptr; }
    // The chats with unread lines whose counts are shown, in any connection.
    bool hasUnreadChats() const;

    // The menu as it is to be shown now.
    QList<ZVStatusMenuItem> menuItems() const;
    // The tray view while there is one (tests).
    ZVStatusTrayView *trayView() const;

    // The menu's actions.
    void perform(const ZVStatusMenuItem &item);
    // Switches the connections by the title "Available", "Away" or "Offline";
    // any other title does nothing.
    static void makeConnectionsSwitchToStatus(const QList<ZVAbstractConnection *> &connections, const QString &title);
    void bringToFront();

signals:
    // The menu's image changed between the default and the alert image.
    void imageChanged(bool alert);

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    bool imageIsShown() const;
    void startChecking();
    QList<ZVAbstractConnection *> currentConnections() const;
    void setShowsAlert(bool alert);
    void updateTrayView();

    QString storedText(const char *key) const;
    QString behaviourText(qint16 behaviour, const char *key) const;

    QString m_nickSuffixOnAway;
    bool m_awayNickVariation = false;
    qint16 m_awayBehavior = -1;
    qint16 m_partBehavior = -1;
    qint16 m_quitBehavior = -1;
    qint16 m_sleepBehavior = 0;
    bool m_menuEnable = true;
    bool m_blinkMenu = true;
    double m_blinkPeriod = 0.8;

    std::shared_ptr<ZVEngineClock> m_clock;
    std::unique_ptr<ZVRepeatingTimer> m_checkTimer;
    std::unique_ptr<ZVRepeatingTimer> m_blinkTimer;
    ConnectionsSource m_connectionsSource;
    bool m_showsAlert = false;
    bool m_noTrayLogged = false;
    QPointer<ZVStatusTrayView> m_trayView;
    // Tells when a tray host may have come up, while there is none.
    QPointer<ZVTrayHostWatch> m_trayWatch;
};
