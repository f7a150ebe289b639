/*
 * Turns stored preferences into the texts sent on leaving, and unread lines into the state of a
 * tray image. loadPreferences() takes the settings over and creates or removes the tray view. A
 * receiver of imageChanged starts the check timer, whose ticks start or stop a second timer that
 * flips the image. Menu choices travel the other way, through perform(), to the connections, the
 * agent or the front end. Both timers come from one replaceable clock, and m_showsAlert records
 * which image is current.
 */
#include "agent/services/control/ZVStatusController.h"

#include "agent/engine/people/ZVSelfIdentity.h"
#include "agent/services/lists/TQConnectionController.h"
#include "agent/services/lists/ZSIdentityController.h"
#include "agent/services/control/ZSController.h"
#include "agent/services/process/ZVAgentGlobals.h"
#include "agent/services/control/ZVClientController.h"
#include "agent/services/control/ZVStatusTrayView.h"
#include "agent/services/control/ZVTrayHostProbe.h"
#include "core/link/SDConnectionRemoteProxy.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/storage/RBUserDefaults.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMetaMethod>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcStatusMenu, "zerovan.agent.statusmenu")

RB_SHARED_CLASS(ZVStatusController);

namespace {
constexpr qint16 StatusAway = 6;
constexpr double DefaultBlinkPeriod = 0.8;

// The defaults of the stored texts; the part and quit texts name the product.
const QVariantMap &textDefaults()
{
    // Shared by defaults() and storedText(), so the registered default and the fallback for a
    // missing setting cannot drift apart. Built once, which keeps the returned reference valid.
    static const QVariantMap texts{
        {QStringLiteral("awayString"), QStringLiteral("Be back Later")},
        {QStringLiteral("partString"), QStringLiteral("Zerovan")},
        {QStringLiteral("quitString"), QStringLiteral("Zerovan")},
        {QStringLiteral("sleepString"), QStringLiteral("Leaving...")},
    };
    return texts;
}
} // namespace

ZVStatusController::ZVStatusController(QObject *parent) : RBSharedObject(parent)
{
    // Nothing can be connected to imageChanged yet, so this stores the clock without starting a
    // timer.
    setClock(ZVEngineClock::system());
}

ZVStatusController::~ZVStatusController()
{
    // The QPointer reads null once the view has been destroyed elsewhere, so the view is not
    // deleted twice.
    delete m_trayView.data();
}

ZVStatusController *ZVStatusController::shared()
{
    return sharedInstance<ZVStatusController>();
}

QVariantMap ZVStatusController::defaults() const
{
    QVariantMap out = textDefaults();
    for (const char *key : {"awayBehavior", "partBehavior", "quitBehavior", "sleepBehavior"})
        out.insert(QLatin1String(key), qint64(1));
    out.insert(QStringLiteral("awayNickVariation"), false);
    out.insert(QStringLiteral("nickSuffixOnAway"), QStringLiteral("|away"));
    out.insert(QStringLiteral("menuEnable"), true);
    out.insert(QStringLiteral("menuBlink"), true);
    out.insert(QStringLiteral("blinkPeriod"), QStringLiteral("0.8"));
    return out;
}

void ZVStatusController::loadPreferences(const QVariantMap &values)
{
    m_awayNickVariation = RBBoolValue(values.value(QStringLiteral("awayNickVariation")));
    m_nickSuffixOnAway = values.value(QStringLiteral("nickSuffixOnAway")).toString();
    m_awayBehavior = qint16(values.value(QStringLiteral("awayBehavior")).toInt());
    m_partBehavior = qint16(values.value(QStringLiteral("partBehavior")).toInt());
    m_quitBehavior = qint16(values.value(QStringLiteral("quitBehavior")).toInt());
    m_sleepBehavior = qint16(values.value(QStringLiteral("sleepBehavior")).toInt());
    m_menuEnable = RBBoolValue(values.value(QStringLiteral("menuEnable")));
    m_blinkMenu = RBBoolValue(values.value(QStringLiteral("menuBlink")));
    // A period that is not a positive number would make the blink timer spin.
    const double period = values.value(QStringLiteral("blinkPeriod")).toString().toDouble();
    // "0.8" gives 0.8, while "abc" and "0" both parse to 0 and "inf" is not finite, so those three
    // fall back to DefaultBlinkPeriod.
    m_blinkPeriod = std::isfinite(period) && period > 0 ? period : DefaultBlinkPeriod;

    // The next check starts blinking again when it is still needed.
    m_blinkTimer.reset();
    // Runs last because it depends on m_menuEnable as just loaded. A view that already exists is
    // kept across loads.
    updateTrayView();
}

