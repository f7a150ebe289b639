// ctest-labels: network threads
// DCC in-process with the agent's main controller: two of its connections
// on one ngircd send each other files (active, passive, resumed, empty) and
// chat directly; plain sockets of the test play peers that acknowledge,
// resume across 4 GiB, send too much or take ports. Files are compared byte
// for byte.

#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/connection/ZVConnectionMaker.h"
#include "agent/engine/people/ZVPerson.h"
#include "agent/engine/protocol/ZVReachability.h"
#include "agent/services/dcc/DCCOffer.h"
#include "agent/services/dcc/DCCSupport.h"
#include "agent/services/dcc/DCCSupportPreferencesController.h"
#include "agent/services/control/ZSController.h"
#include "agent/services/lists/ZVFilterList.h"
#include "agent/services/alerts/ZVSleepMonitor.h"
#include "agent/services/dcc/ZVDirectChatConnection.h"
#include "agent/services/dcc/ZVDirectClientConnection.h"
#include "agent/services/dcc/ZVTransfer.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "tests/support/AgentProgram.h"
#include "tests/support/IrssiOnTerminal.h"
#include "tests/support/RawIrcClient.h"
#include "tests/support/SharedNgircdTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QElapsedTimer>

#include <sys/xattr.h>
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace dcc_ngircd_test {

namespace {

// Reports the network as usable whatever the state of the machine, so that the agent's connections
// to the loopback server do not depend on it.
class UsableNetwork : public ZVReachability
{
public:
    bool isNetworkUsable() const override { return true; }
};

DCCSupportPreferencesController *dcc() { return DCCSupportPreferencesController::shared(); }

// Makes repeatable test contents: the same size and seed give the same bytes. Each byte takes the
// low eight bits of one draw, and the loop fills the whole uninitialized array. Size 0 gives an
// empty array.
QByteArray pattern(qint64 size, quint32 seed)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    for (qint64 i = 0; i < size; ++i)
        out[i] = char(random.generate() & 0xFF);
    return out;
}

// Replaces what the file held and counts a short write as a failure. The file is closed when the
// function returns, so the caller can offer or read it at once.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The marker keeps a file that cannot be opened apart from an empty one. Without it the comparison
// for empty.bin would also pass if the download had created no file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A DCC acknowledgement: the low 32 bits of the count, highest byte first. 20000 is 0x4E20 and
// becomes 00 00 4E 20; 2^32 + 65536 loses its upper part and becomes 00 01 00 00.
QByteArray ack(quint64 count)
{
    const quint32 v = quint32(count & 0xFFFFFFFFu);
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
}

// The words of a CTCP DCC request a raw client received.
QStringList dccWords(const RawIrcMessage &m)
{
    QString t = m.trailing();
    t.remove(QChar(1));
    return t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Connects a peer to the address a raw client's DCC SEND offer names.
bool connectToOffer(QTcpSocket &peer, const RawIrcMessage &offer)
{
    // The words are DCC, SEND, name, address, port, size and flag, so the address is word 3 and
    // the port word 4. This holds for names without spaces; a space in the name would shift both.
    const QStringList w = dccWords(offer);
    peer.connectToHost(*DCCOffer::addressFromWire(w.value(3)), quint16(w.value(4).toUInt()));
    return peer.waitForConnected(10000);
}

// Reads what the peer receives into `got` until it holds `size` bytes.
bool receiveAtLeast(QTcpSocket &peer, QByteArray &got, qsizetype size)
{
    // Reads inside the wait because the sending side lives in this process and needs the event
    // loop to go on turning. `got` keeps what earlier calls read and may end up longer than
    // `size`, so callers compare the contents themselves.
    return QTest::qWaitFor(
        [&] {
            got += peer.readAll();
            return got.size() >= size;
        },
        20000);
}

} // namespace

// The two agent connections, the server and the temporary folder are shared by the whole suite,
// and so are the lists of transfers and chats on the connections. For that reason tests use file
// names of their own and compare list sizes with the size noted before, not with fixed numbers.
class DCCTransfers : public SharedNgircdTest<DCCTransfers>
{
protected:
    // The order matters: the role, the environment and the shared monitors are in place before the
    // controller starts, the server runs before onlineAs() asks for its port, and the folders
    // exist before the first download can be written to them.
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        const quint16 link = AgentProgram::freePort();
        ASSERT_NE(link, 0);
        qputenv("ZEROVAN_LINK_PORT", QByteArray::number(link));
        qputenv("ZEROVAN_NATPMP_GATEWAY", "off");
        ZVSleepMonitor::setShared(new ZVSleepMonitor);
        ZVReachability::setShared(new UsableNetwork);
        RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("floodEnabled"), false);
        ZSController::shared()->start();
        SharedNgircdTest::SetUpTestSuite();
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(QDir().mkpath(downloads()) && QDir().mkpath(sources()));
        RBUserDefaults::standardUserDefaults()->setValue(DCCSupportPreferencesController::CompletePathKey, downloads());
        // A range of our own, away from other tests running at the same time.
        // The ports test has base + 5 to base + 9. Below the system's
        // range of ports for outgoing connections (from 32768), so no
        // connection of the test takes one.
        s_portBase = quint16(20000 + (::getpid() % 1200) * 10);
        // Five ports for transfers. Process 12345 gives 12345 % 1200 = 345 and a base of 23450, so
        // listeners use 23450 to 23454. The highest base is 31990, and its ten ports end at 31999.
        dcc()->setPortMin(s_portBase);
        dcc()->setPortMax(s_portBase + 4);
        s_a = onlineAs(QStringLiteral("dccA"));
        s_b = onlineAs(QStringLiteral("dccB"));
        ASSERT_TRUE(s_a && s_b);
    }
    // Deleting the temporary folder object removes the folder with everything the tests left in
    // it.
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
        SharedNgircdTest::TearDownTestSuite();
    }
    // Puts back the settings tests change: default time-outs, automatic acceptance of chats and
    // files, active mode, DCC on. The port range is not among them, so a test that changes it has
    // to restore it itself.
    void SetUp() override
    {
        ZVDirectClientConnection::setTimeouts({});
        dcc()->setAutoChat(true);
        dcc()->setAutoReceive(true);
        dcc()->setPassiveMode(false);
        dcc()->setDccEnabled(true);
    }

    static QString downloads() { return s_dir->filePath(QStringLiteral("down")); }
    static QString sources() { return s_dir->filePath(QStringLiteral("src")); }
    // Writes a file to offer and returns its path. A failed write is recorded with EXPECT because
    // ASSERT cannot be used in a function that returns a value; the path comes back in that case
    // too.
    static QString source(const QString &name, const QByteArray &bytes)
    {
        const QString path = QDir(sources()).filePath(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    // Brings up a further connection of the agent to the test server and returns it under the
    // wanted nickname, or null when it cannot be made, does not register within 15 s or does not
    // get the name within 10 s.
    static TQConnection *onlineAs(const QString &nick)
    {
        auto *c = qobject_cast<TQConnection *>(
            ZVConnectionMaker::sharedInstance()->newConnectionWithHostnamePort(QStringLiteral("127.0.0.1"), s_ngircd->port())
                .connection);
        if (!c)
            return nullptr;
        c->connect();
        if (!QTest::qWaitFor([&] { return c->status() == ZVStatusConnected && c->isRegistered(); }, 15000))
            return nullptr;
        // Asked for after registration, then waited for: other clients reach this connection by
        // its nickname, so it must not be handed out before the change has taken effect.
        c->changeNick(nick);
        return QTest::qWaitFor([&] { return c->nickname() == nick; }, 10000) ? c : nullptr;
    }
    static ZVPerson *peer(TQConnection *on, const QString &nick)
    {
        return ZVAbstractPerson::personWithNicknameOnConnection<ZVPerson>(nick, on);
    }
    // Offers a file from A. The receiver can be B, a raw client or irssi, since it is looked up by
    // nickname on A's connection.
    static ZVIRCUploadFileTransfer *send(const QString &path, const QString &to, bool passive)
    {
        return ZVIRCUploadFileTransfer::transferWithSourceFile(path, peer(s_a, to), passive);
    }
    // B's download of that offered name, once the offer arrived.
    static ZVIRCDownloadFileTransfer *offered(const QString &name, TQConnection *on = s_b)
    {
        // Stays null if no offer arrives in time, so callers check it before use. The loop goes on
        // after a match: when several downloads in the list carry the name, the last of them is
        // returned.
        ZVIRCDownloadFileTransfer *found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (ZVAbstractTransfer *t : on->transfers())
                    if (auto *d = dynamic_cast<ZVIRCDownloadFileTransfer *>(t); d && d->originalFileName() == name)
                        found = d;
                return found != nullptr;
            },
            10000);
        return found;
    }
    // Waits for exactly the given status. A transfer that ends in another one uses up the 20 s and
    // gives false, as does a null transfer at once, so callers print lastError() to tell why.
    static bool finished(ZVTransfer *t, int status = ZVTransfer::Done)
    {
        return t && QTest::qWaitFor([&] { return t->status() == status; }, 20000);
    }

    // irssi registered as `nick`, downloading into a folder of its own.
    static bool startIrssi(IrssiOnTerminal &irssi, const QString &nick)
    {
        // The folder lies under irssi's own home, so a file irssi receives cannot be confused with
        // one in the agent's folders.
        s_irssiDownloads = irssi.home() + QStringLiteral("/got");
        QDir().mkpath(s_irssiDownloads);
        // Automatic fetching and automatic chats are off, so irssi leaves an offer pending until
        // the test types the command that takes it.
        const QString settings = QStringLiteral("  \"irc/dcc\" = { dcc_download_path = \"%1\"; dcc_autoget = \"no\"; "
                                                "dcc_autochat_masks = \"\"; dcc_mirc_ctcp = \"no\"; };")
                                     .arg(s_irssiDownloads);
        if (!irssi.start(s_ngircd->port(), nick, settings))
            return false;
        // A second client asks the server whether the nickname is there, which does not depend on
        // what irssi has drawn. Its own name contains the wanted one, but a 303 reply lists just
        // nicknames that were asked for, so it cannot match itself.
        RawIrcClient probe(nick + QStringLiteral("p"));
        if (!probe.connectAndRegister(s_ngircd->port()))
            return false;
        return QTest::qWaitFor(
            [&] {
                irssi.screen();
                probe.sendLine(QStringLiteral("ISON ") + nick);
                // Each question waits up to a second for its reply. Without one, the empty message
                // has an empty trailing part, the test for the name fails and the question is sent
                // again, for 15 s in all.
                return probe.waitForLine([](const RawIrcMessage &m) { return m.command == QLatin1String("303"); }, 1000)
                    .value_or(RawIrcMessage())
                    .trailing()
                    .contains(nick);
            },
            15000);
    }
    static bool irssiShows(IrssiOnTerminal &irssi, const QString &text, int timeoutMs = 20000)
    {
        return QTest::qWaitFor([&] { return irssi.screen().contains(text); }, timeoutMs);
    }
    // Set by startIrssi(), so it names the folder of the irssi started last.
    static inline QString s_irssiDownloads;

    static inline QTemporaryDir *s_dir = nullptr;
    static inline quint16 s_portBase = 0;
    // A DCC setting stored: the settings are read again, so the test's own
    // (set directly) are put back.
    void store(const QString &key, const QVariant &value)
    {
        RBUserDefaults::standardUserDefaults()->setValue(key, value);
        // Lets what the change has set off run now. If the settings were read again later, they
        // would overwrite the values put back below.
        QCoreApplication::processEvents();
        // This also turns automatic receiving on again, so a test that wants it off has to say so
        // after its last store().
        SetUp();
        dcc()->setPortMin(s_portBase);
        dcc()->setPortMax(s_portBase + 4);
    }
    // A sends and B receives in the transfers between the two; both stay connected from one test
    // to the next.
    static inline TQConnection *s_a = nullptr;
    static inline TQConnection *s_b = nullptr;
};

