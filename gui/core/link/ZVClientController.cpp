/*
 * Keeps the front end linked to the agent: it starts the agent process, replaces the lookup after
 * a failure or loss, and answers the agent's calls. Data and control run from start() through a
 * ZVAgentLookup to registerClient, after which the agent sends its snapshot to handshakeFromAgent
 * and then reports that it has finished sending. The relink timer, the launch time and the count
 * of version relaunches are shared by these steps and set how soon and how often the next attempt
 * comes. Lookups are deleted through the event loop, since their callbacks may lead back here.
 */
#include "gui/core/link/ZVClientController.h"
#include "gui/core/base/ZVStartupTrace.h"

#include "core/link/SDConnection.h"
#include "core/link/SDConnectionRemoteProxy.h"
#include "core/shell/HMBundleInfo.h"
#include "core/shell/HMInstanceGuard.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCIdentityController.h"
#include "gui/core/controllers/ZCNetworkDirectory.h"
#include "gui/core/controllers/ZVDebugController.h"
#include "gui/core/link/ZVAgentLookup.h"
#include "gui/core/people/ZVBuddyListUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/people/ZVFilterListUI.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/people/ZVSelfIdentityUI.h"
#include "gui/core/controllers/ZVTransferController.h"
#include "gui/core/base/ZVUIGlobals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef ZV_BUNDLE_VERSION
#define ZV_BUNDLE_VERSION "0"
#endif

Q_LOGGING_CATEGORY(lcClient, "zerovan.gui.link")

SD_LINK_METHODS(ZVClientController)
{
    // The strings are the names the calls arrive under, so they must stay the same as the agent's;
    // the C++ method names are free to change.
    SD_REGISTER(ZVClientController, "handshakeFromAgent:", handshakeFromAgent);
    SD_REGISTER(ZVClientController, "agentDidFinishSendingData", agentDidFinishSendingData);
    SD_REGISTER(ZVClientController, "quitClientOnly", quitClientOnly);
    SD_REGISTER(ZVClientController, "quitClientAndAgent", quitClientAndAgent);
    SD_REGISTER(ZVClientController, "performUIDebugCommand:arguments:", performUIDebugCommand);
    SD_REGISTER(ZVClientController, "setAvailableScripts:", setAvailableScripts);
    SD_REGISTER(ZVClientController, "setAvailablePlugins:", setAvailablePlugins);
    SD_REGISTER(ZVClientController, "setAvailablePluginPaths:", setAvailablePluginPaths);
    SD_REGISTER(ZVClientController, "connection:didChangeIdentityAvatar:", connectionDidChangeIdentityAvatar);
    SD_REGISTER(ZVClientController, "makeViewVisible:", makeViewVisible);
    SD_REGISTER(ZVClientController, "makeViewVisibleAndOrderFront:", makeViewVisibleAndOrderFront);
    SD_REGISTER(ZVClientController, "bringToFront", bringToFront);
    SD_REGISTER(ZVClientController, "promptDCCChat:", promptDCCChat);
    SD_REGISTER(ZVClientController, "promptSSLFailure:", promptSSLFailure);
    SD_REGISTER(ZVClientController, "editNewConnection", editNewConnection);
    SD_REGISTER(ZVClientController, "bulkUpdateUserlist:", bulkUpdateUserlist);
    SD_REGISTER(ZVClientController, "connection:didFailToSecure:", connectionDidFailToSecure);
}

