/*
 * Links a front end to a fake agent, so tests can type into the input line and read back what the
 * agent received. The suite shapes the agent's snapshot, starts the client and waits for the
 * restored state before it puts the input into the main window. Agent, client and input are shared
 * by the suite's tests, while SetUp resets preferences, selection and text. Recorded calls are not
 * cleared, so a test takes sentCount() before acting and passes it to sentLines() to see only its
 * own lines.
 */
#pragma once
// The front end linked to a FakeAgent that records every line the input
// sends. Connection "conn-1" holds a console, #a (alice, Alan, albert,
// Émile), #b and a query with bob; connection "conn-2" holds #c and #d.
// The input controller and its line stand in the main window.

#include "FakeAgent.h"

#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/windows/input/HMVerticallyExpandingField.h"
#include "gui/windows/input/TQInputController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <gtest/gtest.h>

namespace InputScene {

// The identifiers carry the connection, so the same nickname on two connections stays two people:
// alice on conn-1 becomes "conn-1-person-alice", with identity "conn-1-pid-alice".
inline QVariantMap member(const QString &nickname, const QString &connection)
{
    return {{QStringLiteral("description"), connection + QStringLiteral("-person-") + nickname},
            {QStringLiteral("connectionUUID"), connection},
            {QStringLiteral("identityDictionary"),
             QVariantMap{{QStringLiteral("description"), connection + QStringLiteral("-pid-") + nickname},
                         {QStringLiteral("nickname"), nickname}}}};
}

// The query flag sets three entries together: isChannel, isQuery and the importance, 2 for a query
// and 1 for a channel. The index is the chat's place in its connection, counted from 0.
inline QVariantMap chat(const QString &id, const QString &name, int index, const QVariantList &members = {},
                        bool query = false)
{
    return {{QStringLiteral("description"), id},
            {QStringLiteral("name"), name},
            {QStringLiteral("isChannel"), !query},
            {QStringLiteral("isQuery"), query},
            {QStringLiteral("status"), 2},
            {QStringLiteral("importance"), query ? 2 : 1},
            {QStringLiteral("index"), index},
            {QStringLiteral("userDictionaries"), members},
            {QStringLiteral("linesDictionary"),
             QVariantMap{{QStringLiteral("content"), QVariantList{}}, {QStringLiteral("pastcontent"), QVariantList{}}}}};
}

// The snapshot of the two connections.
inline void shape(FakeAgent *agent)
{
    QVariantList connections = agent->snapshot.value(QStringLiteral("connections")).toList();
    // The agent's own first connection is the pattern for both, so its snapshot must already hold
    // at least one.
    QVariantMap one = connections.first().toMap();
    const QString c1 = QStringLiteral("conn-1");
    one.insert(QStringLiteral("expanded"), true);
    // Three of the nicknames begin with "al" in differing case, and the fourth begins outside
    // ASCII.
    one.insert(QStringLiteral("channelDictionaries"),
               QVariantList{chat(QStringLiteral("chat-a"), QStringLiteral("#a"), 0,
                                 {member(QStringLiteral("alice"), c1), member(QStringLiteral("Alan"), c1),
                                  member(QStringLiteral("albert"), c1), member(QStringLiteral("\u00c9mile"), c1)}),
                            chat(QStringLiteral("chat-b"), QStringLiteral("#b"), 1),
                            chat(QStringLiteral("query-bob"), QStringLiteral("bob"), 2, {}, true)});
    // A copy, so everything not replaced below is the same as in the first connection. The
    // identifiers of the connection, its console and its chats must be replaced, or the two would
    // share them.
    QVariantMap two = one;
    const QString c2 = QStringLiteral("conn-2");
    two.insert(QStringLiteral("description"), c2);
    QVariantMap console = two.value(QStringLiteral("consoleDictionary")).toMap();
    console.insert(QStringLiteral("description"), QStringLiteral("console-2"));
    two.insert(QStringLiteral("consoleDictionary"), console);
    two.insert(QStringLiteral("channelDictionaries"),
               QVariantList{chat(QStringLiteral("chat-c"), QStringLiteral("#c"), 0),
                            chat(QStringLiteral("chat-d"), QStringLiteral("#d"), 1)});
    agent->snapshot.insert(QStringLiteral("connections"), QVariantList{one, two});
    agent->snapshot.insert(QStringLiteral("mnemonics"),
                           QVariantList{QStringLiteral("join"), QStringLiteral("jump"), QStringLiteral("msg"),
                                        QStringLiteral("NowPlaying"), QStringLiteral("part")});
}

// Types text through key events that carry it (beyond ASCII too).
inline void type(QWidget *target, const QString &text)
{
    for (const QChar c : text) {
        // Qt's codes for letters are those of the capitals, so "a" gives 65, Qt::Key_A. Beyond
        // ASCII the code is 0 and only the event's text carries the character, as for "É".
        const int key = c == QLatin1Char(' ') ? int(Qt::Key_Space) : c.unicode() < 128 ? int(c.toUpper().unicode()) : 0;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        // Delivered directly and at once, so the target needs no keyboard focus.
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

inline void press(QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(target, key, modifiers);
}

// Lets the deferred work of setString (size, caret) run.
inline void settle()
{
    QCoreApplication::processEvents();
    // A second round runs work that was posted during the first.
    QCoreApplication::processEvents();
}

class Scene : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        ZCController::shared();
        agent = new FakeAgent;
        // The snapshot must be complete before the agent listens, since a client can link from
        // then on.
        shape(agent);
        ASSERT_TRUE(agent->listen());
        client = new ZVClientController;
        input = TQInputController::shared();
        // Attached before start(), so the controller is already watching when the link comes up.
        input->watchClient(client);
        client->setAgentPort(agent->port());
        // Reports that nothing was launched. The client has to use the fake agent at the port set
        // above.
        client->setLauncher([](const QString &) { return false; });
        client->start();
        ASSERT_TRUE(agent->waitForCall("setCanDetach:"));
        ASSERT_TRUE(QTest::qWaitFor([] { return ZCController::shared()->hasRestored(); }, 20000));
        input->installIntoMainWindow();
        input->loadPreferences(input->defaults());
    }
    // The client goes first, while the agent it is linked to still exists. The input controller is
    // a shared instance and is not deleted here.
    static void TearDownTestSuite()
    {
        delete client;
        delete agent;
    }

    void SetUp() override
    {
        ASSERT_TRUE(agent->isLinked());
        const auto all = ZVUIGlobals::connectionController()->connections();
        ASSERT_EQ(all.size(), 2);
        for (ZVAbstractConnection *connection : all)
            for (ZVAbstractChannel *chat : connection->channels())
                chats.insert(chat->name(), qobject_cast<ZVChannelUI *>(chat));
        // Three chats on the first connection and two on the second. They are keyed by name alone,
        // so a name used on both would overwrite an entry and make this count fail.
        ASSERT_EQ(chats.size(), 5);
        // Undoes what an earlier test changed through set().
        input->loadPreferences(input->defaults());
        select("#a");
        field()->setString(QString());
        settle();
    }

    static HMVerticallyExpandingField *field() { return input->inputView(); }
    // A name that is not in the snapshot gives null.
    ZVChannelUI *chat(const char *name) const { return chats.value(QString::fromUtf8(name)); }
    void select(const char *name) const { ZCController::shared()->setSelectedChannel(chat(name)); }
    // The lines the agent received from the input since `from`: a marker
    // line sent after them shows that everything before it has arrived.
    static QStringList sentLines(qsizetype from = 0)
    {
        // Lasts across calls, so each marker is new and an old one cannot end the wait early.
        static int markers = 0;
        const QString marker = QStringLiteral("MARKER %1").arg(++markers);
        EXPECT_TRUE(ZVUIGlobals::sendToAgent("processOutgoingLine:connection:", {marker, QVariant()}));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto last = agent->last("processOutgoingLine:connection:");
                return last && last->arguments.value(0).toString() == marker;
            },
            20000));
        QStringList lines;
        qsizetype seen = 0;
        // Markers are counted in seen but never returned, so `from` uses the same counting as
        // sentCount(). With "MARKER 1", "hi", "MARKER 2" received and from = 1, the first is
        // skipped, "hi" is kept and the last is dropped.
        for (const FakeAgent::Call &call : agent->calls)
            if (call.selector == "processOutgoingLine:connection:" && seen++ >= from
                && !call.arguments.value(0).toString().startsWith(QLatin1String("MARKER ")))
                lines << call.arguments.value(0).toString();
        return lines;
    }
    // How many lines have arrived so far (markers included).
    static qsizetype sentCount()
    {
        // Called for its wait: lines still on their way arrive before the count is taken. Its own
        // marker is counted too, so the result points just past everything sent so far.
        sentLines();
        return agent->count("processOutgoingLine:connection:");
    }
    // Preferences as the user would set them (the observer is reloaded).
    static void set(const char *key, const QVariant &value)
    {
        // Starts from the defaults each time, so a second call drops the value set by the first.
        // Only one key differs from the defaults at a time.
        QVariantMap values = input->defaults();
        values.insert(QLatin1String(key), value);
        input->loadPreferences(values);
    }

    static inline FakeAgent *agent = nullptr;
    static inline ZVClientController *client = nullptr;
    static inline TQInputController *input = nullptr;
    QHash<QString, ZVChannelUI *> chats;
};

} // namespace InputScene
