/*
 * Runs the agent: starts its services in order, reacts to sleep, network loss and quitting, and is
 * the one object through which the model reaches them. start() publishes this object first, then
 * builds the controllers and lists and connects the sleep and network signals. Many methods just
 * forward to a controller, or to the front end's proxy when one is linked. Connections are cut and
 * restored through a reason stored on each: the code that closes one sets it, and
 * restoreAfterCutoff() later picks those whose reason allows a reconnect. Quitting runs through
 * applicationWillTerminate(), which sends the QUIT lines, waits and then saves.
 */
#include "agent/services/control/ZSController.h"

#include "agent/engine/lines/TQAgentLine.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/lines/TQMatcher.h"
#include "agent/engine/connection/ZVCommandController.h"
#include "agent/engine/protocol/ZVReachability.h"
#include "core/utilities/text/ZVStringTables.h"
#include "agent/services/dcc/DCCSupport.h"
#include "agent/services/dcc/DCCSupportPreferencesController.h"
#include "agent/services/lists/TQConnectionController.h"
#include "agent/services/lists/ZSIdentityController.h"
#include "agent/services/lists/ZSHSController.h"
#include "agent/services/process/ZSStartNotice.h"
#include "agent/services/control/ZSLogController.h"
#include "agent/services/control/ZSPreferencesController.h"
#include "agent/services/control/ZSPreferencesImporter.h"
#include "agent/services/control/ZSStressTester.h"
#include "agent/services/process/ZVAgentGlobals.h"
#include "agent/services/lists/ZVBuddyList.h"
#include "agent/services/alerts/ZVDBusNotifier.h"
#include "agent/services/lists/ZVFilterList.h"
#include "agent/services/control/ZVFloodController.h"
#include "agent/services/alerts/ZVHighlightsController.h"
#include "agent/services/lists/ZVNetworkController.h"
#include "agent/services/alerts/ZVNotifier.h"
#include "agent/services/lists/ZVPersonSpawner.h"
#include "agent/services/control/ZVScriptController.h"
#include "agent/services/control/ZVServerController.h"
#include "agent/services/alerts/ZVSleepMonitor.h"
#include "agent/services/alerts/ZVSoundController.h"
#include "agent/services/control/ZVStatusController.h"
#include "agent/services/lists/ZVStoredListFactories.h"
#include "agent/services/control/ZVStyleFormatController.h"
#include "core/link/SDConnectionRemoteProxy.h"
#include "core/model/logs/RBLogStore.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/mirroring/ZVCoreBridge.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/link/RBStreamSocket.h"
#include "core/utilities/text/IRCStringExtensions.h"
#include "core/utilities/storage/RBAtomicFile.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/system/RBResources.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcAgent, "zerovan.agent")

namespace {
// Two of the values a connection's status can have. Tests for "up" here compare against
// StatusDisconnected, so a connection that is still being set up counts as up and gets a QUIT too;
// onlineConnectionsOnNetwork() asks for exactly StatusConnected.
constexpr qint16 StatusDisconnected = 3;
constexpr qint16 StatusConnected = 5;
// Reasons stored on a closed connection. restoreAfterCutoff() asks for ReasonSleep and
// ReasonNetworkLost; a connection with ReasonDisconnectAll or ReasonOfflineAtSleep is passed over
// there and stays down.
constexpr qint32 ReasonNetworkLost = 5;
constexpr qint32 ReasonSleep = 6;
constexpr qint32 ReasonDisconnectAll = 8;
constexpr qint32 ReasonOfflineAtSleep = 9;
// The reconnect after the network returns waits this long.
constexpr int CutoffRestoreMs = 2000;

// Networks are compared by this text and not by pointer. No network gives the empty string, so two
// missing networks compare equal.
QString networkID(const ZVAbstractNetwork *network)
{
    return network ? network->description() : QString();
}

// Follows connection, server and network, and gives null as soon as one of them is missing.
ZVAbstractNetwork *networkOf(const ZVAbstractConnection *connection)
{
    ZVAbstractServer *server = connection ? connection->server() : nullptr;
    return server ? server->network() : nullptr;
}
} // namespace

ZSController::ZSController() : RBNibLoadedSharedObject(staticMetaObject) {}

ZSController::~ZSController()
{
    m_logStore.reset();
    // Each global pointer is cleared only while it still names this object, so one that was set to
    // another object in the meantime is left alone.
    if (RBApplicationDelegate::current() == this)
        RBApplicationDelegate::setCurrent(nullptr);
    if (ZVCoreBridge::agent() == this)
        ZVCoreBridge::setAgent(nullptr);
}

ZSController *ZSController::shared()
{
    return sharedInstance<ZSController>();
}

QStringList ZSController::dataSubfolders()
{
    return {QStringLiteral("Emoticons"), QStringLiteral("Styles"), QStringLiteral("Scripts"),
            QStringLiteral("Plug-ins"),  QStringLiteral("Sounds")};
}

