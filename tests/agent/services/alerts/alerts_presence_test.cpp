// ctest-labels: network
// The agent's alerts, highlights, event sounds, status texts and presence
// poll, in-process with the agent's main controller against real IRC
// servers (ngircd, and a scripted server where the lines themselves are
// checked). A test front end attaches over the real link when a case needs
// one; time for the poll and the alerts' de-duplication is a manual clock.

#include "LinkTestClient.h"

#include "agent/engine/chats/AGConsole.h"
#include "agent/engine/lines/TQAgentLine.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/lines/TQIncomingLine.h"
#include "agent/engine/lines/TQMatcher.h"
#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/lines/ZVAliasController.h"
#include "agent/engine/lines/ZVCTCPController.h"
#include "agent/engine/chats/ZVChannelMaker.h"
#include "agent/engine/connection/ZVConnectionMaker.h"
#include "agent/engine/protocol/ZVReachability.h"
#include "agent/engine/people/ZVSelfIdentity.h"
#include "core/utilities/text/ZVStringTables.h"
#include "agent/services/control/ZSController.h"
#include "agent/services/control/ZSPreferencesController.h"
#include "agent/services/lists/ZVBuddyList.h"
#include "agent/services/alerts/ZVDesktopNotifier.h"
#include "agent/services/alerts/ZVHighlightsController.h"
#include "agent/services/alerts/ZVNotifier.h"
#include "agent/services/alerts/ZVNotifierProxy.h"
#include "agent/services/lists/ZVPersonSpawner.h"
#include "agent/services/alerts/ZVSleepMonitor.h"
#include "agent/services/alerts/ZVSoundController.h"
#include "core/utilities/system/ZVSoundPlayer.h"
#include "agent/services/control/ZVStatusController.h"
#include "core/model/directory/ZVAbstractSelfIdentity.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/directory/ZVHighlight.h"
#include "core/utilities/text/IRCStringExtensions.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "tests/agent/engine/fakes/LogCapture.h"
#include "tests/support/RawIrcClient.h"
#include "tests/support/ScriptedIrcServer.h"
#include "tests/support/SharedNgircdTest.h"

#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace alerts_presence_test {

namespace {

// Reports the network as usable whatever the state of the machine, so the suite's local
// connections do not hinge on what the real check would find. It is installed as the shared object
// before the main controller starts.
class UsableNetwork : public ZVReachability
{
public:
    bool isNetworkUsable() const override { return true; }
};

// One alert as it was handed to the desktop notifier. The fields are filled by position in post(),
// so their order here must match the order there. chatID is what the tests compare with a chat's
// description(), and it is empty for an alert without a chat.
struct Posted
{
    QString title, text, chatID;
};

// Keeps the posted alerts in a list in place of showing them. One object serves the whole suite,
// so a test clears the list just before the step whose alerts it counts.
class RecordingDesktop : public ZVDesktopNotifier
{
public:
    void post(const QString &title, const QString &text, const QString &chatUUID) override
    {
        posted.append({title, text, chatUUID});
    }
    QList<Posted> posted;
};

// Loads every path but those listed as missing, counting the loads.
class RecordingPlayer : public ZVSoundPlayer
{
public:
    // Holds the path in place of audio data, so that play() can tell which file it was asked to
    // play.
    struct Sound : ZVLoadedSound
    {
        QString path;
    };
    // Answers null for a path in missing, which stands for a file that does not load. The
    // controller under test has to cope with that null and is judged by the counts kept here.
    std::shared_ptr<ZVLoadedSound> load(const QString &path) override
    {
        // Counted before the check for a missing file, so failed attempts count too. The test of
        // the missing sound needs this: two events with a file that does not load must give 2.
        ++loads[path];
        if (missing.contains(path))
            return nullptr;
        auto sound = std::make_shared<Sound>();
        sound->path = path;
        return sound;
    }
    void play(const ZVLoadedSound &sound, float volume) override
    {
        // The cast is unchecked and holds because load() makes nothing but Sound objects. A player
        // that hands out another kind of loaded sound must change this line as well.
        played.append({static_cast<const Sound &>(sound).path, volume});
    }
    QStringList playedFiles() const
    {
        QStringList out;
        // Takes the part after the last slash: a path ending in "/Highlight.aiff" gives
        // "Highlight.aiff". The tests can then name a sound without knowing the folder it is
        // installed in.
        for (const auto &[path, volume] : played)
            out.append(path.section(QLatin1Char('/'), -1));
        return out;
    }
    QHash<QString, int> loads;
    QSet<QString> missing;
    QList<std::pair<QString, float>> played;
};

RBUserDefaults *settings()
{
    return RBUserDefaults::standardUserDefaults();
}

// Counts the lines whose text equals the given text as a whole; a line that merely contains it
// does not count. The result is a true count per alert only if the caller uses a text that no
// earlier step has put in the chat.
int timesShown(const ZVAbstractChannel *chat, const QString &text)
{
    int count = 0;
    for (const QVariant &line : chat->content())
        if (line.toMap().value(QStringLiteral("msgDescription")).toString() == text)
            ++count;
    return count;
}

// Keeps the order of the chat's content, which the temporary mute check relies on when it compares
// a whole sequence of echoes.
QStringList texts(const ZVAbstractChannel *chat)
{
    QStringList out;
    for (const QVariant &line : chat->content())
        out.append(line.toMap().value(QStringLiteral("msgDescription")).toString());
    return out;
}

// One main controller, one ngircd, one settings store and one manual clock serve all the cases, so
// what a test changes is still there for the next. Each test therefore puts back the switches that
// would disturb others and closes its connections. The order matters as well: the detached case
// has to run before the first test that calls attach().
class AlertsAndPresence : public SharedNgircdTest<AlertsAndPresence>
{
protected:
    // Puts every substitute in place before the controller starts, and starts the ngircd of the
    // base class last. Code added here that the controller needs at start-up belongs before the
    // call of start().
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::Agent);
        s_port = AgentProgram::freePort();
        ASSERT_NE(s_port, 0);
        // The agent runs in this process, so the port goes into its own environment. It has to be
        // there before start(), and s_port keeps the same number for attach() to connect to.
        qputenv("ZEROVAN_LINK_PORT", QByteArray::number(s_port));

