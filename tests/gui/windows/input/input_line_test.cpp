// ctest-labels: network
// The input line over a FakeAgent: what each editing key sends (the lines
// and the connection the agent receives), the mode and the colours of the
// text, the red past the flood budget, the unsent text kept per chat, and
// the editor's font and text-checking switches.

#include "tests/gui/windows/InputScene.h"

#include "gui/windows/input/AGInputViewEditor.h"

#include <QFontDatabase>
#include <QMenu>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

namespace input_line_test {

namespace {

using InputScene::press;
using InputScene::settle;
using InputScene::type;

// Adds the server console to the scene, the one kind of chat where text without a slash is a
// command.
class InputLine : public InputScene::Scene
{
protected:
    // Found through #a's connection, so it belongs to the same server. The cast gives null if the
    // console is of another class.
    ZVChannelUI *console() const
    {
        return qobject_cast<ZVChannelUI *>(chat("#a")->connection()->console());
    }
};

// Each case types a text, presses one key and checks both sides: the lines the agent received and
// what is left in the field.
TEST_F(InputLine, EditingKeysSendTheTypedLinesToTheAgent)
{
    struct Case
    {
        const char *typed;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QStringList sent;
        const char *left; // the text left in the line
        // Name of a switch to turn on for the case, or off with a leading "!"; null leaves the
        // loaded preferences alone.
        const char *setting = nullptr;
    };
    // Commands lose trailing blanks, while texts keep their leading ones: "MSG #a " plus "
    // indented" gives three blanks in a row. Blanks alone send nothing but still clear the line.
    // Shift with Return sends unless shiftEnterEnabled is on, when it breaks the line; Control
    // with Return does nothing.
    const Case cases[] = {
        {"hello", Qt::Key_Return, Qt::NoModifier, {"MSG #a hello"}, ""},
        {"hello", Qt::Key_Enter, Qt::KeypadModifier, {"MSG #a hello"}, ""},
        {"/join #b  ", Qt::Key_Return, Qt::NoModifier, {"JOIN #b"}, ""},
        {"  indented", Qt::Key_Return, Qt::NoModifier, {"MSG #a   indented"}, ""},
        {"//me is here", Qt::Key_Return, Qt::NoModifier, {"MSG #a /me is here"}, ""},
        {"   ", Qt::Key_Return, Qt::NoModifier, {}, ""},
        {"waves", Qt::Key_Return, Qt::AltModifier, {"ME waves"}, ""},
        {"hi", Qt::Key_Return, Qt::ShiftModifier, {"MSG #a hi"}, ""},
        {"hi", Qt::Key_Return, Qt::ShiftModifier, {}, "hi\n", "shiftEnterEnabled"},
        {"hi", Qt::Key_Return, Qt::ControlModifier, {}, "hi"},
        {"abc", Qt::Key_Escape, Qt::NoModifier, {}, ""},
        {"abc", Qt::Key_Escape, Qt::NoModifier, {}, "abc", "!escapeClearsEnabled"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " key " + std::to_string(c.key));
        // Loaded again ahead of each case, before the case's own switch is applied.
        input->loadPreferences(input->defaults());
        if (c.setting) {
            // For "!escapeClearsEnabled" the mark is skipped by moving the pointer on by one, and
            // the switch is set to false.
            const bool off = c.setting[0] == '!';
            set(c.setting + (off ? 1 : 0), !off);
        }
        field()->setString(QString());
        settle();
        // Taken before typing, so only the lines of this case are compared.
        const qsizetype before = sentCount();
        type(field(), QString::fromUtf8(c.typed));
        press(field(), c.key, c.modifiers);
        settle();
        EXPECT_EQ(sentLines(before), c.sent);
        EXPECT_EQ(field()->string(), QString::fromUtf8(c.left));
    }
    // Each line names its connection.
    QStringList connections;
    // Goes over the calls of the whole loop. Lines beginning with "MARKER " are not typed text and
    // are left out of the count.
    for (const FakeAgent::Call &call : agent->calls)
        if (call.selector == "processOutgoingLine:connection:"
            && !call.arguments.value(0).toString().startsWith(QLatin1String("MARKER ")))
            connections << call.arguments.value(1).toString();
    // Seven of the twelve cases send a line; the other five only edit, clear or ignore.
    EXPECT_EQ(connections.size(), 7);
    // removeAll returns how many entries it took out, so 7 again means that each line named
    // conn-1.
    EXPECT_EQ(connections.removeAll(QStringLiteral("conn-1")), 7);

    // In a console typed text is a command.
    ZCController::shared()->setSelectedChannel(console());
    const qsizetype before = sentCount();
    type(field(), QStringLiteral("join #c"));
    // Mode 1 is the command mode. It applies here without a slash because the selected chat is a
    // console.
    EXPECT_EQ(input->mode(), 1);
    press(field(), Qt::Key_Return);
    EXPECT_EQ(sentLines(before), QStringList{"JOIN #c"});
}

// The text must end in a notice for the chat and the command must still go out, so both are typed
// in a row and compared together.
TEST_F(InputLine, DisconnectedConnectionRefusesTextButNotCommands)
{
    auto *connection = qobject_cast<ZVConnectionUI *>(chat("#a")->connection());
    connection->setStatus(ZVStatusDisconnected);
    const qsizetype before = sentCount();
    // Notices may already have been echoed before this point, so the wait below looks for exactly
    // one more than this number.
    const int echoes = [&] {
        int n = 0;
        for (const FakeAgent::Call &call : agent->calls)
            n += call.selector.endsWith("_echo:");
        return n;
    }();
    type(field(), QStringLiteral("hello"));
    press(field(), Qt::Key_Return);
    type(field(), QStringLiteral("/nick x"));
    press(field(), Qt::Key_Return);
    EXPECT_EQ(sentLines(before), QStringList{"NICK x"});
    // The notice does not have to be there when the key press returns, so its arrival is waited
    // for.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            int n = 0;
            for (const FakeAgent::Call &call : agent->calls)
                n += call.selector.endsWith("_echo:");
            return n == echoes + 1;
        },
        20000));
    // Each match overwrites the one before, which leaves the latest notice. It has a value here
    // because the wait has just seen at least one.
    std::optional<FakeAgent::Call> echo;
    for (const FakeAgent::Call &call : agent->calls)
        if (call.selector.endsWith("_echo:"))
            echo = call;
    EXPECT_EQ(echo->arguments.value(0).toString(), QStringLiteral("You are not connected to this server"));
    // The chat's identifier is part of the selector, which shows that the notice went to #a and
    // not to another chat.
    EXPECT_TRUE(echo->selector.contains("chat-a"));
    connection->setStatus(5);
}