ZVStatusTrayView *ZVStatusController::trayView() const
{
    return m_trayView.data();
}

void ZVStatusController::updateTrayView()
{
    // Deleting the objects nulls both QPointers, so enabling the menu again later starts from a
    // clean state and looks for a tray anew.
    if (!m_menuEnable) {
        delete m_trayView.data();
        delete m_trayWatch.data();
        return;
    }
    if (m_trayView)
        return;
    // A tray needs the widgets' application and a tray host on the desktop.
    // On a desktop the host may come up after the agent (started at login
    // before the panel): the agent waits for its announcement, and Qt is
    // asked only then (it keeps its first answer).
    const QString platform = QGuiApplication::platformName();
    // These two platforms have no desktop whose tray host could be probed, so the probe is skipped
    // for them and no watch is set up.
    const bool desktop = platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
    const bool application = qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
    // The order of the conditions matters: the short circuit keeps Qt from being asked, and from
    // fixing its answer, before the probe has found a host.
    const auto trayIsThere = [&] {
        return application && (!desktop || ZVTrayHostProbe::hostIsUp()) &&
               QSystemTrayIcon::isSystemTrayAvailable();
    };
    bool there = trayIsThere();
    if (!there && application && desktop && !m_trayWatch) {
        // Watch first, then look again: a host coming up in between is not missed.
        m_trayWatch = new ZVTrayHostWatch(this);
        connect(m_trayWatch, &ZVTrayHostWatch::hostMayHaveComeUp, this, [this] { updateTrayView(); });
        there = trayIsThere();
    }
    // An existing watch stays in place here and calls this method again later. m_noTrayLogged
    // keeps those repeated attempts from logging the same line each time.
    if (!there) {
        if (!m_noTrayLogged)
            qCInfo(lcStatusMenu) << "No system tray: the status menu is not shown"
                                 << (application && desktop ? "until a tray host comes up" : "");
        m_noTrayLogged = true;
        return;
    }
    if (m_trayWatch) {
        if (m_noTrayLogged)
            qCInfo(lcStatusMenu) << "A tray host came up: the status menu is shown";
        // Later: this may run inside one of the watch's own signals.
        m_trayWatch->deleteLater();
        // deleteLater() leaves the watch alive until the event loop runs, so the pointer is
        // cleared by hand. Otherwise a call in between would take the dying watch for a working
        // one and not create another.
        m_trayWatch.clear();
    }
    m_trayView = new ZVStatusTrayView(this);
}

// ---- the status menu ----------------------------------------------------------------------------

void ZVStatusController::setClock(std::shared_ptr<ZVEngineClock> clock)
{
    // Both timers belong to the old clock and go before it is replaced. Only the check is
    // restarted here; its next tick starts the blinking again if it is needed.
    m_blinkTimer.reset();
    m_checkTimer.reset();
    m_clock = std::move(clock);
    if (imageIsShown())
        startChecking();
}

bool ZVStatusController::imageIsShown() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&ZVStatusController::imageChanged));
}

void ZVStatusController::startChecking()
{
    // A running timer is kept, so a second receiver neither adds another timer nor shifts the
    // rhythm of the checks.
    if (!m_checkTimer && m_clock)
        m_checkTimer = m_clock->repeat(CheckInterval, [this] { checkShouldBlink(); });
}

void ZVStatusController::connectNotify(const QMetaMethod &signal)
{
    // Covers only the start. The end is noticed by checkShouldBlink(), which asks on each tick
    // whether a receiver is left.
    if (signal == QMetaMethod::fromSignal(&ZVStatusController::imageChanged))
        startChecking();
}