// Each case runs one transfer to its end on both sides before the next begins. Besides active and
// passive mode the table covers an odd size, a file without any bytes and a name with a space,
// which has to be quoted in the offer.
TEST_F(DCCTransfers, ActivePassiveAndEmptyFilesArriveByteEqual)
{
    const struct
    {
        const char *name;
        qint64 size;
        bool passive;
    } cases[] = {{"active.bin", 300000, false}, {"passive.bin", 200001, true}, {"empty.bin", 0, false},
                 {"with space.txt", 5000, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The size is also the seed, so the files differ in contents as well as in length.
        const QByteArray bytes = pattern(c.size, quint32(c.size));
        ZVIRCUploadFileTransfer *up = send(source(QString::fromUtf8(c.name), bytes), QStringLiteral("dccB"), c.passive);
        ASSERT_TRUE(up);
        EXPECT_EQ(up->fileNameQuoted(), QString::fromUtf8(c.name).contains(QLatin1Char(' ')));
        ZVIRCDownloadFileTransfer *down = offered(QString::fromUtf8(c.name));
        ASSERT_TRUE(down);
        // The receiving side has to learn the mode from the offer alone, as nothing but the IRC
        // message tells it.
        EXPECT_EQ(down->passive(), c.passive);
        EXPECT_TRUE(down->turbo()); // our offers say "T"
        ASSERT_TRUE(finished(down)) << down->lastError().toStdString();
        ASSERT_TRUE(finished(up)) << up->lastError().toStdString();
        EXPECT_EQ(readFile(QDir(downloads()).filePath(QString::fromUtf8(c.name))), bytes);
        EXPECT_EQ(down->transfered(), quint64(c.size));
        EXPECT_EQ(down->attributes().value(ZVAbstractTransfer::StatusKey).toInt(), 0);
    }
}

// Automatic receiving is on here, so a taken name leads to a numbered one without a question. One
// name is taken by a plain file and the other by a symbolic link.
TEST_F(DCCTransfers, AnExistingFileOrLinkIsNeverWrittenThrough)
{
    const QString outside = s_dir->filePath(QStringLiteral("outside.txt"));
    ASSERT_TRUE(writeFile(outside, "outside"));
    ASSERT_TRUE(writeFile(QDir(downloads()).filePath(QStringLiteral("x")), "original"));
    // The link points to an existing file outside the download folder. Opening "y" for writing
    // would change that file, which is why its contents are compared at the end.
    ASSERT_TRUE(QFile::link(outside, QDir(downloads()).filePath(QStringLiteral("y"))));
    for (const char *name : {"x", "y"}) {
        const QByteArray bytes = pattern(4000, 7);
        ASSERT_TRUE(send(source(QString::fromUtf8(name), bytes), QStringLiteral("dccB"), false));
        ZVIRCDownloadFileTransfer *down = offered(QString::fromUtf8(name));
        ASSERT_TRUE(finished(down));
        // These names have no extension, so the number goes at the very end: "x" becomes "x (1)".
        EXPECT_EQ(down->destination(), QDir(downloads()).filePath(QString::fromUtf8(name) + QStringLiteral(" (1)")));
        EXPECT_EQ(readFile(down->destination()), bytes);
    }
    EXPECT_EQ(readFile(QDir(downloads()).filePath(QStringLiteral("x"))), "original");
    EXPECT_EQ(readFile(outside), "outside");
}

TEST_F(DCCTransfers, AcceptingResumesASmallerFileFromTheAcceptedPosition)
{
    // Keeps the download waiting, so that each step of the resume can be checked before any data
    // flows.
    dcc()->setAutoReceive(false);
    const QByteArray bytes = pattern(100000, 3);
    // The partial file holds the true first 30 000 of 100 000 bytes. The final comparison succeeds
    // only if the other 70 000 are added right behind them.
    ASSERT_TRUE(writeFile(QDir(downloads()).filePath(QStringLiteral("r.bin")), bytes.left(30000)));
    ZVIRCUploadFileTransfer *up = send(source(QStringLiteral("r.bin"), bytes), QStringLiteral("dccB"), false);
    ZVIRCDownloadFileTransfer *down = offered(QStringLiteral("r.bin"));
    ASSERT_TRUE(up && down);
    EXPECT_EQ(down->status(), ZVTransfer::Waiting);
    // ACCEPT for a position other than the one asked for counts for nothing.
    EXPECT_FALSE(down->acceptedResumeAt(30000));
    // A file we did not write is not resumed unasked: the start waits for the user.
    down->accept();
    EXPECT_FALSE(down->resumePosition());
    EXPECT_EQ(down->status(), ZVTransfer::Waiting);
    EXPECT_EQ(down->attributes().value(ZVAbstractTransfer::ExistingFileKey).toMap().value(ZVAbstractTransfer::ExistingSizeKey),
              QVariant::fromValue(quint64(30000)));
    // The user's answer starts the resume: the position is the size of the existing file, and the
    // question disappears from the attributes.
    down->acceptWithChoice(ZVAbstractTransfer::ResumeExistingFile);
    ASSERT_EQ(down->resumePosition(), std::optional<quint64>(30000));
    EXPECT_FALSE(down->attributes().contains(ZVAbstractTransfer::ExistingFileKey));
    // One byte less than the position asked for is refused; taking it would put the bytes that
    // follow in the wrong place.
    EXPECT_FALSE(down->acceptedResumeAt(29999));
    ASSERT_TRUE(finished(down)) << down->lastError().toStdString();
    ASSERT_TRUE(finished(up));
    // The sender skipped the first 30 000 bytes too, so the part the receiver had was not sent a
    // second time.
    EXPECT_EQ(up->startOffset(), 30000u);
    EXPECT_EQ(readFile(QDir(downloads()).filePath(QStringLiteral("r.bin"))), bytes);
}

// A download of ours that was cut is resumed without a question when the
// same peer offers the same name and size again; any other offer of that
// name is held for the user's choice.
TEST_F(DCCTransfers, OnlyACutDownloadOfOursForTheSameOfferResumesUnasked)
{
    RawIrcClient raw(QStringLiteral("dccCut")), other(QStringLiteral("dccOther"));
    ASSERT_TRUE(raw.connectAndRegister(s_ngircd->port()) && other.connectAndRegister(s_ngircd->port()));
    const QByteArray bytes = pattern(50000, 11);
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // The first arg() fills in the port and leaves %2 for the size each case gives. 2130706433 is
    // 127.0.0.1. The \001 has to stay octal: written as \x01, the escape would swallow the D and
    // both Cs behind it as hexadecimal digits.
    const QString offer = QStringLiteral("PRIVMSG dccB :\001DCC SEND cut.bin 2130706433 %1 %2\001").arg(server.serverPort());
    const QString path = QDir(downloads()).filePath(QStringLiteral("cut.bin"));

    // The first case differs from the cut download in the sender and the second in the size. The
    // third matches in both, and it alone is to resume without a question.
    struct Case
    {
        RawIrcClient *from;
        qint64 size;
        bool resumes;
    } cases[] = {{&other, 50000, false}, {&raw, 60000, false}, {&raw, 50000, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from->nick().toStdString() << " " << c.size);
        // The file an earlier case left would make its name taken, and the first download of this
        // case could not start from nothing under "cut.bin".
        QFile::remove(path);
        // A first download from dccCut that the peer cuts after 20 000 bytes.
        dcc()->setAutoReceive(true);
        raw.sendLine(offer.arg(50000));
        ZVIRCDownloadFileTransfer *first = offered(QStringLiteral("cut.bin"));
        ASSERT_TRUE(first && QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 10000));
        QTcpSocket *s = server.nextPendingConnection();
        s->write(bytes.left(20000));
        // The connection is cut only after the download has counted all 20 000 bytes. Cut earlier,
        // the length of the partial file would depend on timing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return first->transfered() == 20000; }, 10000));
        s->disconnectFromHost();
        ASSERT_TRUE(finished(first, ZVTransfer::Failed));
        // The transfer goes, the partial file stays: it is read two lines below and is what the
        // second offer meets.
        first->remove();
        dcc()->setAutoReceive(false);
        ASSERT_EQ(readFile(path), bytes.left(20000));

        c.from->sendLine(offer.arg(c.size));
        ZVIRCDownloadFileTransfer *again = offered(QStringLiteral("cut.bin"));
        ASSERT_TRUE(again);
        again->accept();
        // For an offer that does not match, accept() leads to a question and not to a resume.
        // Rejecting it ends the case, since there is no connection to serve.
        if (!c.resumes) {
            EXPECT_FALSE(again->resumePosition());
            EXPECT_TRUE(again->attributes().contains(ZVAbstractTransfer::ExistingFileKey));
            again->reject();
            continue;
        }
        ASSERT_EQ(again->resumePosition(), std::optional<quint64>(20000));
        // The resume is settled over IRC before any connection: the receiver sends RESUME with
        // port and position, and the sender repeats both in ACCEPT. The download connects after
        // that, and the peer sends from byte 20 000 on.
        ASSERT_TRUE(raw.waitForLine(QRegularExpression(QStringLiteral("DCC RESUME cut.bin %1 20000").arg(server.serverPort())), 10000));
        raw.sendLine(QStringLiteral("PRIVMSG dccB :\001DCC ACCEPT cut.bin %1 20000\001").arg(server.serverPort()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 10000));
        server.nextPendingConnection()->write(bytes.mid(20000));
        ASSERT_TRUE(finished(again)) << again->lastError().toStdString();
        EXPECT_EQ(readFile(path), bytes);
        // With a buffer size of 0 getxattr() just reports the length of the attribute, so a
        // negative result means that it could not be read from the finished file.
        EXPECT_LT(::getxattr(QFile::encodeName(path).constData(), ZVIRCDownloadFileTransfer::OfferMarkAttribute, nullptr, 0), 0)
            << "a whole file loses the mark";
    }
}

