// ctest-labels: network
// The whois panel against the real agent program and ngircd: a raw client's
// user, host, server, channels and idle time fill in as the replies arrive
// and go back to "-" when the panel closes; the buddy buttons follow at once;
// a selected query shows its partner; with nobody to show, the preferences
// open on the identities.

#include "gui/AgentInChannel.h"
#include "support/RawIrcClient.h"

#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/people/ZVBuddyListUI.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/preferences/window/ZVPreferencesWindow.h"
#include "gui/windows/dialogs/ZVWhoisController.h"
#include "gui/windows/dialogs/ZVWindowServices.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace whois_agent_test {

namespace {

// Finds a label by its object name, which is the key path of the value it shows. A missing label
// gives "<no field>", so it can't pass for an empty one where a check expects an empty string.
QString field(ZVWhoisController *panel, const char *keyPath)
{
    auto *label = panel->parentWindow()->findChild<QLabel *>(QString::fromLatin1(keyPath));
    return label ? label->text() : QStringLiteral("<no field>");
}

// Sends a real mouse click, so a hidden or disabled button fails instead of being triggered behind
// the user's back. ASSERT leaves only this helper: the calling test runs on, and its next
// expectations show the result.
void click(ZVWhoisController *panel, const char *name)
{
    auto *button = panel->parentWindow()->findChild<QPushButton *>(QString::fromLatin1(name));
    ASSERT_TRUE(button) << name;
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

TEST(WhoisPanelWithTheAgent, FieldsFillInResetOnCloseAndTheChoiceOfPerson)
{
    AgentInChannel scene;
    const QString failure = scene.start();
    // start() reports success as an empty string; any other text is the reason and ends the test
    // here.
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ZVWindowServices::installed();
    // Needed by the last stage, which expects a preferences window to exist.
    ZVPreferencesWindow::install();
    ZVWhoisController::install();
    ZVWhoisController *panel = ZVWhoisController::sharedInstance();

    RawIrcClient raw(QStringLiteral("rawpeer"));
    // IRC sends the user name and real name while registering, so both are set before
    // connectAndRegister().
    raw.setUserName(QStringLiteral("wuser"));
    raw.setRealName(QStringLiteral("Raw Peer"));
    ASSERT_TRUE(raw.connectAndRegister(scene.server.port()));
    ASSERT_TRUE(raw.join(QStringLiteral("#t")));
    ZVPersonUI *person = nullptr;
    // The lambda stores the lookup in person and also returns it as the condition, so the wait
    // ends with a usable pointer. A nick not yet in the channel gives null and keeps the wait
    // going.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (person = qobject_cast<ZVPersonUI *>(scene.t->personWithName(QStringLiteral("rawpeer")))); },
        15000));

    // The open state, the person and the nickname are checked straight after this call, with no
    // wait; only the values from the server need one.
    ZCWindowServices::shared()->startWhois(person);
    ASSERT_TRUE(panel->isOpen());
    EXPECT_TRUE(panel->whoisViewVisible());
    EXPECT_EQ(panel->person(), person);
    EXPECT_FALSE(panel->isFriend());
    EXPECT_EQ(field(panel, "identity.nickname"), QStringLiteral("rawpeer"));
    // All five fields sit in one condition because the replies come separately. The user name is
    // matched with contains, as a server may put "~" before a name that ident did not confirm. For
    // the idle time both an empty text and "-" count as not filled yet.
    const bool filled = QTest::qWaitFor(
        [&] {
            return field(panel, "serverName").startsWith(scene.server.serverName()) &&
                   field(panel, "identity.username").contains(QStringLiteral("wuser")) &&
                   field(panel, "identity.hostname") == NgircdFixture::host() &&
                   field(panel, "channelNames").contains(QStringLiteral("#t")) &&
                   !field(panel, "idleTime").isEmpty() && field(panel, "idleTime") != QLatin1String("-");
        },
        20000);
    ASSERT_TRUE(filled) << qPrintable(field(panel, "serverName") + u'|' + field(panel, "identity.username") + u'|' +
                                      field(panel, "identity.hostname") + u'|' + field(panel, "channelNames") + u'|' +
                                      field(panel, "idleTime"));