// Sets up everything even when the server could not listen; the result tells the caller whether it
// does.
bool ZSController::start()
{
    // First, before anything reads the user defaults.
    ZSPreferencesImporter importer;
    // Published before the server and the controllers start, because code they run looks the agent
    // up through ZVCoreBridge.
    RBApplicationDelegate::setCurrent(this);
    ZVCoreBridge::setAgent(this);
    m_isActive = true;
    m_isTerminating = false;

    const bool listening = ZVServerController::shared()->start();
    // The front end may link now: the rest is done before its first call is read.
    if (listening)
        ZSStartNotice::send();

    // Power management: the sleep monitor (logind) is watched below with the
    // network, once the lists it acts on exist.
    setupFolders();
    // Creates the preference observers in their fixed order; the plug-in,
    // idle, log, status, notifier, highlights, CTCP, alias, DCC and sound
    // controllers take their places in that list as they are built.
    ZSPreferencesController::shared()->setup();
    useDesktopNotifications();
    // This and the objects handed to ZVAgentGlobals below are looked up there by the other
    // methods. Until its setter has run, a lookup gives null and methods such as addStars() or
    // connections() do nothing or return an empty list.
    ZVAgentGlobals::setHSController(new ZSHSController(this));

    ZVStoredListFactories::registerAgentClasses();
    auto *identities = new ZSIdentityController(this);
    ZVAgentGlobals::setIdentityController(identities);
    RBSharedObjectController::sharedInstanceForClass<ZVStatusController>();
    ZVAgentGlobals::setNetworkDirectory(new ZVNetworkController(this));
    ZVBuddyList::sharedBuddyList();
    ZVFilterList::sharedFilterList();
    // Restores the stored connections on the next event-loop pass and saves
    // the list every 60 s.
    auto *connections = new TQConnectionController(this);
    // Set before control returns to the event loop, where the stored connections are restored, so
    // that the restore finds the identities in place.
    connections->setIdentityController(identities);
    ZVAgentGlobals::setConnectionController(connections);
    // The earlier release's logs move in before "Logs" is first made.
    importer.runIfNeeded();
    ZVStyleExtensions::makePrivateFolder(ZVStyleExtensions::logsFolder());
    // Lists the user's script commands. (The detach setting is the front
    // end's, set once its link is up.)
    RBSharedObjectController::sharedInstanceForClass<ZVScriptController>();
    ZVPersonSpawner::shared()->schedule();

    watchSleepAndNetwork();

    // Qt emits this while leaving the main event loop, when events can still be processed; the
    // wait for the QUIT lines depends on that.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &ZSController::applicationWillTerminate);
    qCInfo(lcAgent) << "Agent is ready";
    return listening;
}

void ZSController::useDesktopNotifications()
{
    // Alerts go to the desktop's notification service (unless a test chose
    // another place); a click on one shows its chat.
    ZVNotifier *notifier = ZVNotifier::shared();
    if (notifier->desktopNotifier())
        return;
    auto desktop = std::make_shared<ZVDBusNotifier>();
    desktop->setClickHandler([this](const QString &chat) { makeViewVisibleAndOrderFront(chat); });
    notifier->setDesktopNotifier(std::move(desktop));
}

// Control runs in a chain: willSleep() closes the connections and marks why, didWakeUp() just
// clears the flag, and networkStatusChanged(true) starts the reconnect. The lists must exist by
// now, since a signal may act on them at once.
void ZSController::watchSleepAndNetwork()
{
    ZVSleepMonitor *monitor = ZVSleepMonitor::shared();
    connect(monitor, &ZVSleepMonitor::willSleep, this, &ZSController::willSleep);
    connect(monitor, &ZVSleepMonitor::didWake, this, &ZSController::didWakeUp);
    ZVReachability *reachability = ZVReachability::shared();
    connect(reachability, &ZVReachability::networkUsableChanged, this, &ZSController::networkStatusChanged);
}

void ZSController::performLater(int delayMs, std::function<void()> call)
{
    // A scheduler set from outside takes over both the delay and the call.
    if (m_scheduler) {
        m_scheduler(delayMs, std::move(call));
        return;
    }
    // With this object as context, Qt drops the call if the controller is destroyed before the
    // delay ends.
    QTimer::singleShot(delayMs, this, std::move(call));
}

void ZSController::willSleep()
{
    // A second sleep notice before the wake is ignored. By then the first one's connections may be
    // down; they would be sorted into the wrong list and their ReasonSleep replaced by
    // ReasonOfflineAtSleep, and they would not come back.
    if (m_asleep)
        return;
    m_asleep = true;
    // Sorted before the QUIT lines go out, since a QUIT can change the status this decision rests
    // on.
    QList<ZVAbstractConnection *> up;
    QList<ZVAbstractConnection *> down;
    for (ZVAbstractConnection *c : connections()) {
        if (!c)
            continue;
        (c->status() != StatusDisconnected ? up : down).append(c);
    }
    quitAllWithMessage(messageForSleep());
    // Set after the QUIT, so it replaces a reason that the handling of that line may have left.
    for (ZVAbstractConnection *c : up)
        c->setDisconnectReason(ReasonSleep);
    // Connections that were already down get a reason of their own, which keeps the reconnect
    // after the wake away from them.
    for (ZVAbstractConnection *c : down)
        c->setDisconnectReason(ReasonOfflineAtSleep);
}

