// ctest-labels: untrusted
// The socket-free side of DCC: the tokenizer of peers' requests, the rules
// for offered file names and peer addresses, the address service's reply,
// and the transfer model's speed samples and attribute pacing.
#include "agent/services/dcc/DCCOffer.h"
#include "agent/services/dcc/ZVDCCFriendlyAddress.h"
#include "agent/services/dcc/ZVTransfer.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace dcc_offer_test {

using namespace DCCOffer;

namespace {

// A row with valid set to false is compared on that one column, because the loop moves on before
// it reads the rest. The remaining values in such a row are fillers that tell nothing about the
// parser.
struct ParseCase
{
    const char *argument;
    bool valid;
    Type type;
    const char *name;
    bool quoted;
    const char *address;
    qint64 port;
    quint64 size;
    qint64 token; // -1: none
    bool turbo;
};

} // namespace

TEST(DCCOfferParser, ReadsTheFourRequestsFromTheArgumentAlone)
{
    const ParseCase cases[] = {
        {"SEND file.txt 3232235777 5000 1234", true, Type::Send, "file.txt", false, "192.168.1.1", 5000, 1234, -1, false},
        {"SEND \"my file.txt\" 3232235777 5000 1234", true, Type::Send, "my file.txt", true, "192.168.1.1", 5000, 1234, -1,
         false},
        {"SEND \"my file.txt\" 3232235777 5000 1234 T", true, Type::Send, "my file.txt", true, "192.168.1.1", 5000, 1234,
         -1, true},
        {"SEND file.txt 16843009 0 1234 7", true, Type::Send, "file.txt", false, "1.1.1.1", 0, 1234, 7, false},
        {"SEND file.txt 16843009 0 1234 7T", true, Type::Send, "file.txt", false, "1.1.1.1", 0, 1234, 7, true},
        {"SEND file.txt 16843009 0 1234 7 T", true, Type::Send, "file.txt", false, "1.1.1.1", 0, 1234, 7, true},
        {"send file.txt 3232235777 70000 1234", true, Type::Send, "file.txt", false, "192.168.1.1", 4464, 1234, -1, false},
        {"SEND file.txt ::1 5000 10", true, Type::Send, "file.txt", false, "::1", 5000, 10, -1, false},
        {"SEND file.txt 3232235777 5000", true, Type::Send, "file.txt", false, "192.168.1.1", 5000, 0, -1, false},
        {"RESUME file.txt 5000 100", true, Type::Resume, "file.txt", false, "", 5000, 100, -1, false},
        {"ACCEPT \"a b\" 0 100 7", true, Type::Accept, "a b", true, "", 0, 100, 7, false},
        {"CHAT chat 2130706433 5000", true, Type::Chat, "chat", false, "127.0.0.1", 5000, 0, -1, false},
        {"CHAT \"C H A T\" 16843009 0 12", true, Type::Chat, "C H A T", true, "1.1.1.1", 0, 0, 12, false},
        {"TSEND file.txt 3232235777 5000 1234", false, Type::Send, "", false, "", 0, 0, -1, false},
        {"XMIT file.txt 3232235777 5000 1234", false, Type::Send, "", false, "", 0, 0, -1, false},
        {"SEND file.txt 99999999999 5000 1", false, Type::Send, "", false, "", 0, 0, -1, false},
        {"SEND file.txt 1.2.3.4 abc 1", false, Type::Send, "", false, "", 0, 0, -1, false},
        {"SEND file.txt 1.2.3.4 5000 -1", false, Type::Send, "", false, "", 0, 0, -1, false},
        {"SEND file.txt nohost 5000 1", false, Type::Send, "", false, "", 0, 0, -1, false},
        {"RESUME file.txt 5000 100 x", false, Type::Send, "", false, "", 0, 0, -1, false},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.argument);
        const std::optional<Request> r = parse(QString::fromUtf8(c.argument));
        // This has to be an ASSERT: if a row expected to parse did not, the lines below would
        // dereference an empty optional.
        ASSERT_EQ(r.has_value(), c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(r->type, c.type);
        EXPECT_EQ(r->name, QString::fromUtf8(c.name));
        EXPECT_EQ(r->quoted, c.quoted);
        EXPECT_EQ(r->address, QString::fromUtf8(c.address));
        EXPECT_EQ(r->port, c.port);
        EXPECT_EQ(r->size, c.size);
        // Zero would count as a present token here; a negative number in the table stands for
        // none. The value itself is compared only when there is one to read.
        EXPECT_EQ(r->token.has_value(), c.token >= 0);
        if (c.token >= 0) {
            EXPECT_EQ(*r->token, quint64(c.token));
        }
        EXPECT_EQ(r->turbo, c.turbo);
    }
}

