// A busy channel replayed into the real agent program, with or without a
// front end attached. A loopback IRC server on its own thread (plain blocking
// sockets) welcomes the agent's connection, forces a JOIN of #big, then plays
// four phases, each closed by "PING :phase-<n>" and timed from its first byte
// to the agent's PONG:
//   names   the NAMES list of #big (10,000 members by default);
//   msgs    PRIVMSGs to #big from those members (100,000);
//   split   QUITs of the first members (5,000: a netsplit);
//   rejoin  JOINs of the same members (the rejoin after it).
// The agent runs as its own process in a private home and is driven over the
// authenticated link the way the front end drives it ("handleURL:"). Detached,
// the link client leaves before the replay; attached, it stays, receives every
// mirrored line and checks that the channel's messages arrive complete and in
// order. Per phase: the agent's CPU (from /proc), the wall time, the agent's
// peak resident memory so far, and the frames and bytes the link carried;
// and how much the names phase raised the agent's peak.
//
// Behind, the attached front end takes its link through a 1 MiB socket
// buffer and spends --front-us=U microseconds (default 20) on each line it
// receives, so that it falls behind the replay: what the agent then holds for
// it shows in the agent's peak memory.
//
// Arguments: "detached", "attached" or "behind" (default: detached, then
// attached);
// Then, --settle=S seconds later (default 3), the agent's PSS and USS.
// --names=N --msgs=N --split=N scale the phases; --agent=PATH the program
// (default: zerovan-agent next to this one, or ../bin/zerovan-agent).
#include "bench/BenchSupport.h"
#include "bench/ReplayPeer.h"
#include "agent/services/control/ZVClientController.h"
#include "core/link/SDConnection.h"
#include "core/link/SDLinkTrace.h"
#include "core/link/SDMethodRegistry.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractHSController.h"
#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Scale
{
    int names = 10000;
    int msgs = 100000;
    int split = 5000;
    int settleMs = 3000; // after the replay, before the memory is read
    int frontMicros = 20; // behind: the front end's time per received line
};

// What the link client has seen so far; written on the main thread, read by
// the server thread at phase boundaries.
std::atomic<qint64> linkFrames{0};
std::atomic<qint64> linkBytes{0};
std::atomic<qint64> linkLines{0};

void countFrame(const char *stage, const char *, qint64 value)
{
    if (std::strcmp(stage, "header") == 0) {
        linkFrames.fetch_add(1, std::memory_order_relaxed);
        linkBytes.fetch_add(8 + value, std::memory_order_relaxed);
    }
}

// The agent's CPU seconds and peak resident memory (MB), from /proc.
struct ProcessSample
{
    double cpu = 0;
    double peakMB = 0;
};

ProcessSample sampleProcess(qint64 pid)
{
    ProcessSample sample;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 0; i < 13 && fields >> field; ++i) {
            if (i == 11)
                utime = std::stod(field);
            if (i == 12)
                stime = std::stod(field);
        }
        sample.cpu = (utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            sample.peakMB = std::stod(line.substr(6)) / 1024.0;
    return sample;
}

// The agent's memory as it stays (MB): proportional and unique set sizes, and
// the anonymous part of the former, from /proc's rollup of its mappings.
struct MemorySample
{
    double pssMB = 0, pssAnonMB = 0, ussMB = 0;
};

MemorySample sampleMemory(qint64 pid)
{
    MemorySample sample;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    auto kB = [&line](const char *key, double &into) {
        const size_t length = std::strlen(key);
        if (line.compare(0, length, key) == 0)
            into += std::stod(line.substr(length)) / 1024.0;
    };
    while (std::getline(rollup, line)) {
        kB("Pss:", sample.pssMB);
        kB("Pss_Anon:", sample.pssAnonMB);
        kB("Private_Clean:", sample.ussMB);
        kB("Private_Dirty:", sample.ussMB);
    }
    return sample;
}

struct Phase
{
    std::string name;
    std::string payload;
    double wall = 0, cpu = 0, peakMB = 0, peakBeforeMB = 0;
    qint64 frames = 0, bytes = 0, lines = 0; // link traffic during the phase (to its PONG)
    Clock::time_point end;
};

std::string member(int i)
{
    char text[16];
    std::snprintf(text, sizeof text, "u%05d", i);
    return text;
}

