// ctest-labels: network
// The "Status" page offscreen, with the real agent program linked: "New
// Status..." with a typed message stores it as the away message, which
// reaches the agent's own settings file and shows in all four pop-ups; a
// cancelled question keeps the message; choosing a listed message stores it.

#include "tests/gui/preferences/PaneScene.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/preferences/pages/ZVStatusPreferencesPane.h"
#include "gui/windows/dialogs/ZCStatusSupport.h"
#include "support/PythonOracle.h"
#include "support/ScriptedAlertPresenter.h"

#include <gtest/gtest.h>

namespace status_pane_test {

namespace {

RBUserDefaults *defaults() { return RBUserDefaults::standardUserDefaults(); }

// A setting as the agent stored it, read by python3's plistlib.
QString agentSetting(const QString &key)
{
    // A separate interpreter reads the file from disk, so the result is what has really been
    // written, not what this process holds in memory. A file that is missing or cannot be parsed
    // yields an empty dictionary, and an absent key an empty string, so a caller can poll before
    // the agent has saved anything.
    const PythonOracle::Result read = PythonOracle::run(
        QStringLiteral("import plistlib, sys\n"
                       "try:\n"
                       "    d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                       "except Exception:\n"
                       "    d = {}\n"
                       "sys.stdout.write(str(d.get(sys.argv[2], '')))"),
        {}, {qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/zerovan-agent.plist"), key});
    return QString::fromUtf8(read.output);
}

// Tests call open() themselves, after link() if they need the agent or after seeding the settings
// if they do not. Both helpers use ASSERT macros, which leave only the helper, so a test has to
// check HasFatalFailure() before it touches the pane.
class StatusPane : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { PaneScene::install(); }
    // Runs after a failed assertion too, and before the members below are destroyed.
    void TearDown() override { PaneScene::close(window); }

    void link()
    {
        // The returned text describes what went wrong; empty means the link is up.
        const QString problem = PaneScene::link(agent, client);
        ASSERT_TRUE(problem.isEmpty()) << qPrintable(problem);
        ASSERT_TRUE(defaults()->value(QStringLiteral("awayString")).isValid()) << "the agent's setting was mirrored";
    }

    void open()
    {
        pane = PaneScene::open<ZVStatusPreferencesPane>(QStringLiteral("Status"), window);
        ASSERT_TRUE(pane);
        // The order carries no meaning, because the loops ask keyForPopup() which setting each
        // pop-up stands for.
        popups = {pane->awayPopup(), pane->partPopup(), pane->quitPopup(), pane->sleepPopup()};
        for (QComboBox *popup : popups)
            ASSERT_TRUE(popup && popup->isVisible());
    }

    // Members are destroyed in reverse order, so the client goes away before the agent program it
    // is linked to.
    AgentProgram agent;
    ZVClientController client;
    QPointer<ZVPreferencesWindow> window;
    // Set by open() and not deleted here; null until then.
    ZVStatusPreferencesPane *pane = nullptr;
    QList<QComboBox *> popups;
};

TEST_F(StatusPane, ANewStatusBecomesTheAgentsAwayMessageAndShowsInEveryPopup)
{
    link();
    open();
    ASSERT_FALSE(HasFatalFailure());
    // The list and the part message are read from the linked settings, so the expectations below
    // do not depend on particular defaults.
    const QStringList before = ZCStatusSupport::shared()->statusMessages();
    const QString part = defaults()->stringValue(QStringLiteral("partString"));

    ScriptedAlertPresenter presenter;
    // The answer has to be queued before the key press, since the question is asked and answered
    // while the key is being handled.
    presenter.answers << ScriptedAlertPresenter::Answer::typing(QStringLiteral("brb"));
    pane->awayPopup()->setFocus();
    QTest::keyClick(pane->awayPopup(), Qt::Key_End); // "New Status..."
    ASSERT_EQ(presenter.questions.size(), 1);
    EXPECT_EQ(presenter.questions.first().kind, ScriptedAlertPresenter::Question::Kind::Text);

    EXPECT_EQ(defaults()->stringValue(QStringLiteral("awayString")), QStringLiteral("brb"));
    EXPECT_EQ(ZCStatusSupport::shared()->statusMessages(), before + QStringList{QStringLiteral("brb")});
    // The empty string is the textless entry between the messages and the command. A list of "x"
    // and "y" would thus give "x", "y", "brb", "", "New Status...".
    const QStringList offered = before + QStringList{QStringLiteral("brb"), QString(), QStringLiteral("New Status...")};
    for (QComboBox *popup : popups) {
        // A message in use that is not listed comes first, chosen.
        const QString inUse = defaults()->stringValue(pane->keyForPopup(popup));
        EXPECT_EQ(PaneScene::items(popup), offered.contains(inUse) ? offered : QStringList{inUse} + offered)
            << qPrintable(pane->keyForPopup(popup));
        EXPECT_EQ(popup->currentText(), inUse) << qPrintable(pane->keyForPopup(popup));
    }
    EXPECT_EQ(pane->awayPopup()->currentText(), QStringLiteral("brb"));
    EXPECT_EQ(defaults()->stringValue(QStringLiteral("partString")), part);
    // The setting crosses to another process and then to disk, so it is polled instead of compared
    // once.
    ASSERT_TRUE(QTest::qWaitFor([] { return agentSetting(QStringLiteral("awayString")) == QStringLiteral("brb"); },
                                30000))
        << qPrintable(agentSetting(QStringLiteral("awayString"))) << qPrintable(agent.output());
}

TEST_F(StatusPane, ACancelledQuestionKeepsTheMessageAndAListedOneIsStored)
{
    // This test runs without link(), so the values it relies on are seeded here, before open()
    // builds the page from them.
    defaults()->setValue(ZCStatusSupport::ListKey, QStringList{"Be back later", "Leaving...", "Bye!"});
    defaults()->setValue(QStringLiteral("quitString"), QStringLiteral("Bye!"));
    defaults()->setValue(QStringLiteral("sleepString"), QStringLiteral("Bye!"));
    defaults()->removeValue(QStringLiteral("partString"));
    open();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(pane->quitPopup()->currentText(), QStringLiteral("Bye!"));
    EXPECT_EQ(pane->partPopup()->currentIndex(), -1) << "an unset message selects nothing";

    ScriptedAlertPresenter presenter; // answers every question with "Cancel"
    pane->quitPopup()->setFocus();
    // End moves a closed combo box to its last entry. The quit pop-up starts with a message chosen
    // and the part pop-up with none, so cancelling is tried from both states.
    QTest::keyClick(pane->quitPopup(), Qt::Key_End);
    pane->partPopup()->setFocus();
    QTest::keyClick(pane->partPopup(), Qt::Key_End);
    EXPECT_EQ(presenter.questions.size(), 2);
    EXPECT_EQ(defaults()->stringValue(QStringLiteral("quitString")), QStringLiteral("Bye!"));
    EXPECT_EQ(pane->quitPopup()->currentText(), QStringLiteral("Bye!"));
    // Validity is checked because a stored empty string would read the same as no value through
    // stringValue().
    EXPECT_FALSE(defaults()->value(QStringLiteral("partString")).isValid());
    EXPECT_EQ(ZCStatusSupport::shared()->statusMessages().size(), 3);

    // A listed message is stored as it stands.
    pane->sleepPopup()->setFocus();
    // Home moves to the first entry. The pop-up stood on "Bye!", the third, so the key really
    // changes the choice.
    QTest::keyClick(pane->sleepPopup(), Qt::Key_Home);
    EXPECT_EQ(defaults()->stringValue(QStringLiteral("sleepString")), QStringLiteral("Be back later"));
    EXPECT_EQ(pane->sleepPopup()->currentText(), QStringLiteral("Be back later"));
    // A widget that is none of the four pop-ups gets this fallback key.
    EXPECT_EQ(pane->keyForPopup(pane->mainView()), QStringLiteral("otherString"));
}

} // namespace

} // namespace status_pane_test
