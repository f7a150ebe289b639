// The shortcut panel offscreen (no hot-key service, so nothing is taken):
// recording one chord, OK, Cancel and Escape, and the pause of the grabs.
#include "core/interface/shortcuts/RBHotKeyCenter.h"
#include "core/interface/shortcuts/RBShortcut.h"
#include "core/interface/shortcuts/RBShortcutEditor.h"
#include "support/ScriptedAlertPresenter.h"

#include <QDialog>
#include <QKeySequenceEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace shortcut_editor_test {

namespace {

// Drives the shared shortcut editor with key clicks and checks what reaches the edited shortcut
// and the hot-key center. The fixture registers a shortcut on Ctrl+Alt+K before each test; edit()
// then unregisters it and pauses the center, and ok(), cancel() or Escape must undo both. ok()
// writes the recorded chord into the shortcut, while the other two ways out leave the old one.
// Editor and center are shared, so a test has to close the panel it opened.
const auto ctrlAlt = Qt::ControlModifier | Qt::AltModifier;

QVariantMap plistOf(Qt::Key key)
{
    return RBKeyComboCreator::representationForKeyCombo({quint64(ctrlAlt.toInt()), key});
}

class ShortcutEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        editor = sharedInstance<RBShortcutEditor>();
        ASSERT_NE(editor, nullptr);
        main.resize(300, 200);
        // The panel is expected as a window-modal child of main, so main has to be on screen
        // before edit() is called.
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        shortcut.setPlist(plistOf(Qt::Key_K));
        shortcut.registerShortcut();
    }

    void record(Qt::Key key)
    {
        QTest::keyClick(editor->recorder(), key, ctrlAlt);
    }

    RBShortcutEditor *editor = nullptr;
    QWidget main;
    RBShortcut shortcut;
    // Takes the place of the message box while the fixture lives, so an unexpected alert is
    // recorded instead of blocking the test.
    ScriptedAlertPresenter alerts;
};

TEST_F(ShortcutEditor, OkStoresTheFirstChordRecorded)
{
    RBHotKeyCenter *center = RBHotKeyCenter::sharedCenter();
    editor->edit(&shortcut);
    QDialog *panel = editor->window();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->objectName(), "ShortcutPanel");
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->parentWidget(), &main);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(editor->object(), &shortcut);
    EXPECT_EQ(editor->recorder()->keySequence().toString(), "Ctrl+Alt+K");
    EXPECT_TRUE(center->isPaused());
    EXPECT_FALSE(center->isRegistered(shortcut.uniqueIdentifier())) << "unregistered while edited";

    // The recorder opens with Ctrl+Alt+K and is emptied first. Of the two chords that follow the
    // first, H, stays and G is dropped.
    editor->recorder()->clear();
    record(Qt::Key_H);
    record(Qt::Key_G);
    EXPECT_EQ(editor->recorder()->keySequence().toString(), "Ctrl+Alt+H");

    editor->ok();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(editor->object(), nullptr);
    EXPECT_FALSE(center->isPaused());
    EXPECT_EQ(shortcut.keyEquivalent(), "Ctrl+Alt+H");
    EXPECT_EQ(shortcut.plist().toMap(), plistOf(Qt::Key_H));
    EXPECT_TRUE(center->isRegistered(shortcut.uniqueIdentifier()));
    EXPECT_TRUE(alerts.alerts.isEmpty());
}

TEST_F(ShortcutEditor, CancelAndEscapeKeepTheCombination)
{
    RBHotKeyCenter *center = RBHotKeyCenter::sharedCenter();
    for (bool escape : {false, true}) {
        editor->edit(&shortcut);
        // No clear() here: the first chord typed after opening replaces the K on show.
        record(Qt::Key_J);
        EXPECT_EQ(editor->recorder()->keySequence().toString(), "Ctrl+Alt+J");
        if (escape) {
            // Escape is sent to the dialog itself, because a QKeySequenceEdit would record it as a
            // key.
            editor->window()->setFocus();
            QTest::keyClick(editor->window(), Qt::Key_Escape);
        } else {
            editor->cancel();
        }
        EXPECT_FALSE(editor->window()->isVisible()) << escape;
        EXPECT_EQ(shortcut.keyEquivalent(), "Ctrl+Alt+K") << escape;
        EXPECT_TRUE(center->isRegistered(shortcut.uniqueIdentifier())) << escape;
        EXPECT_FALSE(center->isPaused()) << escape;
    }

    // A shortcut without a combination opens with an empty recorder.
    RBShortcut none;
    editor->edit(&none);
    EXPECT_TRUE(editor->recorder()->keySequence().isEmpty());
    editor->cancel();
    EXPECT_EQ(none.keyEquivalent(), "None");
}

} // namespace

} // namespace shortcut_editor_test