// With a download folder set, a download is written there and moves to the
// folder of finished transfers when whole (under a free name); a resume
// continues the partial file where downloads are written.
TEST_F(DCCTransfers, ADownloadIsWrittenInTheDownloadFolderAndMovedWhenFinished)
{
    const QString partial = s_dir->filePath(QStringLiteral("partial"));
    ASSERT_TRUE(QDir().mkpath(partial));
    store(DCCSupportPreferencesController::DownloadPathKey, partial);
    // Runs when the test returns early from a failed assertion too. Otherwise later tests would go
    // on writing their downloads to this folder.
    const auto restore = qScopeGuard([this] { store(DCCSupportPreferencesController::DownloadPathKey, QString()); });

    // Takes the name in the folder of finished transfers, not where the download is written. The
    // clash therefore comes up when the file moves, and the number goes before the extension.
    ASSERT_TRUE(writeFile(QDir(downloads()).filePath(QStringLiteral("moved.bin")), "taken"));
    const QByteArray bytes = pattern(150000, 11);
    ZVIRCUploadFileTransfer *up = send(source(QStringLiteral("moved.bin"), bytes), QStringLiteral("dccB"), false);
    ZVIRCDownloadFileTransfer *down = offered(QStringLiteral("moved.bin"));
    ASSERT_TRUE(up && down);
    ASSERT_TRUE(finished(down)) << down->lastError().toStdString();
    EXPECT_EQ(down->destination(), QDir(downloads()).filePath(QStringLiteral("moved (1).bin")));
    EXPECT_EQ(readFile(down->destination()), bytes);
    EXPECT_EQ(readFile(QDir(downloads()).filePath(QStringLiteral("moved.bin"))), "taken");
    EXPECT_TRUE(QDir(partial).isEmpty()) << "nothing left where it was written";

    // Has to follow store(), which turned automatic receiving on. The download of half.bin must
    // wait for the user's choice.
    dcc()->setAutoReceive(false);
    const QByteArray resumed = pattern(90000, 12);
    // The first 40 000 of 90 000 bytes lie in the download folder, so the resume position shows
    // that this folder is searched for partial files.
    ASSERT_TRUE(writeFile(QDir(partial).filePath(QStringLiteral("half.bin")), resumed.left(40000)));
    ZVIRCUploadFileTransfer *up2 = send(source(QStringLiteral("half.bin"), resumed), QStringLiteral("dccB"), false);
    ZVIRCDownloadFileTransfer *down2 = offered(QStringLiteral("half.bin"));
    ASSERT_TRUE(up2 && down2);
    // A file this program did not mark as its own is resumed only when the user says so.
    down2->acceptWithChoice(ZVAbstractTransfer::ResumeExistingFile);
    ASSERT_EQ(down2->resumePosition(), std::optional<quint64>(40000));
    ASSERT_TRUE(finished(down2)) << down2->lastError().toStdString();
    EXPECT_EQ(readFile(QDir(downloads()).filePath(QStringLiteral("half.bin"))), resumed);
    EXPECT_TRUE(QDir(partial).isEmpty());
}

