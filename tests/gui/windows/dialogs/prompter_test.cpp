// The prompter's questions all reach the one scripted presenter: alerts give
// the button and the suppression box, panels paths or nothing, prompts the
// typed text; the record keeps every question in order.

#include "core/interface/windows/RBRunTextFieldPanel.h"
#include "gui/windows/dialogs/ZVPrompter.h"
#include "support/ScriptedAlertPresenter.h"

#include <gtest/gtest.h>

namespace prompter_test {

namespace {

using Answer = ScriptedAlertPresenter::Answer;
using Kind = ScriptedAlertPresenter::Question::Kind;

// Puts questions through the static ZVPrompter calls while a ScriptedAlertPresenter is alive on
// the stack. The presenter takes the next entry of its answers for each question and appends the
// question to its record, so the order of the calls must match the order of the queue. The first
// test follows each answer to its return value and then inspects the record; the second looks at
// when an alert counts as suppressed.
TEST(Prompter, EveryQuestionIsAnsweredFromOneQueueAndRecordedInOrder)
{
    ScriptedAlertPresenter presenter;
    // Nine entries for the first nine calls below. The bare 2 at the end converts to an answer
    // that only presses a button.
    presenter.answers = {
        Answer::withSuppression(1, true),
        Answer::choosing({QStringLiteral("/tmp/styles")}),
        Answer::choosing({}),
        Answer::choosing({QStringLiteral("/a.png"), QStringLiteral("/b.png")}),
        Answer::choosing({QStringLiteral("/tmp/log.html")}),
        Answer::typing(QStringLiteral("#zerovan")),
        Answer(),
        Answer::typing(QStringLiteral("hunter2")),
        2,
    };

    RBAlert warning;
    warning.messageText = QStringLiteral("Delete this identity?");
    warning.buttons = {QStringLiteral("Cancel"), QStringLiteral("Delete")};
    warning.showsSuppressionButton = true;
    const ZVPrompter::AlertAnswer answer = ZVPrompter::ask(warning);
    EXPECT_EQ(answer.button, 1);
    EXPECT_TRUE(answer.suppressed);

    EXPECT_EQ(ZVPrompter::chooseFolder(QStringLiteral("Choose a folder"), QStringLiteral("/tmp")),
              std::optional<QString>(QStringLiteral("/tmp/styles")));
    // An empty choice becomes nullopt where a single path is asked for; chooseFiles() returns a
    // list instead and reports the same case as an empty one.
    EXPECT_EQ(ZVPrompter::chooseFile(QStringLiteral("Choose a sound"), {}, {QStringLiteral("Sounds (*.wav *.aiff)")}),
              std::nullopt);
    EXPECT_EQ(ZVPrompter::chooseFiles(QStringLiteral("Choose images")),
              (QStringList{QStringLiteral("/a.png"), QStringLiteral("/b.png")}));
    EXPECT_EQ(ZVPrompter::chooseSaveFile(QStringLiteral("Export"), QStringLiteral("/tmp"), QStringLiteral("log.html")),
              std::optional<QString>(QStringLiteral("/tmp/log.html")));
    EXPECT_EQ(ZVPrompter::askText(QStringLiteral("Join"), QString(), QStringLiteral("New Channel")),
              std::optional<QString>(QStringLiteral("#zerovan")));
    // A cancelled prompt gives nullopt and not the preset "bob", so callers can tell giving up
    // from accepting the preset text.
    EXPECT_EQ(ZVPrompter::askText(QStringLiteral("Nickname"), QString(), QStringLiteral("Nick"), QStringLiteral("bob")),
              std::nullopt);
    // The text prompt panel's own entry asks the same presenter.
    QString key = QStringLiteral("old");
    // The key goes both ways: "old" is offered as the starting value, and the typed text replaces
    // it when the panel is accepted.
    EXPECT_TRUE(RBRunTextFieldPanel::runPanelWithSmallText(QStringLiteral("Key"), QStringLiteral("For #secret"),
                                                           QStringLiteral("Channel Key"), &key));
    EXPECT_EQ(key, QStringLiteral("hunter2"));
    EXPECT_EQ(ZVPrompter::alert(QStringLiteral("Quit?"), QString(),
                                {QStringLiteral("Quit"), QStringLiteral("Cancel"), QStringLiteral("Detach")}),
              2);
    // The queue is empty: the default answers.
    EXPECT_EQ(ZVPrompter::alert(QStringLiteral("Again?"), QString()), 0);
    EXPECT_TRUE(ZVPrompter::chooseFiles(QStringLiteral("More")).isEmpty());

    // Nine scripted answers and two default ones. This is an assertion because the indexing below
    // would run past the end of a shorter record.
    ASSERT_EQ(presenter.questions.size(), 11);
    const Kind kinds[] = {Kind::Alert, Kind::Panel, Kind::Panel, Kind::Panel, Kind::Panel, Kind::Text,
                          Kind::Text,  Kind::Text,  Kind::Alert, Kind::Alert, Kind::Panel};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(presenter.questions.at(i).kind, kinds[i]) << i;
    EXPECT_EQ(presenter.questions.at(0).alert.messageText, QStringLiteral("Delete this identity?"));
    EXPECT_EQ(presenter.questions.at(1).panel.kind, RBFilePanel::Kind::OpenFolder);
    EXPECT_EQ(presenter.questions.at(1).panel.directory, QStringLiteral("/tmp"));
    EXPECT_EQ(presenter.questions.at(2).panel.kind, RBFilePanel::Kind::OpenFile);
    EXPECT_EQ(presenter.questions.at(2).panel.filters, QStringList{QStringLiteral("Sounds (*.wav *.aiff)")});
    EXPECT_EQ(presenter.questions.at(3).panel.kind, RBFilePanel::Kind::OpenFiles);
    EXPECT_EQ(presenter.questions.at(4).panel.kind, RBFilePanel::Kind::Save);
    EXPECT_EQ(presenter.questions.at(4).panel.fileName, QStringLiteral("log.html"));
    EXPECT_EQ(presenter.questions.at(6).prompt.value, QStringLiteral("bob"));
    EXPECT_EQ(presenter.questions.at(7).prompt.title, QStringLiteral("Channel Key"));
    EXPECT_EQ(presenter.questions.at(7).prompt.smallText, QStringLiteral("For #secret"));
    // The record keeps what was asked, so it still has "old" although the variable now holds the
    // typed key.
    EXPECT_EQ(presenter.questions.at(7).prompt.value, QStringLiteral("old"));
    // Alerts are also kept in a list of their own: questions 0, 8 and 9.
    EXPECT_EQ(presenter.alerts.size(), 3);
}

TEST(Prompter, AnUntouchedSuppressionBoxKeepsItsState)
{
    ScriptedAlertPresenter presenter;
    // The plain 0 presses the first button and says nothing about the box, so the alert's own
    // ticked state is reported. The second answer unticks it explicitly.
    presenter.answers = {0, Answer::withSuppression(0, false)};
    RBAlert alert;
    alert.showsSuppressionButton = true;
    alert.suppressionChecked = true;
    EXPECT_TRUE(ZVPrompter::ask(alert).suppressed);
    EXPECT_FALSE(ZVPrompter::ask(alert).suppressed);
    // Without the box nothing counts as suppressed.
    RBAlert plain;
    // The answer claims a ticked box although this alert shows none; the result must ignore it.
    presenter.answers = {Answer::withSuppression(0, true)};
    EXPECT_FALSE(ZVPrompter::ask(plain).suppressed);
}

} // namespace

} // namespace prompter_test