void ZSController::didWakeUp()
{
    m_asleep = false;
    // Connections come back when the network is next reported reachable.
}

void ZSController::restoreAfterCutoff()
{
    // Status and reason are read when the delay ends, not now. If the network is reported twice
    // within the two seconds, two passes run, and the second skips connections that are no longer
    // disconnected.
    performLater(CutoffRestoreMs, [this] {
        doReconnectIfMatchesReason(ReasonSleep);
        doReconnectIfMatchesReason(ReasonNetworkLost);
    });
}

void ZSController::networkStatusChanged(bool reachable)
{
    qCInfo(lcAgent).noquote() << QStringLiteral("Network status changed (online = %1)").arg(reachable ? 1 : 0);
    if (reachable) {
        restoreAfterCutoff();
        return;
    }
    // The alert is raised only if a connection was really cut. With no front end attached
    // selectedChannel() is null, so the alert is not echoed but can still be posted to the
    // desktop.
    if (disconnectAllRemote())
        notifyWithTitle(ZVStringTables::alerts(QStringLiteral("ALERT8")),
                        ZVStringTables::localizable(QStringLiteral("NO_NET")),
                        selectedChannel());
}

// The shipped add-ons are handled before the empty folders are made. In the other order the
// folders would already exist, and the copy of a whole missing folder would not take place.
void ZSController::setupFolders()
{
    ZVStyleExtensions::resourcePath(QString()); // makes the data folder (0700)
    // The shipped scripts, plug-ins and sounds: a missing folder is copied
    // whole, else newer shipped add-ons replace older ones.
    const QString shipped = RBResources::resourcesPath();
    const std::pair<QString, QString> addOns[] = {
        {ZVStyleExtensions::scriptsFolder(), QStringLiteral("Scripts")},
        {ZVStyleExtensions::pluginFolder(), QStringLiteral("Plug-ins")},
        {ZVStyleExtensions::soundFolder(), QStringLiteral("Sounds")},
    };
    for (const auto &[folder, name] : addOns) {
        // Stays empty when there is no resources path, which skips the add-on instead of looking
        // in the root folder for it.
        const QString source = shipped.isEmpty() ? QString() : shipped + QLatin1Char('/') + name;
        if (!source.isEmpty() && QFileInfo(source).isDir())
            ZVStyleExtensions::updateAddOnsToPath(folder, source);
    }
    // The rest are made empty, for this user only: the plug-in and script
    // loaders refuse folders that others may write to, whatever the umask.
    QDir folder(ZVStyleExtensions::dataFolder());
    for (const QString &name : dataSubfolders()) {
        // An existing folder is left as it is, its permissions included.
        if (folder.exists(name))
            continue;
        // The mode given at creation is reduced by the umask, so chmod() sets 0700 outright. If
        // either step fails, a warning is logged and the next folder is tried.
        if (!folder.mkdir(name)
            || ::chmod(QFile::encodeName(folder.filePath(name)).constData(), S_IRWXU) != 0)
            qCWarning(lcAgent).noquote() << "cannot create folder" << folder.filePath(name);
    }
    // Where secrets are kept is decided (and logged) once, before any list is read.
    RBCredentialStore::shared();
}

// Can be called ahead of applicationWillTerminate(), which calls it again. The first two calls are
// passed on each time; the flag guards just the part after them.
void ZSController::prepareTermination()
{
    ZVServerController::shared()->prepareTermination();
    DCCSupportPreferencesController::shared()->prepareTermination();
    if (m_isTerminating)
        return;
    m_isTerminating = true;
    // Deferred socket work runs at once from now on.
    RBStreamSocket::setTerminating(true);
}

void ZSController::applicationWillTerminate()
{
    // The steps below wait, close and save, so a second call returns here at once.
    if (m_terminated)
        return;
    m_terminated = true;
    // Must come before the QUIT lines: it switches the sockets to immediate work, so the lines are
    // not left in deferred calls.
    prepareTermination();
    if (TQConnectionController *list = ZVAgentGlobals::connectionController())
        list->willTerminate();

    const QString text = m_updating ? QStringLiteral("Zerovan is updating...") : messageForQuit();
    quitAllWithMessage(text);

    // Let the QUIT lines leave before the sockets go away (bounded).
    QDeadlineTimer deadline(QuitFlushMs);
    // Writing to the sockets and reading the replies need the event loop, so events are processed
    // here in slices of up to 50 ms with a 10 ms pause. The loop lasts until QuitFlushMs has
    // passed and does not end early when the connections are gone.
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }

    // The chats have ended their log sessions and closed their files.
    ZSLogController *logs = ZSLogController::shared();
    // When quitting for an update the logs are saved without pruning.
    m_updating ? logs->saveLogs() : logs->pruneAndSaveLogs();
    // Closed, so its write-ahead log is folded into the file and removed now,
    // not recovered at the next start.
    if (m_logStore)
        m_logStore->close();

    // The lists are saved after the wait, so changes made by events handled during it are
    // included.
    if (ZVNetworkController *networks = ZVAgentGlobals::networkDirectory())
        networks->saveData();
    ZVBuddyList::sharedBuddyList()->save();
    ZVFilterList::sharedFilterList()->save();
    RBUserDefaults::standardUserDefaults()->synchronize();
    qCInfo(lcAgent) << "Agent terminated";
}