std::vector<Phase> makePhases(const Scale &scale, const std::string &nick)
{
    std::vector<Phase> phases(4);
    phases[0].name = "names";
    std::string reply;
    for (int i = 0; i < scale.names; ++i) {
        reply += (i % 50 == 0 ? "@" : i % 7 == 0 ? "+" : "") + member(i) + " ";
        if (i % 40 == 39 || i == scale.names - 1) {
            phases[0].payload += ":replay 353 " + nick + " = #big :" + reply + "\r\n";
            reply.clear();
        }
    }
    phases[0].payload += ":replay 366 " + nick + " #big :End of NAMES\r\n";

    // Each message names its own number, so that the client can check the
    // order in which they arrive.
    static const char *words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "consectetur", "adipiscing", "elit"};
    QRandomGenerator random(7);
    phases[1].name = "msgs";
    phases[1].payload.reserve(size_t(scale.msgs) * 90);
    for (int i = 0; i < scale.msgs; ++i) {
        const int who = int(random.bounded(scale.names));
        const std::string m = member(who);
        std::string text = "m" + std::to_string(i);
        for (int w = int(random.bounded(3, 15)); w > 0; --w)
            text += std::string(" ") + words[random.bounded(8)];
        phases[1].payload += ":" + m + "!~" + m + "@host" + std::to_string(who % 997) + ".example PRIVMSG #big :" + text
                             + "\r\n";
    }

    phases[2].name = "split";
    phases[3].name = "rejoin";
    for (int i = 0; i < std::min(scale.split, scale.names); ++i) {
        const std::string m = member(i);
        phases[2].payload += ":" + m + "!~" + m + "@host.example QUIT :irc.a irc.b\r\n";
        phases[3].payload += ":" + m + "!~" + m + "@host.example JOIN #big\r\n";
    }
    for (Phase &phase : phases)
        phase.payload += "PING :phase-" + phase.name + "\r\n";
    return phases;
}

// The IRC side: one client, registration, the forced JOIN, then the phases
// once `go` is set.
class ReplayServer : public ReplayPeer
{
public:
    explicit ReplayServer(const Scale &scale) : m_scale(scale) {}
    ~ReplayServer()
    {
        if (m_client >= 0)
            ::close(m_client);
        if (m_listener >= 0)
            ::close(m_listener);
    }


    void run(qint64 agentPid)
    {
        m_client = ::accept(m_listener, nullptr, nullptr);
        if (m_client < 0)
            return finish(false);
        std::string nick;
        bool user = false;
        while (nick.empty() || !user) {
            const std::string line = readLine();
            if (m_closed)
                return finish(false);
            if (line.rfind("NICK ", 0) == 0)
                nick = line.substr(line[5] == ':' ? 6 : 5);
            else if (line.rfind("USER ", 0) == 0)
                user = true;
            else if (line.rfind("CAP LS", 0) == 0)
                send(":replay CAP * LS :\r\n");
        }
        send(":replay 001 " + nick + " :Welcome\r\n:replay 002 " + nick + " :host replay\r\n:replay 003 " + nick
             + " :created\r\n:replay 004 " + nick + " replay 1 iow ntkl\r\n:replay 005 " + nick
             + " PREFIX=(ov)@+ CHANTYPES=# CHANMODES=b,k,l,nt NICKLEN=30 TOPICLEN=300 :are supported\r\n:replay 376 "
             + nick + " :End of MOTD\r\n:" + nick + "!u@h JOIN #big\r\n:replay 332 " + nick + " #big :replay topic\r\n");
        phases = makePhases(m_scale, nick);
        ready = true;
        while (!go)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (Phase &phase : phases) {
            const ProcessSample before = sampleProcess(agentPid);
            const qint64 frames = linkFrames, bytes = linkBytes, lines = linkLines;
            const auto start = Clock::now();
            send(phase.payload);
            const std::string pong = "phase-" + phase.name;
            for (;;) {
                const std::string line = readLine();
                if (m_closed)
                    return finish(false);
                if (line.rfind("PING", 0) == 0)
                    send("PONG" + line.substr(4) + "\r\n");
                else if (line.rfind("PONG", 0) == 0 && line.find(pong) != std::string::npos)
                    break;
            }
            phase.end = Clock::now();
            const ProcessSample after = sampleProcess(agentPid);
            phase.wall = std::chrono::duration<double>(phase.end - start).count();
            phase.cpu = after.cpu - before.cpu;
            phase.peakMB = after.peakMB;
            phase.peakBeforeMB = before.peakMB;
            phase.frames = linkFrames - frames;
            phase.bytes = linkBytes - bytes;
            phase.lines = linkLines - lines;
        }
        finish(true);
    }

