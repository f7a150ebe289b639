// ctest-labels: untrusted
// irc, ircs, zerovan and zerovans URLs: what each asks for, and the URLs
// that must ask for nothing (outside text never becomes more than one
// validated command line).

#include "agent/services/control/ZVClientController.h"

#include <gtest/gtest.h>

namespace handle_url_test {

namespace {

struct Case
{
    const char *url;
    bool handled;
    ZVIrcURL::Kind kind;
    const char *host;
    quint16 port;
    const char *user;
    const char *password;
    bool secure;
    const char *line; // "" when nothing is sent
};

const Case kCases[] = {
    // A host alone connects and sends nothing.
    {"irc://irc.example.org", true, ZVIrcURL::Join, "irc.example.org", 0, "", "", false, ""},
    {"irc://irc.example.org/", true, ZVIrcURL::Join, "irc.example.org", 0, "", "", false, ""},
    // A percent-encoded channel in the path.
    {"irc://irc.example.org/%23zerovan", true, ZVIrcURL::Join, "irc.example.org", 0, "", "", false,
     "JOIN #zerovan"},
    // "#name" is a fragment to URL syntax: the channel keeps its "#".
    {"irc://irc.example.org:6667/#test", true, ZVIrcURL::Join, "irc.example.org", 6667, "", "", false, "JOIN #test"},
    // User, password, port and the secure schemes, case-insensitively.
    {"ircs://nick:secret@irc.example.org:6697/%23chan", true, ZVIrcURL::Join, "irc.example.org", 6697, "nick",
     "secret", true, "JOIN #chan"},
    {"ZEROVANS://irc.example.org/%23chan", true, ZVIrcURL::Join, "irc.example.org", 0, "", "", true, "JOIN #chan"},
    {"zerovan://irc.example.org/%23chan", true, ZVIrcURL::Join, "irc.example.org", 0, "", "", false, "JOIN #chan"},
    // Escapes decode as UTF-8.
    {"irc://irc.example.org/%23caf%C3%A9", true, ZVIrcURL::Join, "irc.example.org", 0, "", "", false,
     "JOIN #caf\xC3\xA9"},
    {"irc://n%C3%A9ck@irc.example.org", true, ZVIrcURL::Join, "irc.example.org", 0, "n\xC3\xA9" "ck", "", false, ""},
    // A path naming the host itself sends nothing.
    {"irc://irc.example.org/irc.example.org", true, ZVIrcURL::Join, "irc.example.org", 0, "", "", false, ""},
    // A single slash: a query with that nickname.
    {"irc:/alice", true, ZVIrcURL::Query, "", 0, "", "", false, "QUERY alice"},

    // Nothing at all.
    {"http://irc.example.org/%23chan", false, ZVIrcURL::Join, "", 0, "", "", false, ""},
    {"irc:alice", false, ZVIrcURL::Join, "", 0, "", "", false, ""},
    {"irc:///%23chan", false, ZVIrcURL::Join, "", 0, "", "", false, ""},
    {"irc:/", false, ZVIrcURL::Join, "", 0, "", "", false, ""},
    // Line breaks, NUL and blanks never reach a command line.
    {"irc://irc.example.org/%23chan%0D%0AQUIT%20bye", false, ZVIrcURL::Join, "", 0, "", "", false, ""},
    {"irc://irc.example.org/#chan%0aPRIVMSG", false, ZVIrcURL::Join, "", 0, "", "", false, ""},
    {"irc://irc.example.org/%23a%00b", false, ZVIrcURL::Join, "", 0, "", "", false, ""},
    {"irc://irc.example.org/%23two%20words", false, ZVIrcURL::Join, "", 0, "", "", false, ""},
    {"irc://ni%0Dck@irc.example.org/%23chan", false, ZVIrcURL::Join, "", 0, "", "", false, ""},
    {"irc://nick:pa%0Ass@irc.example.org/%23chan", false, ZVIrcURL::Join, "", 0, "", "", false, ""},
    {"irc:/ali%0D%0Ace", false, ZVIrcURL::Join, "", 0, "", "", false, ""},
    // "JOIN 0" leaves every channel; a list is not one channel.
    {"irc://irc.example.org/0", false, ZVIrcURL::Join, "", 0, "", "", false, ""},
    {"irc://irc.example.org/%23a,0", false, ZVIrcURL::Join, "", 0, "", "", false, ""},
    // Escapes that are not UTF-8.
    {"irc://irc.example.org/%23caf%E9", false, ZVIrcURL::Join, "", 0, "", "", false, ""},
};

TEST(HandleURL, EachURLAsksForWhatItNames)
{
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.url);
        const std::optional<ZVIrcURL> url = ZVIrcURL::parse(QString::fromUtf8(c.url));
        ASSERT_EQ(url.has_value(), c.handled);
        if (!url)
            continue;
        EXPECT_EQ(url->kind, c.kind);
        EXPECT_EQ(url->host, QString::fromUtf8(c.host));
        EXPECT_EQ(url->port, c.port);
        EXPECT_EQ(url->user, QString::fromUtf8(c.user));
        EXPECT_EQ(url->password, QString::fromUtf8(c.password));
        EXPECT_EQ(url->secure, c.secure);
        EXPECT_EQ(url->line(), QString::fromUtf8(c.line));
    }
}

// Without a selected chat a query URL has no connection to go to.
TEST(HandleURL, QueryWithoutASelectedChatDoesNothing)
{
    EXPECT_EQ(ZVClientController::openURL(QStringLiteral("irc:/alice")), nullptr);
    EXPECT_EQ(ZVClientController::openURL(QStringLiteral("irc://irc.example.org/%23a%0D%0AQUIT")), nullptr);
}

} // namespace

} // namespace handle_url_test