void ZSController::save()
{
    qCInfo(lcAgent) << "In [ZSController save]";
    if (TQConnectionController *list = ZVAgentGlobals::connectionController())
        list->save();
}

SDConnectionRemoteProxy *ZSController::counterpart()
{
    return ZVAgentGlobals::client();
}

// Each row holds a preference key, the member it loads into and its default; defaults() and
// loadPreferences() both walk the table. The size is fixed: a new row needs the number raised here
// and in the class, and a size larger than the rows would leave an entry with no member for
// loadPreferences() to write through.
const ZSController::Setting ZSController::s_settings[9] = {
    {"persistHighlights", &ZSController::m_persistHighlights, false},
    {"trustInvalidCertificates", &ZSController::m_trustInvalidCertificates, false},
    {"autoCycle", &ZSController::m_autoCycle, true},
    {"awayAll", &ZSController::m_awayAll, true},
    {"showMOTD", &ZSController::m_showMOTD, true},
    {"autoInvite", &ZSController::m_autoInvite, false},
    {"nickAll", &ZSController::m_nickAll, false},
    {"ircColors", &ZSController::m_ircColorsEnabled, true},
    {"clearQueriesOnQuit", &ZSController::m_clearQueriesOnQuit, false},
};

QVariantMap ZSController::defaults() const
{
    QVariantMap out;
    // Stored as the integers 0 and 1; loadPreferences() reads them back through RBBoolValue().
    for (const Setting &s : s_settings)
        out.insert(QLatin1String(s.key), qint64(s.fallback ? 1 : 0));
    // Has a default here but no row in the table, so loadPreferences() does not keep it in a
    // member.
    out.insert(QStringLiteral("autoAutoJoin"), qint64(1));
    return out;
}

void ZSController::loadPreferences(const QVariantMap &values)
{
    for (const Setting &s : s_settings)
        this->*s.field = RBBoolValue(values.value(QLatin1String(s.key)));
}

void ZSController::processOutgoingLine(const QString &line, const QString &connectionID)
{
    // Stays null for an empty ID, for one the directory does not know and for an object of another
    // class.
    ZVAbstractConnection *connection = nullptr;
    if (!connectionID.isEmpty())
        connection = qobject_cast<ZVAbstractConnection *>(ZVDirectory::sharedInstance()->connectionWithID(connectionID));
    // With no connection selected, /server is what a user types to make one;
    // the other commands all act on a connection.
    if (!connection && line.section(QLatin1Char(' '), 0, 0).compare(QLatin1String("SERVER"), Qt::CaseInsensitive) != 0) {
        // The first word decides, whatever its case: without a connection "JOIN #a" ends here,
        // while "server somehost" goes on to the matcher with a null connection.
        qCInfo(lcAgent) << "typed line for no connection dropped";
        return;
    }
    TQMatcher::shared()->processOutgoingLine(line, connection);
}

QObject *ZSController::processLineOfKind(const QString &kind, const QVariantList &data,
                                         ZVAbstractConnection *connection)
{
    return TQAgentLine::processLineOfKind(kind, data, connection);
}

// Chooses where ZVNotifier echoes an alert about a connection. The selected chat wins if it
// belongs to that connection; otherwise, and whenever no front end is attached, it is the console.
// A null connection gives null.
ZVAbstractChannel *ZSController::bestTargetForConnection(ZVAbstractConnection *connection) const
{
    ZVAbstractChannel *selected = selectedChannel();
    if (selected && connection && selected->connection() == connection)
        return selected;
    return connection ? connection->console() : nullptr;
}

QObject *ZSController::commandController() const
{
    return ZVCommandController::shared();
}

// Entries that are null or not a TQConnection fail the cast and add nothing.
QList<ZVAbstractPerson *> ZSController::allMe() const
{
    QList<ZVAbstractPerson *> out;
    for (ZVAbstractConnection *c : connections())
        if (auto *connection = qobject_cast<TQConnection *>(c))
            out += connection->me();
    return out;
}

QList<ZVAbstractConnection *> ZSController::onlineConnectionsOnNetwork(ZVAbstractNetwork *network) const
{
    QList<ZVAbstractConnection *> out;
    // Computed once for the loop. A null network gives an empty text, which matches the connected
    // entries that have no network.
    const QString wanted = networkID(network);
    for (ZVAbstractConnection *c : connections())
        if (c && c->status() == StatusConnected && networkID(networkOf(c)) == wanted)
            out.append(c);
    return out;
}

// Gathers from each connected entry of the network in turn. Results are appended as they come, so
// a name known on two connections can appear twice.
QList<ZVAbstractPerson *> ZSController::onlinePersonsOnNetwork(ZVAbstractNetwork *network, const QString &name) const
{
    QList<ZVAbstractPerson *> out;
    for (ZVAbstractConnection *c : onlineConnectionsOnNetwork(network))
        if (auto *connection = qobject_cast<TQConnection *>(c))
            for (QObject *person : connection->onlinePersonsWithName(name, false))
                if (auto *p = qobject_cast<ZVAbstractPerson *>(person))
                    out.append(p);
    return out;
}

