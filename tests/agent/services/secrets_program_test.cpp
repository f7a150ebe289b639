// ctest-labels: network
// Secrets through the real agent program: a server password and a FiSH key
// entered through the link survive SIGTERM and a restart, kept in the
// 0600 "Secrets.zvrData" when no Secret Service answers and in the keyring
// when one does (then no such file); no other stored file or log holds them;
// a corrupt file is moved aside. With the key gone behind the agent's back,
// a chat with FiSH on sends nothing typed and marks received "+OK" lines as
// not decrypted. Under flood control DH1080 notices jump the queue, against
// a DH1080 peer written in Python from the protocol.

#include "AttachedAgent.h"
#include "LinkTestClient.h"

#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "tests/agent/engine/fish/FishOracleDecrypt.h"
#include "tests/core/utilities/secret_service_session.h"
#include "tests/support/NgircdFixture.h"
#include "tests/support/FileProbe.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/RawIrcClient.h"
#include "tests/support/TestPaths.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>


namespace secrets_program_test {

namespace {

const QString kServerPassword = QStringLiteral("Srv-pa55-31x");
const QString kFishKey = QStringLiteral("fish-K3y-\u00fcber-77");
const QString kSecretsFile = QStringLiteral("Secrets.zvrData");

QString secretsPath() { return ZVStyleExtensions::dataFolder() + QLatin1Char('/') + kSecretsFile; }

// The ways a stored file could hold a text: UTF-8 and the UTF-16 of property lists.
bool holds(const QByteArray &bytes, const QString &text)
{
    QByteArray utf16;
    for (QChar c : text) {
        utf16.append(char(c.unicode() >> 8));
        utf16.append(char(c.unicode() & 0xff));
    }
    return bytes.contains(text.toUtf8()) || bytes.contains(utf16);
}

// Every file under the data and settings folders but the secrets file that
// holds one of `secrets`.
QStringList filesHolding(const QStringList &secrets)
{
    QStringList found;
    for (const QString &root : {ZVStyleExtensions::dataFolder(), qEnvironmentVariable("XDG_CONFIG_HOME")}) {
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFileInfo(path).fileName() == kSecretsFile)
                continue;
            const QByteArray bytes = fileBytes(path);
            for (const QString &secret : secrets)
                if (holds(bytes, secret))
                    found.append(path);
        }
    }
    return found;
}

QVariantMap connectionIn(const QVariantMap &snapshot)
{
    return snapshot.value(QStringLiteral("connections")).toList().value(0).toMap();
}

QString chatID(const QVariantMap &connection, const QString &name)
{
    for (const QVariant &value : connection.value(QStringLiteral("channelDictionaries")).toList())
        if (value.toMap().value(QStringLiteral("name")).toString() == name)
            return value.toMap().value(QStringLiteral("description")).toString();
    return {};
}

// The line records the front end received through didAddLines.
QList<QVariantMap> mirroredLines(const LinkTestFrontLink &link)
{
    QList<QVariantMap> out;
    for (const auto &call : link.routed)
        if (call.selector == QLatin1String("didAddLines:"))
            for (const QVariant &line : call.arguments.value(0).toList())
                out.append(line.toMap());
    return out;
}

bool mirroredText(const LinkTestFrontLink &link, const QString &text)
{
    for (const QVariantMap &line : mirroredLines(link))
        if (line.value(QStringLiteral("msgDescription")).toString().contains(text))
            return true;
    return false;
}

// An attached front end, with the ids of the first connection and its chat `channel`.
struct Front
{
    LinkTestClient client;
    QString connection;
    QString chat;
};

void attach(Front &front, AgentProgram &agent, const QString &channel)
{
    // The chat is in the snapshot once the (restored) connection has it.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            LinkTestClient probe;
            return probe.connectToAgent(agent.port()) && probe.registerAndWaitForHandshake(1) &&
                   !chatID(connectionIn(probe.link.snapshot), channel).isEmpty();
        },
        20000))
        << qPrintable(agent.output());
    // The front end that stays attached registers last.
    ASSERT_TRUE(front.client.connectToAgent(agent.port()));
    ASSERT_TRUE(front.client.registerAndWaitForHandshake(1));
    ASSERT_TRUE(front.client.waitForFinish());
    const QVariantMap connection = connectionIn(front.client.link.snapshot);
    front.connection = connection.value(QStringLiteral("description")).toString();
    front.chat = chatID(connection, channel);
    ASSERT_FALSE(front.chat.isEmpty()) << qPrintable(agent.output());
    front.client.send("syncSelectedChannel:", {front.chat});
}

