// Automatic CTCP answers: exact texts, the per-type switches, and the limit
// of 4 answers per 10 s per connection.
#include "agent/engine/lines/TQIncomingMessageLines.h"

#include <QObject>
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace incoming_ctcp_test {

// replyText builds its answer from the type, the argument and the environment handed in. With the
// build, login name, address, clock and machine text all fixed here, the answers can be compared
// word for word.
TEST(IncomingCTCP, AnswersAndSwitches)
{
    TQCTCPReplies::Environment e;
    e.bundleVersion = "2.0.0";
    e.loginName = "tester";
    e.siteAddress = "https://example.org/zerovan";
    e.now = QDateTime(QDate(2026, 12, 14), QTime(12, 30, 5), Qt::UTC);
    e.gestalt = "Machine type: x, CPU info: 2x@1 GHz, System version: y";
    struct Case
    {
        // An empty reply stands for no answer, as for AVATAR and DCC. QString treats null and
        // empty as equal, so either passes.
        const char *type, *argument, *reply;
    } cases[] = {
        {"VERSION", "", "VERSION Zerovan (Agent build 2.0.0)"},
        {"version", "", "VERSION Zerovan (Agent build 2.0.0)"},
        {"TIME", "", "TIME 2026-12-14 12:30:05 +0000"},
        {"PING", "1234 5678", "PING 1234 5678"},
        {"USERINFO", "", "USERINFO tester"},
        {"FINGER", "", "tester"},
        {"CLIENTINFO", "", "CLIENTINFO VERSION TIME USERINFO PING GESTALT SOURCE"},
        {"GESTALT", "", "Machine type: x, CPU info: 2x@1 GHz, System version: y"},
        {"SOURCE", "", "https://example.org/zerovan"},
        {"URL", "", "https://example.org/zerovan"},
        {"AVATAR", "", ""},
        {"DCC", "SEND x", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TQCTCPReplies::replyText(c.type, c.argument, e), QString::fromLatin1(c.reply)) << c.type;

    QStringList off;
    // The lambda holds off by reference, so each new list assigned below changes the switches
    // without touching e. Assigning also drops the earlier key: once off is ctcpFinger, VERSION is
    // answered again.
    e.enabled = [&off](const QString &key) { return !off.contains(key); };
    off = {"ctcpVersion"};
    EXPECT_TRUE(TQCTCPReplies::replyText("VERSION", "", e).isEmpty());
    EXPECT_FALSE(TQCTCPReplies::replyText("PING", "1", e).isEmpty());
    off = {"ctcpFinger"};
    EXPECT_TRUE(TQCTCPReplies::replyText("FINGER", "", e).isEmpty());
    EXPECT_FALSE(TQCTCPReplies::replyText("VERSION", "", e).isEmpty());
    // This key belongs to no single type. The lambda refuses only the exact key ctcp, so replyText
    // has to ask for it besides the type's own switch.
    off = {"ctcp"};
    EXPECT_TRUE(TQCTCPReplies::replyText("GESTALT", "", e).isEmpty());
    EXPECT_TRUE(TQCTCPReplies::replyText("PING", "1", e).isEmpty());

    EXPECT_EQ(TQCTCPReplies::replyLine("bob", "PING 1"), QStringLiteral("NOTICE bob :\x01PING 1\x01"));
    const passwd *entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(TQCTCPReplies::Environment::current().loginName, QString::fromLocal8Bit(entry->pw_name));
}

TEST(IncomingCTCP, FourAnswersPerTenSecondsPerConnection)
{
    TQCTCPReplyLimiter limiter;
    double now = 100;
    // The limiter reads time through this reference, so adding to now moves its clock without any
    // waiting.
    limiter.setClock([&now] { return now; });
    QObject first, second;
    int allowed = 0;
    for (int i = 0; i < 20; ++i)
        allowed += limiter.allow(&first) ? 1 : 0;
    EXPECT_EQ(allowed, 4);
    EXPECT_TRUE(limiter.allow(&second)); // each connection has its own budget
    now += 9.9;
    EXPECT_FALSE(limiter.allow(&first));
    // The clock goes from 100 to 109.9, still refused, then to 110: an answer exactly 10 s old no
    // longer counts.
    now += 0.1;
    EXPECT_TRUE(limiter.allow(&first));
}

} // namespace incoming_ctcp_test