TEST(DCCOfferParser, KeepsWhatAResumeAnswerEchoesAndKnowsTheChatWord)
{
    // The arguments keep the quotes around the name, unlike the name field, so an answer built
    // from them repeats the peer's own spelling.
    EXPECT_EQ(parse(QStringLiteral("RESUME \"a b.txt\" 5000 100"))->arguments, QStringLiteral("\"a b.txt\" 5000 100"));
    EXPECT_TRUE(parse(QStringLiteral("CHAT CHAT 2130706433 5000"))->isChatName());
    // Neither letter case nor spaces between the letters matter for the chat word: "CHAT" and "c h
    // a t" both count, while "file" does not.
    EXPECT_TRUE(parse(QStringLiteral("CHAT \"c h a t\" 2130706433 5000"))->isChatName());
    EXPECT_FALSE(parse(QStringLiteral("CHAT file 2130706433 5000"))->isChatName());
    // A token-less offer is never turbo for what follows the argument: the
    // tokenizer sees the argument alone, so a nickname such as "Tom" after it
    // cannot pass for the "T" flag.
    EXPECT_FALSE(parse(QStringLiteral("SEND file.txt 3232235777 5000 1234"))->turbo);
    // An unclosed quote takes the rest as the name; the numbers read as 0.
    const auto open = parse(QStringLiteral("SEND \"x 3232235777 5000 10"));
    // The checks below read through the optional, so an empty result has to end the test here. The
    // last of them shows that port 0 is not enough to make an offer passive: this one has port 0
    // but no token.
    ASSERT_TRUE(open);
    EXPECT_FALSE(open->quoted);
    EXPECT_EQ(open->port, 0);
    EXPECT_FALSE(open->isPassiveOffer());
}

TEST(DCCOfferNames, BecomeSafeBaseNames)
{
    const QString long300(300, QLatin1Char('a'));
    QString accented;
    // U+00E9 takes two bytes in UTF-8, so these 150 characters are 300 bytes. With a limit of 255
    // bytes, 127 characters (254 bytes) fit and a 128th would make 256, which is why the expected
    // name below is 127 long: the cut falls between characters, not inside one.
    for (int i = 0; i < 150; ++i)
        accented += QChar(0xE9);
    // An empty expected value means that no usable name is left, as with "dir/", where nothing
    // follows the last separator. Slashes and backslashes both separate folders, a leading dot
    // becomes an underscore, and control characters including NUL are dropped. The literal with
    // \x01 is written in pieces because a hex escape would otherwise swallow the "b" after it.
    const struct
    {
        QString offered;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral("../../x"), QStringLiteral("x")},
        {QStringLiteral("a/b/x"), QStringLiteral("x")},
        {QStringLiteral("a\\b\\x"), QStringLiteral("x")},
        {QStringLiteral(".bashrc"), QStringLiteral("_bashrc")},
        {QStringLiteral(".."), std::nullopt},
        {QStringLiteral("."), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("dir/"), std::nullopt},
        {QStringLiteral("a\x01" "b\x7f" "c"), QStringLiteral("abc")},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), QStringLiteral("ab")},
        {long300, QString(255, QLatin1Char('a'))},
        {accented + QStringLiteral("x"), accented.left(127)},
        {QStringLiteral("my file.txt"), QStringLiteral("my file.txt")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offered.toStdString());
        EXPECT_EQ(safeFileName(c.offered), c.expected);
    }
    // The number goes before the last extension only, so "a.tar.gz" becomes "a.tar (1).gz"; a name
    // without a dot gets it at the end.
    EXPECT_EQ(numberedFileName(QStringLiteral("x"), 1), QStringLiteral("x (1)"));
    EXPECT_EQ(numberedFileName(QStringLiteral("a.txt"), 2), QStringLiteral("a (2).txt"));
    EXPECT_EQ(numberedFileName(QStringLiteral("a.tar.gz"), 1), QStringLiteral("a.tar (1).gz"));
    // The suffix " (12)" needs 5 bytes and the name already fills all 255, so the name must be
    // shortened to make room and the number must survive the cut.
    const QString numbered = numberedFileName(QString(255, QLatin1Char('b')), 12);
    EXPECT_LE(numbered.toUtf8().size(), 255);
    EXPECT_TRUE(numbered.endsWith(QStringLiteral(" (12)")));
}

