// ctest-labels: network
// The counterparts' edits against the real agent program: a tap between the
// front end and the agent records every change message the front end sends,
// so each edit is seen to send exactly its own keys, and edits outside an
// editor's bracket (or of rows, network names and card names) none; the
// agent applies them and stores a filter's flags in "Filters.zvrData".

#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/link/SDFrame.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCIdentityController.h"
#include "gui/core/controllers/ZCNetworkDirectory.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVAdvancedSettingsUI.h"
#include "gui/core/people/ZVBuddyListUI.h"
#include "gui/core/people/ZVBuddyUI.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/core/people/ZVFilterListUI.h"
#include "gui/core/people/ZVFilterUI.h"
#include "gui/core/counterparts/ZVNetworkUI.h"
#include "gui/core/counterparts/ZVProxyUI.h"
#include "gui/core/people/ZVSelfIdentityUI.h"
#include "gui/core/counterparts/ZVServerUI.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "support/AgentProgram.h"
#include "support/NgircdFixture.h"
#include "support/PythonOracle.h"
#include "support/RawIrcClient.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>
#include <gtest/gtest.h>

#include <memory>

namespace list_counterparts_agent_test {

// Each test starts the agent program, puts a LinkTap in front of its port and links a real
// ZVClientController through the tap. Edits on front-end objects leave as frames, which the tap
// records while passing them on. The agent's side is read back with ask(), or from the file found
// after it ends. Tests clear the recorded changes once set up, make edits in a fixed order and
// wait for the last, because frames arrive in the order sent. PrintTo sits in Qt's namespace so
// that GoogleTest finds it by argument-dependent lookup and prints QStrings readably.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Sits between the front end and the agent, passes every byte on and
// decodes the frames the front end sends.
class LinkTap : public QObject
{
public:
    // One value edit. objectID is the same text that the edited object's description() returns,
    // which is how the tests match the two.
    struct Change
    {
        QString key;
        QVariant value;
        QString objectID;
    };

    // Only wires up the signal. listen() must follow, and connections are taken only while the
    // event loop runs.
    explicit LinkTap(quint16 agentPort) : m_agentPort(agentPort)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &LinkTap::accept);
    }
    // Port 0 lets the system pick a free port, so port() has a usable value only after this
    // succeeds.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }

    // The name of every complete frame from the front end in order of arrival, routed "toAgent_"
    // names included.
    QList<QByteArray> selectors;
    QList<Change> changes; // client:didChangeValue only
    int otherChanges = 0;  // the three list pushes

    // Looks through everything recorded since the tap was made, so a selector that came earlier
    // also ends the wait at once.
    bool waitForSelector(const QByteArray &selector, int ms = 30000)
    {
        return QTest::qWaitFor([&] { return selectors.contains(selector); }, ms);
    }
    // Matches key and object but not the value. Clearing changes beforehand keeps an older edit of
    // the same key from satisfying it.
    bool waitForChange(const QString &key, const QString &objectID, int ms = 20000)
    {
        return QTest::qWaitFor(
            [&] {
                for (const Change &change : changes)
                    if (change.key == key && change.objectID == objectID)
                        return true;
                return false;
            },
            ms);
    }
    // Keeps order and duplicates, so comparing it with a full list shows at once that nothing is
    // missing, repeated, extra or out of order.
    QStringList changeKeys() const
    {
        QStringList out;
        for (const Change &change : changes)
            out << change.key;
        return out;
    }