    // Adding the buddy flips the buttons before the buddy list has changed.
    click(panel, "addFriend");
    EXPECT_TRUE(panel->isFriend());
    EXPECT_TRUE(panel->parentWindow()->findChild<QPushButton *>(QStringLiteral("removeFriend"))->isVisible());
    EXPECT_FALSE(panel->parentWindow()->findChild<QPushButton *>(QStringLiteral("addFriend"))->isVisible());

    // OK closes; the agent puts the whois fields back to "-".
    click(panel, "whoisOK");
    // Closing takes effect at once: the panel lets go of its person and its label goes empty. The
    // "-" values come later and are read from the person object, which the test still holds.
    EXPECT_FALSE(panel->isOpen());
    EXPECT_EQ(panel->person(), nullptr);
    EXPECT_EQ(field(panel, "serverName"), QString());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return person->serverName() == QLatin1String("-") && person->idleTime() == QLatin1String("-") &&
                   person->channelNames() == QLatin1String("-") && person->signonDate() == QLatin1String("-");
        },
        15000))
        << qPrintable(person->serverName() + u'|' + person->idleTime() + u'|' + person->channelNames());

    // The buddy is online now, so the next opening starts with the remove button.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // isFriend() is checked right after the next startWhois() without waiting, so the
            // buddy list must already know this person as online on the same network.
            return ZVBuddyListUI::sharedBuddyList()->hasOnlineFriendWithName(QStringLiteral("rawpeer"), person->network());
        },
        15000));
    ZCWindowServices::shared()->startWhois(person);
    EXPECT_TRUE(panel->isFriend());
    click(panel, "removeFriend");
    EXPECT_FALSE(panel->isFriend());
    panel->close();

    // No user selected, a query selected: its partner.
    scene.connection->queryNick(QStringLiteral("rawpeer"));
    ZVAbstractChannel *query = nullptr;
    // Waits for the query and also for its partner to be known in it, since the whois below takes
    // its person from there. Finding the chat alone would be too early.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (ZVAbstractChannel *chat : scene.connection->channels())
                if (chat->isQuery() && chat->name() == QLatin1String("rawpeer") && chat->personWithName(chat->name()))
                    query = chat;
            return query != nullptr;
        },
        15000));
    // startWhois(nullptr) falls back on the selected channel, so the selection has to be set
    // first.
    ZCWindowServices::shared()->setSelectedChannel(query);
    ZCWindowServices::shared()->startWhois(nullptr);
    ASSERT_TRUE(panel->isOpen());
    // Without this check, the comparison below would also pass if both sides were null.
    ASSERT_TRUE(panel->person());
    EXPECT_EQ(panel->person(), query->personWithName(QStringLiteral("rawpeer")));
    EXPECT_EQ(field(panel, "identity.nickname"), QStringLiteral("rawpeer"));
    panel->close();

    // Nobody to show: the identities pane of the preferences, no panel.
    ZCWindowServices::shared()->setSelectedChannel(nullptr);
    // Empties the record of calls, so the entry looked for below can only come from the
    // startWhois() that follows.
    ZCWindowServices::shared()->clearCalls();
    ZCWindowServices::shared()->startWhois(nullptr);
    EXPECT_FALSE(panel->isOpen());
    // The list is searched for a whole entry, so the text must match exactly, pane name included.
    EXPECT_TRUE(ZCWindowServices::shared()->calls().contains(QStringLiteral("showPreferencesPane Identities")))
        << ZCWindowServices::shared()->calls().join(u'\n').toStdString();
    ASSERT_TRUE(ZVPreferencesController::shared()->prefsWindow());
    EXPECT_TRUE(ZVPreferencesController::shared()->prefsWindow()->isVisible());
}