        ZVSleepMonitor::setShared(new ZVSleepMonitor);
        ZVReachability::setShared(new UsableNetwork);
        s_clock = std::make_shared<ZVManualEngineClock>();
        s_desktop = std::make_shared<RecordingDesktop>();
        s_player = std::make_shared<RecordingPlayer>();
        // The spawner and the notifier get the same clock, so one advance() moves both the
        // presence poll and the time that the removal of repeated alerts is measured by. A test
        // that advances for one of them also moves the other.
        ZVPersonSpawner::shared()->setClock(s_clock);
        ZVNotifier::shared()->setClock(s_clock);
        ZVNotifier::shared()->setDesktopNotifier(s_desktop);
        ZVSoundController::shared()->setSoundPlayer(s_player);
        // Flood control would spread the poll's lines over minutes.
        settings()->setValue(QStringLiteral("floodEnabled"), false);
        // The shared objects, the clock, the desktop, the player and the flood setting are all set
        // by now. Starting earlier would let the controller come up with the real ones.
        ZSController::shared()->start();
        SharedNgircdTest::SetUpTestSuite();
    }
    static void TearDownTestSuite()
    {
        // The front end goes first, while the rest of the suite still stands, and the pointer is
        // cleared so that attach() would build a new one and not use a deleted object.
        delete s_front;
        s_front = nullptr;
        SharedNgircdTest::TearDownTestSuite();
    }

    static ZSController *agent() { return ZSController::shared(); }

    // Gives null when the maker returns no connection or one that is not a TQConnection, so
    // callers check the result before use. The connection is made but not yet connected.
    static TQConnection *connectionTo(const QString &host, quint16 port)
    {
        const ZVConnectionMaker::Result made =
            ZVConnectionMaker::sharedInstance()->newConnectionWithHostnamePort(host, port);
        return qobject_cast<TQConnection *>(made.connection);
    }
    static bool waitRegistered(TQConnection *c)
    {
        // Waits for both conditions, since a connected status alone does not say that the server
        // has accepted the registration. The wait runs the event loop, which the agent in this
        // process needs in order to make any progress at all.
        return QTest::qWaitFor([&] { return c->status() == ZVStatusConnected && c->isRegistered(); }, 15000);
    }
    // A connection to ngircd, registered, with that nickname.
    static TQConnection *onlineAs(const QString &nick)
    {
        TQConnection *c = connectionTo(QStringLiteral("127.0.0.1"), s_ngircd->port());
        if (!c)
            return nullptr;
        c->connect();
        if (!waitRegistered(c))
            return nullptr;
        // The nickname is changed after registration, so the test does not depend on the one the
        // new connection starts with. If the connection does not carry the wanted name within 10
        // seconds, for instance because it is taken on the server, the caller gets null.
        c->changeNick(nick);
        if (!QTest::qWaitFor([&] { return c->nickname() == nick; }, 10000))
            return nullptr;
        return c;
    }
    // Sends a raw JOIN and waits until the connection knows a channel of that name, so the caller
    // can use the chat object at once. Gives null after 10 seconds without one.
    static ZVAbstractChannel *joined(TQConnection *c, const QString &name)
    {
        c->writeString(QStringLiteral("JOIN ") + name);
        return QTest::qWaitFor([&] { return c->channelWithName(name) != nullptr; }, 10000) ? c->channelWithName(name)
                                                                                          : nullptr;
    }
    // Null for a connection without a server, so tests assert the result before they add buddies
    // to it.
    static ZVAbstractNetwork *networkOf(TQConnection *c) { return c->server() ? c->server()->network() : nullptr; }

    // The test front end, attached over the link (once per suite).
    static bool attach()
    {
        if (s_front)
            return true;
        // Success takes three steps in order: the link connects, the handshake reaches the front
        // end, and the agent itself reports that it is attached. The last is waited for separately
        // because the tests depend on the agent's view, not on the front end's.
        s_front = new LinkTestClient;
        return s_front->connectToAgent(s_port) && s_front->registerAndWaitForHandshake(1) &&
               QTest::qWaitFor([] { return agent()->isAttached(); }, 10000);
    }
    static void set(const QString &key, const QVariant &value) { settings()->setValue(key, value); }

    // Time on this clock stands still until a test calls advance(), so polls and repeated alerts
    // come at exact moments however slow the machine is.
    static inline std::shared_ptr<ZVManualEngineClock> s_clock;
    static inline std::shared_ptr<RecordingDesktop> s_desktop;
    static inline std::shared_ptr<RecordingPlayer> s_player;
    static inline LinkTestClient *s_front = nullptr;
    static inline quint16 s_port = 0;
};

// ---- settings reach their controllers ----------------------------------------------------------

// Runs first: no front end has attached yet.
TEST_F(AlertsAndPresence, DetachedOnlyDetachMuteSilences)
{
    // A front end stays attached for the rest of the suite once attach() has run, so a test placed
    // before this one must not call it.
    ASSERT_FALSE(agent()->isAttached());
    struct Case
    {
        bool detach, foreground, background, plays;
    };
    // The first case turns on detachMute alone and expects silence. The second turns on the other
    // two mutes and expects one sound, since without a front end there is neither a foreground nor
    // a background for them to apply to.
    for (const Case &c : {Case{true, false, false, false}, Case{false, true, true, true}}) {
        set(QStringLiteral("detachMute"), c.detach);
        set(QStringLiteral("foregroundMute"), c.foreground);
        set(QStringLiteral("backgroundMute"), c.background);
        s_player->played.clear();
        agent()->playSoundForType(10, nullptr);
        EXPECT_EQ(s_player->played.size(), c.plays ? 1 : 0) << c.detach;
    }
    for (const char *key : {"detachMute", "foregroundMute", "backgroundMute"})
        set(QLatin1String(key), false);
}