private:
    void accept()
    {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *front = m_server.nextPendingConnection()) {
            // Owned by the front socket, so the deleteLater() below removes both ends of the pair.
            auto *agent = new QTcpSocket(front);
            agent->connectToHost(QHostAddress::LocalHost, m_agentPort);
            // Waits until the agent's side is up before any relaying is connected. If that fails,
            // closing the front socket lets the client see a lost link and not a silent one.
            if (!agent->waitForConnected(10000)) {
                front->close();
                continue;
            }
            // The buffer is shared by all links of the tap. Half a frame left by an earlier link
            // would shift every boundary of the next, so it starts empty; this holds as long as
            // one link is live at a time.
            m_pending.clear();
            connect(front, &QTcpSocket::readyRead, this, [this, front, agent] {
                const QByteArray bytes = front->readAll();
                // Passed on before decoding and whatever the frame boundaries, so recording cannot
                // hold back or alter what the agent receives.
                agent->write(bytes);
                m_pending += bytes;
                decode();
            });
            // The agent's bytes are relayed but not decoded, so selectors and changes hold the
            // front end's messages alone.
            connect(agent, &QTcpSocket::readyRead, this, [front, agent] { front->write(agent->readAll()); });
            // Closing is passed on in both directions, so each end learns of the other's loss as
            // it would without the tap.
            connect(front, &QTcpSocket::disconnected, agent, &QTcpSocket::disconnectFromHost);
            connect(agent, &QTcpSocket::disconnected, front, &QTcpSocket::disconnectFromHost);
            connect(front, &QTcpSocket::disconnected, front, &QObject::deleteLater);
        }
    }

    // A frame is an 8-byte big-endian length followed by a body of that many bytes. With a 40-byte
    // body and 30 bytes pending, 30 < 48 leaves them for the next read. Once 60 are pending, 48
    // are taken and the loop goes on with the remaining 12.
    void decode()
    {
        while (m_pending.size() >= 8) {
            const quint64 length = qFromBigEndian<quint64>(m_pending.constData());
            if (quint64(m_pending.size()) < 8 + length)
                return;
            const QByteArray body = m_pending.mid(8, qsizetype(length));
            m_pending.remove(0, qsizetype(8 + length));
            // Too short to hold a name length. The frame has already left the buffer, so the loop
            // simply moves on to the next one.
            if (body.size() < 8)
                continue;
            // The body opens with its own 8-byte big-endian length, that of the selector, and the
            // selector's bytes come right after it.
            const quint64 nameLength = qFromBigEndian<quint64>(body.constData());
            const QByteArray selector = body.mid(8, qsizetype(nameLength));
            selectors.append(selector);
            // Ordinary calls need only their name recorded; change messages alone have their
            // arguments decoded.
            if (!selector.startsWith("client:did"))
                continue;
            // The reader asks for the argument signature by message name; the dispatcher's own
            // table supplies it, so the tap decodes change messages by the program's rules.
            const std::optional<SDFrame::Call> call = SDFrame::read(body, [](QByteArrayView name) {
                return ZVLinkDispatcher::changeMessageSignature(name);
            });
            // The value is argument 1, the key 2 and the object 3. A change message that cannot be
            // decoded, or has another number of arguments, is counted in otherChanges, so the
            // checks for 0 catch that too.
            if (call && selector == "client:didChangeValue:forKey:objectID:" && call->arguments.size() == 4)
                changes.append({call->arguments.at(2).toString(), call->arguments.at(1), call->arguments.at(3).toString()});
            else
                ++otherChanges;
        }
    }

    QTcpServer m_server;
    // Front-end bytes that do not yet make up a whole frame.
    QByteArray m_pending;
    quint16 m_agentPort;
};

// The new-connection editor, open on one network (or none).
class EditorWindows : public ZCWindowServices
{
public:
    // Set and cleared by the test to open and close the editor. As a QPointer it reads as null if
    // the network is deleted meanwhile, which looks like a closed editor.
    QPointer<QObject> edited;
    QObject *editedObject(const QString &editor) const override
    {
        // Any other editor name gets null, as if that editor were not open.
        return editor == QLatin1String("ZVNewConnectionEditor") ? edited.data() : nullptr;
    }
};

// Every filter record of a stored list as plistlib reads it: content and flags.
const char *kFilters = R"PY(
import json, plistlib, sys
a = plistlib.loads(sys.stdin.buffer.read())
objs = a['$objects']
def value(v):
    return objs[v.data] if isinstance(v, plistlib.UID) else v
out = []
for o in objs:
    if isinstance(o, dict) and '$class' in o and objs[o['$class'].data]['$classname'] == 'ZVFilter':
        out.append({k: value(v) for k, v in o.items() if k != '$class' and not isinstance(value(v), (dict, list))})