// Three clearly different colours are used, so each character tells which rule coloured it.
TEST_F(InputLine, CommandPartTextAndOverflowHaveTheirColours)
{
    input->setCommandColor(QColor(Qt::blue));
    input->setTextColor(QColor(Qt::darkGreen));
    const QColor command(Qt::blue), text(Qt::darkGreen), red(Qt::red);
    struct Case
    {
        const char *chat;
        const char *typed;
        int commandLength; // characters in the command colour, the rest in the text colour
    };
    // The command part includes a target where there is one: "/msg bob" is 8 characters and the
    // rest is message text. "/me" ends after 3, "/join #a" is command to its end, and a double
    // slash is plain text from the start.
    const Case cases[] = {
        {"#a", "/msg bob hello", 8}, {"#a", "/join #a", 8}, {"#a", "/me waves", 3},
        {"#a", "/all hi", 4},        {"#a", "hello", 0},    {"#a", "//not a command", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        select(c.chat);
        field()->setString(QString());
        settle();
        type(field(), QString::fromUtf8(c.typed));
        const QString shown = field()->string();
        // The condition covers the whole comparison: 1 for a single leading slash, 0 for plain
        // text and for "//".
        EXPECT_EQ(input->mode(), c.typed[0] == '/' && c.typed[1] != '/' ? 1 : 0);
        for (int i = 0; i < shown.size(); ++i)
            EXPECT_EQ(field()->colorAt(i), i < c.commandLength ? command : text) << i;
    }
    // Everything in a console is a command.
    ZCController::shared()->setSelectedChannel(console());
    type(field(), QStringLiteral("join #c"));
    // Character 6 is the last one of "join #c", so the command colour reaches the end of the line.
    EXPECT_EQ(field()->colorAt(6), command);

    // Past the flood budget the characters are red; no budget counts as 512.
    select("#a");
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // The same checks run with a stored budget of 512 and with none, which must give the same
    // result.
    for (const QVariant &budget : {QVariant(qint64(512)), QVariant()}) {
        if (budget.isValid())
            defaults->setValue(QStringLiteral("bufferMax"), budget);
        else
            defaults->removeValue(QStringLiteral("bufferMax"));
        // 600 characters against a budget of 512: positions 0 to 511 keep the text colour and 512
        // to 599 are red.
        field()->setString(QString(600, QLatin1Char('x')));
        EXPECT_EQ(field()->colorAt(511), text);
        EXPECT_EQ(field()->colorAt(512), red);
        EXPECT_EQ(field()->colorAt(599), red);
    }
    // A budget of 700 is more than the 600 characters, so even the last one keeps the text colour.
    defaults->setValue(QStringLiteral("bufferMax"), qint64(700));
    field()->setString(QString(600, QLatin1Char('x')));
    EXPECT_EQ(field()->colorAt(599), text);
    defaults->removeValue(QStringLiteral("bufferMax"));
}

// The text belongs to the chat, not to the field: selecting another chat stores what is there and
// shows that chat's own text.
TEST_F(InputLine, EveryChatKeepsItsUnsentText)
{
    type(field(), QStringLiteral("hello"));
    select("#b");
    EXPECT_EQ(field()->string(), QString());
    type(field(), QStringLiteral("bye"));
    select("#a");
    EXPECT_EQ(field()->string(), QStringLiteral("hello"));
    // The cursor is put behind the restored text, at 5 for "hello", and nothing is selected, so
    // typing continues it instead of replacing it.
    EXPECT_EQ(field()->textCursor().position(), 5);
    EXPECT_FALSE(field()->textCursor().hasSelection());
    // The mode follows the text shown.
    select("#b");
    // Set without typing, so the mode must be worked out from the text shown rather than from key
    // presses.
    field()->setString(QStringLiteral("/part"));
    select("#a");
    EXPECT_EQ(input->mode(), 0);
    select("#b");
    EXPECT_EQ(field()->string(), QStringLiteral("/part"));
    EXPECT_EQ(input->mode(), 1);
}

// The switches and the font are kept in the defaults, so most checks compare the editor with what
// is stored there.
TEST_F(InputLine, FontAndTextCheckingSwitchesAreStoredUnderTheirKeys)
{
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    defaults->removeValue(QStringLiteral("ZVInputFont"));
    EXPECT_EQ(AGInputViewEditor::storedFont().pointSize(), 11);
    // A stored value that can't be read as a font gives the same size as no value at all.
    defaults->setValue(QStringLiteral("ZVInputFont"), QStringLiteral("not a font"));
    EXPECT_EQ(AGInputViewEditor::storedFont().pointSize(), 11);
    AGInputViewEditor *editor = field()->editor();
    QFont chosen = AGInputViewEditor::storedFont();
    chosen.setPointSize(15);
    // One call does both: it stores the font and applies it to the field.
    editor->changeFont(chosen);
    EXPECT_EQ(AGInputViewEditor::storedFont().pointSize(), 15);
    EXPECT_EQ(field()->font().pointSize(), 15);
    // A font stored elsewhere (the Keyboard page) applies at once.
    QFont other = chosen;
    other.setPointSize(17);
    // Written straight to the defaults without telling the editor; the field must pick the change
    // up by itself.
    defaults->setValue(QStringLiteral("ZVInputFont"), other.toString());
    EXPECT_EQ(field()->font().pointSize(), 17);

    // The menu offers the switches that do something here.
    QMenu menu;
    editor->addSwitchesToMenu(&menu);
    QStringList offered;
    for (QAction *action : menu.actions())
        if (!action->isSeparator())
            offered << action->text();
    EXPECT_EQ(offered, (QStringList{"Check Spelling While Typing", "Smart Dashes", "Smart Quotes"}));

    // Goes through every switch, also those the menu leaves out. Toggling twice checks both
    // directions and leaves each stored value as it was.
    for (int i = 0; i < AGInputViewEditor::SwitchCount; ++i) {
        const auto which = AGInputViewEditor::Switch(i);
        const bool was = editor->isOn(which);
        editor->toggle(which);
        EXPECT_EQ(defaults->boolValue(AGInputViewEditor::keyOf(which)), !was) << i;
        editor->toggle(which);
        EXPECT_EQ(defaults->boolValue(AGInputViewEditor::keyOf(which)), was) << i;
    }

    // Dashes and quotes are rewritten as typed.
    const auto setOn = [&](AGInputViewEditor::Switch which, bool on) {
        // Toggling only flips the state, so it is done only when the present state differs from
        // the wanted one.
        if (editor->isOn(which) != on)
            editor->toggle(which);
    };
    setOn(AGInputViewEditor::DashSubstitution, true);
    setOn(AGInputViewEditor::QuoteSubstitution, true);
    // Typed character by character, since the replacement looks at what stands before the cursor.
    // The quote after a blank opens, the apostrophe and the quote after a letter close, and the
    // second "-" turns the pair into one long dash.
    type(field(), QStringLiteral("say \"it's\" -- ok"));
    EXPECT_EQ(field()->string(), QStringLiteral("say \u201cit\u2019s\u201d \u2014 ok"));
    setOn(AGInputViewEditor::DashSubstitution, false);
    setOn(AGInputViewEditor::QuoteSubstitution, false);
    field()->setString(QString());
    // With both switches off the same kinds of characters stay exactly as typed.
    type(field(), QStringLiteral("a -- \"b\""));
    EXPECT_EQ(field()->string(), QStringLiteral("a -- \"b\""));

    // With a dictionary, unknown words are underlined while typing.
    if (!editor->hasDictionary())
        GTEST_SKIP() << "no Hunspell dictionary installed";
    // Only this last part needs a dictionary; without one the test is skipped here, after the
    // checks above have run.
    setOn(AGInputViewEditor::ContinuousSpellChecking, true);
    field()->setString(QString());
    settle(); // the checker starts on the next pass
    type(field(), QStringLiteral("hello wrold"));
    // The underlines are read from the layout's formats, since the checker marks words there and
    // leaves the text's own character format alone. One typed line means the first block is
    // enough.
    const QList<QTextLayout::FormatRange> formats = field()->document()->firstBlock().layout()->formats();
    QStringList underlined;
    for (const QTextLayout::FormatRange &range : formats)
        if (range.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
            underlined << field()->string().mid(range.start, range.length);
    // Both words are checked, but only the misspelt one may be marked.
    EXPECT_EQ(underlined, QStringList{"wrold"});
    setOn(AGInputViewEditor::ContinuousSpellChecking, false);
}

} // namespace

} // namespace input_line_test
