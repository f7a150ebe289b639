// ctest-labels: network
// The form pages with the real agent program linked: they show the agent's
// settings as mirrored after the handshake, and a change made on a page
// reaches the agent's own settings file (read by python3's plistlib): a
// switch, the highlight words (a keyed archive the agent reads) and the
// command aliases. Every page opens without a warning.

#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/AimClient.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/preferences/pages/ZVShortcutsPreferencesPane.h"
#include "gui/preferences/pages/ZVStandardPanes.h"
#include "gui/preferences/window/ZVPreferencesWindow.h"
#include "gui/preferences/window/ZVStandardPanesForm.h"
#include "support/AgentProgram.h"
#include "support/PythonOracle.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace standard_panes_agent_test {

namespace {

// A setting as the agent stored it, as JSON: data values are keyed archives,
// given as the list of their strings and class names.
QJsonValue agentSetting(const QString &key)
{
    const PythonOracle::Result read = PythonOracle::run(
        QStringLiteral("import json, plistlib, sys\n"
                       "try:\n"
                       "    d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                       "except Exception:\n"
                       "    d = {}\n"
                       "v = d.get(sys.argv[2])\n"
                       "if isinstance(v, bytes):\n"
                       "    v = [o.get('$classname', '') if isinstance(o, dict) else o\n"
                       "         for o in plistlib.loads(v)['$objects'] if isinstance(o, (str, dict))]\n"
                       "sys.stdout.write(json.dumps({'v': v}))"),
        {}, {qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/zerovan-agent.plist"), key});
    return QJsonDocument::fromJson(read.output).object().value(QStringLiteral("v"));
}

class SimplePanesAgent : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        ZCController::shared();
        ZVSimplePanes::install();
        ZVPreferencesWindow::install();
    }

    void TearDown() override
    {
        if (ZVPreferencesWindowBase *window = ZVPreferencesController::shared()->prefsWindow())
            window->close();
        QTest::qWait(0);
    }

    ZVPreferencesPane *show(const QString &label)
    {
        ZVPreferencesController::shared()->showWindow();
        auto *window = qobject_cast<ZVPreferencesWindow *>(ZVPreferencesController::shared()->prefsWindow());
        if (!window || !window->selectPaneWithIdentifier(label))
            return nullptr;
        return window->activePane();
    }

    AgentProgram agent;
    ZVClientController client;
};

TEST_F(SimplePanesAgent, PagesShowTheAgentsSettingsAndSendTheirChanges)
{
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    aimClientAt(client, agent.port());
    client.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.isLinked() && ZCController::shared()->hasRestored(); }, 30000))
        << qPrintable(agent.output());

    // A switch shows the agent's value (on by default) and sends the change.
    ZVPreferencesPane *misc = show(QStringLiteral("Miscellaneous"));
    ASSERT_TRUE(misc);
    auto *motd = misc->mainView()->findChild<QCheckBox *>(QStringLiteral("showMOTD"));
    ASSERT_TRUE(motd);
    EXPECT_TRUE(motd->isChecked());
    motd->click();
    EXPECT_TRUE(QTest::qWaitFor([] { return agentSetting(QStringLiteral("showMOTD")) == QJsonValue(false); }, 30000))
        << qPrintable(agent.output());
    // Each CTCP answer has its switch, usable while "ctcp" is on.
    auto *ctcp = misc->mainView()->findChild<QCheckBox *>(QStringLiteral("ctcp"));
    auto *version = misc->mainView()->findChild<QCheckBox *>(QStringLiteral("ctcpVersion"));
    ASSERT_TRUE(ctcp && version);
    EXPECT_TRUE(version->isChecked());
    EXPECT_TRUE(version->isEnabled());
    version->click();
    EXPECT_TRUE(QTest::qWaitFor([] { return agentSetting(QStringLiteral("ctcpVersion")) == QJsonValue(false); }, 30000))
        << qPrintable(agent.output());
    ctcp->click();
    EXPECT_FALSE(version->isEnabled());
    ctcp->click();

    // A highlight word goes over as the archive of the agent's words.
    ZVPreferencesPane *highlights = show(QStringLiteral("Highlights"));
    ASSERT_TRUE(highlights);
    auto *words = highlights->mainView()->findChild<ZVTableEditor *>(QStringLiteral("globalHighlights"));
    ASSERT_TRUE(words);
    EXPECT_EQ(words->table()->rowCount(), 0);
    words->addButton()->click();
    words->table()->item(0, 0)->setText(QStringLiteral("deploy"));
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            const QJsonArray strings = agentSetting(QStringLiteral("globalHighlights")).toArray();
            return strings.contains(QStringLiteral("deploy")) && strings.contains(QStringLiteral("ZVHighlight"));
        },
        30000))
        << qPrintable(agent.output());

    // The aliases: the agent's default shows; a new one is sent whole.
    auto *aliases = qobject_cast<ZVShortcutsPreferencesPane *>(show(QStringLiteral("Aliases & Shortcuts")));
    ASSERT_TRUE(aliases);
    ZVTableEditor *list = aliases->aliasList();
    ASSERT_EQ(list->table()->rowCount(), 1);
    EXPECT_EQ(list->rows().first(), (QStringList{"/say $1", "/msg $selectedchan $1"}));
    list->addButton()->click();
    list->table()->item(1, 1)->setText(QStringLiteral("/join #$1"));
    list->table()->item(1, 0)->setText(QStringLiteral("/j $1"));
    const QJsonArray expected = QJsonDocument::fromJson(R"([{"alias": "/say $1", "fullCommand": "/msg $selectedchan $1"},
                                                            {"alias": "/j $1", "fullCommand": "/join #$1"}])")
                                    .array();
    EXPECT_TRUE(QTest::qWaitFor([&] { return agentSetting(QStringLiteral("aliases")) == QJsonValue(expected); }, 30000))
        << qPrintable(QJsonDocument(agentSetting(QStringLiteral("aliases")).toArray()).toJson())
        << qPrintable(agent.output());
}

// The warnings a page once printed while it was opened: the irc handler
// pop-up made without the program's scheme, a file opened by an empty name.
QStringList &warnings()
{
    static QStringList list;
    return list;
}
void keepWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        warnings().append(message);
}

TEST_F(SimplePanesAgent, EveryPageOpensWithoutTheWarningsItOncePrinted)
{
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    aimClientAt(client, agent.port());
    client.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.isLinked() && ZCController::shared()->hasRestored(); }, 30000))
        << qPrintable(agent.output());
    ZVPreferencesController::shared()->showWindow();
    auto *window = qobject_cast<ZVPreferencesWindow *>(ZVPreferencesController::shared()->prefsWindow());
    ASSERT_TRUE(window);
    warnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepWarning);
    QStringList shown;
    // Each page twice, as a user going back and forth does.
    for (int pass = 0; pass < 2; ++pass) {
        for (ZVPreferencesPane *pane : window->panes()) {
            if (window->selectPaneWithIdentifier(pane->label()))
                shown << pane->label();
            QTest::qWait(50);
        }
    }
    window->showAll();
    QTest::qWait(200);
    qInstallMessageHandler(previous);
    EXPECT_GE(shown.size(), 2 * 15) << qPrintable(shown.join(", "));
    for (const char *named : {"No URL scheme found", "QFSFileEngine", "No file name specified"})
        EXPECT_TRUE(warnings().filter(QLatin1String(named)).isEmpty()) << qPrintable(warnings().join('\n'));
    EXPECT_TRUE(agent.output().indexOf(QLatin1String("QFSFileEngine")) < 0) << qPrintable(agent.output());
}

} // namespace

} // namespace standard_panes_agent_test