print(json.dumps(out))
)PY";

class ListCounterpartsAgent : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        ZCController::shared();
    }

    void SetUp() override
    {
        // Emptied before the agent starts, so lists stored by an earlier test cannot add to the
        // filter records counted later.
        QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
        ZCWindowServices::setShared(&windows);
        ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
        tap = std::make_unique<LinkTap>(agent.port());
        ASSERT_TRUE(tap->listen());
        client = std::make_unique<ZVClientController>();
        // The tap's port, not the agent's: a direct link would work as well but record nothing.
        client->setAgentPort(tap->port());
        // The agent already runs, so the client is told that launching worked and nothing is
        // started.
        client->setLauncher([](const QString &) { return true; });
        client->setAgentProgram(QCoreApplication::applicationFilePath());
        client->start();
        // This call follows an accepted handshake, so the mirrored model stands from here on.
        ASSERT_TRUE(tap->waitForSelector("setCanDetach:")) << qPrintable(agent.output());
        // The first test takes the networks at positions 0 and 1, so two are needed at the least.
        ASSERT_GT(ZVUIGlobals::networkDirectory()->countOfNetworks(), 1);
    }

    // The shared pointer is cleared first, since it refers to a member that dies with the fixture.
    // The agent and the tap are still there while the client closes its link.
    void TearDown() override
    {
        ZCWindowServices::setShared(nullptr);
        client.reset();
        QTest::qWait(50);
    }

    // The agent's answer to a ServerProto call that returns an object.
    static QVariant ask(const char *selector)
    {
        // Empty means that no answer has come yet, which a null QVariant could not tell apart from
        // a null answer.
        std::optional<QVariant> answer;
        EXPECT_TRUE(ZVUIGlobals::sendToAgent(selector, {}, [&](const QVariant &value) { answer = value; }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 20000)) << selector;
        // Without an answer this is a null value, whose toList() is empty, so the caller's
        // comparisons fail but do not crash.
        return answer.value_or(QVariant());
    }

    // An empty map stands for "not found". Its values read as defaults, such as port 0 or an empty
    // name, and so fail the comparisons that follow.
    static QVariantMap findByDescription(const QVariantList &list, const QString &identifier)
    {
        for (const QVariant &entry : list)
            if (entry.toMap().value(QStringLiteral("description")).toString() == identifier)
                return entry.toMap();
        return {};
    }

    // Members are destroyed in reverse order: client, tap, agent and last the windows, so each one
    // outlives those that use it.
    EditorWindows windows;
    AgentProgram agent;
    std::unique_ptr<LinkTap> tap;
    std::unique_ptr<ZVClientController> client;
};

