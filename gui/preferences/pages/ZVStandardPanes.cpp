/*
 * Registers the preference pages by label and builds the ones that are plain forms. Each builder
 * makes a ZVPaneForm, adds sections and rows that carry the name of a user default, ties dependent
 * rows to their switch with enableWith, and calls finish() after the last row. Two settings do not
 * fit one row with one key and get their own load and store code here: the highlight words, kept
 * as an archive, and the input line's font, where two boxes share one value. No state is held
 * between calls; everything lives in the widgets and the defaults.
 */
#include "gui/preferences/pages/ZVStandardPanes.h"

#include "core/model/directory/ZVHighlight.h"
#include "core/utilities/storage/RBKeyedArchiver.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/preferences/pages/ZVColorsPreferencesPane.h"
#include "gui/preferences/pages/ZVDCCPreferencesPane.h"
#include "gui/preferences/pages/ZVGeneralPreferencesPane.h"
#include "gui/preferences/pages/ZVGroupsPreferencesPane.h"
#include "gui/preferences/pages/ZVPluginPreferencesPane.h"
#include "gui/preferences/pages/ZVScriptPreferencesPane.h"
#include "gui/preferences/pages/ZVShortcutsPreferencesPane.h"
#include "gui/preferences/window/ZVPreferencesPane.h"
#include "gui/preferences/window/ZVStandardPanesForm.h"
#include "gui/windows/input/AGInputViewEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace ZVSimplePanes {

namespace {

// Used both as the defaults key and as the table's object name; load, store and the change
// listener must agree on it.
const QString GlobalHighlightsKey = QStringLiteral("globalHighlights");

// Works for a class whose constructor takes a label and a category. The lambda captures nothing,
// as the type to create is fixed by the template argument.
template<class Pane>
void registerClassPane(const QString &label)
{
    ZVPreferencesPane::registerPane(label, [](const QString &name, const QString &category) -> ZVPreferencesPane * {
        // No parent is passed here, so the caller of this maker has to see to the pane's lifetime.
        return new Pane(name, category);
    });
}

} // namespace

// Pages come in two kinds: a class pane is created by its maker with label and category, while a
// view page supplies just a function that returns its widget. A new plain page needs a builder and
// a registerView line here.
void install()
{
    registerClassPane<ZVGeneralPreferencesPane>(QStringLiteral("General"));
    registerClassPane<ZVDCCPreferencesPane>(QStringLiteral("Transfers"));
    registerClassPane<ZVColorsPreferencesPane>(QStringLiteral("Colors"));
    registerClassPane<ZVShortcutsPreferencesPane>(QStringLiteral("Aliases & Shortcuts"));
    registerClassPane<ZVGroupsPreferencesPane>(QStringLiteral("Groups"));
    registerClassPane<ZVScriptPreferencesPane>(QStringLiteral("AppleScript"));
    registerClassPane<ZVPluginPreferencesPane>(QStringLiteral("Plug-ins"));
    ZVPreferencesPane::registerView(QStringLiteral("Alerts"), makeAlertsView);
    ZVPreferencesPane::registerView(QStringLiteral("UserList"), makeUserListView);
    ZVPreferencesPane::registerView(QStringLiteral("Highlights"), makeHighlightsView);
    ZVPreferencesPane::registerView(QStringLiteral("Keyboard"), makeKeyboardView);
    ZVPreferencesPane::registerView(QStringLiteral("Miscellaneous"), makeMiscellaneousView);
}

