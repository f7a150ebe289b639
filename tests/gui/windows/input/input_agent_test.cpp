// ctest-labels: network
// The input line of the main window with the real agent program, ngircd and
// a second IRC client in #a: typed commands and texts reach the server as
// the agent's lines, and after a quit text is refused while commands still
// go to the agent.

#include "gui/AgentInChannel.h"
#include "support/RawIrcClient.h"

#include "core/link/SDLinkTrace.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/windows/input/AGHistoryController.h"
#include "gui/windows/input/HMVerticallyExpandingField.h"
#include "gui/windows/input/HMVerticallyExpandingView.h"
#include "gui/windows/input/TQInputController.h"

#include <QApplication>
#include <QKeyEvent>
#include <atomic>
#include <cstring>
#include <gtest/gtest.h>

namespace input_agent_test {

namespace {

// Atomic, so the count holds whichever thread the trace hook is called on.
std::atomic<int> s_linesToAgent{0};

// Counts a line once, at the "encoded" stage, and ignores other stages and selectors. The
// comparison is by content, since the arguments are plain C strings.
void countLines(const char *stage, const char *detail, qint64)
{
    if (std::strcmp(stage, "encoded") == 0 && std::strcmp(detail, "processOutgoingLine:connection:") == 0)
        ++s_linesToAgent;
}

// Delivers one key press per character straight to the target, before returning. Apart from the
// space the key code is 0; the widget gets the character from the event's text.
void type(QWidget *target, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, c == QLatin1Char(' ') ? int(Qt::Key_Space) : 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
    }
}

// Looks through every value of every record, so it finds the text whichever field holds it, also
// as part of a longer line.
bool holdsText(const QVariantList &records, const QString &text)
{
    for (const QVariant &record : records)
        for (const QVariant &value : record.toMap())
            if (value.toString().contains(text))
                return true;
    return false;
}

// The steps depend on each other: the focus must be on the line before typing, #a must be joined
// before texts are sent, and the quit must have arrived before the refusal is tested.
TEST(InputLineWithTheAgent, TypedLinesReachTheServerAndAQuitHoldsBackText)
{
    AgentInChannel scene;
    TQInputController *input = TQInputController::shared();
    input->watchClient(&scene.client);
    // An empty string means success; otherwise it holds the reason, which is shown with the failed
    // assertion.
    const QString failure = scene.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    // The second client joins #a first, so it is there to see the join and each message that
    // follows.
    RawIrcClient watcher(QStringLiteral("watcher"));
    ASSERT_TRUE(watcher.connectAndRegister(scene.server.port()));
    ASSERT_TRUE(watcher.join(QStringLiteral("#a")));
    ZCController *hub = ZCController::shared();
    hub->setSelectedChannel(scene.t);

    // The line stands in the main window and takes the keyboard.
    input->installIntoMainWindow();
    input->loadPreferences(input->defaults());
    TQAllInOneController *main = TQAllInOneController::existing();
    ASSERT_TRUE(main);
    HMVerticallyExpandingField *line = input->inputView();
    EXPECT_EQ(line->window(), main->window());
    EXPECT_EQ(main->input(), line);
    main->showMainWindow();
    // Keyboard focus needs an active window, and both arrive through the window system, so each is
    // waited for before typing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(main->window(), 20000));
    main->focus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == line; }, 20000));
    EXPECT_FALSE(input->allMnemonics().isEmpty());
    const QString nickname = scene.connection->nickname();

    // A command joins #a: the source list shows it, the other client sees the join.
    type(QApplication::focusWidget(), QStringLiteral("/join #a"));
    // Typing goes to whatever widget has the focus, not to the line directly, which tests the path
    // a user's keys take.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(watcher.waitForLine(
        [&](const RawIrcMessage &m) { return m.command == QLatin1String("JOIN") && m.nick() == nickname; }, 20000))
        << qPrintable(watcher.recentLines());
    ZVChannelUI *a = nullptr;
    // The watcher seeing the join does not mean that the interface knows it yet. The wait ends
    // once the connection lists #a as joined, and the predicate keeps that channel for the steps
    // below.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (ZVAbstractChannel *chat : scene.connection->channels())
                if (chat->name() == QLatin1String("#a") && chat->status() == ZVStatusJoined)
                    a = qobject_cast<ZVChannelUI *>(chat);
            return a != nullptr;
        },
        20000));
    hub->setSelectedChannel(a);

    struct Case
    {
        const char *typed;
        Qt::KeyboardModifiers modifiers;
        QStringList heard; // what the other client receives, in order
    };
    // "//me" loses one slash and goes out as text, and Alt with Return sends an action. The empty
    // case stands for the pasted text, whose blank lines send nothing. The "\x01" literal is split
    // because A and C are hex digits and would otherwise be read as part of the escape.
    const Case cases[] = {
        {"hello", Qt::NoModifier, {"hello"}},
        {"//me is here", Qt::NoModifier, {"/me is here"}},
        {"waves", Qt::AltModifier, {"\x01" "ACTION waves\x01"}},
        {"", Qt::NoModifier, {"one", "two", "three"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        if (*c.typed)
            type(line, QString::fromUtf8(c.typed));
        else
            line->insertPlainText(QStringLiteral("one\r\ntwo\n\n\nthree")); // as pasted
        QTest::keyClick(line, Qt::Key_Return, c.modifiers);
        // The predicate accepts any message to #a and the text is compared afterwards, so a wrong
        // text fails instead of being skipped. On a timeout an empty message is compared, which
        // fails without reading a missing value.
        for (const QString &text : c.heard)
            EXPECT_TRUE(watcher.waitForLine(
                [&](const RawIrcMessage &m) {
                    return m.command == QLatin1String("PRIVMSG") && m.param(0) == QLatin1String("#a");
                },
                20000)
                            .value_or(RawIrcMessage{})
                            .trailing()
                == text)
                << qPrintable(text) << qPrintable(watcher.recentLines());
    }
    // The paste reached the others as three messages but is one history entry with its line
    // breaks, with "two" in it once.
    const QList<AGHistoryController::Entry> sent = AGHistoryController::forChannel(a)->current();
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_TRUE(sent.last().text.startsWith(QLatin1String("one\n")));
    EXPECT_TRUE(sent.last().text.endsWith(QLatin1String("\nthree")));
    EXPECT_EQ(sent.last().text.count(QLatin1String("two")), 1);

    // After a quit: text is refused with a line in #a and nothing goes to
    // the agent; a command still does.
    type(line, QStringLiteral("/quit"));
    QTest::keyClick(line, Qt::Key_Return);
    // Until the status has changed the line would still count as connected, and the text below
    // would be sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.connection->status() == ZVStatusDisconnected; }, 30000));
    // Installed only now, so the lines sent earlier are not counted.
    SDLinkTrace::setHook(&countLines);
    type(line, QStringLiteral("anyone?"));
    QTest::keyClick(line, Qt::Key_Return);
    // Waiting for the notice gives the refusal time to finish before the count of 0 is checked.
    EXPECT_TRUE(QTest::qWaitFor([&] { return holdsText(a->content(), QStringLiteral("You are not connected to this server")); },
                                20000));
    EXPECT_EQ(s_linesToAgent.load(), 0);
    type(line, QStringLiteral("/nick x"));
    QTest::keyClick(line, Qt::Key_Return);
    // Read without waiting: the command must be encoded for the agent while the key press is
    // handled.
    EXPECT_EQ(s_linesToAgent.load(), 1);
    // Takes the hook out again, so later traffic does not reach this counter.
    SDLinkTrace::setHook(nullptr);
}

} // namespace

} // namespace input_agent_test