TEST_F(ListCounterpartsAgent, NetworkServerAndIdentityEditsCrossOnlyInsideTheirBracket)
{
    const QList<ZVAbstractNetwork *> networks = ZVUIGlobals::networkDirectory()->networks();
    auto *net = qobject_cast<ZVNetworkUI *>(networks.at(0));
    auto *otherNet = qobject_cast<ZVNetworkUI *>(networks.at(1));
    ASSERT_TRUE(net && otherNet);
    ASSERT_FALSE(net->servers().isEmpty());
    ASSERT_FALSE(otherNet->servers().isEmpty());
    auto *server = qobject_cast<ZVServerUI *>(net->servers().first());
    auto *otherServer = qobject_cast<ZVServerUI *>(otherNet->servers().first());
    ASSERT_TRUE(server && otherServer);
    ASSERT_FALSE(ZVUIGlobals::identityController()->identities().isEmpty());
    auto *identity = qobject_cast<ZVSelfIdentityUI *>(ZVUIGlobals::identityController()->identities().first());
    ASSERT_TRUE(identity);
    // The identifiers are taken before the edits, for matching against the recorded changes and
    // the agent's own dictionaries.
    const QString netID = net->description(), serverID = server->description(), identityID = identity->description();
    tap->changes.clear();

    // Outside any bracket, and with no network open in the editor: nothing crosses.
    net->setIsChanged(true);
    // The plain setter changes the front end's object only. Were it to cross, the list of keys
    // compared below would have an extra "authService".
    net->setAuthService(5);
    server->setPort(7000);
    identity->setRealname(QStringLiteral("Local Only"));
    identity->setIsDeleted(true);

    // An observable setter opens and closes the bracket around its own edit. The two calls on this
    // network therefore switch the direction four times, the minimum checked further down.
    net->setObservableName(QStringLiteral("Renamed Net"));
    net->setObservableAuthService(3);
    // From here the server's plain setters cross as well, because its network is the one open in
    // the editor.
    windows.edited = net;
    server->setPort(7001);
    // Toggled and not set to a fixed value, so that it is a real change whatever the agent's list
    // began with.
    server->setSecure(!server->secure());
    otherServer->setPort(7002); // another network's server
    windows.edited = nullptr;
    server->setPort(7003); // the editor closed
    identity->setObservableRealname(QStringLiteral("Real Name"));
    identity->setObservableUsername(QStringLiteral("realuser"));
    // Waits for the last edit sent. Order is kept on the link, so all the earlier ones are
    // recorded by then; the pause after it gives a stray extra message time to show up.
    ASSERT_TRUE(tap->waitForChange(QStringLiteral("username"), identityID));
    QTest::qWait(100);

    EXPECT_EQ(tap->changeKeys(), (QStringList{"name", "authService", "port", "secure", "realname", "username"}));
    // Stops the test here if the number is off, since the lines below read positions 0 to 5.
    ASSERT_EQ(tap->changes.size(), 6);
    EXPECT_EQ(tap->changes.at(0).value.toString(), QStringLiteral("Renamed Net"));
    EXPECT_EQ(tap->changes.at(1).value.toInt(), 3);
    EXPECT_EQ(tap->changes.at(2).value.toULongLong(), 7001u);
    // Edits were made in pairs: 0 and 1 on the network, 2 and 3 on the server, 4 and 5 on the
    // identity.
    for (int i : {0, 1})
        EXPECT_EQ(tap->changes.at(i).objectID, netID);
    for (int i : {2, 3})
        EXPECT_EQ(tap->changes.at(i).objectID, serverID);
    for (int i : {4, 5})
        EXPECT_EQ(tap->changes.at(i).objectID, identityID);
    EXPECT_EQ(tap->otherChanges, 0);
    // Each bracket hands the direction over and back.
    EXPECT_GE(tap->selectors.count("toAgent_ZVNetworkUI_" + netID.toLatin1() + "_setEnableInterProcessKVO:"), 4);

    // The agent took them.
    const QVariantMap agentNet = findByDescription(ask("networkDictionaries").toList(), netID);
    EXPECT_EQ(agentNet.value(QStringLiteral("name")).toString(), QStringLiteral("Renamed Net"));
    EXPECT_EQ(agentNet.value(QStringLiteral("authService")).toInt(), 3);
    const QVariantMap agentServer =
        findByDescription(agentNet.value(QStringLiteral("serverDictionaries")).toList(), serverID);
    // The agent keeps 7001, though the front end's server moved on to 7003 after the editor
    // closed.
    EXPECT_EQ(agentServer.value(QStringLiteral("port")).toULongLong(), 7001u);
    EXPECT_EQ(agentServer.value(QStringLiteral("secure")).toBool(), server->secure());
    const QVariantMap agentIdentity = findByDescription(ask("identityDictionaries").toList(), identityID);
    EXPECT_EQ(agentIdentity.value(QStringLiteral("realname")).toString(), QStringLiteral("Real Name"));
    EXPECT_EQ(agentIdentity.value(QStringLiteral("username")).toString(), QStringLiteral("realuser"));
}