// The list is copied entry by entry because a QList of a derived pointer type does not convert to
// a QList of QObject pointers. pseudoBuddiesWithName() does the same.
QList<QObject *> ZSController::buddiesWithName(const QString &name, ZVAbstractNetwork *network) const
{
    QList<QObject *> out;
    for (ZVAbstractPerson *person : ZVBuddyList::sharedBuddyList()->personsWithNameOnNetwork(name, network))
        out.append(person);
    return out;
}

QList<QObject *> ZSController::pseudoBuddiesWithName(const QString &name, ZVAbstractNetwork *network) const
{
    QList<QObject *> out;
    for (ZVAbstractPseudoPerson *entry : ZVBuddyList::sharedBuddyList()->pseudoPersonsWithNameOnNetwork(name, network))
        out.append(entry);
    return out;
}

void ZSController::addFilterWithMask(const QString &mask, ZVAbstractNetwork *network)
{
    ZVFilterList::sharedFilterList()->addPersonWithMaskOnNetwork(mask, network);
}

// The class of the target chooses the path: a connection is resolved to its best chat, a chat is
// used directly. Null or an object of another class ends up as a null chat, so the alert is posted
// without an echo.
void ZSController::notifyWithTitle(const QString &title, const QString &description, QObject *target)
{
    if (auto *connection = qobject_cast<ZVAbstractConnection *>(target))
        ZVNotifier::shared()->notifyWithTitleConnection(title, description, connection);
    else
        ZVNotifier::shared()->notifyWithTitleTarget(title, description, qobject_cast<ZVAbstractChannel *>(target));
}

// ---- direct transfers and chats ----------------------------------------------------------

QObject *ZSController::dccController() const { return DCCSupportPreferencesController::shared(); }

bool ZSController::dccPassiveMode() const { return DCCSupportPreferencesController::shared()->passiveMode(); }

// Of the request, only the argument, the sender and the connection are passed on; the two unnamed
// strings are ignored.
void ZSController::dccRequestReceived(const QString &, const QString &argument, const QString &, const QString &from,
                                      ZVAbstractConnection *connection)
{
    DCCSupport::shared()->requestReceived(argument, from, connection);
}

void ZSController::sendFileToPerson(const QString &path, ZVAbstractPerson *person)
{
    DCCSupport::shared()->sendFile(path, person);
}

void ZSController::startDirectChat(ZVAbstractPerson *person, bool passively)
{
    DCCSupport::shared()->startChat(person, passively);
}

void ZSController::sendDirectChatMessage(QObject *directChat, const QString &text, quint64 encoding, bool asAction)
{
    DCCSupport::shared()->sendChatMessage(directChat, text, encoding, asAction);
}

void ZSController::toggleStressTester(ZVAbstractChannel *chat)
{
    // A running tester is stopped whichever chat is given. The member is not reset after the
    // delete, so this test relies on its turning null by itself, as a QPointer does.
    if (m_stressTester) {
        qCInfo(lcAgent) << "Stopping the stress tester";
        delete m_stressTester.data();
        return;
    }
    auto *channel = qobject_cast<TQChannel *>(chat);
    // Starting needs a TQChannel that is neither a query nor a console; for others the call does
    // nothing.
    if (!channel || chat->isQuery() || chat->isConsole())
        return;
    qCInfo(lcAgent).noquote() << "Starting the stress tester on" << chat->name();
    m_stressTester = new ZSStressTester(this);
    m_stressTester->setChannel(channel);
    m_stressTester->start();
}

void ZSController::notify(const QString &title, const QString &text, ZVAbstractChannel *chat)
{
    // Every desktop notification obeys the switch, CTCP requests included.
    ZVNotifier *notifier = ZVNotifier::shared();
    // The switch is tested here because ZVNotifier::notify() asks no settings. Unlike
    // notifyWithTitle(), this path neither echoes nor drops repeated titles.
    if (notifier->alertDesktop())
        notifier->notify(title, text, chat);
}

// The five getters from here on pass on ZVNotifier's settings. notify() applies just the desktop
// switch; the other four have no effect there, so a caller has to ask them before it calls.
bool ZSController::desktopAlerts() const
{
    return ZVNotifier::shared()->alertDesktop();
}

bool ZSController::alertsOnlyWhenInactive() const
{
    return ZVNotifier::shared()->backOnlyDesktop();
}

bool ZSController::highlightAlerts() const
{
    return ZVNotifier::shared()->desktopHighlight();
}

bool ZSController::privateAlerts() const
{
    return ZVNotifier::shared()->desktopPrivate();
}

bool ZSController::publicAlerts() const
{
    return ZVNotifier::shared()->desktopPublic();
}

bool ZSController::matchesHighlight(const QString &text, ZVAbstractChannel *chat,
                                    ZVAbstractConnection *connection) const
{
    return ZVHighlightsController::shared()->matchesHighlight(text, chat, connection);
}

// The four star and highlight methods drop the occurrences silently while no list has been set.
void ZSController::addStars(const QVariantList &occurrences)
{
    if (ZVAbstractHSController *list = ZVAgentGlobals::hsController())
        list->addStars(occurrences);
}