    void shutDown()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_client >= 0)
            ::shutdown(m_client, SHUT_RDWR);
    }

    std::vector<Phase> phases;
    std::atomic<bool> ready{false};
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    std::atomic<bool> succeeded{false};

private:
    void finish(bool ok)
    {
        succeeded = ok;
        done = true;
    }

    Scale m_scale;
};

// The front end's side of the link: answers the handshake and counts the
// lines the agent mirrors; the channel's messages must come in order.
class ReplayFront : public ZVLinkDispatcher
{
    Q_OBJECT
public:
    QVariant handshakeFromAgent(const QVariant &) { return qint64(1); }
    void agentDidFinishSendingData() { finished = true; }
    void ignore(const QVariant &) {}
    void ignoreTwo(const QVariant &, const QVariant &) {}

    SDDispatch linkDispatch(QByteArrayView selector) override
    {
        if (!selector.startsWith("toClient_"))
            return ZVLinkDispatcher::linkDispatch(selector);
        const QList<QByteArray> parts = QByteArray(selector.data(), selector.size()).split('_');
        if (parts.size() != 4)
            return {};
        const QByteArray key(selector.data(), selector.size());
        auto found = m_methods.find(key);
        if (found == m_methods.end()) {
            const SDMethod *signature = SDMethodRegistry::find(QByteArrayView(parts[1]), parts[3]);
            for (const QMetaObject *meta : {&ZVAbstractChannel::staticMetaObject, &ZVAbstractConnection::staticMetaObject,
                                            &ZVAbstractHSController::staticMetaObject, &ZVAbstractIPC::staticMetaObject})
                if (!signature)
                    signature = SDMethodRegistry::find(meta, parts[3]);
            if (!signature)
                return {};
            SDMethod method = *signature;
            const bool lines = parts[3] == "didAddLines:";
            method.invoker = [lines](QObject *target, const QVariantList &arguments) -> QVariant {
                if (lines && !arguments.isEmpty())
                    static_cast<ReplayFront *>(target)->receive(arguments.first().toList());
                return QVariant();
            };
            found = m_methods.emplace(key, std::move(method)).first;
        }
        return {this, &found->second};
    }

    void receive(const QVariantList &records)
    {
        if (costPerLine.count() > 0) {
            const auto until = Clock::now() + costPerLine * records.size();
            while (Clock::now() < until) {
            }
        }
        for (const QVariant &value : records) {
            const QVariantMap record = value.toMap();
            if (record.value(QStringLiteral("msgType")).toString() == QLatin1String("msgMessage")
                && record.value(QStringLiteral("msgChat")).toString() == QLatin1String("#big")) {
                const QString raw = record.value(QStringLiteral("msgRaw")).toString();
                if (!raw.startsWith(QLatin1Char('m') + QString::number(messages) + QLatin1Char(' ')))
                    ++outOfOrder;
                ++messages;
                lastMessage = Clock::now();
            }
        }
        linkLines.fetch_add(records.size(), std::memory_order_relaxed);
    }

    bool finished = false;
    std::chrono::microseconds costPerLine{0};
    qint64 messages = 0;
    qint64 outOfOrder = 0;
    Clock::time_point lastMessage;

private:
    std::map<QByteArray, SDMethod> m_methods;
};

SD_LINK_METHODS(ReplayFront)
{
    SD_REGISTER(ReplayFront, "handshakeFromAgent:", handshakeFromAgent);
    SD_REGISTER(ReplayFront, "agentDidFinishSendingData", agentDidFinishSendingData);
    SD_REGISTER(ReplayFront, "setAvailableScripts:", ignore);
    SD_REGISTER(ReplayFront, "setAvailablePlugins:", ignore);
    SD_REGISTER(ReplayFront, "setAvailablePluginPaths:", ignore);
    SD_REGISTER(ReplayFront, "connection:didChangeIdentityAvatar:", ignoreTwo);
}

class LinkDelegate : public SDSocketDelegate
{
public:
    bool authenticated = false;
    bool disconnected = false;
    void onConnectionDidAuthenticate(SDConnection *) override { authenticated = true; }
    void onSocketDidDisconnect(SDConnection *) override { disconnected = true; }
};

QString agentPath(const QStringList &arguments)
{
    for (const QString &argument : arguments)
        if (argument.startsWith(QLatin1String("--agent=")))
            return argument.mid(8);
    const QString here = QCoreApplication::applicationDirPath();
    for (const QString &candidate : {here + QStringLiteral("/zerovan-agent"), here + QStringLiteral("/../bin/zerovan-agent")})
        if (QFileInfo(candidate).isExecutable())
            return QFileInfo(candidate).canonicalFilePath();
    return {};
}

