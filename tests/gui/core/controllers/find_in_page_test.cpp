// Find in the chat page in front: the main window goes into search mode and
// the page is searched forward, ignoring case, wrapping at the end.

#include "core/utilities/session/ZVCoreLibrary.h"
#include "gui/core/base/ZCMainWindowActions.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZVFindController.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

namespace find_in_page_test {

namespace {

// Stands in for the main window: it records each change of search mode and offers a plain widget
// as the active page. The other actions do nothing because the search needs none of them.
class PageWindow : public ZCMainWindowActions
{
public:
    void showMainWindow() override {}
    void showConnectionList() override {}
    void hideConnectionList() override {}
    void showUserList() override {}
    void hideUserList() override {}
    void focus() override {}
    void setInSearch(bool inSearch) override { searching.append(inSearch); }
    // Gives the surrounding widget, not the web view, so the search has to find the view inside
    // it.
    QWidget *activeWebView() const override { return holder; }

    QWidget *holder = nullptr;
    QList<bool> searching;
};

TEST(FindInPage, SearchesTheActivePageIgnoringCaseAndWraps)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    // The page widget holds the view, as a chat's page does.
    QWidget holder;
    // The holder owns the view and deletes it when the test ends.
    auto *view = new QWebEngineView(&holder);
    holder.resize(400, 300);
    view->resize(400, 300);
    holder.show();
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    view->setHtml(QStringLiteral("<p>alpha Beta gamma beta</p>"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 60000));

    PageWindow window;
    window.holder = &holder;
    // The shared pointer now refers to a local object, so it has to be cleared before the test
    // returns.
    ZCMainWindowActions::setShared(&window);
    QLineEdit field;
    field.setText(QStringLiteral("BETA"));
    ZCController::shared()->setFindTextField(&field);

    QSignalSpy found(view->page(), &QWebEnginePage::findTextFinished);
    // "BETA" matches "Beta" and "beta", so the third search wraps from match 2 back to match 1.
    const int expectedActive[] = {1, 2, 1};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ZCController::shared()->find();
        // The page answers asynchronously; waiting for each result keeps the next search from
        // overtaking it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return found.size() == round + 1; }, 20000));
        const auto result = found.last().first().value<QWebEngineFindTextResult>();
        EXPECT_EQ(result.numberOfMatches(), 2);
        EXPECT_EQ(result.activeMatch(), expectedActive[round]);
    }
    EXPECT_EQ(window.searching, (QList<bool>{true, true, true}));
    ZCMainWindowActions::setShared(nullptr);
}

} // namespace

} // namespace find_in_page_test