namespace {

// Becomes null by itself when qApp deletes the controller, so shared() never returns a dangling
// pointer.
QPointer<ZVClientController> s_sharedClientController;

qint64 steadyMilliseconds()
{
    using namespace std::chrono;
    // A steady clock, so that setting the system time neither blocks nor hastens the next launch
    // of the agent.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

ZVClientController::ZVClientController(QObject *parent)
    : ZVLinkDispatcher(parent), m_clock(&steadyMilliseconds),
      m_launcher([this](const QString &program) { return launchAgent(program); }), m_agentProgram(agentProgram()),
      m_version(version())
{
    ZVLinkProtocols::registerProtocols();
    m_agentRunning = [] { return HMInstanceGuard::isRunning(AgentIdentifier); };
    m_renewTimer = new QTimer(this);
    // One shot per scheduling. Whether it is active also tells scheduleRenewal and agentDidStart
    // that a renewal is already waiting.
    m_renewTimer->setSingleShot(true);
    connect(m_renewTimer, &QTimer::timeout, this, &ZVClientController::renewAgentLookup);
}

ZVClientController::~ZVClientController()
{
    // Destroyed here, while the members still exist: the lookup's destructor reads and may clear
    // the remote server of its owner.
    m_agentLookup.reset();
}

ZVClientController *ZVClientController::shared()
{
    if (!s_sharedClientController)
        s_sharedClientController = new ZVClientController(qApp);
    return s_sharedClientController;
}

void ZVClientController::resetSharedForTesting()
{
    delete s_sharedClientController.data();
    ZVUIGlobals::setSharedAgent(nullptr);
}

QString ZVClientController::version()
{
    const QString version = HMBundleInfo::shortVersion();
    // Without a bundle version the built-in one stands in. The handshake compares this text with
    // the agent's for exact equality, so "1.2" and "1.2.0" would count as different.
    return version.isEmpty() ? QStringLiteral(ZV_BUNDLE_VERSION) : version;
}

QString ZVClientController::agentProgram()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(AgentIdentifier);
}

quint16 ZVClientController::agentPort() const
{
    // A port of 0 means none was set, and the link's usual port is taken.
    return m_port ? m_port : SDConnection::linkPort();
}

SDConnection *ZVClientController::currentConnection() const
{
    return m_agentLookup ? m_agentLookup->connection() : nullptr;
}

bool ZVClientController::isLinked() const
{
    return m_agentLookup && m_agentLookup->isLinked();
}

// ---- lookup and launch ----------------------------------------------------------------------

void ZVClientController::start()
{
    renewAgentLookup();
}

void ZVClientController::stop()
{
    // The timer stops first, or a waiting renewal would bring up a new lookup after the stop.
    m_renewTimer->stop();
    ZVUIGlobals::setSharedAgent(nullptr);
    // Released rather than reset, as this may run inside one of the lookup's own callbacks; once
    // released it is no longer current and ignores further ones.
    if (ZVAgentLookup *old = m_agentLookup.release())
        old->deleteLater();
    // The proxy belongs to the old lookup's connection and will go with it.
    m_remoteServer = nullptr;
}

void ZVClientController::closeLink()
{
    // stop() only queues the lookup's deletion. Sending the deferred deletions by hand carries it
    // out with no event loop left, along with those of other waiting objects.
    stop();
    // Nothing of the link is on the stack once the event loop has ended.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void ZVClientController::renewAgentLookup()
{
    m_renewTimer->stop();
    // Once released, the old lookup fails its isCurrent test, so a late callback cannot disturb
    // the new one. Forbidding linking also keeps it from trying to connect again before it is
    // deleted.
    if (ZVAgentLookup *old = m_agentLookup.release()) {
        old->setAllowLinking(false);
        // Its callbacks may still be on the stack.
        old->deleteLater();
    }
    // Stored before lookupNow runs, because isCurrent compares against this member. The
    // constructor has by then put the new proxy in place of the old one.
    m_agentLookup = std::make_unique<ZVAgentLookup>(this);
    m_agentLookup->lookupNow();
}

void ZVClientController::scheduleRenewal()
{
    // An agent that has just reported its start is tried at once, and the exchange uses that
    // notice up. Otherwise a running timer is left alone, so that repeated failures cannot keep
    // pushing the renewal back.
    if (std::exchange(m_agentJustStarted, false))
        m_renewTimer->start(0);
    else if (!m_renewTimer->isActive())
        m_renewTimer->start(m_relinkDelayMs);
}

void ZVClientController::linkDidDrop()
{
    emit linkStateChanged();
    scheduleRenewal();
}

void ZVClientController::launchAgentIfNeeded()
{
    // With no launch recorded the agent may start at once; otherwise more than LaunchIntervalMs
    // must have passed, so quick relinks do not start it over and over.
    if (m_lastAgentLaunch && now() - *m_lastAgentLaunch <= LaunchIntervalMs)
        return;
    // A mismatching agent was relaunched often enough: it will not match.
    if (m_versionRelaunches > MaxVersionRelaunches)
        return;
    // Noted before the outcome is known, so a launch that fails is held to the same interval.
    m_lastAgentLaunch = now();
    startProcessWithName(AgentName, AgentIdentifier);
}

bool ZVClientController::startProcessWithName(const QString &name, const QString &identifier)
{
    Q_UNUSED(identifier);
    // An agent that is already running is left to the connection attempt; a second one is not
    // started.
    if (m_agentRunning && m_agentRunning())
        return true;
    if (!QFileInfo(m_agentProgram).isExecutable()) {
        qCWarning(lcClient).noquote() << "No" << name << "to start at" << m_agentProgram;
        return true;
    }
    qCInfo(lcClient).noquote() << "Starting" << name;
    if (m_launcher && m_launcher(m_agentProgram))
        ++m_launchCount;
    return true;
}

bool ZVClientController::launchAgent(const QString &program)
{
    int notice = -1;
    if (!spawnDetached(program, &notice))
        return false;
    // No descriptor means the agent runs but cannot announce itself; the relink timer then finds
    // it.
    if (notice >= 0) {
        // The socket turns readable when the agent writes to its end and also when that end
        // closes, so an agent that quits early leads here too. The notifier is disabled before the
        // descriptor is closed, because it must not watch a closed one.
        auto *watch = new QSocketNotifier(notice, QSocketNotifier::Read, this);
        connect(watch, &QSocketNotifier::activated, this, [this, watch, notice] {
            watch->setEnabled(false);
            watch->deleteLater();
            ::close(notice);
            agentDidStart();
        });
    }
    return true;
}

void ZVClientController::agentDidStart()
{
    ZVStartupTrace::mark("agent start notice");
    if (isLinked())
        return;
    // A waiting timer means the last attempt has failed, so a new one replaces the wait. If no
    // timer runs, the flag is left for scheduleRenewal to use should the current attempt fail.
    if (m_renewTimer->isActive())
        renewAgentLookup();
    else
        // The attempt under way may still be refused: its relink comes at once.
        m_agentJustStarted = true;
}

bool ZVClientController::spawnDetached(const QString &program, int *startNotice)
{
    // Spawned (vfork-like) rather than forked: a fork of this process copies
    // its page tables and leaves every page it then writes to fault once while
    // the first window is built. The agent runs in a session of its own and
    // outlives this program; a thread reaps it should it end first.
    const QByteArray path = QFile::encodeName(program);
    // argv wants pointers to non-const characters; path must outlive the spawn, as the array
    // points into it.
    char *const argv[] = {const_cast<char *>(path.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // The agent outlives this program: it keeps no pipe of ours (a write into
    // a closed one would end it), only a terminal.
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDWR, 0);
    // The child runs these actions in the order they were added, so descriptor 0 is /dev/null by
    // now and can be copied. With output on a terminal and errors in a pipe, only the errors are
    // redirected.
    for (int fd : {STDOUT_FILENO, STDERR_FILENO})
        if (!::isatty(fd))
            ::posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, fd);
    // Its end of the start notice, as the one descriptor past the standard ones.
    int notice[2] = {-1, -1};
    // Stays empty when there is no start notice; the child then gets this program's environment
    // unchanged.
    std::vector<QByteArray> environment;
    // Both ends are close-on-exec so that they do not slip into other programs started from here;
    // the copy the child makes under StartNoticeDescriptor is without that mark. If no pair can be
    // made, the agent starts without a notice.
    if (startNotice && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, notice) == 0) {
        ::posix_spawn_file_actions_adddup2(&actions, notice[1], StartNoticeDescriptor);
        environment.push_back(QByteArrayLiteral("ZEROVAN_AGENT_STARTED_FD=") + QByteArray::number(StartNoticeDescriptor));
        // An inherited entry of the same name is left out, or the child would see the variable
        // twice, perhaps with a stale number.
        for (char **variable = environ; *variable; ++variable)
            if (!QByteArray(*variable).startsWith("ZEROVAN_AGENT_STARTED_FD="))
                environment.emplace_back(*variable);
    }
    // Nothing else of ours goes with it: a descriptor it kept (the web engine
    // helpers' sockets, their debugging port) would keep those alive after
    // this program ends.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, (notice[1] >= 0 ? StartNoticeDescriptor : STDERR_FILENO) + 1);
    // These pointers lead into the byte arrays above, which must not change or go before the
    // spawn. A null pointer ends the list, as the call requires.
    std::vector<char *> envp;
    for (QByteArray &variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of setting errno, so this value is the
    // one to test and to print.
    const int error =
        ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv, environment.empty() ? environ : envp.data());
    ::posix_spawnattr_destroy(&attributes);
    ::posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy. Were this one kept open, the end of the agent would not close
    // the socket and the notifier would not hear of it.
    if (notice[1] >= 0)
        ::close(notice[1]);
    if (error != 0) {
        // On failure this end is closed here as well and startNotice stays untouched, so the
        // caller has nothing to release.
        if (notice[0] >= 0)
            ::close(notice[0]);
        qCWarning(lcClient).noquote() << "Cannot start" << program << ":" << qt_error_string(error);
        return false;
    }
    try {
        // waitpid is repeated only when a signal interrupts it. The thread holds just a copy of
        // the pid, so it may outlast the controller.
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error &e) {
        // It runs; should it end first it stays a zombie until this program ends.
        qCWarning(lcClient) << "No thread to reap the agent:" << e.what();
    }
    // From here on the descriptor belongs to the caller, who must close it; -1 says that there is
    // no notice. Without startNotice no pair was made.
    if (startNotice)
        *startNotice = notice[0];
    return true;
}

void ZVClientController::registerClient()
{
    // Linked: a later loss waits out the relink delay again.
    m_agentJustStarted = false;
    qCInfo(lcClient).noquote()
        << QStringLiteral("Registering client with agent 0x%1...").arg(quintptr(m_remoteServer), 0, 16);
    if (!m_remoteServer)
        return;
    // Caught here so that a failed send does not throw through the socket callback that led to
    // this call.
    try {
        m_remoteServer->call("registerClient");
    } catch (const std::exception &e) {
        qCWarning(lcClient) << "registerClient could not be sent:" << e.what();
    }
}

// ---- handshake ----------------------------------------------------------------------------

QVariant ZVClientController::handshakeFromAgent(const QVariant &snapshotValue)
{
    qCInfo(lcClient) << "Reading handshake data";
    ZVStartupTrace::mark("handshake received");
    SDConnection *connection = currentConnection();
    // Writing is held back while the snapshot is applied and allowed again before the answer is
    // returned. A new early return between the two calls would leave the link mute.
    if (connection)
        connection->setAllowWriting(false);
    const QVariantMap snapshot = snapshotValue.toMap();
    const QString agentVersion = snapshot.value(QStringLiteral("version")).toString();
    int code = ZVLinkProtocols::Accepted;
    // On a mismatch the snapshot is not applied at all. Each one raises the count that
    // launchAgentIfNeeded checks, and a matching version sets it back to 0.
    if (agentVersion != m_version) {
        // The agent quits; the next lookup starts the one beside this program.
        m_lastAgentLaunch.reset();
        ++m_versionRelaunches;
        code = ZVLinkProtocols::VersionDiffers;
    } else {
        m_versionRelaunches = 0;
        code = applySnapshot(snapshot);
    }
    if (connection)
        connection->setAllowWriting(true);
    m_lastHandshakeCode = code;
    // Count mismatches in a row make the wait grow. If the first delay were 1000 and the maximum
    // 5000, a shorter delay would become 1000, then 2000, 4000 and 5000, where it stays. Any other
    // code goes back to RelinkDelayMs. The next scheduleRenewal reads the result.
    m_relinkDelayMs = code == ZVLinkProtocols::CountsDiffer
                          ? (m_relinkDelayMs < CountsDifferFirstDelayMs ? CountsDifferFirstDelayMs
                                                                        : qMin(m_relinkDelayMs * 2, CountsDifferMaxDelayMs))
                          : RelinkDelayMs;
    qCInfo(lcClient).noquote() << QStringLiteral("Sending handshake response: %1").arg(code);
    ZVStartupTrace::mark("handshake applied");
    if (code != ZVLinkProtocols::Accepted)
        reportLinkFailure(code, agentVersion);
    else
        // A new agent knows nothing of what is on screen; told once the
        // answer has gone out.
        QTimer::singleShot(0, ZCController::shared(), [] { ZCController::shared()->resyncSelection(); });
    emit handshakeAnswered(code);
    return code;
}

int ZVClientController::applySnapshot(const QVariantMap &snapshot)
{
    // A missing key gives an empty list, which the count check below treats as zero entries.
    const auto list = [&snapshot](const char *key) { return snapshot.value(QLatin1String(key)).toList(); };
    ZCNetworkDirectory *networks = ZVUIGlobals::networkDirectory();
    ZCIdentityController *identities = ZVUIGlobals::identityController();
    ZCConnectionController *connections = ZVUIGlobals::connectionController();
    // Answered like a count mismatch, so the longer relink delays apply here too.
    if (!networks || !identities || !connections) {
        qCWarning(lcClient) << "handshake before the model controllers exist";
        return ZVLinkProtocols::CountsDiffer;
    }
    try {
        networks->setNetworkDictionaries(list("networks"));
        identities->setIdentityDictionaries(list("identities"));
        connections->setConnectionDictionaries(list("connections"));
        ZVPreferencesController *preferences = ZVPreferencesController::shared();
        preferences->setInitialRemoteDefaults(snapshot.value(QStringLiteral("defaults")).toMap());
        preferences->setInitialRemoteValues(snapshot.value(QStringLiteral("values")).toMap());
        ZVFilterListUI::sharedFilterList()->setPseudoPersonDictionaries(list("filters"));
        ZVBuddyListUI::sharedBuddyList()->setPseudoPersonDictionaries(list("buddies"));
        ZVTransferController::sharedInstance()->setTransferDictionaries(list("transfers"));
        // A handshake comes with every new link; without the clearing, the words would pile up.
        m_allMnemonics.clear();
        for (const QVariant &word : list("mnemonics"))
            m_allMnemonics.append(word.toString());
    } catch (const std::exception &e) {
        qCWarning(lcClient) << "the snapshot could not be applied:" << e.what();
    }
    // These counts decide the answer, even after an exception above: three networks sent but two
    // held gives CountsDiffer. Filters, buddies, transfers and mnemonics do not take part.
    if (networks->countOfNetworks() != list("networks").size()
        || connections->connections().size() != list("connections").size()
        || identities->identities().size() != list("identities").size())
        return ZVLinkProtocols::CountsDiffer;
    return ZVLinkProtocols::Accepted;
}

void ZVClientController::reportLinkFailure(int code, const QString &agentVersion)
{
    if (code == ZVLinkProtocols::CountsDiffer) {
        // Logged once, since each relink may run into the same mismatch.
        if (m_reportedCountsDiffer)
            return;
        m_reportedCountsDiffer = true;
        qCCritical(lcClient) << "Failed to establish link with the Zerovan Agent: its data did not arrive whole.";
        return;
    }
    // Earlier version mismatches pass without this message, because a relaunch may still bring up
    // a matching agent. It is logged only past the limit at which launching stops, and then once.
    if (code == ZVLinkProtocols::VersionDiffers && m_versionRelaunches > MaxVersionRelaunches && !m_reportedVersions) {
        m_reportedVersions = true;
        qCCritical(lcClient).noquote()
            << QStringLiteral("The Zerovan Agent (version %1) does not match this Zerovan (version %2).")
                   .arg(agentVersion.isEmpty() ? QStringLiteral("unknown") : agentVersion, m_version);
    }
}

void ZVClientController::agentDidFinishSendingData()
{
    qCInfo(lcClient) << "Agent attached.";
    ZVStartupTrace::mark("agent attached");
    // Sent now rather than when the socket connects, so listeners hear of a new link after its
    // data has been applied.
    emit linkStateChanged();
    ZCController::shared()->readyForMainWindow();
}

// ---- other ClientProto calls ------------------------------------------------------------------

void ZVClientController::quitClientOnly()
{
    // Set at once, so the queued quit already finds it.
    ZCController::shared()->setDisableDetach(false);
    // After this call's dispatch: the quit may ask the user first.
    QTimer::singleShot(0, ZCController::shared(),
                       [] { ZCController::shared()->requestQuit(ZCController::QuitSource::Agent); });
}

void ZVClientController::quitClientAndAgent()
{
    // This flag is all that sets the call apart from quitClientOnly.
    ZCController::shared()->setDisableDetach(true);
    QTimer::singleShot(0, ZCController::shared(),
                       [] { ZCController::shared()->requestQuit(ZCController::QuitSource::Agent); });
}

void ZVClientController::flushLink()
{
    // Hands buffered bytes to the system without waiting for the agent to read them; with no
    // lookup or no socket it does nothing.
    if (SDConnection *connection = currentConnection())
        if (connection->socket())
            connection->socket()->flush();
}

void ZVClientController::performUIDebugCommand(int32_t command, const QVariantList &arguments)
{
    QStringList words;
    for (const QVariant &argument : arguments)
        words.append(argument.toString());
    ZVDebugController::shared()->performUIDebugCommand(command, words);
}

void ZVClientController::setAvailableScripts(const QVariantList &scripts)
{
    ZCController::shared()->setAvailableScripts(scripts);
}

void ZVClientController::setAvailablePlugins(const QVariantMap &plugins)
{
    ZCController::shared()->setAvailablePlugins(plugins);
}

void ZVClientController::setAvailablePluginPaths(const QVariantList &paths)
{
    ZCController::shared()->setAvailablePluginPaths(paths);
}

void ZVClientController::connectionDidChangeIdentityAvatar(const QString &connectionID, const QByteArray &avatar)
{
    ZVConnectionUI *connection = ZVConnectionUI::proxyWithConnectionID(connectionID);
    // An avatar for an unknown connection, or for one without an identity, is dropped.
    if (connection && connection->currentIdentity())
        connection->currentIdentity()->setAvatarData(avatar);
}

void ZVClientController::makeViewVisible(const QString &identifier)
{
    ZCController::shared()->makeViewVisible(identifier);
}

void ZVClientController::makeViewVisibleAndOrderFront(const QString &identifier)
{
    // The view is switched before the window is raised, so the window comes up already showing it.
    makeViewVisible(identifier);
    bringToFront();
}

void ZVClientController::bringToFront()
{
    ZCController::shared()->bringToFront();
}

QVariant ZVClientController::promptDCCChat(const QString &nickname)
{
    // The controller's reply goes back to the agent as the result of this call.
    return ZCController::shared()->promptDCCChat(nickname);
}

QVariant ZVClientController::promptSSLFailure(const QString &server)
{
    return ZCController::shared()->promptSSLFailure(server);
}

void ZVClientController::editNewConnection()
{
    // The new-connection editor opens here once it exists.
}