// One replay; false with a message on stderr when it could not run.
enum class Front { Detached, Attached, Behind };

// The largest "at most N bytes waited" the agent logged ("-" when none).
QString mostWaited(const QString &output)
{
    qint64 most = -1;
    static const QRegularExpression waited(QStringLiteral("at most (\\d+) bytes waited"));
    for (auto it = waited.globalMatch(output); it.hasNext();)
        most = std::max(most, it.next().captured(1).toLongLong());
    return most < 0 ? QStringLiteral("-") : QString::number(most);
}

bool replay(const QString &agent, const Scale &scale, Front mode)
{
    const bool attached = mode != Front::Detached;
    linkFrames = 0;
    linkBytes = 0;
    linkLines = 0;
    QTemporaryDir home;
    // The link key is read from the data folder: this process and the agent
    // share the private one.
    usePrivateFolders(home);
    qunsetenv("QT_LOGGING_RULES");
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 linkPort = probe.serverPort();
    probe.close();

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ZEROVAN_LINK_PORT"), QString::number(linkPort));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Says when its link to this front end falls behind (only then).
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zerovan.agent.link.debug=true"));
    process.setProcessEnvironment(environment);
    // A benchmark stopped by hand takes its agent with it.
    const pid_t parent = ::getpid();
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(126);
    });
    process.setWorkingDirectory(home.path());
    const QString log = home.filePath(QStringLiteral("agent.log"));
    process.setStandardOutputFile(log);
    process.setStandardErrorFile(log);
    process.start(agent, {});
    auto agentOutput = [&log] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    };
    auto fail = [&](const char *what) {
        std::fprintf(stderr, "agent_replay_link: %s\n%s\n", what, qPrintable(agentOutput().right(2000)));
        process.kill();
        process.waitForFinished(5000);
        return false;
    };
    if (!process.waitForStarted(10000))
        return fail("the agent did not start");
    if (!waitFor([&] { return agentOutput().contains(QLatin1String("Agent is ready")); }, 30000))
        return fail("the agent did not get ready");

    LinkDelegate delegate;
    ReplayFront front;
    auto link = std::make_unique<SDConnection>(&delegate);
    link->setLocalObject(&front);
    link->setProtocolForRemoteObject(ZVClientController::ServerProtocol);
    if (!link->connectToAgent(linkPort) || !waitFor([&] { return delegate.authenticated || delegate.disconnected; }, 15000)
        || !delegate.authenticated)
        return fail("no link to the agent");
    link->setAllowWriting(true);
    if (mode == Front::Behind) {
        // Read no further ahead than this front end gets through: the kernel
        // and Qt hold little, the rest waits at the agent.
        if (auto *stream = link->socket()->findChild<QSslSocket *>())
            stream->setReadBufferSize(qint64(1) << 20);
        const int receiveBuffer = 256 * 1024;
        ::setsockopt(int(link->socket()->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &receiveBuffer,
                     sizeof receiveBuffer);
        front.costPerLine = std::chrono::microseconds(scale.frontMicros);
    }
    link->proxyForRemoteObject()->call("registerClient");
    if (!waitFor([&] { return front.finished || delegate.disconnected; }, 30000) || !front.finished)
        return fail("the handshake did not finish");

    ReplayServer server(scale);
    if (!server.listen())
        return fail("cannot listen on 127.0.0.1");
    const qint64 pid = process.processId();
    std::thread serverThread([&server, pid] { server.run(pid); });
    link->proxyForRemoteObject()->call("handleURL:", {QStringLiteral("irc://127.0.0.1:%1/").arg(server.port())});
    bool ok = waitFor([&] { return server.ready.load() || server.done.load(); }, 30000) && server.ready;
    if (ok && !attached) {
        waitFor([] { return false; }, 500);
        link->setDelegate(nullptr);
        if (RBStreamSocket *socket = link->socket())
            socket->disconnect();
        link.reset();
    }
    // Let the agent settle after the JOIN before the clock starts.
    waitFor([] { return false; }, 1500);
    const ProcessSample start = sampleProcess(pid);
    server.go = true;
    ok = ok && waitFor([&] { return server.done.load(); }, 1800000) && server.succeeded;
    if (ok && attached) // the lines still on their way
        waitFor([&] { return front.messages >= scale.msgs || delegate.disconnected; },
                30000 + (mode == Front::Behind ? int(qint64(scale.msgs) * scale.frontMicros * 2 / 1000) : 0));
    const ProcessSample end = sampleProcess(pid);
    if (!ok) {
        server.shutDown();
        serverThread.join();
        return fail("the replay did not finish");
    }

    const char *name = mode == Front::Behind ? "behind" : attached ? "attached" : "detached";
    for (const Phase &phase : server.phases)
        std::printf("%s %-7s cpu %7.2f s  wall %7.2f s  peak RSS %6.1f MB  link %7lld frames %8.2f MB  %7lld lines\n",
                    name, phase.name.c_str(), phase.cpu, phase.wall, phase.peakMB, (long long)phase.frames,
                    double(phase.bytes) / 1e6, (long long)phase.lines);
    // What joining the channel raised the agent's peak by (with a front end
    // attached, the members' wire forms go out as it joins).
    std::printf("%s names of %d: peak RSS %+.1f MB\n", name, scale.names,
                server.phases[0].peakMB - server.phases[0].peakBeforeMB);
    std::printf("%s total   cpu %7.2f s  peak RSS %6.1f MB  link %7lld frames %8.2f MB\n", name, end.cpu - start.cpu,
                end.peakMB, (long long)linkFrames.load(), double(linkBytes.load()) / 1e6);
    std::fflush(stdout);
    // The agent gives back what the flood freed once it has been quiet a
    // while; the server stays connected, as the members would go with it.
    waitFor([] { return false; }, scale.settleMs);
    const MemorySample memory = sampleMemory(pid);
    std::printf("%s memory  %.1f s after: PSS %6.1f MB (anonymous %6.1f MB)  USS %6.1f MB\n", name,
                scale.settleMs / 1000.0, memory.pssMB, memory.pssAnonMB, memory.ussMB);
    server.shutDown();
    serverThread.join();
    if (attached) {
        const Phase &msgs = server.phases[1];
        std::printf("%s messages received %lld of %d, %lld out of order, last %.3f s after the msgs phase's PONG\n",
                    name, (long long)front.messages, scale.msgs, (long long)front.outOfOrder,
                    std::chrono::duration<double>(front.lastMessage - msgs.end).count());
        const QString output = agentOutput();
        std::printf("%s the agent held its servers back %lld times, for at most %s link bytes\n", name,
                    (long long)output.count(QLatin1String("front end behind:")), qPrintable(mostWaited(output)));
        ok = front.messages == scale.msgs && front.outOfOrder == 0;
    }
    std::fflush(stdout);
    link.reset();
    process.terminate();
    if (!process.waitForFinished(15000)) {
        process.kill();
        process.waitForFinished(5000);
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZVClientController::registerProtocols();
    ZVLinkDispatcher::installRoutedSignatureLookup();
    SDLinkTrace::setHook(countFrame);

    const QStringList arguments = app.arguments().mid(1);
    Scale scale;
    bool detached = true, attached = true, behind = false;
    for (const QString &argument : arguments) {
        if (argument.startsWith(QLatin1String("--names=")))
            scale.names = std::max(1, argument.mid(8).toInt());
        else if (argument.startsWith(QLatin1String("--msgs=")))
            scale.msgs = std::max(1, argument.mid(7).toInt());
        else if (argument.startsWith(QLatin1String("--split=")))
            scale.split = std::max(0, argument.mid(8).toInt());
        else if (argument.startsWith(QLatin1String("--settle=")))
            scale.settleMs = std::max(0, int(argument.mid(9).toDouble() * 1000));
        else if (argument.startsWith(QLatin1String("--front-us=")))
            scale.frontMicros = std::max(0, argument.mid(11).toInt());
        else if (argument == QLatin1String("detached"))
            attached = false;
        else if (argument == QLatin1String("attached"))
            detached = false;
        else if (argument == QLatin1String("behind"))
            behind = true, detached = attached = false;
    }
    const QString agent = agentPath(arguments);
    if (agent.isEmpty()) {
        std::fprintf(stderr, "agent_replay_link: no zerovan-agent found (give --agent=PATH)\n");
        return 1;
    }
    std::printf("agent_replay_link: %d names, %d messages, %d quits and joins; %s\n", scale.names, scale.msgs,
                scale.split, qPrintable(agent));
    bool ok = true;
    if (detached)
        ok = replay(agent, scale, Front::Detached) && ok;
    if (attached)
        ok = replay(agent, scale, Front::Attached) && ok;
    if (behind)
        ok = replay(agent, scale, Front::Behind) && ok;
    return ok ? 0 : 1;
}

#include "agent_replay_link.moc"
