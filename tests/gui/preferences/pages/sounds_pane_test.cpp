// The "Sounds" page offscreen: eleven named rows, each editing its own
// numbered switch and sound file; the pop-up's remembered files, "Other..."
// picking a new one (or cancelled), and a double click playing the row's
// file once through the sound player (a recording one here).

#include "tests/gui/preferences/PaneScene.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/system/ZVSoundPlayer.h"
#include "gui/preferences/pages/ZVSoundPreferencesPane.h"
#include "gui/windows/dialogs/ZCSoundLocationSupport.h"
#include "support/ScriptedAlertPresenter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace sounds_pane_test {

namespace {

// Drives the page with mouse and key events and checks the result in RBUserDefaults, in the
// pop-ups and in the list of sounds a substitute player was told to play. SetUp gives the rows the
// same file with their switches off, so a change that strays into another row stands out. The
// player is put in place before the page is opened and taken away before the window is closed. The
// settings live in a shared store, which is why SetUp writes them again for each test.
RBUserDefaults *defaults() { return RBUserDefaults::standardUserDefaults(); }

class RecordingPlayer : public ZVSoundPlayer
{
public:
    // Carries the path from load to play, so that a played sound can be named.
    struct Sound : ZVLoadedSound
    {
        QString path;
    };
    // Succeeds for a missing file too, so silence for such a file has to come from the page and
    // not from this player.
    std::shared_ptr<ZVLoadedSound> load(const QString &path) override
    {
        auto sound = std::make_shared<Sound>();
        sound->path = path;
        return sound;
    }
    void play(const ZVLoadedSound &sound, float volume) override
    {
        // The cast holds because the sounds handed to play come from load above. Full volume is
        // written as "1", giving for example "<path> at 1".
        played << QStringLiteral("%1 at %2").arg(static_cast<const Sound &>(sound).path).arg(volume);
    }
    QStringList played;
};

class SoundsPane : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { PaneScene::install(); }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        for (const char *name : {"Bell.wav", "Horn.aiff", "Chime.wav"}) {
            QFile file(folder.filePath(QLatin1String(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Five bytes that are no audio are enough, as the recording player never opens the
            // file.
            file.write("sound");
        }
        // Chime.wav exists on disk but is left out of the remembered list, so that a test can pick
        // it as a new file.
        defaults()->setValue(ZCSoundLocationSupport::ListKey, QStringList{bell(), horn()});
        for (int row = 0; row < ZVSoundPreferencesPane::RowCount; ++row) {
            defaults()->setValue(ZVSoundPreferencesPane::pathKey(row), bell());
            defaults()->setValue(ZVSoundPreferencesPane::enabledKey(row), false);
        }
        player = std::make_shared<RecordingPlayer>();
        ZVSoundPreferencesPane::setSoundPlayer(player);

        pane = PaneScene::open<ZVSoundPreferencesPane>(QStringLiteral("Sounds"), window);
        ASSERT_TRUE(pane);
        table = pane->tableView();
        // The table has to be laid out and shown, since the tests click at positions taken from
        // its item rectangles.
        ASSERT_TRUE(table && table->isVisible());
    }

    void TearDown() override
    {
        ZVSoundPreferencesPane::setSoundPlayer(nullptr);
        PaneScene::close(window);
    }

    QString bell() const { return folder.filePath(QStringLiteral("Bell.wav")); }
    QString horn() const { return folder.filePath(QStringLiteral("Horn.aiff")); }
    QString chime() const { return folder.filePath(QStringLiteral("Chime.wav")); }
    // The single click comes first because an item view accepts a double click only on the item
    // last pressed. The events go to the viewport, whose coordinates visualItemRect uses.
    void doubleClickRow(int row)
    {
        QTableWidgetItem *name = table->item(row, ZVSoundPreferencesPane::NameColumn);
        const QPoint at = table->visualItemRect(name).center();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, at);
    }

