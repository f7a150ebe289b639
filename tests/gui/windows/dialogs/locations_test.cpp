// The pop-ups that remember the user's additions: status messages (with the
// status editor, answered by a scripted presenter or typed into the real
// dialog), download folders and sound files. Defaults are written on first
// use; places that vanished are not offered and drop out of the stored list
// when another is added; a choice indexes the entries shown.

#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/windows/dialogs/ZCSaveLocationSupport.h"
#include "gui/windows/dialogs/ZCSoundLocationSupport.h"
#include "gui/windows/dialogs/ZCStatusSupport.h"
#include "gui/windows/dialogs/ZVStatusEditor.h"
#include "support/ScriptedAlertPresenter.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace locations_test {

namespace {

using Answer = ScriptedAlertPresenter::Answer;

// Drives the status, download folder and sound pop-ups through their shared instances, whose lists
// live in the standard user defaults and so outlast a single test. For that reason a test removes
// or sets its own list key before it looks at anything. The helpers turn a menu or combo box into
// plain strings and move the selection silently; the test then calls itemChangedInButton() itself
// and compares the returned value, the stored list and what the button shows.
RBUserDefaults *defaults() { return RBUserDefaults::standardUserDefaults(); }

// Takes the raw action text, so a doubled ampersand that escapes a mnemonic stays visible to the
// comparison.
QStringList titles(const QMenu *menu)
{
    QStringList out;
    for (const QAction *action : menu->actions())
        out << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return out;
}

// A combo box separator is an ordinary row that Qt marks through its accessible description. It
// takes up an index of its own: three messages, a separator and "New Status..." make five rows,
// with the last at index 4.
QStringList items(const QComboBox &button)
{
    QStringList out;
    for (int i = 0; i < button.count(); ++i)
        out << (button.itemData(i, Qt::AccessibleDescriptionRole).toString() == QLatin1String("separator")
                    ? QStringLiteral("-")
                    : button.itemText(i));
    return out;
}

// The blocker lives until the function returns, so no slot connected to the button's signals runs.
// The test's own call of itemChangedInButton() is then the one reaction to the choice.
void choose(QComboBox &button, int index)
{
    const QSignalBlocker quiet(&button);
    button.setCurrentIndex(index);
}

TEST(StatusPopups, FirstUseWritesTheThreeMessagesAndNewStatusAddsOne)
{
    // A missing key is what counts as first use; with a stored list the three defaults would not
    // be written.
    defaults()->removeValue(ZCStatusSupport::ListKey);
    ZCStatusSupport *status = ZCStatusSupport::shared();
    const std::unique_ptr<QMenu> menu(status->statusMessagesMenuWithSelection(QStringLiteral("Leaving...")));
    EXPECT_EQ(titles(menu.get()), (QStringList{QStringLiteral("Be back later"), QStringLiteral("Leaving..."),
                                               QStringLiteral("Bye!"), QStringLiteral("-"),
                                               QStringLiteral("New Status...")}));
    // The action's data is the position in the message list, which is how a triggered item is
    // traced back to its message.
    EXPECT_EQ(menu->actions().at(1)->data().toInt(), 1);
    EXPECT_EQ(menu->actions().at(0)->data().toInt(), 0);
    EXPECT_EQ(defaults()->value(ZCStatusSupport::ListKey).toStringList(),
              (QStringList{QStringLiteral("Be back later"), QStringLiteral("Leaving..."), QStringLiteral("Bye!")}));

    QComboBox button;
    status->assignMenuToButton(&button, QStringLiteral("Leaving..."));
    EXPECT_EQ(items(button).size(), 5);
    EXPECT_EQ(button.currentIndex(), 1);
    choose(button, 2);
    // The second argument is the message in force before the choice. It comes back only if the
    // user gives up, so picking row 2 yields "Bye!" and not "Leaving...".
    EXPECT_EQ(status->itemChangedInButton(&button, QStringLiteral("Leaving...")), QStringLiteral("Bye!"));

    ScriptedAlertPresenter presenter;
    // Answers are used up in order: the first types a message, and the default-constructed second
    // one stands for Cancel.
    presenter.answers = {Answer::typing(QStringLiteral("brb & back")), Answer()};
    // Row 4 is "New Status...", as row 3 is the separator. Once the message is added it takes row
    // 3 and pushes the separator to row 4, hence the index 3 expected below.
    choose(button, 4);
    EXPECT_EQ(status->itemChangedInButton(&button, QStringLiteral("Leaving...")), QStringLiteral("brb & back"));
    EXPECT_EQ(status->statusMessages().last(), QStringLiteral("brb & back"));
    EXPECT_EQ(status->statusMessages().size(), 4);
    EXPECT_EQ(button.currentText(), QStringLiteral("brb & back")) << "shown as typed, no mnemonic";
    EXPECT_EQ(button.currentIndex(), 3);
    ASSERT_EQ(presenter.questions.size(), 1);
    EXPECT_EQ(presenter.questions.first().kind, ScriptedAlertPresenter::Question::Kind::Text);

    // Cancelled: the previous message stays selected and nothing is added.
    choose(button, button.count() - 1);
    // With four messages the pop-up has six rows, so the choice above landed on row 5. Cancelling
    // must move the button off that row and back to the message passed in.
    EXPECT_EQ(status->itemChangedInButton(&button, QStringLiteral("Bye!")), QStringLiteral("Bye!"));
    EXPECT_EQ(status->statusMessages().size(), 4);
    EXPECT_EQ(button.currentText(), QStringLiteral("Bye!"));
}

TEST(StatusPopups, TheRealEditorAddsWhatIsTypedOnlyWhenAccepted)
{
    defaults()->removeValue(ZCStatusSupport::ListKey);
    // Types into the editor once it shows, then presses OK or Cancel.
    auto answerEditor = [](const QString &typed, bool accept) {
        // startStatusModal() blocks until the dialog closes, so the answer has to be under way
        // before the call. A repeating timer keeps firing inside the dialog's own event loop and
        // finds it there.
        auto *poll = new QTimer;
        // Everything is captured by value because the lambda runs after answerEditor() has
        // returned. Naming the timer as context ends the connection when the timer is deleted.
        QObject::connect(poll, &QTimer::timeout, poll, [poll, typed, accept] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            // An unexpected modal window is reported and rejected, since otherwise its event loop
            // would hold up the test. The timer goes on running, so the editor can still be
            // answered if it appears later.
            if (modal->objectName() != QLatin1String("StatusEditor")) {
                ADD_FAILURE() << "another window asked: " << modal->metaObject()->className();
                if (auto *dialog = qobject_cast<QDialog *>(modal))
                    dialog->reject();
                return;
            }
            // Stopped before a button is pressed, so no later tick types into another window. The
            // timer is inside its own signal here, which is why it is deleted later and not at
            // once.
            poll->stop();
            poll->deleteLater();
            auto *field = modal->findChild<QLineEdit *>(QStringLiteral("statusTextField"));
            ASSERT_TRUE(field);
            field->setText(typed);
            const QString title = accept ? QStringLiteral("OK") : QStringLiteral("Cancel");
            for (QPushButton *button : modal->findChildren<QPushButton *>())
                if (button->text() == title)
                    button->click();
        });
        poll->start(20);
    };
    answerEditor(QStringLiteral("brb"), true);
    EXPECT_EQ(ZCStatusSupport::shared()->startStatusModal(QStringLiteral("Bye!")), QStringLiteral("brb"));
    EXPECT_EQ(ZCStatusSupport::shared()->statusMessages().last(), QStringLiteral("brb"));
    answerEditor(QStringLiteral("never"), false);
    EXPECT_EQ(ZCStatusSupport::shared()->startStatusModal(QStringLiteral("Bye!")), QStringLiteral("Bye!"));
    // Three defaults and "brb" make four; "never" was typed but cancelled and must not be counted.
    EXPECT_EQ(ZCStatusSupport::shared()->statusMessages().size(), 4);