// A front end that only sets things up (the staying one attaches later).
bool setUp(LinkTestClient &client, AgentProgram &agent)
{
    return client.connectToAgent(agent.port()) && client.registerAndWaitForHandshake(1) && client.waitForFinish();
}

void type(Front &front, const QString &line)
{
    front.client.send("processOutgoingLine:connection:", {line, front.connection});
}

// The next "+OK" PRIVMSG to `channel` decrypts, with `key`, to `expected`.
void expectEncrypted(RawIrcClient &raw, const QString &channel, const QString &key, const QString &expected,
                     AgentProgram &agent)
{
    const auto line = raw.waitForLine(
        [&](const RawIrcMessage &m) { return m.command == QLatin1String("PRIVMSG") && m.params.value(0) == channel; },
        15000);
    ASSERT_TRUE(line.has_value()) << raw.recentLines().toStdString() << qPrintable(agent.output());
    ASSERT_TRUE(line->trailing().startsWith(QLatin1String("+OK "))) << line->line.toStdString();
    const PythonOracle::Result result = decryptWithOracle(key, {line->trailing()});
    ASSERT_TRUE(result.ok()) << result.describe().toStdString();
    EXPECT_EQ(decoded(result), QStringList{expected});
}

// What the Python reader of property lists finds in the secrets file: every
// secret text, once.
QStringList secretsInFile()
{
    const PythonOracle::Result result = PythonOracle::run(QStringLiteral(R"(
import json, plistlib, sys
data = plistlib.loads(sys.stdin.buffer.read(), fmt=plistlib.FMT_BINARY)
print(json.dumps(sorted(set(v for keys in data.values() for v in keys.values()))))
)"),
                                                          fileBytes(secretsPath()));
    QStringList out;
    if (!result.ok())
        return {QStringLiteral("unreadable: ") + result.describe()};
    for (const QVariant &value : QJsonDocument::fromJson(result.output).toVariant().toList())
        out.append(value.toString());
    return out;
}

// The agent (anyone but the raw client "watcher") joining #fish.
const QRegularExpression kAgentJoins(QStringLiteral("^:(?!watcher!)\\S+ JOIN :?#fish$"));

// A new connection from `url` that joins #fish, on connect also after a
// restart; FiSH set on #fish with kFishKey and checked with one line the raw
// client decrypts.
void connectWithFishKey(AgentProgram &agent, RawIrcClient &raw, const QString &url)
{
    LinkTestClient setup;
    ASSERT_TRUE(setUp(setup, agent));
    setup.send("setDefault:forKey:", {true, QStringLiteral("autoAutoJoin")});
    setup.send("handleURL:", {url});
    ASSERT_TRUE(raw.waitForLine(kAgentJoins, 15000))
        << raw.recentLines().toStdString() << qPrintable(agent.output());
    Front front;
    ASSERT_NO_FATAL_FAILURE(attach(front, agent, QStringLiteral("#fish")));
    type(front, QStringLiteral("SETKEY ") + kFishKey);
    type(front, QStringLiteral("MSG #fish while the key is there"));
    ASSERT_NO_FATAL_FAILURE(
        expectEncrypted(raw, QStringLiteral("#fish"), kFishKey, QStringLiteral("while the key is there"), agent));
}

} // namespace