void ZSController::removeStars(const QVariantList &occurrences)
{
    if (ZVAbstractHSController *list = ZVAgentGlobals::hsController())
        list->removeStars(occurrences);
}

void ZSController::addHighlights(const QVariantList &occurrences)
{
    if (ZVAbstractHSController *list = ZVAgentGlobals::hsController())
        list->addHighlights(occurrences);
}

void ZSController::removeHighlights(const QVariantList &occurrences)
{
    if (ZVAbstractHSController *list = ZVAgentGlobals::hsController())
        list->removeHighlights(occurrences);
}

void ZSController::playSoundForType(int type, ZVAbstractConnection *connection)
{
    ZVSoundController::shared()->playSoundForType(type, connection);
}

bool ZSController::alwaysPlayPrivate() const
{
    return ZVSoundController::shared()->alwaysPlayPrivate();
}

void ZSController::tmpMute()
{
    ZVSoundController::shared()->tmpMute();
}

void ZSController::tmpUnmute()
{
    ZVSoundController::shared()->tmpUnmute();
}

QObject *ZSController::personSpawner() const
{
    return ZVPersonSpawner::shared();
}

void ZSController::spawnConnection(ZVAbstractConnection *connection)
{
    ZVPersonSpawner::shared()->spawnConnection(connection);
}

void ZSController::parseReply(const QStringList &nicknames, ZVAbstractConnection *connection)
{
    ZVPersonSpawner::shared()->parseReply(nicknames, connection);
}

void ZSController::typedPresenceQuery(ZVAbstractConnection *connection)
{
    ZVPersonSpawner::shared()->typedQuery(connection);
}

bool ZSController::presenceQueryRefused(ZVAbstractConnection *connection)
{
    return ZVPersonSpawner::shared()->refused(connection);
}

// Cuts the connections that depend on the network and reports whether there were any.
// ReasonNetworkLost marks them for restoreAfterCutoff().
bool ZSController::disconnectAllRemote()
{
    bool any = false;
    for (ZVAbstractConnection *c : connections()) {
        if (!c || c->status() == StatusDisconnected)
            continue;
        ZVAbstractServer *server = c->server();
        // A connection to a local address does not need the network and stays up. One without a
        // server is treated as remote.
        if (server && IRCStringExtensions::isLocal(server->address()))
            continue;
        c->disconnectWithReason(ReasonNetworkLost);
        any = true;
    }
    return any;
}

QString ZSController::messageForAway() const
{
    return ZVStatusController::shared()->messageForAway();
}

QString ZSController::messageForQuit() const
{
    return ZVStatusController::shared()->messageForQuit();
}

QString ZSController::messageForPart() const
{
    return ZVStatusController::shared()->messageForPart();
}

QString ZSController::messageForSleep() const
{
    return ZVStatusController::shared()->messageForSleep();
}

// True means that the question was sent; the reply comes later through the callback. False means
// that it could not be put, because no front end is linked or the call threw. The unnamed byte
// array is not sent along.
bool ZSController::promptSSLFailure(const QString &serverAddress, const QByteArray &,
                                    std::function<void(const QVariant &answer)> answer)
{
    SDConnectionRemoteProxy *client = ZVAgentGlobals::client();
    if (!client)
        return false;
    try {
        client->call("promptSSLFailure:", {serverAddress}, std::move(answer));
    } catch (const std::exception &e) {
        qCWarning(lcAgent) << "promptSSLFailure: could not be sent:" << e.what();
        return false;
    }
    return true;
}

void ZSController::makeViewVisibleAndOrderFront(const QString &identifier)
{
    if (SDConnectionRemoteProxy *client = ZVAgentGlobals::client()) {
        client->call("makeViewVisibleAndOrderFront:", {identifier});
        return;
    }
    // The front end reads (and deletes) this file when it restores its view.
    QString error;
    // Written before the front end is started, so that the file is there when it looks. If the
    // write fails the front end is started all the same, but without a chat to show.
    if (!RBAtomicFile::write(ZVStyleExtensions::resourcePath(QStringLiteral("Misc.zvrData")), identifier.toUtf8(),
                             &error))
        qCWarning(lcAgent).noquote() << "cannot write Misc.zvrData:" << error;
    openClient();
}

void ZSController::openClient()
{
    const QString program = frontEndProgram();
    // Also catches a program that does not exist.
    if (!QFileInfo(program).isExecutable()) {
        qCWarning(lcAgent).noquote() << "no front end to start at" << program;
        return;
    }
    // Started detached, so the front end is not a child that ends with the agent.
    if (!QProcess::startDetached(program, {}))
        qCWarning(lcAgent).noquote() << "cannot start" << program;
}

// Expects the front end beside the agent's own binary: for an agent in /opt/app/bin this gives
// /opt/app/bin/zerovan.
QString ZSController::frontEndProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("zerovan"));
}

void ZSController::quitClientOnly()
{
    if (SDConnectionRemoteProxy *client = ZVAgentGlobals::client())
        client->call("quitClientOnly");
}