// The rows appear in the order of the calls. That also holds inside the braces given to
// enableWith, because C++ evaluates a braced list from left to right, so moving an entry moves its
// row.
QWidget *makeAlertsView(ZVPreferencesPane *)
{
    auto *form = new ZVPaneForm;
    form->addSection(QStringLiteral("Desktop Notifications"));
    QCheckBox *desktop = form->addSwitch(QStringLiteral("alertDesktop"), QStringLiteral("Show desktop notifications"));
    // The master switch is created before this call so that it stands above the rows that depend
    // on it.
    ZVPaneForm::enableWith(
        desktop, {form->addSwitch(QStringLiteral("desktopHighlight"), QStringLiteral("For highlights")),
                  form->addSwitch(QStringLiteral("desktopPrivate"), QStringLiteral("For private messages")),
                  form->addSwitch(QStringLiteral("desktopPublic"), QStringLiteral("For channel messages")),
                  form->addSwitch(QStringLiteral("backOnlyDesktop"),
                                  QStringLiteral("Only while Zerovan is in the background"))});

    form->addSection(QStringLiteral("Event Alerts"));
    form->addSwitch(QStringLiteral("alertConsole"), QStringLiteral("Also show alerts in the console"));
    form->addSwitch(QStringLiteral("alertCurrent"),
                    QStringLiteral("Also show alerts in the current chat of the same connection"));

    form->addSection(QStringLiteral("Attention"));
    QCheckBox *bounce =
        form->addSwitch(QStringLiteral("enableBounce"), QStringLiteral("Ask for attention in the taskbar"));
    // Three pairs, each a kind of message followed by its repeat switch. The repeat switches share
    // one label and differ only in their key, so their place right after their kind is what tells
    // the user which is which. All six are tied to enableBounce, not a repeat switch to its own
    // kind.
    ZVPaneForm::enableWith(
        bounce, {form->addSwitch(QStringLiteral("applicationBounce"), QStringLiteral("For private messages")),
                 form->addSwitch(QStringLiteral("bounceRepeat"), QStringLiteral("Until Zerovan is activated")),
                 form->addSwitch(QStringLiteral("publicBounce"), QStringLiteral("For channel messages")),
                 form->addSwitch(QStringLiteral("publicRepeat"), QStringLiteral("Until Zerovan is activated")),
                 form->addSwitch(QStringLiteral("highlightBounce"), QStringLiteral("For highlights")),
                 form->addSwitch(QStringLiteral("highlightRepeat"), QStringLiteral("Until Zerovan is activated"))});
    form->finish();
    return form;
}

QWidget *makeUserListView(ZVPreferencesPane *)
{
    auto *form = new ZVPaneForm;
    form->addSection(QStringLiteral("Users"));
    // The number beside each title belongs to the setting, not to the position in the menu:
    // Privilege is listed first with 1, and Nickname last with 0. Entries can be reordered freely
    // as long as each keeps its number.
    form->addChoice(QStringLiteral("sortMode"), QStringLiteral("Sort users by:"),
                    {{QStringLiteral("Privilege"), 1}, {QStringLiteral("Status"), 2}, {QStringLiteral("Nickname"), 0}});
    form->addSwitch(QStringLiteral("displayModes"), QStringLiteral("Show privilege symbols before nicknames"));
    form->addSwitch(QStringLiteral("displayUser"), QStringLiteral("Show user names"));
    form->addSwitch(QStringLiteral("displayHost"), QStringLiteral("Show host names"));
    form->addSection(QStringLiteral("Mouse"));
    form->addSwitch(QStringLiteral("doubleClickGetsInfo"),
                    QStringLiteral("Double-click shows a user's info instead of opening a private chat"));
    form->addSwitch(QStringLiteral("tooltipEnabled"), QStringLiteral("Show a card for the user under the pointer"));
    form->finish();
    return form;
}

QByteArray archivedHighlightWords(const QStringList &words)
{
    // The archive format belongs to ZVHighlight, and highlightWordsFromArchive reads the same
    // class back; the two directions have to change together.
    return ZVHighlight::archivedWords(words);
}

QStringList highlightWordsFromArchive(const QByteArray &data)
{
    QStringList words;
    // A setting that was never stored arrives here as empty data and simply means no words, so the
    // reader is not started for it.
    if (data.isEmpty())
        return words;
    RBKeyedUnarchiver reader;
    if (!reader.decodeData(data))
        return words;
    // The reader hands out pointers to its decoded objects, and just the text of each is copied
    // into the list.
    for (const ZVHighlight *word : reader.rootObjectsOfClass<ZVHighlight>())
        words << word->content();
    // Has to come after the loop, which still reads the decoded objects; the returned strings are
    // copies and do not depend on them.
    reader.discardDecoded();
    return words;
}

