// The about box offscreen: its size, page and texts from a test bundle
// dictionary, and a second showBox() while it is up.
#include "core/shell/HMBundleInfo.h"
#include "core/shell/RBAboutBoxController.h"
#include "core/shell/RBWhiteView.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace about_box_test {

namespace {

// Checks the about box against a bundle dictionary that the fixture installs before each test and
// clears afterwards, as it is shared static state. The first test takes one box through showing, a
// repeated call while visible, and showing again after a close. The others cover which controller
// counts as the shared one and which clicks the white page reports.
class AboutBox : public ::testing::Test
{
protected:
    void SetUp() override
    {
        HMBundleInfo::setInfoDictionary({{"CFBundleName", "Zerovan"},
                                         {"CFBundleShortVersionString", "2.0"},
                                         {"CFBundleVersion", "412"}});
    }
    void TearDown() override { HMBundleInfo::setInfoDictionary({}); }
};

TEST_F(AboutBox, ShowsNameAndVersionAtItsSize)
{
    EXPECT_EQ(RBAboutBoxController::sharedController(), nullptr) << "never made on request";
    RBAboutBoxController box;
    EXPECT_EQ(RBAboutBoxController::sharedController(), &box);
    box.tabView()->addTab(new QLabel("second"), "Second");
    // Leaves the second page selected, so that the index 0 found after showBox() must come from
    // showBox() itself.
    box.tabView()->setCurrentIndex(1);

    box.showBox();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.tabView()->currentIndex(), 0);
    EXPECT_EQ(box.nameTextField()->text(), "Zerovan");
    EXPECT_EQ(box.textField()->text(), "Version 2.0/412");

    const QImage grab = box.grab().toImage();
    // A grab is measured in device pixels: at a ratio of 2 it is 630 by 508, which divides back to
    // 315 by 254.
    EXPECT_EQ(grab.size() / grab.devicePixelRatio(), QSize(315, 254));
    for (QLabel *label : {box.nameTextField(), box.textField()}) {
        EXPECT_TRUE(label->isVisible());
        const QRect inBox(label->mapTo(&box, QPoint()), label->size());
        EXPECT_TRUE(QRect(QPoint(), QSize(315, 254)).contains(inBox)) << qPrintable(label->text());
        // Dark text on the white page.
        const QImage shot = label->grab().toImage();
        bool dark = false;
        // Stops at the first pixel with a grey value under 96 of 255, enough to prove that text
        // was drawn in a dark colour.
        for (int y = 0; y < shot.height() && !dark; ++y)
            for (int x = 0; x < shot.width() && !dark; ++x)
                dark = qGray(shot.pixel(x, y)) < 96;
        EXPECT_TRUE(dark) << qPrintable(label->text());
    }
    auto *page = qobject_cast<RBWhiteView *>(box.tabView()->widget(0));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->grab().toImage().pixelColor(2, 2), QColor(Qt::white));

    // Up already: a second call changes nothing.
    box.tabView()->setCurrentIndex(1);
    // Size, page and bundle name all differ from what a fresh show would set, so a second setup
    // would be visible in the checks below.
    box.resize(400, 300);
    const QPoint at = box.pos();
    HMBundleInfo::setInfoDictionary({{"CFBundleName", "Other"}});
    box.showBox();
    EXPECT_EQ(box.tabView()->currentIndex(), 1);
    EXPECT_EQ(box.size(), QSize(400, 300));
    EXPECT_EQ(box.pos(), at);
    EXPECT_EQ(box.nameTextField()->text(), "Zerovan");

    // Shown again after closing: back to the first page and size.
    box.close();
    box.showBox();
    EXPECT_EQ(box.tabView()->currentIndex(), 0);
    EXPECT_EQ(box.size(), QSize(315, 254));
}

TEST_F(AboutBox, SharedControllerIsTheLatestMade)
{
    auto first = std::make_unique<RBAboutBoxController>();
    auto second = std::make_unique<RBAboutBoxController>();
    EXPECT_EQ(RBAboutBoxController::sharedController(), second.get());
    second.reset();
    // The first controller is still alive, yet the shared pointer does not fall back to it.
    EXPECT_EQ(RBAboutBoxController::sharedController(), nullptr);
}

TEST_F(AboutBox, WhitePageClickIsReported)
{
    RBWhiteView page;
    page.resize(50, 50);
    QSignalSpy clicked(&page, &RBWhiteView::clicked);
    QTest::mouseClick(&page, Qt::LeftButton);
    QTest::mouseClick(&page, Qt::RightButton);
    // Two clicks with different buttons must give a single signal.
    EXPECT_EQ(clicked.size(), 1);
}

} // namespace

} // namespace about_box_test