    ZVStatusEditor editor;
    EXPECT_EQ(editor.window()->objectName(), QStringLiteral("StatusEditor"));
    // run() blocks, so the call that ends it is queued first and fires once the loop inside run()
    // is turning. Ending with AcceptTag makes run() return 1.
    QTimer::singleShot(0, &editor, [&editor] { editor.end(ZVStatusEditor::AcceptTag); });
    EXPECT_EQ(editor.run(), 1);
    EXPECT_FALSE(editor.window()->isVisible());
}

TEST(LocationPopups, VanishedFoldersAreNotOfferedAndDropOutWhenOneIsAdded)
{
    QTemporaryDir root;
    const QString a = root.filePath(QStringLiteral("Incoming"));
    const QString gone = root.filePath(QStringLiteral("Gone"));
    const QString c = root.filePath(QStringLiteral("Music & Talk"));
    const QString d = root.filePath(QStringLiteral("New"));
    for (const QString &folder : {a, gone, c, d})
        ASSERT_TRUE(QDir().mkpath(folder));
    // "Gone" is stored while it still exists and is deleted on the next line, which leaves a
    // remembered path with no folder behind it.
    defaults()->setValue(ZCSaveLocationSupport::ListKey, QStringList{a, gone, c});
    ASSERT_TRUE(QDir(gone).removeRecursively());

    ZCSaveLocationSupport *places = ZCSaveLocationSupport::shared();
    EXPECT_EQ(places->favoritePlaces(), (QStringList{a, c}));
    const std::unique_ptr<QMenu> menu(places->saveLocationsMenuWithSelection(c));
    // The menu doubles the ampersand so that it is not read as a mnemonic, while the combo box
    // further down shows the name with a single one.
    EXPECT_EQ(titles(menu.get()), (QStringList{QStringLiteral("Incoming"), QStringLiteral("Music && Talk"),
                                               QStringLiteral("-"), QStringLiteral("Other...")}));
    // The stored list has this folder at position 2, but the action carries 1, its position among
    // the folders shown.
    EXPECT_EQ(menu->actions().at(1)->data().toInt(), 1);

    QComboBox button;
    places->assignMenuToButton(&button, c);
    EXPECT_EQ(button.currentText(), QStringLiteral("Music & Talk"));
    // The second item shown is the second usable folder, not the vanished one.
    choose(button, 1);
    // Row 1 of the shown list {a, c} gives c. Taken as an index into the stored list {a, gone, c}
    // it would give the deleted folder.
    EXPECT_EQ(places->itemChangedInButton(&button, a), c);

    ScriptedAlertPresenter presenter;
    // A panel answered with no paths counts as cancelled.
    presenter.answers = {Answer::choosing({d}), Answer::choosing({})};
    choose(button, button.count() - 1);
    EXPECT_EQ(places->itemChangedInButton(&button, c), d);
    // Adding a folder writes back the usable places and the new one, so {a, gone, c} becomes {a,
    // c, d}. Merely listing the places does not show this clean-up.
    EXPECT_EQ(defaults()->value(ZCSaveLocationSupport::ListKey).toStringList(), (QStringList{a, c, d}));
    EXPECT_EQ(button.currentText(), QStringLiteral("New"));
    ASSERT_EQ(presenter.questions.size(), 1);
    EXPECT_EQ(presenter.questions.first().panel.kind, RBFilePanel::Kind::OpenFolder);
    EXPECT_EQ(presenter.questions.first().panel.directory, QDir::homePath());
    // Cancelled: the previous folder.
    choose(button, button.count() - 1);
    EXPECT_EQ(places->itemChangedInButton(&button, a), a);
    EXPECT_EQ(button.currentText(), QStringLiteral("Incoming"));

    // First use: the home folder and the data folder are among the defaults.
    defaults()->removeValue(ZCSaveLocationSupport::ListKey);
    // This call is what writes the defaults, so it has to come before the stored list is read.
    const QStringList defaultsShown = places->favoritePlaces();
    const QStringList stored = defaults()->value(ZCSaveLocationSupport::ListKey).toStringList();
    ASSERT_EQ(stored.size(), 5);
    EXPECT_EQ(stored.first(), QDir::homePath());
    EXPECT_EQ(stored.last(), ZVStyleExtensions::dataFolder());
    // Of the five stored defaults, those that do not exist on this machine are left out of the
    // shown list. Only membership can be checked, not the size.
    EXPECT_TRUE(defaultsShown.contains(QDir::homePath()));
    EXPECT_TRUE(defaultsShown.contains(ZVStyleExtensions::dataFolder()));

    // A stored folder that comes into being and is then added (the download
    // folder at its first use), or one stored twice, is listed once.
    const QString later = root.filePath(QStringLiteral("Downloads"));
    // The list holds a folder not yet created and the same folder twice, once with a trailing
    // slash. Both spellings of c must collapse into one entry.
    defaults()->setValue(ZCSaveLocationSupport::ListKey, QStringList{a, later, c, c + QLatin1Char('/')});
    EXPECT_EQ(places->favoritePlaces(), (QStringList{a, c}));
    ASSERT_TRUE(QDir().mkpath(later));
    places->addFavoritePlace(later);
    // Once created, the folder appears at the place it already had in the list, between a and c,
    // and is not appended a second time.
    EXPECT_EQ(places->favoritePlaces(), (QStringList{a, later, c}));
    const std::unique_ptr<QMenu> once(places->saveLocationsMenuWithSelection(later));
    EXPECT_EQ(titles(once.get()), (QStringList{QStringLiteral("Incoming"), QStringLiteral("Downloads"),
                                               QStringLiteral("Music && Talk"), QStringLiteral("-"),
                                               QStringLiteral("Other...")}));
}

