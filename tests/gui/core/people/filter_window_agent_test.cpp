// ctest-labels: network
// The ignore list window with the real agent program and ngircd: the add
// sheet stores a filter in the agent's list, a filter that allows nothing
// keeps the matched client's lines out of the chat page, and once the edit
// sheet allows public messages the next one shows. Without connections the
// add sheet is not offered.

#include "gui/AgentInChannel.h"
#include "gui/chatview/PageHarness.h"
#include "support/PythonOracle.h"
#include "support/RawIrcClient.h"
#include "support/ScriptedAlertPresenter.h"

#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/people/ZVFilterListUI.h"
#include "gui/core/people/ZVFilterUI.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

namespace filter_window_agent_test {

using namespace PageHarness;

namespace {

// The contents of every filter record of the agent's stored list.
const char *kContents = R"PY(
import plistlib, sys
a = plistlib.loads(sys.stdin.buffer.read())
objs = a['$objects']
for o in objs:
    if isinstance(o, dict) and '$class' in o and objs[o['$class'].data]['$classname'] == 'ZVFilter':
        print(objs[o['content'].data])
)PY";

QStringList storedFilters()
{
    QFile file(ZVStyleExtensions::dataFolder() + QStringLiteral("/Filters.zvrData"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const PythonOracle::Result read = PythonOracle::run(QString::fromLatin1(kContents), file.readAll());
    return read.ok() ? QString::fromUtf8(read.output).split(u'\n', Qt::SkipEmptyParts) : QStringList();
}

QStringList pageTexts(ZVBaseWebView *view)
{
    return evalJSON(view, QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#lines .message .text'),"
                                         "function(e){return e.textContent;})"))
        .toStringList();
}

// The server has handled everything the client sent before.
bool settled(RawIrcClient &client, const QString &token)
{
    client.sendLine(QStringLiteral("PING :") + token);
    return client
        .waitForLine([&](const RawIrcMessage &m) { return m.command == QLatin1String("PONG") && m.params.contains(token); },
                     10000)
        .has_value();
}

} // namespace

TEST(FilterWindowWithTheAgent, AddSheetStoresAFilterThatHidesLinesUntilTheEditSheetAllowsThem)
{
    installShipped();
    ZVWebView::registerChatPageFactory();
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZCController::shared();
    ZVFilterListUI *filters = ZVFilterListUI::sharedFilterList();
    {
        // Nothing to filter on yet.
        ScriptedAlertPresenter alerts;
        filters->addFilter();
        ASSERT_EQ(alerts.alerts.size(), 1);
        EXPECT_EQ(alerts.alerts.first().messageText, QStringLiteral("No Connections"));
        EXPECT_EQ(alerts.alerts.first().informativeText,
                  QStringLiteral("You need to add connections to Zerovan before you setup a new filter."));
        EXPECT_FALSE(filters->addFilterWindow() && filters->addFilterWindow()->isVisible());
    }

    AgentInChannel scene;
    const QString failure = scene.start();
    ASSERT_TRUE(failure.isEmpty()) << qPrintable(failure);
    TQAllInOneController::shared()->showMainWindow();
    ZCController::shared()->setDisplayedChannels({scene.t});
    auto *view = qobject_cast<ZVBaseWebView *>(scene.t->webView());
    ASSERT_TRUE(view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.t->loaded(); }, 60000));

    RawIrcClient watcher(QStringLiteral("watcher"));
    RawIrcClient other(QStringLiteral("other"));
    ASSERT_TRUE(watcher.connectAndRegister(scene.server.port()));
    ASSERT_TRUE(other.connectAndRegister(scene.server.port()));
    ASSERT_TRUE(watcher.join(QStringLiteral("#t")));
    ASSERT_TRUE(other.join(QStringLiteral("#t")));
    watcher.sendLine(QStringLiteral("PRIVMSG #t :before any filter"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageTexts(view).contains(QStringLiteral("before any filter")); }, 30000));

    // The add sheet: the connection's network, the mask typed, every flag off.
    filters->addFilter();
    QDialog *sheet = filters->addFilterWindow();
    ASSERT_TRUE(sheet && sheet->isVisible());
    EXPECT_TRUE(filters->window()->isVisible());
    ASSERT_EQ(filters->networkPopupButton()->count(), 1);
    EXPECT_EQ(filters->networkPopupButton()->itemData(0).toString(), scene.connection->server()->network()->description());
    auto *mask = sheet->findChild<QLineEdit *>(QStringLiteral("maskField"));
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->text(), QStringLiteral("*!*@*"));
    for (QCheckBox *box : sheet->findChildren<QCheckBox *>())
        EXPECT_FALSE(box->isChecked()) << qPrintable(box->objectName());
    mask->selectAll();
    QTest::keyClicks(mask, QStringLiteral("watcher!*@*"));
    QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("addButton")), Qt::LeftButton);
    EXPECT_FALSE(sheet->isVisible());
    ZVFilterUI *filter = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            filter = qobject_cast<ZVFilterUI *>(filters->selectedObject());
            return filter && filter->content() == QLatin1String("watcher!*@*");
        },
        30000))
        << qPrintable(scene.agent.output());
    for (const QString &flag : ZVAbstractPseudoPerson::FlagKeys)
        EXPECT_FALSE(RBBoolValue(filter->valueForKey(flag))) << qPrintable(flag);
    EXPECT_EQ(filters->footerString(), QStringLiteral("1 Filter"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return storedFilters().contains(QStringLiteral("watcher!*@*")); }, 30000))
        << qPrintable(storedFilters().join(QLatin1Char(' ')));

    // The matched client's line never reaches the page; the other's does.
    watcher.sendLine(QStringLiteral("PRIVMSG #t :ignored line"));
    ASSERT_TRUE(settled(watcher, QStringLiteral("one")));
    other.sendLine(QStringLiteral("PRIVMSG #t :marker one"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageTexts(view).contains(QStringLiteral("marker one")); }, 30000));
    EXPECT_FALSE(pageTexts(view).contains(QStringLiteral("ignored line")));

    // The edit sheet allows public messages: the next one shows.
    filters->editFilters();
    QDialog *edit = filters->editFilterWindow();
    ASSERT_TRUE(edit && edit->isVisible());
    auto *publicBox = edit->findChild<QCheckBox *>(QStringLiteral("publicAllowed"));
    ASSERT_TRUE(publicBox);
    EXPECT_FALSE(publicBox->isChecked());
    publicBox->click();
    QTest::mouseClick(edit->findChild<QPushButton *>(QStringLiteral("doneButton")), Qt::LeftButton);
    EXPECT_FALSE(edit->isVisible());
    EXPECT_TRUE(RBBoolValue(filter->publicAllowed()));
    // The link's earlier frames (the flag, the emptied caches) are handled
    // once an answer to a later call is back; only then may the line race them.
    bool answered = false;
    ASSERT_TRUE(ZVUIGlobals::sendToAgent("logsEnabled", {}, [&](const QVariant &) { answered = true; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 30000));
    watcher.sendLine(QStringLiteral("PRIVMSG #t :allowed now"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageTexts(view).contains(QStringLiteral("allowed now")); }, 30000))
        << qPrintable(scene.agent.output());
    EXPECT_FALSE(pageTexts(view).contains(QStringLiteral("ignored line")));
}

} // namespace filter_window_agent_test