// Without a session bus, and with a keyring on a private session bus: the
// server password lets the restarted agent in (ngircd refuses any other) and
// the FiSH key encrypts what is typed after the restart.
TEST(AgentSecrets, PasswordAndFishKeySurviveARestart)
{
    ASSERT_TRUE(PythonOracle::hasModule("Cryptodome.Cipher.Blowfish"))
        << "python3-pycryptodome is missing for " << PythonOracle::interpreter().toStdString();
    struct Case
    {
        const char *name;
        bool keyring;
    };
    for (const Case &c : {Case{"no session bus", false}, Case{"gnome-keyring", true}}) {
        SCOPED_TRACE(c.name);
        QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
        std::unique_ptr<SecretServiceSession> keyring;
        QTemporaryDir noRuntime;
        QProcessEnvironment env;
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), noRuntime.path()); // no per-user bus either
        if (c.keyring) {
            keyring = std::make_unique<SecretServiceSession>();
            const QString error = keyring->start();
            ASSERT_TRUE(error.isEmpty()) << error.toStdString();
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       keyring->environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")));
        }

        NgircdOptions options;
        options.password = kServerPassword;
        NgircdFixture server(options);
        ASSERT_TRUE(server.start()) << server.errorString().toStdString();
        RawIrcClient raw(QStringLiteral("watcher"));
        raw.setPassword(kServerPassword);
        ASSERT_TRUE(raw.connectAndRegister(server.port()));
        ASSERT_TRUE(raw.join(QStringLiteral("#fish")));

        AgentProgram agent;
        ASSERT_TRUE(agent.start(env)) << qPrintable(agent.output());
        EXPECT_EQ(agent.output().count(QStringLiteral("Secrets are kept in ") + secretsPath() +
                                       QStringLiteral(", readable only by you")),
                  c.keyring ? 0 : 1)
            << qPrintable(agent.output());
        ASSERT_NO_FATAL_FAILURE(connectWithFishKey(agent, raw,
                                                   QStringLiteral("irc://zvsecret:%1@127.0.0.1:%2/%23fish")
                                                       .arg(QString::fromLatin1(QUrl::toPercentEncoding(kServerPassword)))
                                                       .arg(server.port())));
        ASSERT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
        QString output = agent.output();

        if (c.keyring) {
            EXPECT_FALSE(QFileInfo::exists(secretsPath()));
        } else {
            EXPECT_EQ(fileMode(secretsPath()), 0600);
            EXPECT_EQ(fileMode(ZVStyleExtensions::dataFolder()), 0700);
            QStringList expected{kServerPassword, kFishKey};
            expected.sort();
            EXPECT_EQ(secretsInFile(), expected);
        }
        EXPECT_EQ(filesHolding({kServerPassword, kFishKey}), QStringList());

        ASSERT_TRUE(agent.start(env)) << qPrintable(agent.output());
        {
            // In again with the stored password: ngircd lets nobody in without it.
            ASSERT_TRUE(raw.waitForLine(kAgentJoins, 20000))
                << raw.recentLines().toStdString() << qPrintable(agent.output());
            Front front;
            ASSERT_NO_FATAL_FAILURE(attach(front, agent, QStringLiteral("#fish")));
            type(front, QStringLiteral("MSG #fish after the restart"));
            ASSERT_NO_FATAL_FAILURE(expectEncrypted(raw, QStringLiteral("#fish"), kFishKey,
                                                    QStringLiteral("after the restart"), agent));
        }
        ASSERT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
        output += agent.output();
        EXPECT_FALSE(output.contains(QStringLiteral("kept for this session only"))) << qPrintable(output);
        EXPECT_FALSE(holds(output.toUtf8(), kServerPassword) || holds(output.toUtf8(), kFishKey)) << qPrintable(output);
        EXPECT_EQ(filesHolding({kServerPassword, kFishKey}), QStringList());
        EXPECT_EQ(QFileInfo::exists(secretsPath()), !c.keyring);
    }
}