TEST_F(AlertsAndPresence, EveryControllerHasItsDefaultsAndHearsItsKeys)
{
    // Each observer's keys were stored at start-up...
    for (const char *key : {"awayBehavior", "nickSuffixOnAway", "alertDesktop", "globalHighlights", "ctcpVersion",
                            "aliases", "soundPath10", "volume"})
        EXPECT_TRUE(settings()->hasUserValue(QLatin1String(key))) << key;
    const auto observers = ZSPreferencesController::shared()->observers();
    const QList<RBPreferencesObserver *> ordered{ZVStatusController::shared(), ZVNotifier::shared(),
                                                 ZVHighlightsController::shared(), ZVCTCPController::shared()};
    // The search starts at -1, which is also what indexOf() gives for an observer that is not in
    // the list. A missing one therefore fails the comparison just as one in the wrong place does:
    // -1 is not greater than -1.
    qsizetype last = -1;
    for (RBPreferencesObserver *observer : ordered) {
        EXPECT_GT(observers.indexOf(observer), last);
        last = observers.indexOf(observer);
    }
    EXPECT_LT(observers.indexOf(ZVAliasController::shared()), observers.indexOf(ZVSoundController::shared()));

    // ...and a change from the front end reaches the owner.
    ASSERT_TRUE(attach());
    // Has to be true beforehand, or the wait for false below would succeed without any change
    // having arrived.
    ASSERT_TRUE(ZVCTCPController::shared()->ctcpVersion());
    // Sent over the link and not with set(), so the whole way from the front end to the owning
    // controller is covered. The message arrives through the event loop, hence the waits below.
    s_front->send("setDefault:forKey:", {false, QStringLiteral("ctcpVersion")});
    // The mnemonic is the first word of the alias without its slash and arguments, so "/greet $1"
    // is looked up as "greet".
    const QVariantList aliases{QVariantMap{{QStringLiteral("alias"), QStringLiteral("/greet $1")},
                                           {QStringLiteral("fullCommand"), QStringLiteral("/msg $1 hello")}}};
    s_front->send("setDefault:forKey:", {aliases, QStringLiteral("aliases")});
    EXPECT_TRUE(QTest::qWaitFor([] { return !ZVCTCPController::shared()->ctcpVersion(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return ZVAliasController::shared()->mnemonics().contains(QStringLiteral("greet")); }, 10000));
    set(QStringLiteral("ctcpVersion"), true);
}

// ---- status texts, nickname suffix, numbering ---------------------------------------------------

TEST_F(AlertsAndPresence, StatusTextsFollowTheirBehaviours)
{
    ZVStatusController *status = ZVStatusController::shared();
    struct Case
    {
        const char *behaviourKey;
        int behaviour;
        const char *textKey;
        QString stored;
        QString expected;
        bool prompt;
    };
    // The rows show what each number does. With 0 the stored text is ignored: away gives "Gone"
    // though "Brb" is stored, while part and quit give an empty text. With 1 the stored text is
    // used, and away falls back to "Gone" when it is empty. With 2 the stored text is used and the
    // user is also to be prompted.
    const QList<Case> cases{
        {"awayBehavior", 0, "awayString", QStringLiteral("Brb"), QStringLiteral("Gone"), false},
        {"awayBehavior", 1, "awayString", QString(), QStringLiteral("Gone"), false},
        {"awayBehavior", 1, "awayString", QStringLiteral("Brb"), QStringLiteral("Brb"), false},
        {"awayBehavior", 2, "awayString", QStringLiteral("Brb"), QStringLiteral("Brb"), true},
        {"partBehavior", 0, "partString", QStringLiteral("Bye"), QString(), false},
        {"partBehavior", 2, "partString", QStringLiteral("Bye"), QStringLiteral("Bye"), true},
        {"quitBehavior", 0, "quitString", QStringLiteral("Later"), QString(), false},
        {"quitBehavior", 1, "quitString", QStringLiteral("Later"), QStringLiteral("Later"), false},
        {"sleepBehavior", 2, "sleepString", QStringLiteral("Zzz"), QStringLiteral("Zzz"), true},
    };
    for (const Case &c : cases) {
        set(QLatin1String(c.behaviourKey), qint64(c.behaviour));
        set(QLatin1String(c.textKey), c.stored);
        const QString key = QLatin1String(c.behaviourKey);
        // The prefix of the key picks the method to ask, and whatever is not away, part or quit
        // falls through to sleep. A row for a fifth behaviour would need a branch of its own here
        // and in the prompt chain below.
        const QString text = key.startsWith(QLatin1String("away"))    ? agent()->messageForAway()
                             : key.startsWith(QLatin1String("part"))  ? agent()->messageForPart()
                             : key.startsWith(QLatin1String("quit"))  ? agent()->messageForQuit()
                                                                      : agent()->messageForSleep();
        const bool prompt = key.startsWith(QLatin1String("away"))    ? status->shouldPromptForAway()
                            : key.startsWith(QLatin1String("part"))  ? status->shouldPromptForPart()
                            : key.startsWith(QLatin1String("quit"))  ? status->shouldPromptForQuit()
                                                                     : status->shouldPromptForSleep();
        EXPECT_EQ(text, c.expected) << c.behaviourKey << " " << c.behaviour;
        EXPECT_NE(text, QStringLiteral("sp"));
        EXPECT_EQ(prompt, c.prompt) << c.behaviourKey << " " << c.behaviour;
    }
    // The settings store is shared by the suite, so all four behaviours are left at 1, the stored
    // text without a prompt.
    for (const char *key : {"awayBehavior", "partBehavior", "quitBehavior", "sleepBehavior"})
        set(QLatin1String(key), qint64(1));
    // Read from the table of defaults and not from the store, so the "Later" that the rows above
    // have stored does not show here.
    EXPECT_EQ(status->defaults().value(QStringLiteral("quitString")).toString(), QStringLiteral("Zerovan"));
}

TEST_F(AlertsAndPresence, AwayNicknameSuffixComesAndGoes)
{
    RawIrcClient watcher(QStringLiteral("watchnick"));
    ASSERT_TRUE(watcher.connectAndRegister(s_ngircd->port()));
    // A server passes a NICK change on to users who share a channel with the one who changes. Both
    // therefore have to be in #suffix before the switch to away, or the watcher would see neither
    // change.
    ASSERT_TRUE(watcher.join(QStringLiteral("#suffix")));
    TQConnection *c = onlineAs(QStringLiteral("bob"));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(joined(c, QStringLiteral("#suffix")), nullptr);
    set(QStringLiteral("awayNickVariation"), true);

    c->switchToAway();
    // The prefix carries the old nickname and the argument the new one, so the pattern proves the
    // step from bob to bob|away. The line for the way back below has the two swapped.
    const auto away = watcher.waitForLine(QRegularExpression(QStringLiteral("^:bob!\\S+ NICK :?bob\\|away$")), 10000);
    EXPECT_TRUE(away.has_value()) << watcher.recentLines().toStdString();
    c->switchToAvailable();
    const auto back = watcher.waitForLine(QRegularExpression(QStringLiteral("^:bob\\|away!\\S+ NICK :?bob$")), 10000);
    EXPECT_TRUE(back.has_value()) << watcher.recentLines().toStdString();

    set(QStringLiteral("awayNickVariation"), false);
    c->disconnectWithReason(ZVDisconnectByUser);
}

TEST_F(AlertsAndPresence, FixIndexesNumbersChatsInTheirOrder)
{
    struct Case
    {
        QList<quint64> before, after;
    };
    // Ranks replace the old numbers: in 5, 2, 9 the 2 is smallest and gets 0, the 5 gets 1 and the
    // 9 gets 2, which reads 1, 0, 2 in list order. Equal numbers keep their order in the list, so
    // 3, 3, 0 becomes 1, 2, 0.
    const QList<Case> cases{{{5, 2, 9}, {1, 0, 2}}, {{0, 1, 2}, {0, 1, 2}}, {{3, 3, 0}, {1, 2, 0}}, {{}, {}}};
    for (const Case &c : cases) {
        QList<ZVAbstractChannel *> chats;
        for (quint64 index : c.before) {
            chats.append(new ZVAbstractChannel());
            chats.last()->setIndex(index);
        }
        agent()->fixIndexesInArray(chats);
        QList<quint64> after;
        // Read in the order of the list after the call. The expected 1, 0, 2 thus also says that
        // the chats are renumbered but not moved; a sorted list would read 0, 1, 2.
        for (ZVAbstractChannel *chat : chats)
            after.append(chat->index());
        EXPECT_EQ(after, c.after);
        // The chats are made without a parent, so nothing else deletes them.
        qDeleteAll(chats);
    }
}

// ---- highlights ---------------------------------------------------------------------------------

TEST_F(AlertsAndPresence, HighlightWordsAndTheNickname)
{
    ZVHighlightsController *highlights = ZVHighlightsController::shared();
    set(QStringLiteral("globalHighlights"), ZVHighlightsController::archivedWords({QStringLiteral("Deploy")}));
    // Checked straight after the setting is stored, with no wait between: the controller takes up
    // the new words within the call that sets them.
    ASSERT_EQ(highlights->highlights().size(), 1);

    // Plain objects that are not known to the connection maker and have no server. Matching needs
    // just a nickname and the word lists, so no network traffic is involved.
    TQConnection connection;
    TQConnection other;
    ZVAbstractChannel chat;
    connection.setHighlights({QVariant::fromValue<QObject *>(new ZVHighlight(QStringLiteral("outage"), &connection))});
    chat.setHighlights({QVariant::fromValue<QObject *>(new ZVHighlight(QStringLiteral("release"), &chat))});
    struct Case
    {
        QString nick, text;
        // Says whether the chat is passed to the matcher. Without it "release", which is a word of
        // the chat, must not match.
        bool chatWords;
        bool expected;
    };
    // Matching ignores case and allows a closing "s", so "BOBs here" is a hit and "bobby" is not.
    // The dot in the nickname a.b is taken literally, so "axb" is no hit. The rows with the
    // nickname x test the word lists, since x does not occur in their texts. The last literal is
    // split after \x02 because the "de" that follows would otherwise be read as more hex digits.
    const QList<Case> cases{
        {QStringLiteral("Bob"), QStringLiteral("hi bob!"), false, true},
        {QStringLiteral("Bob"), QStringLiteral("BOBs here"), false, true},
        {QStringLiteral("Bob"), QStringLiteral("bobby"), false, false},
        {QStringLiteral("Bob"), QStringLiteral("b"), false, false},
        {QStringLiteral("a.b"), QStringLiteral("a.b: ping"), false, true},
        {QStringLiteral("a.b"), QStringLiteral("axb"), false, false},
        {QStringLiteral("x"), QStringLiteral("deploy now"), false, true},
        {QStringLiteral("x"), QStringLiteral("an outage?"), false, true},
        {QStringLiteral("x"), QStringLiteral("new release"), true, true},
        {QStringLiteral("x"), QStringLiteral("new release"), false, false},
        {QStringLiteral("x"), QStringLiteral("\x02" "deploy" "\x02 soon"), false, true},
    };
    for (const Case &c : cases) {
        connection.setNickname(c.nick);
        EXPECT_EQ(agent()->matchesHighlight(c.text, c.chatWords ? &chat : nullptr, &connection), c.expected)
            << qPrintable(c.nick) << " / " << qPrintable(c.text);
    }
    // The words of one connection are not another's.
    other.setNickname(QStringLiteral("zed"));
    // The word "outage" was set on the first connection, and the nickname zed is not in the text,
    // so nothing is left for this connection to match.
    EXPECT_FALSE(agent()->matchesHighlight(QStringLiteral("an outage?"), nullptr, &other));

    // The nickname compiles once per nickname and connection.
    connection.setNickname(QStringLiteral("carl"));
    // Taken after the nickname is set, so the one compilation counted below happens in the first
    // of the five matches and the other four reuse it.
    const quint64 before = highlights->nicknameCompilations();
    for (int i = 0; i < 5; ++i)
        agent()->matchesHighlight(QStringLiteral("hello there"), nullptr, &connection);
    EXPECT_EQ(highlights->nicknameCompilations(), before + 1);

    // Nothing set: nothing is a highlight.
    set(QStringLiteral("globalHighlights"), ZVHighlightsController::archivedWords({}));
    set(QStringLiteral("highlightNick"), false);
    // The word "deploy" was a hit while it was a global word, so this shows that storing an empty
    // list takes the old words away.
    EXPECT_FALSE(agent()->matchesHighlight(QStringLiteral("carl: deploy"), nullptr, &other));
    set(QStringLiteral("highlightNick"), true);
    // The closing ] and } stay as they are: once their opening partners are escaped they have no
    // special meaning in a pattern.
    EXPECT_EQ(IRCStringExtensions::escapedPattern(QStringLiteral("a$(b)*+.?[c]\\^{d}|-")),
              QStringLiteral("a\\$\\(b\\)\\*\\+\\.\\?\\[c]\\\\\\^\\{d}\\|-"));
}

// ---- notifier -----------------------------------------------------------------------------------

TEST_F(AlertsAndPresence, EventAlertsEchoOncePerChatAndDeduplicate)
{
    ASSERT_TRUE(attach());
    TQConnection *one = onlineAs(QStringLiteral("alertone"));
    TQConnection *two = onlineAs(QStringLiteral("alerttwo"));
    ASSERT_TRUE(one && two);
    ZVAbstractChannel *a = joined(one, QStringLiteral("#alerta"));
    ZVAbstractChannel *b = joined(one, QStringLiteral("#alertb"));
    ZVAbstractChannel *c = joined(two, QStringLiteral("#alertc"));
    ZVAbstractChannel *console = one->console();
    ASSERT_TRUE(a && b && c && console);

    struct Case
    {
        const char *name;
        // The target is the chat the alert is about, and shown is the one the user has selected.
        // Where the echoes go depends on both.
        ZVAbstractChannel *target, *shown;
        QList<std::pair<ZVAbstractChannel *, int>> expected;
    };
    // An alert is echoed in its target, in the console of the target's connection, and in the
    // shown chat if that belongs to the same connection. So with target a and shown b, three chats
    // get it, while a shown c of the other connection gets nothing. Where two of these are the
    // same chat, as in the first and last rows, it still gets one line.
    const QList<Case> cases{
        {"console target", console, c, {{console, 1}, {c, 0}}},
        {"shown channel of the connection", a, b, {{a, 1}, {console, 1}, {b, 1}, {c, 0}}},
        {"shown chat of another connection", a, c, {{a, 1}, {console, 1}, {b, 0}, {c, 0}}},
        {"shown console", a, console, {{a, 1}, {console, 1}}},
    };
    int n = 0;
    for (const Case &cs : cases) {
        // Each case has its own text, so the counts do not pick up lines of earlier cases, and its
        // own title, because the clock stands still here and a repeated title would be dropped.
        const QString text = QStringLiteral("alert text %1").arg(++n);
        agent()->setSelectedChannel(cs.shown);
        s_desktop->posted.clear();
        ZVNotifierProxy::shared()->notifyWithTitleTarget(QStringLiteral("Title %1").arg(n), text, cs.target);
        for (const auto &[chat, times] : cs.expected)
            EXPECT_EQ(timesShown(chat, text), times) << cs.name << " in " << qPrintable(chat->name());
        ASSERT_EQ(s_desktop->posted.size(), 1) << cs.name;
        // The posted alert leads to the chat it is about, even when another chat is selected.
        EXPECT_EQ(s_desktop->posted[0].chatID, cs.target->description());
    }

    // An alert about a connection goes to its best chat.
    agent()->setSelectedChannel(c);
    // With a chat of the other connection selected, the console of the connection concerned gets
    // the line. The check on the selected chat makes sure that the echo does not go there.
    ZVNotifierProxy::shared()->notifyWithTitleConnection(QStringLiteral("Conn"), QStringLiteral("conn text"), one);
    EXPECT_EQ(timesShown(console, QStringLiteral("conn text")), 1);
    EXPECT_EQ(timesShown(c, QStringLiteral("conn text")), 0);

    // One title within a second: once; 1.5 s after the first: again.
    s_desktop->posted.clear();
    // Repeats are recognised by the title, not the text: the three texts differ and the second is
    // still dropped. On the clock the calls come at 0, 0.5 and 1.5 seconds.
    agent()->notifyWithTitle(QStringLiteral("Dup"), QStringLiteral("first"), a);
    s_clock->advance(0.5);
    agent()->notifyWithTitle(QStringLiteral("Dup"), QStringLiteral("second"), a);
    s_clock->advance(1.0);
    agent()->notifyWithTitle(QStringLiteral("Dup"), QStringLiteral("third"), a);
    EXPECT_EQ(timesShown(a, QStringLiteral("first")), 1);
    EXPECT_EQ(timesShown(a, QStringLiteral("second")), 0);
    EXPECT_EQ(timesShown(a, QStringLiteral("third")), 1);
    ASSERT_EQ(s_desktop->posted.size(), 2);

    // No chat: nothing echoed, still posted (with no chat to show).
    s_desktop->posted.clear();
    agent()->notifyWithTitle(QStringLiteral("Nowhere"), QStringLiteral("no chat"), nullptr);
    ASSERT_EQ(s_desktop->posted.size(), 1);
    EXPECT_TRUE(s_desktop->posted[0].chatID.isEmpty());
    // An alert with an empty title does nothing at all, so the number of posted alerts stays at 1
    // and the chat gets no line.
    agent()->notifyWithTitle(QString(), QStringLiteral("no title"), a);
    EXPECT_EQ(s_desktop->posted.size(), 1);
    EXPECT_EQ(timesShown(a, QStringLiteral("no title")), 0);

    // Off: echoed, not posted.
    set(QStringLiteral("alertDesktop"), false);
    agent()->notifyWithTitle(QStringLiteral("Quiet"), QStringLiteral("quiet text"), a);
    EXPECT_EQ(timesShown(a, QStringLiteral("quiet text")), 1);
    // Still the one post from the alert without a chat. The switch governs the desktop and leaves
    // the echo in the chat alone.
    EXPECT_EQ(s_desktop->posted.size(), 1);
    set(QStringLiteral("alertDesktop"), true);
    // The agent outlives this test, so the selection is cleared before the connections that own
    // the chats are closed.
    agent()->setSelectedChannel(nullptr);
    one->disconnectWithReason(ZVDisconnectByUser);
    two->disconnectWithReason(ZVDisconnectByUser);
}

TEST_F(AlertsAndPresence, MessageNotificationsFollowTheSwitches)
{
    ASSERT_TRUE(attach());
    TQConnection *c = onlineAs(QStringLiteral("tablenick"));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(joined(c, QStringLiteral("#table")), nullptr);
    set(QStringLiteral("desktopPublic"), true);
    // The expected titles come from the agent's own string table, so the test holds whatever their
    // wording is.
    const QString highlight = ZVStringTables::alerts(QStringLiteral("ALERT1"));
    const QString privately = ZVStringTables::alerts(QStringLiteral("ALERT2"));
    const QString channel = ZVStringTables::alerts(QStringLiteral("ALERT3"));
    ASSERT_FALSE(highlight.isEmpty() || privately.isEmpty() || channel.isEmpty());

    struct Kind
    {
        const char *name;
        QString chat, text, title;
    };
    // The same message command gives three kinds. The own nickname in a channel text makes it a
    // highlight, the own nickname as the recipient makes it private, and the rest is public, which
    // is why desktopPublic is turned on above.
    const QList<Kind> kinds{
        {"highlight", QStringLiteral("#table"), QStringLiteral("tablenick: look"), highlight},
        {"private", QStringLiteral("tablenick"), QStringLiteral("psst"), privately},
        {"public", QStringLiteral("#table"), QStringLiteral("hello all"), channel},
    };
    // Three switches with two states each and three kinds of message give 24 lines, each handed to
    // the agent as if it had come from the server.
    for (bool desktop : {false, true})
        for (bool backOnly : {false, true})
            for (bool active : {false, true})
                for (const Kind &kind : kinds) {
                    set(QStringLiteral("alertDesktop"), desktop);
                    set(QStringLiteral("backOnlyDesktop"), backOnly);
                    agent()->setIsActive(active);
                    // The arguments are the raw line, the sender, the chat and the text. The raw
                    // line is built from the same chat and text as the separate arguments, so the
                    // two cannot disagree.
                    auto *line = qobject_cast<TQIncomingLine *>(agent()->processLineOfKind(
                        QStringLiteral("IncomingMessage"),
                        {QStringLiteral(":peer!p@h PRIVMSG %1 :%2").arg(kind.chat, kind.text), QStringLiteral("peer!p@h"),
                         kind.chat, kind.text},
                        c));
                    ASSERT_NE(line, nullptr);
                    const std::optional<TQAlert> alert = line->alert();
                    // With desktop on, the one state that holds an alert back is backOnly and
                    // active together: the user is looking and wants alerts for the background
                    // only. With desktop off there is no alert in any state.
                    const bool expected = desktop && !(backOnly && active);
                    EXPECT_EQ(alert.has_value(), expected)
                        << kind.name << " desktop " << desktop << " backOnly " << backOnly << " active " << active;
                    // The title is read only when an alert exists. A missing or surplus one has
                    // been reported by the check above, and reading an empty optional would be
                    // undefined.
                    if (alert && expected) {
                        EXPECT_EQ(alert->title, kind.title) << kind.name;
                    }
                }
    // Works off what the 24 lines left waiting. The posted alerts are cleared after this and not
    // before, so that nothing those lines do late is counted below.
    TQAgentLine::runPendingDisplays();

    // CTCP requests ask no switch of their own, but obey alertDesktop.
    ZVAbstractChannel *table = c->channelWithName(QStringLiteral("#table"));
    const QString ctcp = ZVStringTables::alerts(QStringLiteral("ALERT4"));
    s_desktop->posted.clear();
    set(QStringLiteral("alertDesktop"), false);
    agent()->notify(ctcp, QStringLiteral("peer asked VERSION"), table);
    EXPECT_TRUE(s_desktop->posted.isEmpty());
    set(QStringLiteral("alertDesktop"), true);
    // Same title as the call before and the clock has not moved, yet it is posted: an alert held
    // back by the switch does not make the next one a repeat.
    agent()->notify(ctcp, QStringLiteral("peer asked VERSION"), table);
    EXPECT_EQ(s_desktop->posted.size(), 1);
    // A request's own alert waits, like every other, while the user looks
    // at the program (when alerts are for the background only).
    for (bool backOnly : {false, true})
        for (bool active : {false, true}) {
            set(QStringLiteral("backOnlyDesktop"), backOnly);
            agent()->setIsActive(active);
            auto *request = qobject_cast<TQIncomingLine *>(agent()->processLineOfKind(
                QStringLiteral("IncomingCTCPRequest"),
                {QStringLiteral("CTCP"), QStringLiteral("peer!p@h"), QStringLiteral("tablenick"), QStringLiteral("VERSION"),
                 QString()},
                c));
            ASSERT_NE(request, nullptr);
            // Of the four states just one gives no alert, backOnly with the program active, the
            // same rule as for messages.
            EXPECT_EQ(request->alert().has_value(), !(backOnly && active)) << "backOnly " << backOnly << " active " << active;
        }
    TQAgentLine::runPendingDisplays();

    set(QStringLiteral("desktopPublic"), false);
    set(QStringLiteral("backOnlyDesktop"), true);
    agent()->setIsActive(true);
    c->disconnectWithReason(ZVDisconnectByUser);
}

// ---- sounds -------------------------------------------------------------------------------------

TEST_F(AlertsAndPresence, SoundsFollowTheSettingsAndWhereTheUserIs)
{
    ZVSoundController *sounds = ZVSoundController::shared();
    RecordingPlayer &player = *s_player;
    TQConnection *c = onlineAs(QStringLiteral("soundnick"));
    ASSERT_NE(c, nullptr);
    ASSERT_NE(joined(c, QStringLiteral("#sound")), nullptr);

    ASSERT_TRUE(attach());

    // With the defaults a channel message is silent; a highlight plays. (A
    // settings change first empties the cache of loaded sounds.)
    agent()->setIsActive(false);
    set(QStringLiteral("volume"), 0.9);
    set(QStringLiteral("volume"), 0.8);
    // Earlier lines may still have displays waiting. They are run first and the records cleared
    // after, so a late sound of theirs is not taken for one of this test.
    TQAgentLine::runPendingDisplays();
    player.played.clear();
    player.loads.clear();
    const QString channel = QStringLiteral("#sound");
    // The two texts differ in the nickname alone: the first is an ordinary channel message, the
    // second a highlight. Together they must give one sound.
    for (const QString &text : {QStringLiteral("just chatting"), QStringLiteral("soundnick: hey")})
        agent()->processLineOfKind(QStringLiteral("IncomingMessage"),
                                   {QStringLiteral(":peer!p@h PRIVMSG #sound :") + text, QStringLiteral("peer!p@h"),
                                    channel, text},
                                   c);
    TQAgentLine::runPendingDisplays();
    // Checked after the pending displays have run, so that both lines have had their chance to
    // make a sound.
    EXPECT_EQ(player.playedFiles(), QStringList{QStringLiteral("Highlight.aiff")});
    ASSERT_FALSE(player.played.isEmpty());
    EXPECT_FLOAT_EQ(player.played[0].second, 0.8f);

    // Loaded once per file until the settings change.
    agent()->playSoundForType(10, c);
    const QString highlightPath = settings()->stringValue(QStringLiteral("soundPath10"));
    // Two events have played this file by now, the highlight above and the direct call, and it was
    // loaded once. After the volume change below the count becomes 2, since the cache was emptied.
    EXPECT_EQ(player.loads.value(highlightPath), 1);
    set(QStringLiteral("volume"), 0.5);
    agent()->playSoundForType(10, c);
    EXPECT_EQ(player.loads.value(highlightPath), 2);
    EXPECT_FLOAT_EQ(player.played.last().second, 0.5f);

    // awayMute: the away connection is silent, the other plays.
    set(QStringLiteral("awayMute"), true);
    TQConnection awayOne;
    ZVSelfIdentity awayIdentity;
    // With this status the identity counts as away, which is what awayMute looks at. The other
    // connection keeps its own identity and still plays, so the mute works per connection.
    awayIdentity.setStatus(6);
    awayOne.setCurrentIdentity(&awayIdentity);
    player.played.clear();
    agent()->playSoundForType(10, &awayOne);
    EXPECT_TRUE(player.played.isEmpty());
    agent()->playSoundForType(10, c);
    EXPECT_EQ(player.played.size(), 1);
    set(QStringLiteral("awayMute"), false);

    // The front end's switches.
    struct Mute
    {
        const char *key;
        bool active;
        bool plays;
    };
    // Each mute is tried in both states: foregroundMute silences while the front end is active and
    // has no effect while it is not, and backgroundMute does the reverse.
    for (const Mute &m : {Mute{"foregroundMute", true, false}, Mute{"foregroundMute", false, true},
                          Mute{"backgroundMute", false, false}, Mute{"backgroundMute", true, true}}) {
        set(QLatin1String(m.key), true);
        agent()->setIsActive(m.active);
        player.played.clear();
        agent()->playSoundForType(10, c);
        EXPECT_EQ(!player.played.isEmpty(), m.plays) << m.key << " active " << m.active;
        set(QLatin1String(m.key), false);
    }

    // A file that does not load is tried again at the next event.
    const QString missing = QStringLiteral("/nonexistent/Missing.aiff");
    player.missing.insert(missing);
    set(QStringLiteral("soundPath7"), missing);
    player.played.clear();
    agent()->playSoundForType(7, c);
    agent()->playSoundForType(7, c);
    // A failed load is not remembered: two events give two attempts. This lets a file that turns
    // up later be heard without a change of settings.
    EXPECT_EQ(player.loads.value(missing), 2);
    EXPECT_TRUE(player.played.isEmpty());

    // The temporary mute answers in the shown chat.
    ZVAbstractChannel *shown = c->channelWithName(channel);
    // The answers to the mute commands go to the selected chat, so without a selection there would
    // be no echoes to check at the end.
    agent()->setSelectedChannel(shown);
    // Called twice on purpose: the second call changes nothing and is answered with "already on".
    // The two calls of tmpUnmute() below do the same for "already off".
    agent()->tmpMute();
    agent()->tmpMute();
    player.played.clear();
    agent()->playSoundForType(10, c);
    EXPECT_TRUE(player.played.isEmpty());
    agent()->tmpUnmute();
    agent()->tmpUnmute();
    agent()->playSoundForType(10, c);
    EXPECT_EQ(player.played.size(), 1);
    // A settings change with sounds on ends the mute.
    agent()->tmpMute();
    set(QStringLiteral("volume"), 0.7);
    EXPECT_FALSE(sounds->isTmpMuted());
    EXPECT_TRUE(sounds->soundsOn());
    const QStringList echoes = texts(shown).filter(QStringLiteral("Temporary mute"));
    // The six lines are the answers to two mutes, two unmutes and the third mute, and then the end
    // of that mute by the volume change. The last one shows that the settings change also tells
    // the user, since no tmpUnmute() was called for it.
    EXPECT_EQ(echoes, (QStringList{QStringLiteral("Temporary mute on"), QStringLiteral("Temporary mute already on"),
                                   QStringLiteral("Temporary mute now off"),
                                   QStringLiteral("Temporary mute already off"), QStringLiteral("Temporary mute on"),
                                   QStringLiteral("Temporary mute now off")}));
    agent()->setSelectedChannel(nullptr);
    agent()->setIsActive(true);
    // The identity is declared after the connection and so is destroyed before it. Clearing it
    // here keeps the connection from holding a pointer to a dead object.
    awayOne.setCurrentIdentity(nullptr);
    c->disconnectWithReason(ZVDisconnectByUser);
}

// ---- presence poll ------------------------------------------------------------------------------

TEST_F(AlertsAndPresence, PresenceOfBuddiesAndQueriesOnARealServer)
{
    // Made but never connected in this test. The check that it has no pending calls shows that the
    // poll passes over connections that are offline.
    TQConnection *idle = connectionTo(QStringLiteral("127.0.0.1"), s_ngircd->port());
    TQConnection *c = onlineAs(QStringLiteral("poller"));
    ASSERT_TRUE(idle && c);
    ZVAbstractNetwork *network = networkOf(c);
    ASSERT_NE(network, nullptr);
    ZVBuddyList *buddies = ZVBuddyList::sharedBuddyList();
    buddies->addPersonWithName(QStringLiteral("carol"), network);
    buddies->addPersonWithName(QStringLiteral("dave"), network);
    // dave is a buddy and also has an open query, while carol is just a buddy. The poll must
    // therefore join both sources and still ask for dave once.
    auto *dave = qobject_cast<TQQuery *>(
        ZVChannelMaker::sharedInstance()->newQueryWithNicknameOnConnectionSelect(QStringLiteral("dave"), c, false));
    ASSERT_NE(dave, nullptr);
    ZVAbstractPseudoPerson *carol = buddies->buddyWithName(QStringLiteral("carol"), network);
    ASSERT_NE(carol, nullptr);
    ZVPersonSpawner *spawner = ZVPersonSpawner::shared();

    // A poll that finds neither.
    auto poll = [&] {
        // The poll goes out during advance() and the reply is read while qWaitFor() runs the event
        // loop, so an empty list here means that the poll was answered.
        s_clock->advance(ZVPersonSpawner::PollInterval);
        return QTest::qWaitFor([&] { return spawner->pendingCalls(c).isEmpty(); }, 10000);
    };
    s_clock->advance(ZVPersonSpawner::PollInterval);
    EXPECT_TRUE(spawner->pendingCalls(idle).isEmpty());
    // Read right after the clock moved, before the event loop has had a chance to take in the
    // server's reply. Any wait placed between the two could find the list already empty.
    const QList<ZVISONCall> sent = spawner->pendingCalls(c);
    ASSERT_EQ(sent.size(), 1);
    // The name with the open query comes first, although carol was added to the buddies before
    // dave.
    EXPECT_EQ(sent[0].names(), (QStringList{QStringLiteral("dave"), QStringLiteral("carol")}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return spawner->pendingCalls(c).isEmpty(); }, 10000));
    EXPECT_EQ(carol->realPerson(), nullptr);
    EXPECT_EQ(dave->status(), ZVStatusParted);

    // carol comes online.
    RawIrcClient carolClient(QStringLiteral("carol"));
    ASSERT_TRUE(carolClient.connectAndRegister(s_ngircd->port()));
    ASSERT_TRUE(poll());
    EXPECT_NE(carol->realPerson(), nullptr);
    EXPECT_EQ(dave->status(), ZVStatusParted);

    // carol leaves; the server drops her when it reads her QUIT.
    carolClient.disconnectFromServer(QStringLiteral("bye"));
    // The server may still know her when the next poll arrives, so one poll is not enough to judge
    // by. Up to 20 are tried with a short pause between them, and the loop ends as soon as she is
    // off.
    for (int i = 0; i < 20 && carol->realPerson(); ++i) {
        ASSERT_TRUE(poll());
        if (carol->realPerson())
            QTest::qWait(100);
    }
    EXPECT_EQ(carol->realPerson(), nullptr);

    for (const char *name : {"carol", "dave"})
        if (ZVAbstractPseudoPerson *entry = buddies->buddyWithName(QLatin1String(name), network))
            buddies->removePseudoPerson(entry);
    c->disconnectWithReason(ZVDisconnectByUser);
}