TEST(LocationPopups, BareSoundNamesResolveInTheSoundsFolderAndHiddenOnesAreSkipped)
{
    const QDir sounds(ZVStyleExtensions::soundFolder());
    ASSERT_TRUE(QDir().mkpath(sounds.path()));
    // Opening for writing is enough to create an empty file, and the file closes when it goes out
    // of scope. Only the names and their existence matter here.
    for (const char *name : {"Beep.wav", ".hidden", "Chime.aiff"}) {
        QFile file(sounds.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QTemporaryDir elsewhere;
    const QString own = elsewhere.filePath(QStringLiteral("own.wav"));
    const QString picked = elsewhere.filePath(QStringLiteral("picked.aif"));
    for (const QString &path : {own, picked}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    ZCSoundLocationSupport *support = ZCSoundLocationSupport::shared();
    defaults()->removeValue(ZCSoundLocationSupport::ListKey);
    // Listing comes first because it fills the stored list. Stored entries are bare names, hidden
    // ones included; the filtering and the full paths belong to the shown list.
    const QStringList shown = support->favoritePlaces();
    const QStringList stored = defaults()->value(ZCSoundLocationSupport::ListKey).toStringList();
    EXPECT_TRUE(stored.contains(QStringLiteral(".hidden")));
    EXPECT_TRUE(stored.contains(QStringLiteral("Beep.wav")));
    EXPECT_TRUE(shown.contains(sounds.filePath(QStringLiteral("Beep.wav"))));
    EXPECT_TRUE(shown.contains(sounds.filePath(QStringLiteral("Chime.aiff"))));
    for (const QString &path : shown)
        EXPECT_FALSE(QFileInfo(path).fileName().startsWith(QLatin1Char('.'))) << path.toStdString();

    // One entry of each sort: a bare name, a hidden file, a full path outside the sounds folder
    // and a name without a file. The first and third survive, in that order.
    defaults()->setValue(ZCSoundLocationSupport::ListKey,
                         QStringList{QStringLiteral("Beep.wav"), QStringLiteral(".hidden"), own,
                                     QStringLiteral("Missing.wav")});
    EXPECT_EQ(support->favoritePlaces(), (QStringList{sounds.filePath(QStringLiteral("Beep.wav")), own}));
    const std::unique_ptr<QMenu> menu(support->saveLocationsMenuWithSelection(own));
    EXPECT_EQ(titles(menu.get()), (QStringList{QStringLiteral("Beep.wav"), QStringLiteral("own.wav"),
                                               QStringLiteral("-"), QStringLiteral("Other...")}));
    EXPECT_EQ(menu->actions().at(1)->data().toInt(), 1);
    for (int i = 0; i < 2; ++i) {
        const QIcon icon = menu->actions().at(i)->icon();
        // An icon is optional, but one that is present must offer exactly the 16 by 16 size.
        if (!icon.isNull()) {
            EXPECT_EQ(icon.availableSizes(), QList<QSize>{QSize(16, 16)});
        }
    }

    // Without a button the index is passed directly. An index of -1 means no choice, so the
    // previous sound is returned.
    EXPECT_EQ(support->itemChangedInButton(nullptr, own, -1), own);
    EXPECT_EQ(support->itemChangedInButton(nullptr, own, 0), sounds.filePath(QStringLiteral("Beep.wav")));
    ScriptedAlertPresenter presenter;
    presenter.answers = {Answer::choosing({picked}), Answer::choosing({})};
    // With two sounds shown, row 2 is the separator and row 3 is "Other...", which opens the file
    // panel.
    EXPECT_EQ(support->itemChangedInButton(nullptr, own, 3), picked);
    // The rewritten list holds full paths: the bare "Beep.wav" is stored resolved, the hidden and
    // missing names are gone, and the picked file comes last.
    EXPECT_EQ(defaults()->value(ZCSoundLocationSupport::ListKey).toStringList(),
              (QStringList{sounds.filePath(QStringLiteral("Beep.wav")), own, picked}));
    ASSERT_EQ(presenter.questions.size(), 1);
    EXPECT_EQ(presenter.questions.first().panel.kind, RBFilePanel::Kind::OpenFile);
    EXPECT_EQ(presenter.questions.first().panel.filters, ZCSoundLocationSupport::soundFilters());
    EXPECT_EQ(support->itemChangedInButton(nullptr, own, 3), own);
}

} // namespace

} // namespace locations_test