// With a download folder of its own, a name taken in the folder finished
// downloads move to is asked about before anything is written, as one
// taken in the download folder is: keeping both gives the download a new
// name there, replacing puts it in place of the old file.
TEST_F(DCCTransfers, ANameTakenInTheFinishedFolderIsAskedAbout)
{
    const QString partial = s_dir->filePath(QStringLiteral("partial-asked"));
    ASSERT_TRUE(QDir().mkpath(partial));
    store(DCCSupportPreferencesController::DownloadPathKey, partial);
    const auto restore = qScopeGuard([this] { store(DCCSupportPreferencesController::DownloadPathKey, QString()); });
    const QString taken = QDir(downloads()).filePath(QStringLiteral("asked.bin"));
    const QString numbered = QDir(downloads()).filePath(QStringLiteral("asked (1).bin"));
    const QByteArray bytes = pattern(60000, 21);

    // `leftInPlace` is what asked.bin must hold afterwards. Keeping leaves "taken" there and sends
    // the download to the numbered name; replacing makes both paths the same file, with the new
    // bytes.
    const struct
    {
        int choice;
        QString destination;
        QByteArray leftInPlace;
    } cases[] = {
        {ZVAbstractTransfer::KeepExistingFile, numbered, "taken"},
        {ZVAbstractTransfer::ReplaceExistingFile, taken, bytes},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.choice);
        // With automatic receiving on, the download would go ahead without a question, and there
        // would be nothing to answer.
        dcc()->setAutoReceive(false);
        ASSERT_TRUE(writeFile(taken, "taken"));
        // The numbered name has to be free in each round, or keeping the old file would not end at
        // "(1)".
        QFile::remove(numbered);
        ZVIRCUploadFileTransfer *up = send(source(QStringLiteral("asked.bin"), bytes), QStringLiteral("dccB"), false);
        ZVIRCDownloadFileTransfer *down = offered(QStringLiteral("asked.bin"));
        ASSERT_TRUE(up && down);
        down->accept();
        EXPECT_EQ(down->status(), ZVTransfer::Waiting);
        const QVariantMap existing = down->attributes().value(ZVAbstractTransfer::ExistingFileKey).toMap();
        // The five bytes are the word "taken", the file in the finished folder. Together with the
        // folder checked next, this shows that the question is about that file.
        EXPECT_EQ(existing.value(ZVAbstractTransfer::ExistingSizeKey), QVariant::fromValue(quint64(5)));
        EXPECT_EQ(existing.value(ZVAbstractTransfer::ExistingFolderKey).toString(), QDir::cleanPath(downloads()));
        EXPECT_TRUE(QDir(partial).isEmpty()) << "nothing written before the answer";

        down->acceptWithChoice(c.choice);
        ASSERT_TRUE(finished(down)) << down->lastError().toStdString();
        ASSERT_TRUE(finished(up)) << up->lastError().toStdString();
        EXPECT_EQ(down->destination(), c.destination);
        EXPECT_EQ(readFile(c.destination), bytes);
        EXPECT_EQ(readFile(taken), c.leftInPlace);
        EXPECT_TRUE(QDir(partial).isEmpty());
        // Both transfers are taken away before the next round offers the same name again.
        down->remove();
        up->remove();
    }
    QFile::remove(taken);
    QFile::remove(numbered);
}

// A finished download moving across file systems is copied off the main
// thread: the main event loop keeps turning while the copy runs.
TEST_F(DCCTransfers, AFinishedDownloadMovesAcrossFileSystemsOffTheMainThread)
{
    // A rename works within one file system only, so the copy under test takes place just when the
    // two folders lie on different devices. Where they share one, the test is skipped.
    struct stat here {}, shm {};
    if (::stat(QFile::encodeName(s_dir->path()).constData(), &here) != 0 || ::stat("/dev/shm", &shm) != 0
        || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "/dev/shm is not another file system than " << s_dir->path().toStdString();
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/zerovan-move-XXXXXX"));
    ASSERT_TRUE(elsewhere.isValid());
    const QString partial = s_dir->filePath(QStringLiteral("partial-moved"));
    ASSERT_TRUE(QDir().mkpath(partial));
    store(DCCSupportPreferencesController::DownloadPathKey, partial);
    store(DCCSupportPreferencesController::CompletePathKey, elsewhere.path());
    // Runs after a failed assertion too. It takes away the observer, which refers to local
    // variables of this test, and puts back both folders.
    const auto restore = qScopeGuard([this] {
        ZVTransfer::setMoveObserver(nullptr);
        store(DCCSupportPreferencesController::CompletePathKey, downloads());
        store(DCCSupportPreferencesController::DownloadPathKey, QString());
    });

    // The main thread counts its turns; the copy, at its first block, waits
    // for a few of them (which never come if it runs on the main thread).
    std::atomic<int> turns{0};
    // Limits the measured gaps to the copy: set at its first block and cleared once the download
    // is done.
    std::atomic<bool> copying{false};
    std::atomic<bool> turnsDuringCopy{false};
    std::atomic<int> blocks{0};
    std::atomic<QThread *> copier{nullptr};
    qint64 longestGap = 0;
    // This timer and longestGap are touched on the main thread alone, so unlike the values shared
    // with the copier they need not be atomic.
    QElapsedTimer sinceTurn;
    QTimer turn;
    turn.setInterval(5);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (copying.load() && sinceTurn.isValid())
            longestGap = std::max(longestGap, sinceTurn.elapsed());
        sinceTurn.restart();
        ++turns;
    });
    turn.start();
    // Called for each block on the thread that copies. The first call holds the copy up until the
    // main thread has turned three more times. On the main thread it would block the timer it
    // waits for, give up after 10 s and leave turnsDuringCopy false; that is within the 20 s
    // finished() allows, so the test fails with a message and does not hang.
    ZVTransfer::setMoveObserver([&](qint64) {
        copier.store(QThread::currentThread());
        if (blocks++ == 0) {
            copying.store(true);
            const int from = turns.load();
            QElapsedTimer waited;
            waited.start();
            while (turns.load() < from + 3 && waited.elapsed() < 10000)
                QThread::msleep(1);
            turnsDuringCopy.store(turns.load() >= from + 3);
        }
    });

    // 8 * 2^20 = 8 388 608 bytes, enough for more than one block, which the count below requires.
    const QByteArray bytes = pattern(qint64(8) << 20, 31);
    ZVIRCUploadFileTransfer *up = send(source(QStringLiteral("across.bin"), bytes), QStringLiteral("dccB"), false);
    ZVIRCDownloadFileTransfer *down = offered(QStringLiteral("across.bin"));
    ASSERT_TRUE(up && down);
    ASSERT_TRUE(finished(down)) << down->lastError().toStdString();
    copying.store(false);
    ASSERT_TRUE(finished(up)) << up->lastError().toStdString();
    EXPECT_GT(blocks.load(), 1) << "copied across, block by block";
    EXPECT_NE(copier.load(), QThread::currentThread());
    EXPECT_TRUE(turnsDuringCopy.load()) << "the main thread did not turn while the file was copied";
    EXPECT_EQ(down->destination(), QDir(elsewhere.path()).filePath(QStringLiteral("across.bin")));
    EXPECT_EQ(readFile(down->destination()), bytes);
    EXPECT_TRUE(QDir(partial).isEmpty()) << "nothing left where it was written";
    // The gap is recorded and printed but not checked, as it depends on how busy the machine is.
    RecordProperty("longest_main_loop_gap_ms_during_copy", int(longestGap));
    std::cout << "longest main-loop gap while copying: " << longestGap << " ms" << std::endl;
}