QList<ZVAbstractConnection *> ZVStatusController::currentConnections() const
{
    // A source that was set replaces the agent's list entirely, even when it returns nothing.
    // Without a source or a connection controller the result is an empty list.
    if (m_connectionsSource)
        return m_connectionsSource();
    const TQConnectionController *list = ZVAgentGlobals::connectionController();
    return list ? list->connections() : QList<ZVAbstractConnection *>();
}

bool ZVStatusController::hasUnreadChats() const
{
    const QList<ZVAbstractConnection *> connections = currentConnections(); // shares the list, no copy
    for (const ZVAbstractConnection *connection : connections) {
        if (!connection)
            continue;
        for (const ZVAbstractChannel *chat : connection->channels()) {
            if (!chat || chat->unreadLines() == 0)
                continue;
            const ZVAbstractAdvancedSettings *settings = chat->advancedSettings();
            // One match is enough. A chat without settings counts as one whose counts are hidden,
            // the same rule the menu's unread section follows, so image and menu agree.
            if (settings && settings->showCounts())
                return true;
        }
    }
    return false;
}

void ZVStatusController::checkShouldBlink()
{
    if (!imageIsShown()) {
        // Nobody shows it any more; a new viewer starts from the default image.
        m_blinkTimer.reset();
        m_checkTimer.reset();
        // Reset directly and not through setShowsAlert(), since there is no receiver to tell.
        m_showsAlert = false;
        return;
    }
    const bool unread = hasUnreadChats();
    // With blinking switched off the alert image stays on steadily while there are unread lines.
    // Without unread lines the default image returns, even if the blinking stopped on the alert
    // image.
    if (!m_blinkMenu || !unread) {
        m_blinkTimer.reset();
        setShowsAlert(unread);
        return;
    }
    // A running blink timer must be left alone: with a period of 0.8 s and a check every 0.5 s,
    // replacing it on each check would keep restarting the period.
    if (!m_blinkTimer)
        m_blinkTimer = m_clock->repeat(m_blinkPeriod, [this] { blinkImage(); });
}

void ZVStatusController::blinkImage()
{
    setShowsAlert(!m_showsAlert);
}

void ZVStatusController::setShowsAlert(bool alert)
{
    // The check calls this twice a second, so receivers hear only of real changes.
    if (m_showsAlert == alert)
        return;
    m_showsAlert = alert;
    emit imageChanged(alert);
}

QList<ZVStatusMenuItem> ZVStatusController::menuItems() const
{
    ZVStatusMenuSnapshot snapshot;
    snapshot.connections = ZVStatusMenuModel::snapshotOf(currentConnections());
    // Without an agent the snapshot keeps its initial flags. canDetach is taken over only when the
    // client controller really is a ZVClientController.
    if (ZVAgentProtocol *agent = ZVCoreBridge::agent()) {
        snapshot.attached = agent->isAttached();
        snapshot.active = agent->isActive();
        if (auto *link = qobject_cast<ZVClientController *>(agent->clientController()))
            snapshot.canDetach = link->canDetach();
    }
    return ZVStatusMenuModel::build(snapshot);
}

void ZVStatusController::perform(const ZVStatusMenuItem &item)
{
    using Action = ZVStatusMenuItem::Action;
    // The action decides which other fields count: SwitchStatus reads uuid and title,
    // MakeViewVisible reads uuid, and the rest need neither.
    switch (item.action) {
    case Action::None:
        break;
    case Action::SwitchStatus: {
        QList<ZVAbstractConnection *> connections;
        // The status items at the top of the menu carry no uuid and address all connections, those
        // in a submenu carry their connection's. A uuid that is no longer in the directory leaves
        // the list empty, so nothing is switched.
        if (item.uuid.isEmpty())
            connections = currentConnections();
        else if (auto *one = qobject_cast<ZVAbstractConnection *>(ZVDirectory::sharedInstance()->connectionWithID(item.uuid)))
            connections.append(one);
        makeConnectionsSwitchToStatus(connections, item.title);
        break;
    }
    case Action::MakeViewVisible:
        if (ZVAgentProtocol *agent = ZVCoreBridge::agent())
            agent->makeViewVisible(item.uuid);
        break;
    case Action::BringToFront:
        bringToFront();
        break;
    case Action::OpenClient:
        ZSController::openClient();
        break;
    case Action::QuitClientOnly:
        ZSController::shared()->quitClientOnly();
        break;
    case Action::QuitClientAndAgent:
        ZSController::shared()->quitClientAndAgent();
        break;
    }
}

