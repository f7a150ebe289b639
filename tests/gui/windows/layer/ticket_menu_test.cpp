// The Help menu offers the support-ticket window only when the program
// names a ticket service (a project number and an https address); its items
// open the window. Each case runs in its own process: the menus are made
// once, with the main window.

#include "core/shell/HMBundleInfo.h"
#include "core/shell/HMSubmitTicketController.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/windows/layer/ZVWindowsLayer.h"
#include "gui/windows/menus/ZVMenuController.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

namespace ticket_menu_test {

namespace {

QMenu *helpMenu()
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZVWindowsLayer::install();
    ZCController::shared();
    for (QAction *action : TQAllInOneController::shared()->window()->menuBar()->actions())
        if (action->text() == QLatin1String("Help"))
            return action->menu();
    return nullptr;
}

QAction *named(QMenu *menu, const char *name)
{
    for (QAction *action : menu->actions())
        if (action->objectName() == QLatin1String(name))
            return action;
    return nullptr;
}

TEST(TicketItems, HiddenWithoutATicketService)
{
    // An address that is not https counts as none.
    HMBundleInfo::setInfoDictionary({{HMProjectIDKey, qint64(42)},
                                     {QStringLiteral("HMTicketURL"), QStringLiteral("http://tickets.invalid/t")}});
    QMenu *help = helpMenu();
    ASSERT_TRUE(help);
    EXPECT_FALSE(named(help, "reportProblem"));
    EXPECT_FALSE(named(help, "requestFeature"));
}

TEST(TicketItems, ShownWithOneAndTheyOpenTheWindow)
{
    HMBundleInfo::setInfoDictionary({{HMProjectIDKey, qint64(42)},
                                     {QStringLiteral("HMTicketURL"), QStringLiteral("https://tickets.invalid/t")}});
    QMenu *help = helpMenu();
    ASSERT_TRUE(help);
    QAction *report = named(help, "reportProblem");
    QAction *request = named(help, "requestFeature");
    ASSERT_TRUE(report && request);
    EXPECT_EQ(report->text(), QStringLiteral("Report a Problem..."));
    EXPECT_EQ(request->text(), QStringLiteral("Request a Feature..."));
    report->trigger();
    HMSubmitTicketController *controller = HMSubmitTicketController::sharedController();
    ASSERT_TRUE(controller);
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->window()->isVisible(); }, 10000));
    controller->window()->close();
    request->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller->window()->isVisible(); }, 10000));
    controller->window()->close();
}

} // namespace

} // namespace ticket_menu_test