// A peer that acknowledges more than was sent miscounts: its count is not
// shown (it could pass the file's size) and the upload fails on it.
TEST_F(DCCTransfers, AnOverAcknowledgingPeerFailsTheUploadWithinItsSize)
{
    RawIrcClient raw(QStringLiteral("dccOver"));
    ASSERT_TRUE(raw.connectAndRegister(s_ngircd->port()));
    const QByteArray bytes = pattern(20000, 13);
    ZVIRCUploadFileTransfer *up = send(source(QStringLiteral("over.bin"), bytes), raw.nick(), false);
    ASSERT_TRUE(up);
    // Keeps the highest count shown at any change, so a wrong value that appeared only briefly is
    // caught as well as one that stays.
    quint64 shown = 0;
    QObject::connect(up, &ZVAbstractTransfer::attributesChanged, [&] {
        shown = std::max(shown, up->attributes().value(ZVAbstractTransfer::TransferredSizeKey).toULongLong());
    });
    const auto offer = raw.waitForLine(QRegularExpression(QStringLiteral("DCC SEND over.bin ")), 10000);
    ASSERT_TRUE(offer) << raw.recentLines().toStdString();
    QTcpSocket peer;
    ASSERT_TRUE(connectToOffer(peer, *offer));
    QByteArray got;
    // All 20 000 bytes are received before the first acknowledgement goes out, so 12 000 is a
    // plausible count and 30 000 cannot be one, however the sending was split.
    ASSERT_TRUE(receiveAtLeast(peer, got, bytes.size()));
    peer.write(ack(12000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return up->transfered() == 12000; }, 10000));
    peer.write(ack(30000)); // more than the whole file
    ASSERT_TRUE(finished(up, ZVTransfer::Failed));
    // The last valid count stays: the excessive one is reported in the error text but not taken
    // over.
    EXPECT_EQ(up->transfered(), 12000u);
    EXPECT_LE(shown, 20000u);
    EXPECT_TRUE(up->lastError().contains(QStringLiteral("acknowledged 30000"))) << up->lastError().toStdString();
}

// A plain socket acknowledges: the upload goes out in chunks of eight blocks
// and is done only with the acknowledgement of the whole file.
TEST_F(DCCTransfers, AnAcknowledgedUploadEndsWithTheLastAcknowledgement)
{
    RawIrcClient raw(QStringLiteral("dccRaw"));
    ASSERT_TRUE(raw.connectAndRegister(s_ngircd->port()));
    std::mutex lock;
    QList<qint64> chunks;
    // The observer gathers the chunk sizes under a lock, so that it may be called from a thread
    // other than the one that reads the list at the end.
    ZVTransfer::setChunkObserver([&](qint64 n) {
        std::lock_guard<std::mutex> locker(lock);
        chunks.append(n);
    });
    const QByteArray bytes = pattern(20000, 11);
    ZVIRCUploadFileTransfer *up = send(source(QStringLiteral("acked.bin"), bytes), raw.nick(), false);
    const auto offer = raw.waitForLine(QRegularExpression(QStringLiteral("DCC SEND acked.bin ")), 10000);
    ASSERT_TRUE(offer) << raw.recentLines().toStdString();
    const QStringList w = dccWords(*offer);
    ASSERT_EQ(w.value(5), QStringLiteral("20000"));
    ASSERT_EQ(w.value(6), QStringLiteral("T"));
    QTcpSocket peer;
    ASSERT_TRUE(connectToOffer(peer, *offer));
    QByteArray got;
    ASSERT_TRUE(receiveAtLeast(peer, got, bytes.size()));
    EXPECT_EQ(got, bytes);
    // Having written the whole file is not the end of an upload: without an acknowledgement it
    // goes on running, although its offer carried the "T".
    EXPECT_EQ(up->status(), ZVTransfer::Running); // every byte written, none acknowledged
    peer.write(ack(12000));
    // The connection keeps the order, so 8000 arrives after 12000. If a smaller count were taken
    // over, the number shown would go backwards.
    peer.write(ack(8000)); // smaller than the count: changes nothing
    ASSERT_TRUE(QTest::qWaitFor([&] { return up->transfered() == 12000; }, 10000));
    peer.write(ack(20000));
    ASSERT_TRUE(finished(up));
    // The observer refers to the local list and lock, so it is removed before the list is read and
    // the test returns.
    ZVTransfer::setChunkObserver(nullptr);
    std::lock_guard<std::mutex> locker(lock);
    // 8192 + 8192 + 3616 = 20 000: two full chunks and the rest. With eight blocks to a chunk, a
    // block is 1024 bytes.
    EXPECT_EQ(chunks, (QList<qint64>{8192, 8192, 3616}));
}

// A peer offering 20 000 bytes and sending 100 more: the file stops at the
// offered size and the transfer fails.
TEST_F(DCCTransfers, ADownloadNeverGrowsPastTheOfferedSize)
{
    RawIrcClient raw(QStringLiteral("dccPush"));
    ASSERT_TRUE(raw.connectAndRegister(s_ngircd->port()));
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QByteArray bytes = pattern(20100, 5);
    // There is no "T" behind the size, so the download is not turbo and acknowledges what it
    // receives. The test needs these acknowledgements to know how far it has come.
    raw.sendLine(QStringLiteral("PRIVMSG dccB :\001DCC SEND extra.bin 2130706433 %1 20000\001").arg(server.serverPort()));
    ZVIRCDownloadFileTransfer *down = offered(QStringLiteral("extra.bin"));
    ASSERT_TRUE(down);
    EXPECT_FALSE(down->turbo());
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 10000));
    QTcpSocket *s = server.nextPendingConnection();
    // Stops one byte short of the offered size. The acknowledgement of 19 999 proves that the
    // download is still open at that point, so the next write has to be split within itself: one
    // byte belongs to the file and 100 do not.
    s->write(bytes.left(19999));
    QByteArray acks;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            acks += s->readAll();
            return acks.endsWith(ack(19999));
        },
        10000));
    s->write(bytes.mid(19999)); // the last byte and 100 more, in one piece
    // The transfer counts as failed although the first 20 000 bytes are all there, because the
    // peer did not keep to its offer.
    ASSERT_TRUE(finished(down, ZVTransfer::Failed));
    EXPECT_EQ(readFile(down->destination()), bytes.left(20000));
}