TEST_F(ListCounterpartsAgent, ConnectionSettingsBuddiesAndFiltersAgainstIrc)
{
    NgircdFixture ngircd;
    ASSERT_TRUE(ngircd.start()) << ngircd.errorString().toStdString();
    // The raw client is in the channel before the front end asks for it, so the agent finds a
    // member other than itself there.
    RawIrcClient raw(QStringLiteral("rawbob"));
    ASSERT_TRUE(raw.connectAndRegister(ngircd.port()));
    ASSERT_TRUE(raw.join(QStringLiteral("#t")));
    ZCController::shared()->handleStringURL(QStringLiteral("irc://127.0.0.1:%1/#t").arg(ngircd.port()));

    // The connection's chat #t with rawbob in it.
    ZVAbstractPerson *bob = nullptr;
    ZVAbstractConnection *connection = nullptr;
    // Connection, chat, member and nickname reach the mirror bit by bit, so the whole tree is
    // searched at each poll, and a member without an identity yet is passed over.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (ZVAbstractConnection *c : ZVUIGlobals::connectionController()->connections())
                for (ZVAbstractChannel *chat : c->channels())
                    if (chat->name() == QStringLiteral("#t"))
                        for (ZVAbstractPerson *member : chat->users())
                            if (member->identity() && member->identity()->nickname() == QStringLiteral("rawbob")) {
                                // Set together, so the person and the connection belong to each
                                // other.
                                bob = member;
                                connection = c;
                            }
            return bob != nullptr;
        },
        40000))
        << qPrintable(agent.output());
    auto *proxy = qobject_cast<ZVProxyUI *>(connection->proxy());
    auto *settings = qobject_cast<ZVAdvancedSettingsUI *>(connection->advancedSettings());
    ASSERT_TRUE(proxy && settings);
    // Dropped only now, so that traffic from setting up the connection does not count as edits.
    tap->changes.clear();

    // Proxy and settings: only inside the editor's bracket.
    proxy->setProxyPort(1111);
    // Neither this nor port 1111 may cross: the expected keys hold no "autoRejoin" and just one
    // "proxyPort", the later 1080.
    settings->setAutoRejoin(!settings->autoRejoin());
    // Proxy and settings each open a bracket of their own. It must be closed again, or later
    // setters on the object would go on crossing.
    proxy->startDirectingKVOCommunication();
    proxy->setProxyAddress(QStringLiteral("proxy.example"));
    proxy->setProxyPort(1080);
    proxy->stopDirectingKVOCommunication();
    settings->startDirectingKVOCommunication();
    settings->setMuteSounds(!settings->muteSounds());
    settings->stopDirectingKVOCommunication();
    ASSERT_TRUE(tap->waitForChange(QStringLiteral("muteSounds"), settings->description()));

    // Buddies and filters mirror from both sides, but never their rows,
    // network names or card names.
    ASSERT_TRUE(bob->counterpart());
    // The agent creates the buddy and the filter, and the front end learns of them through its
    // pushes. That is why otherChanges stays 0 although both lists grow.
    bob->counterpart()->call("addToFriends");
    bob->counterpart()->call("addToFilters");
    ZVBuddyUI *buddy = nullptr;
    ZVFilterUI *filter = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Read again at each poll, because the pushes change the lists while the loop waits.
            // The newest entry is the last one.
            const auto &buddies = ZVBuddyListUI::sharedBuddyList()->pseudoPersons();
            const auto &filters = ZVFilterListUI::sharedFilterList()->pseudoPersons();
            buddy = buddies.isEmpty() ? nullptr : qobject_cast<ZVBuddyUI *>(buddies.last());
            filter = filters.isEmpty() ? nullptr : qobject_cast<ZVFilterUI *>(filters.last());
            return buddy && filter;
        },
        20000))
        << qPrintable(agent.output());
    EXPECT_EQ(buddy->content(), QStringLiteral("rawbob"));
    // Copied now, to be compared with the stored record after the agent has ended.
    const QString mask = filter->content();
    EXPECT_FALSE(mask.isEmpty());
    EXPECT_FALSE(filter->location().isEmpty()) << "the network is known";
    // Names and locations stay in the front end. Of the five setters here, only the two flags
    // appear among the expected keys.
    buddy->setFullname(QStringLiteral("Jane Doe"));
    buddy->setLocation(QStringLiteral("Nowhere"));
    filter->setLocation(QStringLiteral("Nowhere"));
    filter->setCtcpAllowed(true);
    filter->setDccAllowed(true);

    // And a filter added through the list with the flags the user chose.
    QVariantMap chosen = ZVFilterListUI::newTempFilter();
    // Content and one flag are filled in; the other keys keep what newTempFilter() gave them.
    chosen.insert(QStringLiteral("content"), QStringLiteral("*!*@spam.example"));
    chosen.insert(QStringLiteral("jpqAllowed"), true);
    ZVFilterUI *added = nullptr;
    // The new filter exists only when the callback runs, so its identifier can be used no earlier
    // than after the wait below.
    ZVFilterListUI::sharedFilterList()->addFilter(chosen, connection->server()->network()->description(),
                                                   [&](ZVFilterUI *made) { added = made; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return added != nullptr; }, 20000)) << qPrintable(agent.output());
    // The chosen flag crosses as an ordinary change of the new object. The content does not: it is
    // missing from the keys expected below.
    ASSERT_TRUE(tap->waitForChange(QStringLiteral("jpqAllowed"), added->description()));
    QTest::qWait(100);

    EXPECT_EQ(tap->changeKeys(),
              (QStringList{"proxyAddress", "proxyPort", "muteSounds", "ctcpAllowed", "dccAllowed", "jpqAllowed"}));
    EXPECT_EQ(tap->otherChanges, 0) << "the lists changed only in the agent";

    // A renamed network has every connection ask the agent to rehash, half a second later.
    auto *net = qobject_cast<ZVNetworkUI *>(connection->server()->network());
    ASSERT_TRUE(net);
    // A routed name carries class and identifier, so this waits for the call of this one
    // connection. The renaming comes after the key comparison because it sends a "name" change of
    // its own.
    const QByteArray rehash = "toAgent_ZVConnectionUI_" + connection->description().toLatin1() + "_rehashNetworkIfPossible";
    net->setObservableName(QStringLiteral("Renamed"));
    EXPECT_TRUE(tap->waitForSelector(rehash, 10000));

    // The agent stores the flags (read back by an independent reader).
    const QString path = ZVStyleExtensions::dataFolder() + QStringLiteral("/Filters.zvrData");
    // Exit code 0 shows an orderly end. The file is opened only afterwards, so the agent can no
    // longer be writing to it.
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    // The script gets the file on standard input, follows the archive's references to plain values
    // and prints the ZVFilter records as a JSON array, leaving out nested lists and dictionaries.
    const PythonOracle::Result read = PythonOracle::run(QString::fromLatin1(kFilters), file.readAll());
    ASSERT_TRUE(read.ok()) << read.describe().toStdString();
    const QJsonArray stored = QJsonDocument::fromJson(read.output).array();
    // The data folder began empty, so these are the filter made from rawbob and the one added
    // through the list, in that order.
    ASSERT_EQ(stored.size(), 2) << read.output.toStdString();
    const QJsonObject first = stored.at(0).toObject(), second = stored.at(1).toObject();
    EXPECT_EQ(first.value(QStringLiteral("content")).toString(), mask);
    EXPECT_TRUE(first.value(QStringLiteral("ctcpAllowed")).toBool());
    EXPECT_TRUE(first.value(QStringLiteral("dccAllowed")).toBool());
    // A flag nobody set reads false whether it is stored as false or not stored at all.
    EXPECT_FALSE(first.value(QStringLiteral("publicAllowed")).toBool());
    EXPECT_EQ(second.value(QStringLiteral("content")).toString(), QStringLiteral("*!*@spam.example"));
    EXPECT_TRUE(second.value(QStringLiteral("jpqAllowed")).toBool());
    EXPECT_FALSE(second.value(QStringLiteral("ctcpAllowed")).toBool());
    // These keys must be absent from both records, not merely empty, so the test asks for the key
    // and not for its value.
    for (const QJsonValue &record : stored)
        for (const char *key : {"location", "fullname", "representation"})
            EXPECT_FALSE(record.toObject().contains(QLatin1String(key))) << key;
}

} // namespace

} // namespace list_counterparts_agent_test
