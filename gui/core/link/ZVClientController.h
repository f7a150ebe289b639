#pragma once
// The front end's link object: finds or launches the agent, keeps one link
// to it (a new ZVAgentLookup 0.75 s after any loss, for as long as the
// program runs), registers, builds the model from the agent's handshake and
// answers what the agent calls (ClientProto, per-object calls routed to the
// counterparts, and the value pushes).
//
// This is the front end's class of that name; the agent has its own, and the
// two never share a program.

#include "core/link/ZVLinkDispatcher.h"
#include "core/link/ZVLinkProtocols.h"

#include <QByteArray>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class SDConnection;
class SDConnectionRemoteProxy;
class ZVAgentLookup;

class ZVClientController : public ZVLinkDispatcher
{
    Q_OBJECT
public:
    static constexpr int RelinkDelayMs = 750;
    static constexpr int LaunchIntervalMs = 10000;
    // The agent's end of its start notice, in the agent.
    static constexpr int StartNoticeDescriptor = 3;
    // After a refused handshake (counts differ) relinks back off from 5 s to 60 s.
    static constexpr int CountsDifferFirstDelayMs = 5000;
    static constexpr int CountsDifferMaxDelayMs = 60000;
    // Relaunches in a row for a version mismatch before giving up.
    static constexpr int MaxVersionRelaunches = 3;
    static inline const QString AgentName = QStringLiteral("Zerovan Agent");
    static inline const QString AgentIdentifier = QStringLiteral("zerovan-agent");

    explicit ZVClientController(QObject *parent = nullptr);
    ~ZVClientController() override;
    static ZVClientController *shared();
    // Tests only: the shared instance goes (with its link).
    static void resetSharedForTesting();

    // --- lookup and launch ---------------------------------------------------------
    void start();
    void stop();
    // At the end of the quit, while the application object stands: the link
    // closes now (its TLS socket cannot close once the application is gone).
    void closeLink();
    void renewAgentLookup();
    // A new lookup after the current delay (0.75 s, longer after a refused
    // handshake); one at a time.
    void scheduleRenewal();
    void linkDidDrop();
    void launchAgentIfNeeded();
    // Starts the agent unless one runs; true (also when there is nothing to start).
    bool startProcessWithName(const QString &name, const QString &identifier);
    void registerClient();
    // Writes what the current link holds now (before the program ends).
    void flushLink();

    SDConnectionRemoteProxy *agent() const { return m_remoteServer; }
    SDConnectionRemoteProxy *remoteServer() const { return m_remoteServer; }
    void setRemoteServer(SDConnectionRemoteProxy *proxy) { m_remoteServer = proxy; }
    ZVAgentLookup *agentLookup() const { return m_agentLookup.get(); }
    SDConnection *currentConnection() const;
    bool isLinked() const;
    // Monotonic milliseconds of the last launch; none while the next lookup may launch at once.
    std::optional<qint64> lastAgentLaunch() const { return m_lastAgentLaunch; }
    void clearLastAgentLaunch() { m_lastAgentLaunch.reset(); }

    // --- what tests and main() may replace ------------------------------------------
    // Monotonic milliseconds (default: a steady clock).
    void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }
    // Whether an agent runs (default: its instance lock is held).
    void setAgentRunningCheck(std::function<bool()> check) { m_agentRunning = std::move(check); }
    // Starts the agent program (default: the program beside this one, in a
    // session of its own); returns whether a process was started.
    void setLauncher(std::function<bool(const QString &program)> launcher) { m_launcher = std::move(launcher); }
    // The agent program: "zerovan-agent" in this program's folder.
    static QString agentProgram();
    void setAgentProgram(const QString &path) { m_agentProgram = path; }
    quint16 agentPort() const;
    void setAgentPort(quint16 port) { m_port = port; }
    // The version compared with the agent's ("version" of its snapshot).
    static QString version();
    void setVersion(const QString &version) { m_version = version; }
    int launchCount() const { return m_launchCount; }
    int relinkDelay() const { return m_relinkDelayMs; }

    // Starts `program` detached, in a new session, with no arguments. With
    // `startNotice`, it gets the other end of a socket pair whose first byte
    // (or end) says it listens (or ended); the caller owns the descriptor.
    static bool spawnDetached(const QString &program, int *startNotice = nullptr);
    // The agent started here listens now, or ended: a lookup waiting out its
    // relink delay after the refused first attempt looks again at once.
    void agentDidStart();

    // --- ClientProto ----------------------------------------------------------------
    QVariant handshakeFromAgent(const QVariant &snapshot);
    void agentDidFinishSendingData();
    void quitClientOnly();
    void quitClientAndAgent();
    void performUIDebugCommand(int32_t command, const QVariantList &arguments);
    void setAvailableScripts(const QVariantList &scripts);
    void setAvailablePlugins(const QVariantMap &plugins);
    void setAvailablePluginPaths(const QVariantList &paths);
    void connectionDidChangeIdentityAvatar(const QString &connectionID, const QByteArray &avatar);
    void makeViewVisible(const QString &identifier);
    void makeViewVisibleAndOrderFront(const QString &identifier);
    void bringToFront();
    QVariant promptDCCChat(const QString &nickname);
    QVariant promptSSLFailure(const QString &server);
    void editNewConnection();
    void bulkUpdateUserlist(const QVariant &) {}
    void connectionDidFailToSecure(const QString &, const QVariant &) {}

    // The agent's command words of the last handshake.
    QStringList allMnemonics() const { return m_allMnemonics; }
    int lastHandshakeCode() const { return m_lastHandshakeCode; }

Q_SIGNALS:
    // Each handshake's answer (tests and the window listen).
    void handshakeAnswered(int code);
    void linkStateChanged();

private:
    int applySnapshot(const QVariantMap &snapshot);
    void reportLinkFailure(int code, const QString &agentVersion);
    qint64 now() const { return m_clock(); }
    bool launchAgent(const QString &program);

    std::unique_ptr<ZVAgentLookup> m_agentLookup;
    SDConnectionRemoteProxy *m_remoteServer = nullptr;
    std::optional<qint64> m_lastAgentLaunch;
    std::function<qint64()> m_clock;
    std::function<bool()> m_agentRunning;
    std::function<bool(const QString &)> m_launcher;
    QString m_agentProgram;
    QString m_version;
    quint16 m_port = 0;
    QTimer *m_renewTimer = nullptr;
    int m_relinkDelayMs = RelinkDelayMs;
    int m_versionRelaunches = 0;
    bool m_reportedCountsDiffer = false;
    bool m_reportedVersions = false;
    int m_launchCount = 0;
    // The agent started here said it listens while an attempt was under way.
    bool m_agentJustStarted = false;
    int m_lastHandshakeCode = 0;
    QStringList m_allMnemonics;
};