TEST(DCCOfferAddresses, PeerKindMeetsServerKind)
{
    const struct
    {
        const char *peer;
        const char *server;
        bool unasked;
    } cases[] = {
        {"8.8.8.8", "127.0.0.1", true},       {"127.0.0.1", "127.0.0.1", true},    {"::1", "127.0.0.1", true},
        {"127.0.0.1", "8.8.8.8", false},      {"192.168.1.5", "8.8.8.8", false},   {"192.168.1.5", "10.0.0.1", true},
        {"172.16.4.4", "192.168.0.1", true},  {"172.32.4.4", "192.168.0.1", true}, {"169.254.1.1", "192.168.1.1", false},
        {"169.254.1.1", "169.254.2.2", true}, {"fe80::1", "::1", false},           {"fd00::5", "10.1.1.1", true},
        {"10.0.0.1", "127.0.0.1", false},     {"0.0.0.0", "0.0.0.0", false},       {"224.0.0.1", "8.8.8.8", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.peer) + " via " + c.server);
        EXPECT_EQ(mayConnectUnasked(QHostAddress(QString::fromLatin1(c.peer)), QHostAddress(QString::fromLatin1(c.server))),
                  c.unasked);
    }
    // Address and port are judged together: the same host is accepted on port 5000 and refused on
    // 80 and 0. The loop below keeps port 5000, so a refusal there can come only from the address.
    EXPECT_FALSE(isRefusedPeer(QHostAddress(QStringLiteral("1.2.3.4")), 5000));
    EXPECT_TRUE(isRefusedPeer(QHostAddress(QStringLiteral("1.2.3.4")), 80));
    EXPECT_TRUE(isRefusedPeer(QHostAddress(QStringLiteral("1.2.3.4")), 0));
    for (const char *bad : {"0.0.0.0", "224.0.0.1", "255.255.255.255", "::", "ff02::1"})
        EXPECT_TRUE(isRefusedPeer(QHostAddress(QString::fromLatin1(bad)), 5000)) << bad;
    EXPECT_TRUE(isRefusedPeer(QHostAddress(), 5000));
}

TEST(DCCFriendlyAddress, ReadsTheServiceStrictlyAndOffersDecimals)
{
    // A trailing newline is tolerated, but text or markup around the address is not. An IPv6
    // address is refused as well, and so is a valid address behind 41 spaces.
    EXPECT_EQ(ZVDCCFriendly::parseServiceReply("10.0.0.1\n"), QHostAddress(QStringLiteral("10.0.0.1")));
    for (const QByteArray &bad : {QByteArray("abc"), QByteArray("1.2.3.4 and more"), QByteArray("<b>1.2.3.4</b>"),
                                 QByteArray("999.1.1.1"), QByteArray("::1"), QByteArray(41, ' ') + "1.2.3.4"})
        EXPECT_TRUE(ZVDCCFriendly::parseServiceReply(bad).isNull()) << bad.constData();
    EXPECT_EQ(ZVDCCFriendly::offerForm(QHostAddress(QStringLiteral("192.168.1.1"))), QStringLiteral("3232235777"));
    EXPECT_EQ(ZVDCCFriendly::offerForm(QHostAddress(QStringLiteral("127.0.0.2"))), QStringLiteral("2130706434"));
    // Reads back the decimal form that the line above produced: 127*2^24 + 2 = 2130706434.
    EXPECT_EQ(addressFromWire(QStringLiteral("2130706434")), QStringLiteral("127.0.0.2"));
}