// A secrets file the agent cannot read is moved aside, whole, and the agent starts.
TEST(AgentSecrets, ACorruptSecretsFileIsMovedAsideAndTheAgentStarts)
{
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    QDir().mkpath(ZVStyleExtensions::dataFolder());
    const QByteArray corrupt("bplist00 but not really one \x01\x02\x03");
    {
        QFile file(secretsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(corrupt);
    }
    QTemporaryDir noRuntime;
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), noRuntime.path());
    AgentProgram agent;
    ASSERT_TRUE(agent.start(env)) << qPrintable(agent.output());
    const QStringList aside =
        QDir(ZVStyleExtensions::dataFolder()).entryList({kSecretsFile + QStringLiteral(".unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1) << qPrintable(agent.output());
    EXPECT_EQ(fileBytes(ZVStyleExtensions::dataFolder() + QLatin1Char('/') + aside.first()), corrupt);
    EXPECT_TRUE(agent.output().contains(QStringLiteral("moved to"))) << qPrintable(agent.output());
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
}

// FiSH on and the key gone from the store while the agent was down: what is
// typed goes nowhere (the chat says why), "+p " still sends in clear, and a
// received "+OK" line is shown as received and marked not decrypted.
TEST(AgentSecrets, FishWithoutItsKeySendsNothingTyped)
{
    AttachedAgentScene scene(QStringLiteral("watcher"));
    QTemporaryDir noRuntime;
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), noRuntime.path());
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    ASSERT_TRUE(scene.server.start()) << scene.server.errorString().toStdString();
    ASSERT_TRUE(scene.raw.connectAndRegister(scene.server.port()));
    ASSERT_TRUE(scene.raw.join(QStringLiteral("#fish")));
    AgentProgram &agent = scene.agent;
    RawIrcClient &raw = scene.raw;
    ASSERT_TRUE(agent.start(env)) << qPrintable(agent.output());
    ASSERT_NO_FATAL_FAILURE(connectWithFishKey(
        agent, raw, QStringLiteral("irc://127.0.0.1:%1/%23fish").arg(scene.server.port())));
    ASSERT_EQ(agent.terminate(), 0) << qPrintable(agent.output());

    // The store emptied behind the agent's back.
    ASSERT_TRUE(QFileInfo::exists(secretsPath()));
    {
        QFile file(secretsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(RBPlist::writeBinary(QVariantMap()));
    }

    ASSERT_TRUE(agent.start(env)) << qPrintable(agent.output());
    ASSERT_TRUE(raw.waitForLine(kAgentJoins, 20000))
        << raw.recentLines().toStdString() << qPrintable(agent.output());
    Front front;
    ASSERT_NO_FATAL_FAILURE(attach(front, agent, QStringLiteral("#fish")));
    raw.clearReceived();
    type(front, QStringLiteral("MSG #fish must not leave in clear"));
    type(front, QStringLiteral("MSG #fish +p plain on purpose"));
    const auto plain = raw.waitForLine(
        [](const RawIrcMessage &m) { return m.command == QLatin1String("PRIVMSG") && m.params.value(0) == "#fish"; },
        15000);
    ASSERT_TRUE(plain.has_value()) << raw.recentLines().toStdString() << qPrintable(agent.output());
    // Lines leave in the order they were typed: had the first gone out, it would be this one.
    EXPECT_EQ(plain->trailing(), QStringLiteral("plain on purpose"));
    EXPECT_FALSE(raw.receivedLines().join(QLatin1Char('\n')).contains(QStringLiteral("must not leave")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return mirroredText(front.client.link,
                                QStringLiteral("Encryption is on, but this chat has no key. The message was not sent."));
        },
        10000))
        << qPrintable(agent.output());

    // A peer's encrypted line: shown as received, marked not decrypted.
    QByteArray cipher;
    {
        const PythonOracle::Result result = PythonOracle::run(QStringLiteral(R"(
import runpy, sys
oracle = runpy.run_path(sys.argv[1])
print("+OK " + oracle["fish_encrypt"](b"from the watcher", sys.argv[2].encode("utf-8")))
)"),
                                                              {}, {zvSourceDir() + QStringLiteral("/tests/agent/engine/fish/oracle.py"), kFishKey});
        ASSERT_TRUE(result.ok()) << result.describe().toStdString();
        cipher = result.output.trimmed();
    }
    raw.sendLine(QStringLiteral("PRIVMSG #fish :") + QString::fromLatin1(cipher));
    std::optional<QVariantMap> received;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QVariantMap &line : mirroredLines(front.client.link))
                if (line.value(QStringLiteral("msgDescription")).toString() == QString::fromLatin1(cipher))
                    received = line;
            return received.has_value();
        },
        10000))
        << qPrintable(agent.output());
    EXPECT_TRUE(received->value(QStringLiteral("msgUnencrypted")).toBool());
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
}