// Resuming at 2^32 - 65 536 of a sparse 2^32 + 65 536-byte file, in both
// directions against a plain socket: the acknowledgements wrap and both ends
// complete on their 64-bit counts.
TEST_F(DCCTransfers, ResumePastFourGibibytesWrapsTheAcknowledgements)
{
    // The size is 4 295 032 832 and the position 4 294 901 760. The 131 072 bytes between them are
    // the tail, with 2^32 exactly in its middle.
    const quint64 size = (quint64(1) << 32) + 65536;
    const quint64 at = (quint64(1) << 32) - 65536;
    const QByteArray tail = pattern(131072, 9);
    // Sets the length without writing, so the gap reads as zeros and takes hardly any disk space
    // where the file system supports sparse files. With the tail it is a whole source file,
    // without it a partial download that ends at the resume position.
    auto sparse = [&](const QString &path, quint64 length, bool withTail) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || !f.resize(qint64(length)))
            return false;
        return !withTail || (f.seek(qint64(at)) && f.write(tail) == tail.size());
    };

    // Our upload to a resuming, acknowledging peer.
    RawIrcClient raw(QStringLiteral("dccBig"));
    ASSERT_TRUE(raw.connectAndRegister(s_ngircd->port()));
    const QString big = QDir(sources()).filePath(QStringLiteral("big.bin"));
    ASSERT_TRUE(sparse(big, size, true));
    ZVIRCUploadFileTransfer *up = send(big, raw.nick(), false);
    const auto offer = raw.waitForLine(QRegularExpression(QStringLiteral("DCC SEND big.bin ")), 10000);
    ASSERT_TRUE(offer);
    const QStringList w = dccWords(*offer);
    // The peer names the upload by the port from its offer, word 4, and connects only after the
    // ACCEPT with the same port and position.
    raw.sendLine(QStringLiteral("PRIVMSG dccA :\001DCC RESUME big.bin %1 %2\001").arg(w.value(4)).arg(at));
    ASSERT_TRUE(raw.waitForLine(QRegularExpression(QStringLiteral("DCC ACCEPT big.bin %1 %2").arg(w.value(4)).arg(at)), 10000));
    QTcpSocket peer;
    peer.connectToHost(QStringLiteral("127.0.0.1"), quint16(w.value(4).toUInt()));
    ASSERT_TRUE(peer.waitForConnected(10000));
    QByteArray got;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QByteArray more = peer.readAll();
            if (!more.isEmpty()) {
                got += more;
                // Counts include the part skipped by the resume. The last one, 4 295 032 832, goes
                // out as 65 536, which is less than the counts before it; the upload can finish
                // only by taking the wrap into account.
                peer.write(ack(at + quint64(got.size())));
            }
            return quint64(got.size()) >= size - at;
        },
        30000));
    EXPECT_EQ(got, tail);
    ASSERT_TRUE(finished(up)) << up->lastError().toStdString();
    // The count covers the file from its beginning, not just the 131 072 bytes that were sent.
    EXPECT_EQ(up->transfered(), size);

    // Our download, resumed from a sparse partial file, from a sending peer.
    dcc()->setAutoReceive(false);
    ASSERT_TRUE(sparse(QDir(downloads()).filePath(QStringLiteral("huge.bin")), at, false));
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    raw.sendLine(QStringLiteral("PRIVMSG dccB :\001DCC SEND huge.bin 2130706433 %1 %2\001").arg(server.serverPort()).arg(size));
    ZVIRCDownloadFileTransfer *down = offered(QStringLiteral("huge.bin"));
    ASSERT_TRUE(down);
    down->acceptWithChoice(ZVAbstractTransfer::ResumeExistingFile);
    ASSERT_TRUE(raw.waitForLine(QRegularExpression(QStringLiteral("DCC RESUME huge.bin %1 %2").arg(server.serverPort()).arg(at)), 10000));
    raw.sendLine(QStringLiteral("PRIVMSG dccB :\001DCC ACCEPT huge.bin %1 %2\001").arg(server.serverPort()).arg(at));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 10000));
    QTcpSocket *s = server.nextPendingConnection();
    s->write(tail);
    QByteArray acks;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            acks += s->readAll();
            // The download's last acknowledgement is wrapped in the same way: the four bytes are
            // 00 01 00 00.
            return acks.endsWith(ack(size));
        },
        20000));
    ASSERT_TRUE(finished(down)) << down->lastError().toStdString();
    EXPECT_EQ(down->transfered(), size);
    QFile f(down->destination());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Length and tail are checked, not the whole file, since reading more than 4 GiB of zeros
    // would add nothing but time.
    EXPECT_EQ(quint64(f.size()), size);
    ASSERT_TRUE(f.seek(qint64(at)));
    EXPECT_EQ(f.read(tail.size()), tail);
    f.close();
    // Both files are removed at once, because a tool that does not know sparse files would see
    // more than 8 GiB here.
    QFile::remove(big);
    QFile::remove(down->destination());
}

// Requests that must change nothing: ignored senders, refused addresses and
// ports, another nick's token, an unsafe name.
TEST_F(DCCTransfers, RefusedAndUnmatchedRequestsChangeNothing)
{
    dcc()->setAutoReceive(false);
    dcc()->setPassiveMode(true);
    ZVIRCUploadFileTransfer *up = send(source(QStringLiteral("p.bin"), "p"), QStringLiteral("dccB"), true);
    ASSERT_TRUE(up && up->passive());
    ZVIRCDownloadFileTransfer *waiting = offered(QStringLiteral("p.bin"));
    ASSERT_TRUE(waiting);
    const QString token = QString::number(up->passiveID());
    ZVFilterList::sharedFilterList()->addPersonWithMaskOnNetwork(QStringLiteral("*!*@bad.host"), s_b->server()->network());
    // Noted after the passive offer of p.bin has arrived, so that download is already part of the
    // count.
    const int before = int(s_b->transfers().size());
    const struct
    {
        const char *from;
        QString argument;
    } cases[] = {
        {"evil!u@bad.host", QStringLiteral("SEND f1 2130706433 5000 10")},
        {"ok!u@good.host", QStringLiteral("SEND f2 2130706433 80 10")},
        {"ok!u@good.host", QStringLiteral("SEND f3 0 5000 10")},
        {"ok!u@good.host", QStringLiteral("SEND f4 3758096385 5000 10")},
        {"ok!u@good.host", QStringLiteral("SEND .. 2130706433 5000 10")},
        {"ok!u@good.host", QStringLiteral("SEND f5 2130706433 0 10")},
        {"tab!u@good.host", QStringLiteral("SEND a\tb.txt 2130706433 5000 10")},
        {"evil!u@bad.host", QStringLiteral("SEND a\tb.txt 2130706433 5000 10")},
    };
    // The requests go straight to the code that handles them and not through the server, so the
    // sender can have any name and host.
    for (const auto &c : cases)
        DCCSupport::shared()->requestReceived(c.argument, QString::fromLatin1(c.from), s_b);
    EXPECT_EQ(s_b->transfers().size(), before);
    // Unusable names are refused with a line in the console; an ignored sender gets none.
    auto consoleSays = [&](const QString &text) {
        for (const QVariant &line : s_b->console()->content())
            if (line.toMap().value(QStringLiteral("msgDescription")).toString().contains(text))
                return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return consoleSays(QStringLiteral("Refused a file offer from ok: \u201C..\u201D cannot be used as a file name.")); },
        10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return consoleSays(QStringLiteral("Refused a file offer from tab: the offer could not be read")); }, 10000));
    EXPECT_FALSE(consoleSays(QStringLiteral("from evil")));
    // The answer to A's passive offer from someone else: ignored.
    DCCSupport::shared()->requestReceived(QStringLiteral("SEND p.bin 2130706433 5000 1 %1").arg(token),
                                          QStringLiteral("other!u@h"), s_a);
    // The token was right but the sender was not the person the file was offered to. The upload
    // has taken no address from the answer and still waits for the real one.
    EXPECT_EQ(up->host(), QString());
    EXPECT_EQ(up->status(), ZVTransfer::Waiting);
    // A good offer from the same host passes once the filter is gone.
    const QList<ZVAbstractPseudoPerson *> filters = ZVFilterList::sharedFilterList()->pseudoPersons();
    ZVFilterList::sharedFilterList()->removePseudoPersons(filters);
    // The same sender as in the first case, this time with a usable offer. It adds a download,
    // which shows that the filter was what held the sender back before.
    DCCSupport::shared()->requestReceived(QStringLiteral("SEND f6 2130706433 5000 10"), QStringLiteral("evil!u@bad.host"), s_b);
    EXPECT_EQ(s_b->transfers().size(), before + 1);
    up->cancel();
    waiting->cancel();
}

// ---- chats ------------------------------------------------------------------------------------

namespace {

// Leaves out objects that are not chat connections and keeps the order of the list. Tests take the
// last entry as the newest chat.
QList<ZVDirectChatConnection *> chatsOf(TQConnection *c)
{
    QList<ZVDirectChatConnection *> out;
    for (QObject *o : c->directChats())
        if (auto *chat = qobject_cast<ZVDirectChatConnection *>(o))
            out.append(chat);
    return out;
}

// A null chat shows nothing, so a wait can use this before the query exists. The whole content is
// searched, older lines included; tests that share a query therefore need texts that differ.
bool shows(ZVAbstractChannel *chat, const QString &text)
{
    if (!chat)
        return false;
    for (const QVariant &line : chat->content())
        if (line.toMap().value(QStringLiteral("msgDescription")).toString().contains(text))
            return true;
    return false;
}

} // namespace