QWidget *makeHighlightsView(ZVPreferencesPane *)
{
    auto *form = new ZVPaneForm;
    form->addSection(QStringLiteral("Highlight Words"));
    // The words are stored as one archive under a single key, so the table is not one of the
    // form's keyed rows and is filled and saved by the two lambdas below.
    auto *words = new ZVTableEditor({QStringLiteral("Word")});
    words->setObjectName(GlobalHighlightsKey);
    words->setMinimumHeight(180);
    form->addRow(words);
    form->addNote(QStringLiteral("A message that contains one of these words (written in lower case) is a highlight."));
    form->addSwitch(QStringLiteral("highlightNick"), QStringLiteral("Highlight messages that contain my nickname"));
    form->addSwitch(QStringLiteral("persistHighlights"), QStringLiteral("Keep a chat's highlights when Zerovan quits"));
    form->finish();

    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // Captures the two pointers by value, because the connections below keep copies of this lambda
    // after the function has returned.
    auto load = [words, defaults] {
        QList<QStringList> rows;
        for (const QString &word : highlightWordsFromArchive(defaults->dataValue(GlobalHighlightsKey)))
            rows << QStringList{word};
        words->setRows(rows);
    };
    // Reads the whole table back, trims each word and drops blank rows: " tea ", "" and "milk" are
    // stored as "tea" and "milk". Case is left as typed. value(0) gives an empty string for a row
    // without cells, so such a row is dropped too.
    auto store = [words, defaults] {
        QStringList list;
        for (const QStringList &row : words->rows())
            if (!row.value(0).trimmed().isEmpty())
                list << row.value(0).trimmed();
        const QByteArray data = archivedHighlightWords(list);
        // An empty archive is not written, so the earlier value stays. An unchanged one is not
        // written either, which keeps a blank row just added on screen and avoids a needless
        // change notice that would reload the table under the user.
        if (!data.isEmpty() && data != defaults->dataValue(GlobalHighlightsKey))
            defaults->setValue(GlobalHighlightsKey, data);
    };
    // Runs before the signals are connected, so this first filling of the table cannot reach
    // store.
    load();
    // The table is the context object of this and the following connections, so they end with it
    // and the captured pointer is not used after its deletion.
    QObject::connect(defaults, &RBUserDefaults::valueChanged, words, [load](const QString &key) {
        if (key == GlobalHighlightsKey)
            load();
    });
    QObject::connect(words, &ZVTableEditor::cellEdited, words, [store] { store(); });
    QObject::connect(words->addButton(), &QPushButton::clicked, words, [words] {
        // Taken before the new row is added, the count is the index that row will get: with three
        // words in the table the blank one becomes row 3. Nothing is stored yet; that happens once
        // the cell has been edited.
        const int row = words->table()->rowCount();
        QList<QStringList> rows = words->rows();
        rows << QStringList{QString()};
        words->setRows(rows);
        words->editCell(row, 0);
    });
    QObject::connect(words->removeButton(), &QPushButton::clicked, words, [words, store] {
        QList<QStringList> rows = words->rows();
        const QList<int> selected = words->selectedRows();
        // Goes through the selection from its end, so that with ascending indexes each removal
        // leaves the remaining ones valid. For rows 1 and 3, taking out 3 first leaves 1 in place,
        // while taking out 1 first would turn the old row 3 into row 2.
        for (auto it = selected.crbegin(); it != selected.crend(); ++it)
            rows.removeAt(*it);
        // The table must show the shortened list before store runs, since store reads the rows
        // from the table. Setting them here is followed by an explicit store rather than relying
        // on an edit signal.
        words->setRows(rows);
        store();
    });
    return form;
}