void ZVStatusController::makeConnectionsSwitchToStatus(const QList<ZVAbstractConnection *> &connections,
                                                      const QString &title)
{
    // The title is the key here, compared exactly and with case. The menu model must therefore
    // build its status items with these same three words; a translated title would switch nothing.
    void (ZVAbstractConnection::*change)() = nullptr;
    if (title == QLatin1String("Available"))
        change = &ZVAbstractConnection::switchToAvailable;
    else if (title == QLatin1String("Away"))
        change = &ZVAbstractConnection::switchToAway;
    else if (title == QLatin1String("Offline"))
        change = &ZVAbstractConnection::switchToOffline;
    if (!change)
        return;
    for (ZVAbstractConnection *connection : connections)
        if (connection)
            (connection->*change)();
}

void ZVStatusController::bringToFront()
{
    if (SDConnectionRemoteProxy *client = ZVAgentGlobals::client())
        client->call("bringToFront");
}


QString ZVStatusController::storedText(const char *key) const
{
    const QString name = QLatin1String(key);
    // Validity tells a setting that was never stored from one stored as empty: the first gets the
    // default text, the second stays "".
    const QVariant stored = RBUserDefaults::standardUserDefaults()->value(name);
    return stored.isValid() ? stored.toString() : textDefaults().value(name).toString();
}

QString ZVStatusController::behaviourText(qint16 behaviour, const char *key) const
{
    // Only 0 suppresses the text. Any other value, including the initial -1 before settings are
    // loaded, gives the stored one.
    return behaviour == 0 ? QString() : storedText(key);
}

QString ZVStatusController::messageForAway() const
{
    // Does not use behaviourText() alone because the result must not be empty: in IRC, AWAY
    // without a text means being back. A stored "" therefore also becomes "Gone".
    const QString text = m_awayBehavior == 0 ? QString() : storedText("awayString");
    return text.isEmpty() ? QStringLiteral("Gone") : text;
}

QString ZVStatusController::messageForPart() const
{
    return behaviourText(m_partBehavior, "partString");
}

QString ZVStatusController::messageForQuit() const
{
    return behaviourText(m_quitBehavior, "quitString");
}

QString ZVStatusController::messageForSleep() const
{
    return behaviourText(m_sleepBehavior, "sleepString");
}

void ZVStatusController::connectionDidChangeStatus(ZVAbstractConnection *connection, qint16 status)
{
    if (!connection || !m_awayNickVariation)
        return;
    // Only an identity of this class can change the nickname; with none set, or another kind, the
    // status change passes without effect.
    auto *identity = qobject_cast<ZVSelfIdentity *>(connection->currentIdentity());
    if (!identity)
        return;
    if (status == StatusAway)
        identity->connectionDidChangeStatusToAway(connection, m_nickSuffixOnAway);
    else
        identity->connectionDidChangeStatusToAvailable(connection, m_nickSuffixOnAway);
}

void ZVStatusController::fixIndexesInArray(const QList<ZVAbstractChannel *> &chats)
{
    // Works on a copy without the null entries, so the caller's list keeps its order and only the
    // chats' own index values change.
    QList<ZVAbstractChannel *> ordered;
    for (ZVAbstractChannel *chat : chats)
        if (chat)
            ordered.append(chat);
    // Stable, so chats sharing an index keep their order in the list. Indexes 5, 2, 2 become 2, 0,
    // 1: the first of the two equal chats gets 0, the second 1.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](ZVAbstractChannel *a, ZVAbstractChannel *b) { return a->index() < b->index(); });
    for (qsizetype i = 0; i < ordered.size(); ++i)
        if (ordered[i]->index() != quint64(i))
            ordered[i]->setIndex(quint64(i));
}
