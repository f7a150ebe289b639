// The Styles page offscreen with real preview pages: choosing a style writes
// its default variant and shows its variants; leaving after a change asks
// once, and "No" leaves nothing pending for the next visit; the benchmark
// report; choosing a style by file name. Keeps a picture of the page.

#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/chatview/ZVBaseWebView.h"
#include "gui/chatview/ZVStyle.h"
#include "gui/chatview/ZVTimestampController.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/preferences/pages/ZVTemplatesPreferencesPane.h"
#include "gui/preferences/window/ZVPreferencesWindow.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/FileProbe.h"
#include "support/TestPaths.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace styles_pane_test {

namespace {

// Drives the styles page through the real preferences window and compares what a choice leaves in
// the defaults, in the page's combo boxes and in the web preview. The suite loads the styles and
// installs the window and page once. Each test then starts from Whisper with variant Normal, and
// SetUp returns only when the preview holds its sample lines. The defaults outlive a test, so a
// value that SetUp does not write again has to be put back by the test that changed it.
RBUserDefaults *settings() { return ZVPreferencesController::shared()->localSDC(); }

class StylesPane : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
        ZCController::shared()->initStyles();
        settings()->registerDefaults(ZCController::shared()->defaults());
        settings()->registerDefaults(ZVTimestampController::shared()->defaults());
        // The fixture style has to be in the styles folder before loadStyles() reads it. Without
        // it the page's list has no Tide, and the tests that pick it by name fail.
        copyTree(zvSourceDir() + QStringLiteral("/tests/fixtures/addons/Tide.zvr2Style"),
                 ZVStyleExtensions::stylesFolder() + QStringLiteral("/Tide.zvr2Style"));
        ZVStyleController::shared()->loadStyles();
        ZVPreferencesWindow::install();
        ZVTemplatesPreferencesPane::install();
    }

    void SetUp() override
    {
        // Written before the window opens, so the page starts from a known style whatever the test
        // before it chose.
        settings()->setValue(QStringLiteral("currentStyle"), QStringLiteral("Whisper"));
        settings()->setValue(QStringLiteral("currentVariant"), QStringLiteral("Normal"));
        ZVPreferencesController::shared()->showWindow();
        window()->resize(900, 560);
        ASSERT_TRUE(window()->selectPaneWithIdentifier(QStringLiteral("Styles")));
        pane = qobject_cast<ZVTemplatesPreferencesPane *>(window()->activePane());
        ASSERT_NE(pane, nullptr);
        ASSERT_EQ(ZVTemplatesPreferencesPane::sharedInstance(), pane);
        ASSERT_TRUE(previewFilled(QStringLiteral("Whisper")));
    }

    void TearDown() override
    {
        if (ZVPreferencesWindow *open = window()) {
            // TearDown also runs when SetUp stopped at an assertion, so the page may still be
            // null. Clearing its change flag first keeps close() from asking the question about
            // open chats: the test's ScriptedAlertPresenter is already gone by now and could not
            // answer it.
            if (pane)
                pane->setChanges(false);
            open->close();
        }
        // Gives posted events and deferred deletions a turn before the next test opens its window.
        QTest::qWait(0);
    }

    static ZVPreferencesWindow *window()
    {
        return qobject_cast<ZVPreferencesWindow *>(ZVPreferencesController::shared()->prefsWindow());
    }

    // The preview shows `style` with the sample lines in it.
    bool previewFilled(const QString &style)
    {
        // Polls until both conditions hold or a minute has passed, and returns false on the
        // timeout. The address alone is not enough, since a page can have its address before any
        // line is in it.
        return QTest::qWaitFor(
            [&] {
                // The slashes make the name match a whole folder in the address: "/Tide/" is not
                // found in a path that only holds "/Tidewater/".
                return pane->webView()->url().toString().contains(QLatin1Char('/') + style + QLatin1Char('/'))
                       && pane->webView()->messagesInPage() > 0;
            },
            60000);
    }

    // findText() gives -1 for an absent entry. The assertion then leaves this helper only, and the
    // calling test goes on with its own checks.
    void choose(QComboBox *combo, const QString &text)
    {
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
        // Qt sends activated() only when a user picks an entry, not for setCurrentIndex(), so it
        // is sent by hand to act like a click.
        Q_EMIT combo->activated(index);
    }

    // Each test has its own fixture object, so this is null until SetUp has found the active page.
    ZVTemplatesPreferencesPane *pane = nullptr;
};