namespace {

// "bob": a DH1080 peer on its own IRC connection, written in Python from the
// protocol (the group, the text form and the key derivation of the oracle).
// It answers every DH1080_INIT with a DH1080_FINISH, starts an exchange of
// its own on "init NICK" (standard input), and reports on standard output
// one JSON object per event, with the number of PRIVMSG lines seen so far.
const char kDh1080Peer[] = R"(
import base64, json, os, runpy, select, socket, sys, time
oracle = runpy.run_path(sys.argv[1])
PRIME, G, SIZE = oracle["PRIME"], oracle["GENERATOR"], oracle["SIZE"]

def decode(text):
    if len(text) % 4 == 1 and text.endswith("A"):
        text = text[:-1]
    return base64.b64decode(text + "=" * (-len(text) % 4))

def new_pair():
    private = int.from_bytes(os.urandom(SIZE), "big") % (PRIME - 3) + 2
    return private, oracle["dh_b64encode"](pow(G, private, PRIME).to_bytes(SIZE, "big"))

def agreed(private, text):
    value = int.from_bytes(decode(text), "big")
    if not 1 < value < PRIME - 1:
        raise SystemExit("public value out of range")
    return oracle["fish_key"](pow(value, private, PRIME))

def event(**fields):
    print(json.dumps(fields), flush=True)

sock = socket.create_connection(("127.0.0.1", int(sys.argv[2])))
def send(line):
    sock.sendall((line + "\r\n").encode("utf-8"))
send("NICK bob")
send("USER bob 0 * :DH1080 peer")
buffer, privmsgs, pending = b"", 0, None
while True:
    ready, _, _ = select.select([sock, sys.stdin], [], [], 120)
    if not ready:
        break
    if sys.stdin in ready:
        words = sys.stdin.readline().split()
        if not words:
            break
        if words[0] == "join":
            send("JOIN " + words[1])
        elif words[0] == "init":
            private, public = new_pair()
            pending = (private, time.monotonic())
            send("NOTICE %s :DH1080_INIT %s" % (words[1], public))
    if sock in ready:
        data = sock.recv(65536)
        if not data:
            break
        buffer += data
        while b"\r\n" in buffer:
            raw, buffer = buffer.split(b"\r\n", 1)
            line, prefix = raw.decode("utf-8", "replace"), ""
            if line.startswith(":"):
                prefix, line = line[1:].split(" ", 1)
            head, _, trailing = line.partition(" :")
            params = head.split() + ([trailing] if _ else [])
            command, params, nick = params[0], params[1:], prefix.split("!")[0]
            if command == "PING":
                send("PONG :" + params[-1])
            elif command == "001":
                event(kind="registered")
            elif command == "366":
                event(kind="joined")
            elif command == "JOIN" and nick != "bob":
                event(kind="join", nick=nick)
            elif command == "PRIVMSG":
                privmsgs += 1
                event(kind="privmsg", nick=nick, privmsgs=privmsgs)
            elif command == "NOTICE" and params[-1].startswith("DH1080_INIT "):
                private, public = new_pair()
                send("NOTICE %s :DH1080_FINISH %s" % (nick, public))
                event(kind="init", nick=nick, privmsgs=privmsgs, key=agreed(private, params[-1][12:]))
            elif command == "NOTICE" and params[-1].startswith("DH1080_FINISH ") and pending:
                private, started = pending
                pending = None
                event(kind="finish", nick=nick, privmsgs=privmsgs, seconds=time.monotonic() - started,
                      key=agreed(private, params[-1][14:]))
)";