    QTemporaryDir folder;
    std::shared_ptr<RecordingPlayer> player;
    // Becomes null by itself when the window is deleted, unlike the plain pane and table pointers
    // below, which are good only while the window is open.
    QPointer<ZVPreferencesWindow> window;
    ZVSoundPreferencesPane *pane = nullptr;
    QTableWidget *table = nullptr;
};

TEST_F(SoundsPane, ElevenNamedRowsEachEditTheirOwnNumberedSettings)
{
    ASSERT_EQ(table->rowCount(), 11);
    QStringList names;
    for (int row = 0; row < table->rowCount(); ++row)
        names << table->item(row, ZVSoundPreferencesPane::NameColumn)->text();
    EXPECT_EQ(names, (QStringList{"New Private Message", "New Public Message", "User Joined Channel",
                                  "User Parted Channel", "User Quit IRC", "User Kicked Out Of Channel",
                                  "Invite Received", "IRC Error", "Notice Received", "Mode Changed",
                                  "New Highlight"}));

    // Row 4's switch and pop-up write the settings numbered 4, and only those.
    defaults()->setValue(QStringLiteral("soundPath4"), horn());
    QComboBox *popup = pane->soundPopup(4);
    ASSERT_TRUE(popup);
    EXPECT_EQ(PaneScene::items(popup), (QStringList{"Bell.wav", "Horn.aiff", QString(), "Other..."}));
    EXPECT_EQ(popup->currentText(), QStringLiteral("Horn.aiff"));
    auto *box = table->cellWidget(4, ZVSoundPreferencesPane::EnabledColumn)->findChild<QCheckBox *>();
    ASSERT_TRUE(box);
    QTest::mouseClick(box, Qt::LeftButton);
    popup->setFocus();
    // Moves from Horn.aiff at index 1 to Bell.wav at index 0, which has to be stored as if the
    // user had picked it.
    QTest::keyClick(popup, Qt::Key_Up);
    for (int row = 0; row < 11; ++row) {
        SCOPED_TRACE(row);
        // Row 4 began this part with the horn file and the others with the bell, so finding the
        // bell in all eleven shows that row 4 was written and that the horn went nowhere else.
        EXPECT_EQ(defaults()->boolValue(ZVSoundPreferencesPane::enabledKey(row)), row == 4);
        EXPECT_EQ(defaults()->stringValue(ZVSoundPreferencesPane::pathKey(row)), bell());
    }
    EXPECT_EQ(popup->currentText(), QStringLiteral("Bell.wav"));
}

TEST_F(SoundsPane, OtherPicksANewSoundForTheRowAndCancellingKeepsTheOldOne)
{
    ScriptedAlertPresenter presenter;
    // A single answer is queued. The second panel of this test finds none left, and that serves as
    // the cancel.
    presenter.answers << ScriptedAlertPresenter::Answer::choosing({chime()});
    QComboBox *popup = pane->soundPopup(2);
    popup->setFocus();
    // End jumps to the last entry, "Other...", which opens the panel.
    QTest::keyClick(popup, Qt::Key_End);
    ASSERT_EQ(presenter.questions.size(), 1);
    EXPECT_EQ(presenter.questions.first().kind, ScriptedAlertPresenter::Question::Kind::Panel);
    EXPECT_EQ(defaults()->stringValue(QStringLiteral("soundPath2")), chime());
    EXPECT_EQ(defaults()->value(ZCSoundLocationSupport::ListKey).toStringList(), (QStringList{bell(), horn(), chime()}));
    // Every row offers the new file; row 2 shows it.
    for (int row = 0; row < 11; ++row)
        EXPECT_EQ(PaneScene::items(pane->soundPopup(row)).at(2), QStringLiteral("Chime.wav")) << row;
    EXPECT_EQ(popup->currentText(), QStringLiteral("Chime.wav"));

    // Cancelled: the file stays and shows again.
    QTest::keyClick(popup, Qt::Key_End);
    EXPECT_EQ(presenter.questions.size(), 2);
    EXPECT_EQ(defaults()->stringValue(QStringLiteral("soundPath2")), chime());
    EXPECT_EQ(popup->currentText(), QStringLiteral("Chime.wav"));
}

TEST_F(SoundsPane, ADoubleClickPlaysTheRowsSoundOnceWhenItsFileExists)
{
    // The switches are still off from SetUp; a double click is expected to play the sound all the
    // same.
    defaults()->setValue(QStringLiteral("soundPath3"), horn());
    defaults()->setValue(QStringLiteral("soundPath5"), folder.filePath(QStringLiteral("Gone.wav")));
    doubleClickRow(3);
    // Comparing the whole list also shows that the two clicks of doubleClickRow led to one
    // playing, not two.
    EXPECT_EQ(player->played, QStringList{horn() + QStringLiteral(" at 1")});
    // A file that is gone plays nothing and asks nothing.
    ScriptedAlertPresenter presenter;
    doubleClickRow(5);
    // The one entry is row 3's from before.
    EXPECT_EQ(player->played.size(), 1);
    EXPECT_TRUE(presenter.questions.isEmpty());
}

} // namespace

} // namespace sounds_pane_test