TEST_F(DCCTransfers, ChatsBothWaysCarryLinesAndActions)
{
    for (bool passive : {false, true}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        const int before = int(chatsOf(s_b).size());
        // Chats of earlier rounds and tests may still be in the list, so the new one is recognized
        // by the count going up by one.
        DCCSupport::shared()->startChat(peer(s_a, QStringLiteral("dccB")), passive);
        ASSERT_TRUE(QTest::qWaitFor([&] { return chatsOf(s_b).size() == before + 1; }, 10000));
        ZVDirectChatConnection *theirs = chatsOf(s_b).last();
        ZVDirectChatConnection *ours = chatsOf(s_a).last();
        // Both ends have to be connected before a line is sent; one side can get there before the
        // other.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return ours->status() == ZVDirectChatConnection::Connected
                && theirs->status() == ZVDirectChatConnection::Connected;
        }, 10000));
        auto *queryB = dynamic_cast<TQQuery *>(s_b->queryWithName(QStringLiteral("dccA")));
        auto *queryA = dynamic_cast<TQQuery *>(s_a->queryWithName(QStringLiteral("dccB")));
        ASSERT_TRUE(queryA && queryB);
        EXPECT_TRUE(queryA->isDirect() && queryB->isDirect());
        // Both rounds write to the same query. With one text for both, the line of the active
        // round would satisfy the check of the passive one.
        const QString text = passive ? QStringLiteral("over the passive line") : QStringLiteral("over the active line");
        ours->sendMessage(text, false);
        ours->sendMessage(QStringLiteral("waves ") + text, true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shows(queryB, text) && shows(queryB, QStringLiteral("waves ") + text); }, 10000));
        // Closing on A's side must reach B as an ordinary end of the chat: status Disconnected, a
        // line that names the peer, and a query that no longer counts as direct.
        ours->disconnect();
        EXPECT_TRUE(QTest::qWaitFor([&] { return theirs->status() == ZVDirectChatConnection::Disconnected; }, 10000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shows(queryB, QStringLiteral("dccA terminated the direct connection.")); }, 10000));
        EXPECT_FALSE(queryB->isDirect());
    }
}

TEST_F(DCCTransfers, AChatPeerLosesCRAndNULAndAnOverlongLineEndsTheChat)
{
    RawIrcClient raw(QStringLiteral("dccTalk"));
    ASSERT_TRUE(raw.connectAndRegister(s_ngircd->port()));
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    raw.sendLine(QStringLiteral("PRIVMSG dccB :\001DCC CHAT chat 2130706433 %1\001").arg(server.serverPort()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 10000));
    QTcpSocket *s = server.nextPendingConnection();
    ZVDirectChatConnection *chat = chatsOf(s_b).last();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->status() == ZVDirectChatConnection::Connected; }, 10000));
    // The length is given because the literal contains a NUL, at which the array would otherwise
    // end after four bytes. Without the CR and the NUL inside the line, "hello there" is left.
    s->write(QByteArray("he\rl\0lo there\r\n", 15));
    s->write("\001VERSION\001\r\n");
    auto *query = s_b->queryWithName(raw.nick());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(query, QStringLiteral("hello there")); }, 10000));
    // A line of 9000 characters is beyond what the chat takes. The chat ends with status Error,
    // although a line end does follow.
    s->write(QByteArray(9000, 'a') + "\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->status() == ZVDirectChatConnection::Error; }, 10000));
    // One waiting offer per peer.
    dcc()->setAutoChat(false);
    const int before = int(chatsOf(s_b).size());
    // The same offer twice while the first is still waiting: the second must not add a chat.
    raw.sendLine(QStringLiteral("PRIVMSG dccB :\001DCC CHAT chat 2130706433 %1\001").arg(server.serverPort()));
    raw.sendLine(QStringLiteral("PRIVMSG dccB :\001DCC CHAT chat 2130706433 %1\001").arg(server.serverPort()));
    // Messages of one client arrive in the order they were sent, so the answer to this PING shows
    // that both offers before it have been handled. Without it the count could be taken too early.
    raw.sendLine(QStringLiteral("PRIVMSG dccB :\001PING 1\001"));
    ASSERT_TRUE(raw.waitForLine(QRegularExpression(QStringLiteral("PING 1")), 10000));
    EXPECT_EQ(chatsOf(s_b).size(), before + 1);
    EXPECT_EQ(chatsOf(s_b).last()->status(), ZVDirectChatConnection::Waiting);
}

// ---- ports and time-outs ------------------------------------------------------------------------

// A peer that closes as soon as it connected: the upload, far larger than
// what the sockets buffer, fails and says so in the console.
TEST_F(DCCTransfers, APeerClosingMidUploadFailsIt)
{
    RawIrcClient raw(QStringLiteral("dccQuit"));
    ASSERT_TRUE(raw.connectAndRegister(s_ngircd->port()));
    const QString path = QDir(sources()).filePath(QStringLiteral("gone.bin"));
    {
        // The block closes the file before it is offered. Setting the length gives 64 MiB without
        // writing them, far more than the connection can take in before the peer is gone.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.resize(qint64(64) << 20));
    }
    ZVIRCUploadFileTransfer *up = send(path, raw.nick(), false);
    const auto offer = raw.waitForLine(QRegularExpression(QStringLiteral("DCC SEND gone.bin ")), 10000);
    ASSERT_TRUE(offer);
    QTcpSocket peer;
    ASSERT_TRUE(connectToOffer(peer, *offer));
    peer.close();
    ASSERT_TRUE(finished(up, ZVTransfer::Failed));
    // Sending stopped before the end, so the failure did not come after a complete upload.
    EXPECT_LT(up->transfered(), quint64(64) << 20);
    EXPECT_TRUE(shows(s_a->console(), QStringLiteral("gone.bin")));
    QFile::remove(path);
}