class Dh1080Peer
{
public:
    ~Dh1080Peer()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool start(quint16 port)
    {
        m_process.start(PythonOracle::interpreter(),
                        {QStringLiteral("-I"), QStringLiteral("-u"), QStringLiteral("-c"), QString::fromUtf8(kDh1080Peer),
                         zvSourceDir() + QStringLiteral("/tests/agent/engine/fish/oracle.py"), QString::number(port)});
        return m_process.waitForStarted(10000);
    }
    void command(const QString &line) { m_process.write(line.toUtf8() + '\n'); }
    // The next event of `kind` (events before it count as read); empty on time-out.
    QVariantMap waitFor(const QString &kind, int ms = 15000)
    {
        QVariantMap found;
        [[maybe_unused]] const bool settled = QTest::qWaitFor(
            [&] {
                while (m_process.canReadLine()) {
                    const QByteArray line = m_process.readLine();
                    m_log += line;
                    const QVariantMap event = QJsonDocument::fromJson(line).toVariant().toMap();
                    if (event.value(QStringLiteral("kind")).toString() == kind) {
                        found = event;
                        return true;
                    }
                }
                return m_process.state() == QProcess::NotRunning;
            },
            ms);
        return found;
    }
    QString log() { return QString::fromUtf8(m_log + m_process.readAllStandardError()); }

private:
    QProcess m_process;
    QByteArray m_log;
};

} // namespace

// Flood control at its defaults and three long lines typed: the agent's
// DH1080_INIT passes the two lines still queued, the peer's answer completes
// the exchange, and the peer's own DH1080_INIT is answered while lines still
// wait in the queue. The key both sides agreed on is the one stored.
TEST(AgentSecrets, KeyExchangeJumpsTheFloodQueue)
{
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    NgircdFixture server;
    ASSERT_TRUE(server.start()) << server.errorString().toStdString();
    Dh1080Peer bob;
    ASSERT_TRUE(bob.start(server.port()));
    ASSERT_FALSE(bob.waitFor(QStringLiteral("registered")).isEmpty()) << qPrintable(bob.log());
    bob.command(QStringLiteral("join #flood"));
    ASSERT_FALSE(bob.waitFor(QStringLiteral("joined")).isEmpty()) << qPrintable(bob.log());

    QTemporaryDir noRuntime;
    QProcessEnvironment env;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), noRuntime.path());
    AgentProgram agent;
    ASSERT_TRUE(agent.start(env)) << qPrintable(agent.output());
    LinkTestClient setup;
    ASSERT_TRUE(setUp(setup, agent));
    setup.send("handleURL:", {QStringLiteral("irc://127.0.0.1:%1/%23flood").arg(server.port())});
    ASSERT_FALSE(bob.waitFor(QStringLiteral("join")).isEmpty()) << qPrintable(bob.log()) << qPrintable(agent.output());
    Front front;
    ASSERT_NO_FATAL_FAILURE(attach(front, agent, QStringLiteral("#flood")));

    // 388 bytes a line on the wire: the first goes out, the budget of 512
    // bytes in 10 s holds the other two back.
    for (char c : {'a', 'b', 'c'})
        type(front, QStringLiteral("MSG #flood ") + QString(370, QLatin1Char(c)));
    type(front, QStringLiteral("KEYX bob"));
    const QVariantMap init = bob.waitFor(QStringLiteral("init"));
    ASSERT_FALSE(init.isEmpty()) << qPrintable(bob.log()) << qPrintable(agent.output());
    const QString agentNick = init.value(QStringLiteral("nick")).toString();
    EXPECT_EQ(init.value(QStringLiteral("privmsgs")).toInt(), 1) << qPrintable(bob.log());
    EXPECT_TRUE(QTest::qWaitFor([&] { return mirroredText(front.client.link, QStringLiteral("Key exchange completed.")); },
                                10000))
        << qPrintable(agent.output());

    // The peer asks while the typed lines still wait.
    bob.command(QStringLiteral("init ") + agentNick);
    const QVariantMap finish = bob.waitFor(QStringLiteral("finish"));
    ASSERT_FALSE(finish.isEmpty()) << qPrintable(bob.log()) << qPrintable(agent.output());
    EXPECT_LT(finish.value(QStringLiteral("privmsgs")).toInt(), 3)
        << "answered after " << finish.value(QStringLiteral("seconds")).toDouble() << " s; " << qPrintable(bob.log());
    EXPECT_FALSE(mirroredText(front.client.link, QStringLiteral("Timed out waiting for key-exchange reply.")));

    ASSERT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
    EXPECT_TRUE(secretsInFile().contains(finish.value(QStringLiteral("key")).toString()))
        << qPrintable(secretsInFile().join(QLatin1Char(' ')));
}

} // namespace secrets_program_test