QWidget *makeKeyboardView(ZVPreferencesPane *)
{
    auto *form = new ZVPaneForm;
    form->addSection(QStringLiteral("Completion"));
    QCheckBox *completion = form->addSwitch(QStringLiteral("completionEnabled"), QStringLiteral("Tab completes"));
    // Filled in by the assignment inside the list below, which lets the spin box be created in its
    // proper place among the rows and still be reached afterwards for its tooltip.
    QDoubleSpinBox *completionDelay = nullptr;
    ZVPaneForm::enableWith(
        completion,
        {form->addSwitch(QStringLiteral("nickCompletionEnabled"), QStringLiteral("Nicknames")),
         form->addSwitch(QStringLiteral("channelCompletionEnabled"), QStringLiteral("Channel names")),
         form->addSwitch(QStringLiteral("commandCompletionEnabled"), QStringLiteral("Commands")),
         form->addSwitch(QStringLiteral("lastSpokeOrder"), QStringLiteral("Offer the latest speakers first")),
         form->addSwitch(QStringLiteral("anyKeyCompletion"), QStringLiteral("Any key ends a completion")),
         form->addText(QStringLiteral("autocompleteSuffix"), QStringLiteral("After a nickname at the start:")),
         completionDelay = form->addDecimal(QStringLiteral("completionDelay"), QStringLiteral("Completion delay:"),
                                            0.0, 5.0, 0.1, QStringLiteral(" s"))});
    completionDelay->setToolTip(QStringLiteral("Tab again within this time to see the next candidate; a later Tab "
                                               "completes from the one shown. At 0, Tab always shows the next."));

    form->addSection(QStringLiteral("Input Line"));
    // The line's font: family and size, stored together as the line reads it.
    auto *family = new QFontComboBox;
    family->setObjectName(QStringLiteral("ZVInputFont"));
    auto *size = new QSpinBox;
    size->setObjectName(QStringLiteral("ZVInputFontSize"));
    size->setRange(6, 72);
    size->setSuffix(QStringLiteral(" pt"));
    // Both boxes get their values before the connections below are made, so opening the page does
    // not write the font.
    const QFont current = AGInputViewEditor::storedFont();
    family->setCurrentFont(current);
    // QFont reports a point size of -1 when the font was set in pixels; the box then starts at 11.
    // A size outside 6 to 72 is brought into that range by the spin box, so a stored 80 is shown
    // as 72.
    size->setValue(current.pointSize() > 0 ? current.pointSize() : 11);
    const auto store = [family, size] {
        // Starts from the stored font rather than a new one, so weight, slant and other attributes
        // survive. Both boxes are read whichever of them changed: picking another family also
        // writes the size now shown.
        QFont font = AGInputViewEditor::storedFont();
        font.setFamily(family->currentFont().family());
        font.setPointSize(size->value());
        RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("ZVInputFont"), font.toString());
    };
    // Each change is stored at once, with no confirming step, including every step of the size
    // box.
    QObject::connect(family, &QFontComboBox::currentFontChanged, family, store);
    QObject::connect(size, &QSpinBox::valueChanged, size, store);
    form->addRow(QStringLiteral("Font:"), family);
    form->addRow(QStringLiteral("Font size:"), size);
    form->addSwitch(QStringLiteral("escapeClearsEnabled"), QStringLiteral("Escape clears the input line"));
    form->addSwitch(QStringLiteral("shiftEnterEnabled"), QStringLiteral("Shift-Return starts a new line"));
    form->addChoice(QStringLiteral("keyboardBrowseHistory"), QStringLiteral("Browse sent lines with:"),
                    {{QStringLiteral("Up and Down arrows"), 0},
                     {QStringLiteral("Ctrl-Up and Ctrl-Down"), 1},
                     {QStringLiteral("Nothing"), 2}});
    form->addSwitch(QStringLiteral("globalHistory"), QStringLiteral("One history of sent lines for all chats"));
    form->addSwitch(QStringLiteral("closeChannel"), QStringLiteral("Ctrl-W closes the chat, Ctrl-Shift-W the window"));
    form->finish();
    return form;
}