// A buddy's QUIT turns it off at once, and so does the end of the last
// connection to its network; neither logs a call of a method by a name it
// does not have.
TEST_F(AlertsAndPresence, ABuddyGoesOffWhenItQuitsAndWhenItsNetworkGoesOffline)
{
    // Declared first, so it covers the log from the connect onwards up to the check near the end.
    LogCapture log;
    TQConnection *c = onlineAs(QStringLiteral("watcher8"));
    ASSERT_TRUE(c);
    ZVAbstractNetwork *network = networkOf(c);
    ASSERT_NE(network, nullptr);
    ZVBuddyList *buddies = ZVBuddyList::sharedBuddyList();
    buddies->addPersonWithName(QStringLiteral("erin8"), network);
    ZVAbstractPseudoPerson *erin = buddies->buddyWithName(QStringLiteral("erin8"), network);
    ASSERT_NE(erin, nullptr);
    ZVPersonSpawner *spawner = ZVPersonSpawner::shared();
    // Polls until she is found, at most 20 times. It gives up at once if a poll stays unanswered
    // for 10 seconds, as the next one would not go out either while that reply is missing.
    auto pollFindsHer = [&] {
        for (int round = 0; round < 20 && !erin->realPerson(); ++round) {
            s_clock->advance(ZVPersonSpawner::PollInterval);
            if (!QTest::qWaitFor([&] { return spawner->pendingCalls(c).isEmpty(); }, 10000))
                return false;
        }
        return erin->realPerson() != nullptr;
    };

    RawIrcClient first(QStringLiteral("erin8"));
    ASSERT_TRUE(first.connectAndRegister(s_ngircd->port()) && first.join(QStringLiteral("#buddies8")));
    ASSERT_NE(joined(c, QStringLiteral("#buddies8")), nullptr);
    ASSERT_TRUE(pollFindsHer());
    // Her QUIT reaches us in the channel we share: off without a poll.
    first.disconnectFromServer(QStringLiteral("bye"));
    // The clock is not advanced after the QUIT, so no poll can have turned her off; it has to come
    // from the line in the shared channel.
    EXPECT_TRUE(QTest::qWaitFor([&] { return erin->realPerson() == nullptr; }, 10000));

    RawIrcClient again(QStringLiteral("erin8"));
    ASSERT_TRUE(again.connectAndRegister(s_ngircd->port()));
    ASSERT_TRUE(pollFindsHer());
    // Goes through every online connection to the network and not just the one made here. Earlier
    // tests may have left others, and a buddy goes off only with the last of them.
    for (ZVAbstractConnection *online : agent()->onlineConnectionsOnNetwork(network))
        online->disconnectWithReason(ZVDisconnectByUser);
    EXPECT_TRUE(QTest::qWaitFor([&] { return erin->realPerson() == nullptr; }, 10000));

    EXPECT_FALSE(log.contains(QStringLiteral("No such method"))) << log.messages().join(QLatin1Char('\n')).toStdString();
    buddies->removePseudoPerson(erin);
}