// The panel after real WHOIS replies: the real name (311), the channels with
// the marks the server sent (319), the server (312), and "IRC Operator" from
// 313, or "No" when the replies ended without one.
TEST(WhoisPanelWithTheAgent, RealNameChannelMarksAndOperatorFromTheReplies)
{
    NgircdOptions options;
    // The operator account has to be in the server's options before it starts; the OPER line below
    // logs in with the same name and password.
    options.operators = {{QStringLiteral("boss"), QStringLiteral("s3cret"), QString()}};
    AgentInChannel scene(options);
    const QString failure = scene.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    ZVWindowServices::installed();
    ZVWhoisController::install();
    ZVWhoisController *panel = ZVWhoisController::sharedInstance();

    RawIrcClient oper(QStringLiteral("olive")), plain(QStringLiteral("paul"));
    oper.setUserName(QStringLiteral("ouser"));
    oper.setRealName(QStringLiteral("Olive Operator"));
    plain.setUserName(QStringLiteral("puser"));
    plain.setRealName(QStringLiteral("Paul Plain"));
    ASSERT_TRUE(oper.connectAndRegister(scene.server.port()) && plain.connectAndRegister(scene.server.port()));
    // olive makes #own (and holds its operator), paul gets a voice there.
    ASSERT_TRUE(oper.join(QStringLiteral("#own")) && plain.join(QStringLiteral("#own")));
    // Both also join #t because the loop below looks people up in that channel.
    ASSERT_TRUE(oper.join(QStringLiteral("#t")) && plain.join(QStringLiteral("#t")));
    oper.sendLine(QStringLiteral("MODE #own +v paul"));
    // Once paul sees the mode change, the server has applied it, so a later WHOIS carries his "+"
    // mark.
    ASSERT_TRUE(plain.waitForLine(QRegularExpression(QStringLiteral("MODE #own \\+v paul")), 10000));
    oper.sendLine(QStringLiteral("OPER boss s3cret"));
    // 381 is the server's confirmation of operator status. Waiting for it makes sure olive's WHOIS
    // includes the 313 reply.
    ASSERT_TRUE(oper.waitForLine(QRegularExpression(QStringLiteral(" 381 ")), 10000)) << oper.recentLines().toStdString();

    // Sorts the names so the order in the reply doesn't matter. "#" sorts before "+" and "@", so
    // "@#own, #t" becomes "#t @#own", the form used in the table below.
    auto channels = [&] {
        QStringList names = field(panel, "channelNames").split(QStringLiteral(", "));
        names.sort();
        return names.join(u' ');
    };
    struct Case
    {
        const char *nick, *user, *realName, *channels, *ircop;
    } const cases[] = {
        {"olive", "ouser", "Olive Operator", "#t @#own", "IRC operator"},
        {"paul", "puser", "Paul Plain", "#t +#own", "No"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nick);
        ZVPersonUI *person = nullptr;
        const QString nick = QString::fromLatin1(c.nick);
        const bool present = QTest::qWaitFor(
            [&] { return (person = qobject_cast<ZVPersonUI *>(scene.t->personWithName(nick))) != nullptr; }, 15000);
        ASSERT_TRUE(present);
        ZCWindowServices::shared()->startWhois(person);
        ASSERT_TRUE(panel->isOpen());
        const bool filled = QTest::qWaitFor(
            [&] {
                // The real name must match exactly, while endsWith lets the user name carry a
                // prefix.
                return field(panel, "identity.realname") == QLatin1String(c.realName)
                       && field(panel, "identity.username").endsWith(QLatin1String(c.user))
                       && field(panel, "identity.hostname") == NgircdFixture::host()
                       && channels() == QLatin1String(c.channels)
                       && field(panel, "serverName").startsWith(scene.server.serverName())
                       && field(panel, "ircopString").compare(QLatin1String(c.ircop), Qt::CaseInsensitive) == 0;
            },
            20000);
        // EXPECT rather than ASSERT: after a failure for olive the panel is still closed and paul
        // is still checked.
        EXPECT_TRUE(filled) << qPrintable(field(panel, "identity.realname") + u'|' + field(panel, "identity.username") + u'|'
                                          + field(panel, "identity.hostname") + u'|' + field(panel, "channelNames") + u'|'
                                          + field(panel, "serverName") + u'|' + field(panel, "ircopString"));
        panel->close();
    }
}

} // namespace

} // namespace whois_agent_test