TEST_F(DCCTransfers, ListenersTakeTheFirstFreePortOnceAndExpire)
{
    RawIrcClient raw(QStringLiteral("dccPorts"));
    ASSERT_TRUE(raw.connectAndRegister(s_ngircd->port()));
    const quint16 min = dcc()->portMin(), max = dcc()->portMax();
    // The upper half of the ten ports: with a base of 23450 the normal range ends at 23454, and
    // this one runs from 23455 to 23459. Nothing of the earlier tests can still be bound there.
    dcc()->setPortMin(quint16(max + 1));
    dcc()->setPortMax(quint16(max + 5));
    QTcpServer first, second;
    // The first two ports of the range are taken on the address the upload listens on, so the
    // offer has to name the third, 23457 in the example.
    ASSERT_TRUE(first.listen(QHostAddress::LocalHost, dcc()->portMin()));
    ASSERT_TRUE(second.listen(QHostAddress::LocalHost, quint16(dcc()->portMin() + 1)));
    ZVIRCUploadFileTransfer *up = send(source(QStringLiteral("port.bin"), "12345"), raw.nick(), false);
    const auto offer = raw.waitForLine(QRegularExpression(QStringLiteral("DCC SEND port.bin ")), 10000);
    ASSERT_TRUE(offer);
    const quint16 port = quint16(dccWords(*offer).value(4).toUInt());
    EXPECT_EQ(port, dcc()->portMin() + 2);
    // The first peer is kept; a second finds nobody listening.
    QTcpSocket one, two;
    one.connectToHost(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(one.waitForConnected(10000));
    // Running means that the first peer has been accepted. Before that, the second could still
    // find the listener open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return up->status() == ZVTransfer::Running; }, 10000));
    two.connectToHost(QStringLiteral("127.0.0.1"), port);
    // Passes if the second connection is refused, and also if it is made but brings no data within
    // a second.
    EXPECT_FALSE(two.waitForConnected(5000) && two.waitForReadyRead(1000));
    QByteArray got;
    ASSERT_TRUE(QTest::qWaitFor([&] { got += one.readAll(); return got.size() == 5; }, 10000));
    one.write(ack(5));
    ASSERT_TRUE(finished(up));

    // Every port taken: the upload fails at once.
    dcc()->setPortMax(quint16(dcc()->portMin() + 1));
    ZVIRCUploadFileTransfer *none = send(source(QStringLiteral("none.bin"), "x"), raw.nick(), false);
    EXPECT_TRUE(finished(none, ZVTransfer::Failed));
    dcc()->setPortMax(quint16(max + 5));

    // Nobody comes: the listener expires.
    ZVDirectClientConnection::setTimeouts({300, 30000, 120000});
    ZVIRCUploadFileTransfer *idle = send(source(QStringLiteral("idle.bin"), "x"), raw.nick(), false);
    EXPECT_TRUE(finished(idle, ZVTransfer::Failed));
    EXPECT_TRUE(shows(s_a->console(), QStringLiteral("idle.bin")));
    // SetUp() does not restore the range, so without this the tests that follow would listen on
    // the wrong ports.
    dcc()->setPortMin(min);
    dcc()->setPortMax(max);
}

TEST_F(DCCTransfers, NothingHappensWithDCCOff)
{
    // The switch has to hold in both directions: an offer coming in is dropped, and a file of our
    // own is not offered.
    dcc()->setDccEnabled(false);
    const int before = int(s_b->transfers().size());
    DCCSupport::shared()->requestReceived(QStringLiteral("SEND off.bin 2130706433 5000 10"), QStringLiteral("x!u@h"), s_b);
    DCCSupport::shared()->sendFile(source(QStringLiteral("off.bin"), "x"), peer(s_a, QStringLiteral("dccB")));
    EXPECT_EQ(s_b->transfers().size(), before);
    dcc()->setDccEnabled(true);
}

// ---- irssi as the peer ----------------------------------------------------------------------


TEST_F(DCCTransfers, IrssiSendsUsFilesActiveAndPassiveAndTakesOurs)
{
    if (IrssiOnTerminal::program().isEmpty())
        GTEST_SKIP() << "irssi is not installed (Debian package irssi)";
    IrssiOnTerminal irssi;
    ASSERT_TRUE(startIrssi(irssi, QStringLiteral("irsdcc")));
    // irssi's sends, plain and passive, to us.
    for (const char *option : {"", "-passive "}) {
        SCOPED_TRACE(option);
        // The length of the option makes the names differ: from-irssi0.bin for the plain send and
        // from-irssi9.bin for "-passive ". The second round cannot find the download of the first.
        const QString name = QStringLiteral("from-irssi%1.bin").arg(qstrlen(option));
        const QByteArray bytes = pattern(150000, 21);
        const QString path = source(name, bytes);
        ASSERT_TRUE(irssi.type(QStringLiteral("/dcc send %1dccB %2").arg(QString::fromLatin1(option), path)));
        ZVIRCDownloadFileTransfer *down = offered(name);
        ASSERT_TRUE(down) << irssi.screen().toStdString();
        ASSERT_TRUE(finished(down)) << down->lastError().toStdString() << irssi.screen().toStdString();
        EXPECT_EQ(readFile(down->destination()), bytes);
    }
    // Our offer, taken by /dcc get.
    const QByteArray ours = pattern(120000, 22);
    ZVIRCUploadFileTransfer *up = send(source(QStringLiteral("to-irssi.bin"), ours), QStringLiteral("irsdcc"), false);
    // The command is typed only once irssi shows the offer; before that, /dcc get would have
    // nothing to take.
    ASSERT_TRUE(irssiShows(irssi, QStringLiteral("to-irssi.bin")));
    ASSERT_TRUE(irssi.type(QStringLiteral("/dcc get dccA")));
    ASSERT_TRUE(finished(up)) << up->lastError().toStdString() << irssi.screen().toStdString();
    // The finished upload says that irssi received the bytes, not that its file is complete on
    // disk, so the file is read again until it matches.
    EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(s_irssiDownloads + QStringLiteral("/to-irssi.bin")) == ours; }, 10000));

    // A resumed one: irssi holds the first part.
    const QByteArray resumed = pattern(90000, 23);
    // The first 40 000 of 90 000 bytes lie where irssi downloads to. The command below makes irssi
    // ask for the rest, and the start offset shows that our side skipped the same part.
    ASSERT_TRUE(writeFile(s_irssiDownloads + QStringLiteral("/resume-irssi.bin"), resumed.left(40000)));
    ZVIRCUploadFileTransfer *again = send(source(QStringLiteral("resume-irssi.bin"), resumed), QStringLiteral("irsdcc"), false);
    ASSERT_TRUE(irssiShows(irssi, QStringLiteral("resume-irssi.bin")));
    ASSERT_TRUE(irssi.type(QStringLiteral("/dcc resume dccA resume-irssi.bin")));
    ASSERT_TRUE(finished(again)) << again->lastError().toStdString() << irssi.screen().toStdString();
    EXPECT_EQ(again->startOffset(), 40000u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return readFile(s_irssiDownloads + QStringLiteral("/resume-irssi.bin")) == resumed; }, 10000));
}

// A nickname starting with "T" behind a token-less offer once passed for
// the turbo flag: no acknowledgements, and irssi's send stalled.
TEST_F(DCCTransfers, IrssiSendToANickStartingWithTCompletes)
{
    if (IrssiOnTerminal::program().isEmpty())
        GTEST_SKIP() << "irssi is not installed (Debian package irssi)";
    // A third connection of the agent, as neither A nor B has a nickname with this first letter.
    // offered() has to be told to look on it instead of on B.
    TQConnection *tester = onlineAs(QStringLiteral("Tester"));
    ASSERT_TRUE(tester);
    IrssiOnTerminal irssi;
    ASSERT_TRUE(startIrssi(irssi, QStringLiteral("irstom")));
    const QByteArray bytes = pattern(100000, 24);
    ASSERT_TRUE(irssi.type(QStringLiteral("/dcc send Tester %1").arg(source(QStringLiteral("to-tester.bin"), bytes))));
    ZVIRCDownloadFileTransfer *down = offered(QStringLiteral("to-tester.bin"), tester);
    ASSERT_TRUE(down);
    // Not turbo means that the download acknowledges, which irssi waits for before it counts the
    // file as sent.
    EXPECT_FALSE(down->turbo());
    ASSERT_TRUE(finished(down)) << down->lastError().toStdString();
    EXPECT_EQ(readFile(down->destination()), bytes);
    // irssi saw every acknowledgement and closes its side as sent.
    EXPECT_TRUE(irssiShows(irssi, QStringLiteral("DCC sent file"))) << irssi.screen().toStdString();
    // The connection belongs to this test alone, unlike the two of the suite, so it is closed
    // here.
    tester->disconnect();
}

TEST_F(DCCTransfers, IrssiChatsBothWaysBothWaysWithActions)
{
    if (IrssiOnTerminal::program().isEmpty())
        GTEST_SKIP() << "irssi is not installed (Debian package irssi)";
    IrssiOnTerminal irssi;
    ASSERT_TRUE(startIrssi(irssi, QStringLiteral("irschat")));
    // irssi offers, we take it (autoChat), lines go both ways.
    const int before = int(chatsOf(s_b).size());
    ASSERT_TRUE(irssi.type(QStringLiteral("/dcc chat dccB")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chatsOf(s_b).size() == before + 1; }, 15000)) << irssi.screen().toStdString();
    ZVDirectChatConnection *chat = chatsOf(s_b).last();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->status() == ZVDirectChatConnection::Connected; }, 15000));
    // A leading "=" makes irssi send to the direct chat with that nickname and not through the
    // server, so these lines travel over the connection made above.
    ASSERT_TRUE(irssi.type(QStringLiteral("/msg =dccB hello from irssi")));
    ASSERT_TRUE(irssi.type(QStringLiteral("/action =dccB waves from irssi")));
    auto *query = s_b->queryWithName(QStringLiteral("irschat"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(query, QStringLiteral("hello from irssi")); }, 15000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(query, QStringLiteral("waves from irssi")); }, 15000));
    // What irssi draws is its current window: the chat's.
    ASSERT_TRUE(irssi.type(QStringLiteral("/window goto =dccB")));
    chat->sendMessage(QStringLiteral("hello from zerovan"), false);
    chat->sendMessage(QStringLiteral("nods from zerovan"), true);
    EXPECT_TRUE(irssiShows(irssi, QStringLiteral("hello from zerovan")));
    EXPECT_TRUE(irssiShows(irssi, QStringLiteral("nods from zerovan")));
    chat->disconnect();

    // We offer (active), irssi takes it with /dcc chat.
    DCCSupport::shared()->startChat(peer(s_a, QStringLiteral("irschat")), false);
    ZVDirectChatConnection *ours = chatsOf(s_a).last();
    // irssi has to know of the offer first: the same command takes a pending offer or, if there is
    // none, makes one of its own.
    ASSERT_TRUE(irssiShows(irssi, QStringLiteral("DCC CHAT")));
    ASSERT_TRUE(irssi.type(QStringLiteral("/dcc chat dccA")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ours->status() == ZVDirectChatConnection::Connected; }, 15000))
        << irssi.screen().toStdString();
    ASSERT_TRUE(irssi.type(QStringLiteral("/msg =dccA back at you")));
    // The query is looked up again on every turn of the wait, since it may come into being with
    // the first line that arrives.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(s_a->queryWithName(QStringLiteral("irschat")), QStringLiteral("back at you")); }, 15000));
    ours->disconnect();
}

} // namespace dcc_ngircd_test