TEST_F(AlertsAndPresence, PresenceLinesStayWithinTheBudgetAndRepliesSwitchTheirOwnEntries)
{
    ScriptedIrcServer server;
    // These commands may arrive at any time without disturbing the script. ISON is among them, so
    // the polls go unanswered until the test sends a reply of its own.
    server.ignore(QStringLiteral("^(NICK|CAP|MODE|PING|PONG|WHO|USERHOST|NAMES|ISON|JOIN|AWAY)\\b"));
    server.expectMatch(QStringLiteral("^USER "))
        .send({QStringLiteral(":irc.local 001 me :Welcome"), QStringLiteral(":irc.local 376 me :End of MOTD")});
    ASSERT_TRUE(server.listen());
    TQConnection *c = connectionTo(QStringLiteral("localhost"), server.port());
    ASSERT_NE(c, nullptr);
    c->connect();
    ASSERT_TRUE(waitRegistered(c)) << server.report().toStdString();
    ZVAbstractNetwork *network = networkOf(c);
    ASSERT_NE(network, nullptr);

    ZVBuddyList *buddies = ZVBuddyList::sharedBuddyList();
    QStringList expected;
    for (int i = 0; i < 300; ++i) {
        // Padded with zeros to four digits, buddy0000 to buddy0299, so that sorting by text gives
        // the order of creation and the sorted names can be compared directly.
        expected.append(QStringLiteral("buddy%1").arg(i, 4, 10, QLatin1Char('0')));
        buddies->addPersonWithName(expected.last(), network);
    }
    // Not added to the expected names: the poll must leave out an entry that is not a proper
    // nickname.
    buddies->addPersonWithName(QStringLiteral("*status"), network);
    ZVPersonSpawner *spawner = ZVPersonSpawner::shared();
    const quint32 budget = agent()->floodSettings().bufferMax;

    auto isonLines = [&] {
        QStringList out;
        for (const auto &line : server.received())
            if (line.text.startsWith(QLatin1String("ISON ")))
                out.append(line.text);
        return out;
    };
    s_clock->advance(ZVPersonSpawner::PollInterval);
    const QList<ZVISONCall> calls = spawner->pendingCalls(c);
    // The steps below need a second call to tell the replies apart. Each name takes 10 bytes with
    // its space, so a line of 512 bytes holds at most 50 of them (4 + 500 + 2 = 506), and 300
    // names need at least six lines.
    ASSERT_GT(calls.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return isonLines().size() == calls.size(); }, 10000)) << server.report().toStdString();
    QStringList names;
    for (const QString &line : isonLines()) {
        // The 2 added is for the CR LF that ends the line on the wire. The limit is strict, so the
        // whole line stays below the budget and does not reach it.
        EXPECT_LT(quint32(line.toUtf8().size() + 2), budget) << line.size();
        names += line.mid(5).split(QLatin1Char(' '));
    }
    EXPECT_FALSE(names.contains(QStringLiteral("*status")));
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(sorted, expected); // every name once

    // No new poll while replies are missing.
    s_clock->advance(ZVPersonSpawner::PollInterval);
    EXPECT_EQ(spawner->pendingCalls(c).size(), calls.size());

    // The first reply names an entry of its own call and one of the next.
    const QString first = calls[0].names().first();
    // Put into the reply to the first call although that call did not ask for it. A reply may
    // switch only the entries of its own call, so this name must stay off.
    const QString ofSecond = calls[1].names().first();
    int sync = 0;
    // Sends the line and then a PING with a fresh token. The agent answers in order, so the PONG
    // with that token proves that the line before it has been handled. Both ways of writing the
    // argument are accepted.
    auto play = [&](const QString &line) {
        const QString token = QStringLiteral("sync-%1").arg(++sync);
        server.sendNow(line);
        server.sendNow(QStringLiteral("PING :") + token);
        return QTest::qWaitFor(
            [&] {
                const QStringList got = server.receivedLines();
                return got.contains(QStringLiteral("PONG ") + token) || got.contains(QStringLiteral("PONG :") + token);
            },
            5000);
    };
    // The name has to be in the buddy list, as the entry found is used without a check for null.
    auto on = [&](const QString &name) { return buddies->buddyWithName(name, network)->realPerson() != nullptr; };
    ASSERT_TRUE(play(QStringLiteral(":irc.local 303 me :%1 %2").arg(first, ofSecond)));
    EXPECT_TRUE(on(first));
    EXPECT_FALSE(on(ofSecond));
    EXPECT_FALSE(on(calls[0].names().last()));
    // The second reply names nobody: its entries are off, the first call's stay.
    ASSERT_TRUE(play(QStringLiteral(":irc.local 303 me :")));
    EXPECT_TRUE(on(first));
    EXPECT_FALSE(on(ofSecond));
    // The first two calls have been answered, so one empty reply is sent for each that remains.
    // Replies carry no mark of their call and are matched by their order.
    for (qsizetype i = 2; i < calls.size(); ++i)
        ASSERT_TRUE(play(QStringLiteral(":irc.local 303 me :")));
    EXPECT_TRUE(spawner->pendingCalls(c).isEmpty());

    // A reply nobody asked for only turns on.
    ASSERT_TRUE(play(QStringLiteral(":irc.local 303 me :%1").arg(ofSecond)));
    // With no call waiting there is no list of names to turn off, so first stays on although this
    // reply does not mention it.
    EXPECT_TRUE(on(ofSecond));
    EXPECT_TRUE(on(first));

    // The next poll goes out again; a disconnect drops its calls.
    s_clock->advance(ZVPersonSpawner::PollInterval);
    // The same names are cut in the same way, so the count matches the first poll. These calls are
    // left unanswered for the disconnect to drop.
    EXPECT_EQ(spawner->pendingCalls(c).size(), calls.size());
    c->disconnectWithReason(ZVDisconnectByUser);
    EXPECT_TRUE(QTest::qWaitFor([&] { return spawner->pendingCalls(c).isEmpty(); }, 10000));

    // The list is shared by the suite, so everything added for this network goes, *status
    // included. Entries left behind would turn up in the poll of another test that uses the same
    // network.
    for (ZVAbstractPseudoPerson *entry : buddies->allBuddiesOnNetwork(network))
        buddies->removePseudoPerson(entry);
}