TEST_F(StylesPane, ChoosingAStyleWritesItsDefaultVariantAndShowsItsVariants)
{
    EXPECT_FALSE(pane->changes());
    EXPECT_FALSE(pane->showVariants()); // Whisper has one
    EXPECT_FALSE(pane->variantList()->isVisible());
    EXPECT_TRUE(pane->templateList()->findText(QStringLiteral("Tide")) >= 0);

    choose(pane->templateList(), QStringLiteral("Tide"));
    EXPECT_EQ(settings()->stringValue(QStringLiteral("currentStyle")), QStringLiteral("Tide"));
    // SetUp stored Normal. Only a style name was picked, yet the variant is now Night, the default
    // that Tide brings along.
    EXPECT_EQ(settings()->stringValue(QStringLiteral("currentVariant")), QStringLiteral("Night"));
    EXPECT_TRUE(pane->changes());
    EXPECT_TRUE(pane->showVariants());
    EXPECT_EQ(pane->availableVariants(), (QStringList{QStringLiteral("Day"), QStringLiteral("Night")}));
    EXPECT_TRUE(pane->variantList()->isVisible());
    // Night is the second entry, so this cannot pass just because a refilled list shows its first
    // one.
    EXPECT_EQ(pane->variantList()->currentText(), QStringLiteral("Night"));
    ASSERT_TRUE(previewFilled(QStringLiteral("Tide")));

    choose(pane->variantList(), QStringLiteral("Day"));
    EXPECT_EQ(settings()->stringValue(QStringLiteral("currentVariant")), QStringLiteral("Day"));
    EXPECT_EQ(settings()->stringValue(QStringLiteral("currentStyle")), QStringLiteral("Tide"));

    // The emoticon set is a change too.
    pane->setChanges(false);
    // The flag was cleared just before, so nothing but this write can raise it. It goes straight
    // to the defaults and uses no control of the page.
    settings()->setValue(QStringLiteral("currentEmoticons"), QStringLiteral("Other"));
    EXPECT_TRUE(pane->changes());
    // SetUp does not reset this key, so it is removed here to keep it out of the tests that
    // follow.
    settings()->removeValue(QStringLiteral("currentEmoticons"));

    // Lines counted in the page may not be painted yet, and the variant has just changed, so the
    // preview gets a second before the picture is taken.
    QTest::qWait(1000);
    window()->grab().save(zvBinaryDir() + QStringLiteral("/53-styles-preview.png"));
}