// Replaces the transfers' clock with a number that the tests move by hand, so speed and pacing are
// worked out from exact times instead of real ones.
class TransferModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        // The clock is shared by the transfers and captures this fixture, so it must be reset in
        // TearDown before the fixture is destroyed; otherwise a later transfer would call into a
        // dead object.
        ZVTransfer::setClock([this] { return m_now; });
    }
    void TearDown() override { ZVTransfer::setClock(nullptr); }
    // In milliseconds: adding 500 moves the model by half a second.
    qint64 m_now = 1000;
};

TEST_F(TransferModel, SamplesSpeedEveryHundredthOrOneAndAHalfSeconds)
{
    ZVDownloadFileTransfer t(nullptr);
    // A hundredth of this size is 1000 bytes, which is the amount that triggers a speed sample
    // below. The second step has moved 500 bytes in 0.5 s and meets neither limit; the third has
    // moved 1600 - 500 = 1100 bytes in 1 s and gives 1100 bytes a second.
    t.setFinalSize(100000);
    EXPECT_EQ(t.status(), ZVTransfer::Waiting);
    EXPECT_EQ(t.attributes().value(ZVAbstractTransfer::TransferredSizeKey).toULongLong(), 0u);
    t.setTransfered(500); // starts the clock
    EXPECT_EQ(t.speed(), 0.0);
    m_now += 500;
    t.setTransfered(1000); // 500 bytes, 0.5 s: no sample
    EXPECT_EQ(t.speed(), 0.0);
    m_now += 500;
    t.setTransfered(1600); // 1100 bytes since the first sample, 1 s
    EXPECT_DOUBLE_EQ(t.speed(), 1100.0);
    EXPECT_EQ(t.path(), QString());
    t.setOriginalFileName(QStringLiteral("offered.bin"));
    EXPECT_EQ(t.path(), QStringLiteral("offered.bin"));
    // The two checks draw separate IDs, so they test the range from 1 to 2^31 - 1 and not one
    // particular value.
    EXPECT_GE(ZVTransfer::nextPassiveID(), 1u);
    EXPECT_LT(ZVTransfer::nextPassiveID(), quint64(1) << 31);
}

TEST_F(TransferModel, PacesAttributesButPassesEveryStatusChange)
{
    ZVUploadFileTransfer t(nullptr);
    t.setFinalSize(1 << 20);
    QSignalSpy changes(&t, &ZVAbstractTransfer::attributesChanged);
    t.setTransfered(1);
    // The count so far serves as the baseline, so the checks below do not depend on how many
    // signals the first change sent.
    const int first = changes.count();
    // Runs 48 times at 5 ms a step, 240 ms in all, which stays just inside the pause. The last
    // value set is 49 * 1000 = 49000, and the status change below has to carry it along.
    for (int i = 2; i < 50; ++i) {
        m_now += 5;
        t.setTransfered(quint64(i) * 1000);
    }
    EXPECT_EQ(changes.count(), first); // all within 250 ms
    t.setStatus(ZVTransfer::Running);
    EXPECT_EQ(changes.count(), first + 1);
    EXPECT_EQ(t.attributes().value(ZVAbstractTransfer::StatusKey).toInt(), 1);
    EXPECT_EQ(t.attributes().value(ZVAbstractTransfer::TransferredSizeKey).toULongLong(), 49000u);
    m_now += 300;
    t.setTransfered(60000);
    EXPECT_EQ(changes.count(), first + 2);
    // A change inside the pause arrives when the pause ends.
    m_now += 10;
    t.setTransfered(70000);
    EXPECT_EQ(changes.count(), first + 2);
    // The test clock stands still during this wait, so the held change has to be delivered by the
    // running event loop and not by another call to the model.
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes.count() == first + 3; }, 5000));
    EXPECT_EQ(t.attributes().value(ZVAbstractTransfer::TransferredSizeKey).toULongLong(), 70000u);
}

} // namespace dcc_offer_test