// A server that leaves ISON unanswered or refuses it does not stop the
// poll for good; a typed ISON's reply is not taken for the poll's.
TEST_F(AlertsAndPresence, ThePollOutlivesMissingAndRefusedRepliesAndTypedIson)
{
    ScriptedIrcServer server;
    server.ignore(QStringLiteral("^(NICK|CAP|MODE|PING|PONG|WHO|USERHOST|NAMES|ISON|JOIN|AWAY)\\b"));
    server.expectMatch(QStringLiteral("^USER "))
        .send({QStringLiteral(":irc.local 001 me :Welcome"), QStringLiteral(":irc.local 376 me :End of MOTD")});
    ASSERT_TRUE(server.listen());
    TQConnection *c = connectionTo(QStringLiteral("localhost"), server.port());
    ASSERT_NE(c, nullptr);
    c->connect();
    ASSERT_TRUE(waitRegistered(c)) << server.report().toStdString();
    ZVAbstractNetwork *network = networkOf(c);
    ASSERT_NE(network, nullptr);
    ZVBuddyList *buddies = ZVBuddyList::sharedBuddyList();
    buddies->addPersonWithName(QStringLiteral("alice"), network);
    buddies->addPersonWithName(QStringLiteral("bob"), network);
    ZVPersonSpawner *spawner = ZVPersonSpawner::shared();
    auto on = [&](const QString &name) { return buddies->buddyWithName(name, network)->realPerson() != nullptr; };
    auto isonCount = [&] {
        int n = 0;
        // The comparison counts as 1 or 0, so the sum is the number of ISON lines received so far,
        // typed ones included.
        for (const QString &line : server.receivedLines())
            n += line.startsWith(QLatin1String("ISON "));
        return n;
    };
    int sync = 0;
    auto play = [&](const QString &line) {
        const QString token = QStringLiteral("sync-%1").arg(++sync);
        server.sendNow(line);
        server.sendNow(QStringLiteral("PING :") + token);
        return QTest::qWaitFor(
            [&] {
                const QStringList got = server.receivedLines();
                return got.contains(QStringLiteral("PONG ") + token) || got.contains(QStringLiteral("PONG :") + token);
            },
            5000);
    };

    // No reply: polls are skipped until the wait runs out, then it polls afresh.
    s_clock->advance(ZVPersonSpawner::PollInterval);
    ASSERT_EQ(spawner->pendingCalls(c).size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return isonCount() == 1; }, 10000));
    s_clock->advance(ZVPersonSpawner::PollInterval);
    EXPECT_EQ(spawner->pendingCalls(c).size(), 1);
    // The number of pending calls is 1 both before and after, as the old call gives way to a new
    // one. What proves the new poll is the second ISON line at the server, waited for below.
    s_clock->advance(ZVPersonSpawner::ReplyTimeout);
    EXPECT_EQ(spawner->pendingCalls(c).size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return isonCount() == 2; }, 10000)) << server.report().toStdString();

    // Refused: the call is answered with nothing, and the next poll goes out.
    ASSERT_TRUE(play(QStringLiteral(":irc.local 421 me ISON :Unknown command")));
    EXPECT_TRUE(spawner->pendingCalls(c).isEmpty());
    s_clock->advance(ZVPersonSpawner::PollInterval);
    ASSERT_TRUE(QTest::qWaitFor([&] { return isonCount() == 3; }, 10000));
    ASSERT_TRUE(play(QStringLiteral(":irc.local 303 me :alice")));
    EXPECT_TRUE(on(QStringLiteral("alice")));
    EXPECT_FALSE(on(QStringLiteral("bob")));

    // The user asks about somebody else, then the poll asks: the first reply
    // (naming nobody) is the user's and turns nobody off.
    TQMatcher::shared()->processOutgoingLine(QStringLiteral("ISON zed"), c);
    s_clock->advance(ZVPersonSpawner::PollInterval);
    ASSERT_TRUE(QTest::qWaitFor([&] { return isonCount() == 5; }, 10000));
    EXPECT_TRUE(server.receivedLines().contains(QStringLiteral("ISON zed")));
    ASSERT_EQ(spawner->pendingCalls(c).size(), 1);
    // Replies come back in the order of the requests, so the first belongs to the typed ISON. Had
    // it been taken for the poll's, alice would go off here and the next reply would find no call
    // to answer.
    ASSERT_TRUE(play(QStringLiteral(":irc.local 303 me :")));
    EXPECT_TRUE(on(QStringLiteral("alice"))) << "the typed ISON's reply turned a buddy off";
    EXPECT_EQ(spawner->pendingCalls(c).size(), 1);
    // Now the poll's own reply: it names bob alone, so bob goes on and alice, who was asked for
    // and not named, goes off.
    ASSERT_TRUE(play(QStringLiteral(":irc.local 303 me :bob")));
    EXPECT_FALSE(on(QStringLiteral("alice")));
    EXPECT_TRUE(on(QStringLiteral("bob")));
    EXPECT_TRUE(spawner->pendingCalls(c).isEmpty());

    c->disconnectWithReason(ZVDisconnectByUser);
    for (ZVAbstractPseudoPerson *entry : buddies->allBuddiesOnNetwork(network))
        buddies->removePseudoPerson(entry);
}