TEST_F(StylesPane, LeavingAfterAChangeAsksOnceAndNoLeavesNothingPending)
{
    ScriptedAlertPresenter presenter;
    // Without a change nothing is asked.
    ASSERT_TRUE(window()->selectPaneWithIdentifier(QStringLiteral("General")));
    EXPECT_TRUE(presenter.alerts.isEmpty());

    ASSERT_TRUE(window()->selectPaneWithIdentifier(QStringLiteral("Styles")));
    settings()->setValue(QStringLiteral("showBreaks"), false);
    EXPECT_TRUE(pane->changes());
    // An answer is an index into the buttons checked below: 0 is "Yes", 1 is "No".
    presenter.answers = {1}; // "No"
    ASSERT_TRUE(window()->selectPaneWithIdentifier(QStringLiteral("General")));
    ASSERT_EQ(presenter.alerts.size(), 1);
    EXPECT_EQ(presenter.alerts.at(0).messageText, QLatin1String(ZVTemplatesPreferencesPane::ApplyQuestion));
    EXPECT_EQ(presenter.alerts.at(0).informativeText,
              QStringLiteral("If you click \"No\", your changes will only be applied to future chats."));
    EXPECT_EQ(presenter.alerts.at(0).buttons, (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));

    ASSERT_TRUE(window()->selectPaneWithIdentifier(QStringLiteral("Styles")));
    EXPECT_FALSE(pane->changes());
    ASSERT_TRUE(window()->selectPaneWithIdentifier(QStringLiteral("General")));
    // The count includes the first question. Had "No" left the flag set, this second departure
    // would have made it 2.
    EXPECT_EQ(presenter.alerts.size(), 1);

    // Closing the window on the page leaves it too.
    ASSERT_TRUE(window()->selectPaneWithIdentifier(QStringLiteral("Styles")));
    // Differs from the false stored above, so there is a fresh change to ask about when the window
    // closes.
    settings()->setValue(QStringLiteral("showBreaks"), true);
    presenter.answers = {0}; // "Yes": applied, so nothing stays pending
    window()->close();
    EXPECT_EQ(presenter.alerts.size(), 2);
    EXPECT_FALSE(pane->changes());
}

TEST_F(StylesPane, HoldingCtrlOrAltReportsHowLongTheSamplesTook)
{
    ScriptedAlertPresenter presenter;
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::ControlModifier),
                                                  Qt::KeyboardModifiers(Qt::AltModifier)}) {
        // Emptied in each round, so the size of 1 below counts this modifier's report alone.
        presenter.alerts.clear();
        pane->populateWebView(modifiers);
        ASSERT_EQ(presenter.alerts.size(), 1);
        // The expected number comes from the same sample list the page is asked to load, so the
        // samples can grow without a change here. The check for more than zero keeps an empty list
        // from passing as "0 lines loaded".
        const int lines = int(ZCController::shared()->demoLines(modifiers)->size());
        EXPECT_GT(lines, 0);
        // Seconds with exactly two decimals: "0.37s" matches, "0.4s" does not.
        EXPECT_TRUE(presenter.alerts.at(0).messageText.contains(
            QRegularExpression(QStringLiteral("^Whisper Benchmark: \\d+\\.\\d\\ds$"))))
            << presenter.alerts.at(0).messageText.toStdString();
        EXPECT_EQ(presenter.alerts.at(0).informativeText, QStringLiteral("%1 lines loaded").arg(lines));
    }
    presenter.alerts.clear();
    pane->populateWebView(Qt::NoModifier);
    EXPECT_TRUE(presenter.alerts.isEmpty());
}

TEST_F(StylesPane, SelectingAStyleByFileName)
{
    // The folder does not exist and does not matter: only the file's base name, Tide, is matched
    // against the list.
    pane->selectStyle(QStringLiteral("/somewhere/Tide.zvr2Style"));
    EXPECT_EQ(pane->templateList()->currentText(), QStringLiteral("Tide"));
    EXPECT_EQ(settings()->stringValue(QStringLiteral("currentStyle")), QStringLiteral("Tide"));
    ASSERT_TRUE(previewFilled(QStringLiteral("Tide")));

    // No such style: nothing chosen, the preview keeps the current one.
    pane->selectStyle(QStringLiteral("Nowhere"));
    // The combo box has no current entry now, while the stored style stays Tide. The two may
    // differ after a failed selection.
    EXPECT_EQ(pane->templateList()->currentIndex(), -1);
    EXPECT_EQ(settings()->stringValue(QStringLiteral("currentStyle")), QStringLiteral("Tide"));
    ASSERT_TRUE(previewFilled(QStringLiteral("Tide")));
}

} // namespace

} // namespace styles_pane_test