// The longest page: groups of switches with their dependents, in screen order. A row named in an
// enableWith list follows the switch given first; rows added outside such a list stand alone.
QWidget *makeMiscellaneousView(ZVPreferencesPane *)
{
    auto *form = new ZVPaneForm;
    form->addSection(QStringLiteral("Connections"));
    form->addSwitch(QStringLiteral("showMOTD"), QStringLiteral("Show the message of the day"));
    form->addSwitch(QStringLiteral("autoAutoJoin"), QStringLiteral("Join new channels when connecting"));
    form->addSwitch(QStringLiteral("autoInvite"), QStringLiteral("Join channels I am invited to"));
    form->addSwitch(QStringLiteral("nickAll"), QStringLiteral("Change my nickname on every connection"));
    form->addSwitch(QStringLiteral("awayAll"), QStringLiteral("Go away and come back on every connection"));
    form->addSwitch(QStringLiteral("clearQueriesOnQuit"), QStringLiteral("Close private chats when quitting"));
    form->addSwitch(QStringLiteral("trustInvalidCertificates"),
                    QStringLiteral("Accept a server's first certificate without asking"));
    // The limit is exclusive by its label: 10 covers channels of up to nine users, and 0 covers
    // none.
    form->addNumber(QStringLiteral("whoLimit"), QStringLiteral("Ask who is in channels of fewer than:"), 0, 100000,
                    QStringLiteral(" users"));

    form->addSection(QStringLiteral("Messages"));
    form->addSwitch(QStringLiteral("ircColors"), QStringLiteral("Show IRC colours and formatting"));
    form->addSwitch(QStringLiteral("ignoreJoinPart"), QStringLiteral("Hide joins and parts"));
    form->addSwitch(QStringLiteral("displayBlank"),
                    QStringLiteral("Line up my nickname with privileged ones (with privilege symbols shown)"));
    QCheckBox *notices = form->addSwitch(QStringLiteral("showNotices"), QStringLiteral("Show notices"));
    ZVPaneForm::enableWith(notices, {form->addChoice(QStringLiteral("noticeToConsole"),
                                                     QStringLiteral("Show other notices in:"),
                                                     {{QStringLiteral("A private chat"), 0},
                                                      {QStringLiteral("The console"), 1},
                                                      {QStringLiteral("The current chat"), 2}})});
    QCheckBox *ctcp = form->addSwitch(QStringLiteral("ctcp"), QStringLiteral("Answer CTCP requests"));
    // The requests that have an answer of their own (URL goes with SOURCE).
    const QList<QPair<QString, QString>> answers = {{QStringLiteral("ctcpVersion"), QStringLiteral("VERSION")},
                                                    {QStringLiteral("ctcpTime"), QStringLiteral("TIME")},
                                                    {QStringLiteral("ctcpPing"), QStringLiteral("PING")},
                                                    {QStringLiteral("ctcpUserinfo"), QStringLiteral("USERINFO")},
                                                    {QStringLiteral("ctcpClientinfo"), QStringLiteral("CLIENTINFO")},
                                                    {QStringLiteral("ctcpFinger"), QStringLiteral("FINGER")},
                                                    {QStringLiteral("ctcpSource"), QStringLiteral("SOURCE and URL")}};
    // Collected first and handed to enableWith in one go after the loop, so all answer switches
    // hang on the single ctcp switch. The console switch below is left out on purpose of the list
    // and does not depend on it.
    QList<QWidget *> answerSwitches;
    for (const auto &[key, word] : answers)
        answerSwitches.append(form->addSwitch(key, QStringLiteral("Answer %1").arg(word)));
    ZVPaneForm::enableWith(ctcp, answerSwitches);
    form->addSwitch(QStringLiteral("ctcpToConsole"), QStringLiteral("Show CTCP requests in the console"));

    form->addSection(QStringLiteral("Away"));
    QCheckBox *idle = form->addSwitch(QStringLiteral("idleEnable"), QStringLiteral("Go away when idle"));
    // The numbers are lowest value, highest value and step, in minutes. From the lowest, one step
    // up goes from 0.5 to 1.5.
    ZVPaneForm::enableWith(
        idle, {form->addDecimal(QStringLiteral("idleTime"), QStringLiteral("Idle after:"), 0.5, 600.0, 1.0,
                                QStringLiteral(" min")),
               form->addSwitch(QStringLiteral("backEnable"), QStringLiteral("Come back when active again"))});
    QCheckBox *suffix =
        form->addSwitch(QStringLiteral("awayNickVariation"), QStringLiteral("Add a suffix to my nickname while away"));
    ZVPaneForm::enableWith(suffix, {form->addText(QStringLiteral("nickSuffixOnAway"), QStringLiteral("Suffix:"))});

    form->addSection(QStringLiteral("Status Messages"));
    const QList<QPair<QString, QString>> behaviours = {{QStringLiteral("awayBehavior"), QStringLiteral("Going away:")},
                                                       {QStringLiteral("partBehavior"), QStringLiteral("Leaving a channel:")},
                                                       {QStringLiteral("quitBehavior"), QStringLiteral("Quitting:")},
                                                       {QStringLiteral("sleepBehavior"), QStringLiteral("Going to sleep:")}};
    // The four settings share the numbers 0 to 2, and just the wording of 0 differs: for
    // awayBehavior it reads Say "Gone", while for partBehavior, quitBehavior and sleepBehavior it
    // reads "Say nothing". A new choice would therefore appear for all four.
    for (const auto &[key, label] : behaviours)
        form->addChoice(key, label,
                        {{key == QLatin1String("awayBehavior") ? QStringLiteral("Say \"Gone\"") : QStringLiteral("Say nothing"), 0},
                         {QStringLiteral("Use the message chosen under Status"), 1},
                         {QStringLiteral("Ask each time"), 2}});

    form->addSection(QStringLiteral("Sounds"));
    // The key soundsEnabled is separate from the numbered soundEnabled keys of the Sounds page,
    // from which it differs by one letter; the volume runs from 0.0 to 1.0. The mute switches are
    // independent of each other, so several can be on together.
    QCheckBox *sounds = form->addSwitch(QStringLiteral("soundsEnabled"), QStringLiteral("Play sounds"));
    ZVPaneForm::enableWith(
        sounds, {form->addDecimal(QStringLiteral("volume"), QStringLiteral("Volume:"), 0.0, 1.0, 0.1),
                 form->addSwitch(QStringLiteral("alwaysPlayPrivate"),
                                 QStringLiteral("Play the private message sound for every private message")),
                 form->addSwitch(QStringLiteral("foregroundMute"), QStringLiteral("Silent while Zerovan is active")),
                 form->addSwitch(QStringLiteral("backgroundMute"),
                                 QStringLiteral("Silent while Zerovan is in the background")),
                 form->addSwitch(QStringLiteral("detachMute"), QStringLiteral("Silent while Zerovan is closed")),
                 form->addSwitch(QStringLiteral("awayMute"), QStringLiteral("Silent while I am away"))});

    form->addSection(QStringLiteral("Status Menu"));
    QCheckBox *menu = form->addSwitch(QStringLiteral("menuEnable"), QStringLiteral("Show the status menu"));
    QCheckBox *blink = form->addSwitch(QStringLiteral("menuBlink"), QStringLiteral("Blink while there are unread lines"));
    // Both rows follow the menu switch. The blink switch is created beforehand so that it stands
    // directly under it, and the period is a text field, not a number box.
    ZVPaneForm::enableWith(menu, {blink, form->addText(QStringLiteral("blinkPeriod"), QStringLiteral("Blink every (s):"))});

    form->addSection(QStringLiteral("Window"));
    form->addSwitch(QStringLiteral("confirmQuit"), QStringLiteral("Ask before quitting"));
    form->addSwitch(QStringLiteral("skipConnections"), QStringLiteral("Skip connections when moving between chats"));
    form->addNumber(QStringLiteral("buffer"), QStringLiteral("Lines kept in a chat:"), 50, 100000);
    // Background and foreground opacity are separate pairs of switch and value. Each value stops
    // at 0.1, so the window cannot be made fully invisible from here.
    QCheckBox *inactive = form->addSwitch(QStringLiteral("shouldChangeTransparency"),
                                          QStringLiteral("Translucent main window while in the background"));
    ZVPaneForm::enableWith(inactive, {form->addDecimal(QStringLiteral("inactiveTransparency"),
                                                       QStringLiteral("Opacity in the background:"), 0.1, 1.0, 0.05)});
    QCheckBox *active = form->addSwitch(QStringLiteral("foregroundTransparencyEnabled"),
                                        QStringLiteral("Translucent main window while active"));
    ZVPaneForm::enableWith(active, {form->addDecimal(QStringLiteral("foregroundTransparency"),
                                                     QStringLiteral("Opacity while active:"), 0.1, 1.0, 0.05)});
    form->finish();
    return form;
}

} // namespace ZVSimplePanes