TEST_F(AlertsAndPresence, IsonLinesAreCutBelowTheLimit)
{
    struct Case
    {
        QStringList names;
        quint32 limit;
        QStringList lines;
    };
    // No names give no lines at all, not a bare ISON. In the last row the long name alone would
    // need 18 bytes with CR LF, so it is dropped and the names after it are still sent.
    const QList<Case> cases{
        {{}, 512, {}},
        {{QStringLiteral("ab"), QStringLiteral("cd")}, 512, {QStringLiteral("ISON ab cd")}},
        // "ISON ab cd" + CR LF is 12 bytes: not below 12.
        {{QStringLiteral("ab"), QStringLiteral("cd")}, 12, {QStringLiteral("ISON ab"), QStringLiteral("ISON cd")}},
        {{QStringLiteral("ab"), QStringLiteral("cd")}, 13, {QStringLiteral("ISON ab cd")}},
        // A name that cannot fit any line is left out.
        {{QStringLiteral("toolongname"), QStringLiteral("ab")}, 12, {QStringLiteral("ISON ab")}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZVPersonSpawner::isonLines(c.names, c.limit), c.lines) << c.limit;
    // Never past IRC's 512 bytes, whatever the budget.
    QStringList many;
    for (int i = 0; i < 200; ++i)
        many.append(QStringLiteral("nick%1").arg(i, 5, 10, QLatin1Char('0')));
    // The limit passed is far above what IRC allows and must not be used as it is. With names of 9
    // characters a line can hold 50 at most, so the 200 names still have to be split.
    for (const QString &line : ZVPersonSpawner::isonLines(many, 100000))
        EXPECT_LE(line.toUtf8().size() + 2, 512);
}

} // namespace

} // namespace alerts_presence_test