void ZSController::quitClientAndAgent()
{
    if (SDConnectionRemoteProxy *client = ZVAgentGlobals::client()) {
        // With a front end linked, the request is just sent and the agent keeps running here. The
        // quit below is for the case without one; it leaves the event loop and so leads to
        // applicationWillTerminate().
        client->call("quitClientAndAgent");
        return;
    }
    QCoreApplication::quit();
}

void ZSController::connectionDidChangeIdentityAvatar(const QString &connectionID, const QByteArray &avatarData)
{
    // Without a linked front end the change is not queued for later.
    if (SDConnectionRemoteProxy *client = ZVAgentGlobals::client())
        client->call("connection:didChangeIdentityAvatar:", {connectionID, avatarData});
}

void ZSController::connectionDidChangeStatus(ZVAbstractConnection *connection, qint16 status)
{
    ZVStatusController::shared()->connectionDidChangeStatus(connection, status);
}

void ZSController::fixIndexesInArray(const QList<ZVAbstractChannel *> &chats)
{
    ZVStatusController::fixIndexesInArray(chats);
}

void ZSController::checkIntegrityForNetwork(ZVAbstractNetwork *network)
{
    ZVBuddyList::sharedBuddyList()->checkIntegrityForNetwork(network);
}

// This method and the seven after it ignore a null entry before they reach the buddy or filter
// list, so callers may pass on the result of a failed lookup.
void ZSController::addPersonToFriends(ZVAbstractPerson *person)
{
    if (person)
        ZVBuddyList::sharedBuddyList()->addPerson(person);
}

void ZSController::removePersonFromFriends(ZVAbstractPerson *person)
{
    if (person)
        ZVBuddyList::sharedBuddyList()->removePerson(person);
}

void ZSController::addPersonToFilters(ZVAbstractPerson *person)
{
    if (person)
        ZVFilterList::sharedFilterList()->addPerson(person);
}

void ZSController::removePersonFromFilters(ZVAbstractPerson *person)
{
    if (person)
        ZVFilterList::sharedFilterList()->removePerson(person);
}

void ZSController::addPseudoPersonToFriends(ZVAbstractPseudoPerson *entry)
{
    if (entry)
        ZVBuddyList::sharedBuddyList()->addPseudoPerson(entry);
}

void ZSController::removePseudoPersonFromFriends(ZVAbstractPseudoPerson *entry)
{
    if (entry)
        ZVBuddyList::sharedBuddyList()->removePseudoPerson(entry);
}

void ZSController::addPseudoPersonToFilters(ZVAbstractPseudoPerson *entry)
{
    if (entry)
        ZVFilterList::sharedFilterList()->addPseudoPerson(entry);
}

void ZSController::removePseudoPersonFromFilters(ZVAbstractPseudoPerson *entry)
{
    if (entry)
        ZVFilterList::sharedFilterList()->removePseudoPerson(entry);
}

// The source of the loops over connections in this class. It returns the list by value, so a loop
// that closes or quits connections walks its own copy and is not upset when the controller's list
// changes. Before start() has made the controller the result is empty.
QList<ZVAbstractConnection *> ZSController::connections() const
{
    TQConnectionController *list = ZVAgentGlobals::connectionController();
    return list ? list->connections() : QList<ZVAbstractConnection *>();
}

QList<ZVAbstractChannel *> ZSController::displayedChannels() const
{
    // With no front end attached no chat is displayed (unread counts and
    // alerts keep working while detached).
    QList<ZVAbstractChannel *> out;
    if (!isAttached())
        return out;
    // Entries that have become null are left out, so the result can be shorter than what was set.
    for (const auto &chat : m_displayedChannels)
        if (chat)
            out.append(chat.data());
    return out;
}

// Keeps the list even while no front end is attached; displayedChannels() hides it until one is.
// Being displayed counts as read, so each chat's line count is reset.
void ZSController::setDisplayedChannels(const QList<ZVAbstractChannel *> &channels)
{
    m_displayedChannels.clear();
    for (ZVAbstractChannel *chat : channels) {
        m_displayedChannels.append(chat);
        if (chat)
            chat->resetLineCount();
    }
}

// The stored selection survives a detach but is hidden meanwhile, which sends connection alerts to
// the console and leaves out the echo into the shown chat.
ZVAbstractChannel *ZSController::selectedChannel() const
{
    return isAttached() ? m_selectedChannel.data() : nullptr;
}

QObject *ZSController::floodController() const
{
    return ZVFloodController::shared();
}

ZVFloodSettings ZSController::floodSettings() const
{
    // Any thread: the holder exists from start-up on and its values are atomics.
    auto *holder = qobject_cast<ZVFloodController *>(
        RBSharedObjectController::instanceForClassName(QLatin1StringView("ZVFloodController")));
    // The lookup above goes by class name. If the class were renamed without changing that string,
    // no holder would be found and default settings would be returned without a message.
    return holder ? holder->settings() : ZVFloodSettings();
}

QObject *ZSController::clientController() const
{
    return ZVServerController::shared()->tempClientController();
}

void ZSController::addBuddyWithName(const QString &name, ZVAbstractNetwork *network)
{
    ZVBuddyList::sharedBuddyList()->addPersonWithName(name, network);
}

// An object that is null or not a ZVAbstractPseudoPerson fails the cast and is ignored;
// removeFilter() works the same way.
void ZSController::removeBuddy(QObject *buddy)
{
    if (auto *entry = qobject_cast<ZVAbstractPseudoPerson *>(buddy))
        ZVBuddyList::sharedBuddyList()->removePseudoPerson(entry);
}

void ZSController::removeFilter(QObject *filter)
{
    if (auto *entry = qobject_cast<ZVAbstractPseudoPerson *>(filter))
        ZVFilterList::sharedFilterList()->removePseudoPerson(entry);
}

void ZSController::processPersonDidDisappear(ZVAbstractPerson *person)
{
    ZVBuddyList::sharedBuddyList()->processPersonDidDisappear(person);
}

bool ZSController::isActive() const
{
    // With no front end attached, the front end counts as inactive.
    return m_isActive && isAttached();
}

// Unlike disconnectAllRemote() this includes local servers, and its reason is not one that
// restoreAfterCutoff() looks for.
void ZSController::disconnectAll()
{
    for (ZVAbstractConnection *c : connections())
        if (c && c->status() != StatusDisconnected)
            c->disconnectWithReason(ReasonDisconnectAll);
}

// Sends the line as if it had been typed on each connection that is not disconnected: the message
// "bye" becomes "QUIT bye". It does not close anything itself or wait, so callers allow time for
// the lines to leave.
void ZSController::quitAllWithMessage(const QString &message)
{
    for (ZVAbstractConnection *c : connections())
        if (c && c->status() != StatusDisconnected)
            c->processOutgoingLine(QStringLiteral("QUIT %1").arg(message));
}

// Both tests are needed: a connection keeps the reason of its last cut, so one that is already up
// or connecting again must be told apart by its status.
void ZSController::doReconnectIfMatchesReason(int reason)
{
    for (ZVAbstractConnection *c : connections())
        if (c && c->status() == StatusDisconnected && c->disconnectReason() == reason)
            c->connect();
}

// Opens the store on demand and returns null while logging is off or the store cannot be opened.
// After a failed open, logStore(false) returns null at once, so displayed lines do not each try
// the file again, while logStore(true) makes a new attempt; a success clears the failure. The
// store belongs to this object, so callers must not delete it.
RBLogStore *ZSController::logStore(bool retryFailedOpen)
{
    if (!ZSLogController::shared()->logsEnabled())
        return nullptr;
    if (m_logStore && m_logStore->isOpen())
        return m_logStore.get();
    if (m_logStoreFailed && !retryFailedOpen)
        return nullptr;
    if (!m_logStore) {
        m_logStore = std::make_unique<RBLogStore>();
        // A line never waits long on the main thread for another writer;
        // refused lines wait in the log controller instead.
        m_logStore->setBusyTimeout(ZSLogController::StoreBusyTimeoutMs);
    }
    QString error;
    if (!m_logStore->open(&error)) {
        // Repeated failures are logged once; unlike m_logStoreFailed, this flag is not cleared by
        // a later success.
        if (!m_logStoreReported)
            qCWarning(lcAgent).noquote() << QStringLiteral("Can't load Rich-text Logs (%1)").arg(error);
        m_logStoreReported = true;
        m_logStoreFailed = true;
        return nullptr;
    }
    m_logStoreFailed = false;
    return m_logStore.get();
}

// Looks without opening, unlike logStore(), so asking has no side effect.
bool ZSController::isLogStoreOpen() const
{
    return m_logStore && m_logStore->isOpen();
}

void ZSController::logLineInChat(const QVariantMap &line, ZVAbstractChannel *chat)
{
    // Every displayed line comes here: the controller is looked up once.
    if (!m_logController)
        m_logController = ZSLogController::shared();
    m_logController->logLineInChat(line, chat);
}

// A linked client proxy is what "attached" means throughout: selectedChannel(),
// displayedChannels() and isActive() all depend on it.
bool ZSController::isAttached() const
{
    return ZVAgentGlobals::client() != nullptr;
}

int ZSController::whoLimit() const
{
    return ZVFloodController::shared()->whoLimit();
}

bool ZSController::displayPrefix() const
{
    return ZVStyleFormatController::shared()->displayPrefix();
}

bool ZSController::displayBlank() const
{
    return ZVStyleFormatController::shared()->displayBlank();
}

// The dialog is the front end's, so false tells the caller that there was nobody to show it.
bool ZSController::editNewConnection()
{
    SDConnectionRemoteProxy *client = ZVAgentGlobals::client();
    if (!client)
        return false;
    client->call("editNewConnection");
    return true;
}

void ZSController::performUIDebugCommand(int command, const QStringList &arguments)
{
    SDConnectionRemoteProxy *client = ZVAgentGlobals::client();
    if (!client)
        return;
    QVariantList words;
    for (const QString &word : arguments)
        words.append(word);
    // The words are wrapped in one QVariant so that they travel as a single list argument beside
    // the command number.
    client->call("performUIDebugCommand:arguments:", {QVariant(qint32(command)), QVariant(words)});
}
