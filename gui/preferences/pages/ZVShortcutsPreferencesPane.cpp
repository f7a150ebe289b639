/*
 * Builds two editable tables over different stores: aliases live in the user defaults, shortcuts
 * as objects in the shared controller. Edits go to the store, and the store's change signals fill
 * the table again. Table rows are matched to shortcuts purely by position, so the shortcut table
 * must follow the controller's order.
 */
#include "gui/preferences/pages/ZVShortcutsPreferencesPane.h"

#include "core/interface/shortcuts/RBShortcutEditor.h"
#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/preferences/window/ZVStandardPanesForm.h"
#include "gui/windows/menus/ZVShortcut.h"
#include "gui/windows/menus/ZVShortcutController.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableWidget>

namespace {

const QString AliasField = QStringLiteral("alias");
const QString CommandField = QStringLiteral("fullCommand");

} // namespace

QWidget *ZVShortcutsPreferencesPane::loadMainView()
{
    // Set before anything else, because loadShortcuts() and the connections below use it.
    m_objectController = ZVShortcutController::shared();
    auto *form = new ZVPaneForm;

    form->addSection(QStringLiteral("Aliases"));
    m_aliases = new ZVTableEditor({QStringLiteral("Alias"), QStringLiteral("Command")});
    m_aliases->setObjectName(AliasesKey);
    form->addRow(m_aliases);
    form->addNote(QStringLiteral("In an alias, $1, $2 and $3 stand for the words typed after it; $selectedchan in a "
                                 "command is the current channel."));
    loadAliases();
    // The table is the connection's context, so the lambda is dropped along with the table it
    // fills.
    connect(RBUserDefaults::standardUserDefaults(), &RBUserDefaults::valueChanged, m_aliases,
            [this](const QString &key) {
                if (key == AliasesKey)
                    loadAliases();
            });
    connect(m_aliases, &ZVTableEditor::cellEdited, this, &ZVShortcutsPreferencesPane::storeAliases);
    // The blank row exists only in the table: storeAliases() skips rows without an alias, so a
    // reload before one is typed drops it.
    connect(m_aliases->addButton(), &QPushButton::clicked, this, [this] {
        QList<QStringList> rows = m_aliases->rows();
        rows << QStringList{QString(), QString()};
        m_aliases->setRows(rows);
        m_aliases->editCell(int(rows.size()) - 1, 0);
    });
    connect(m_aliases->removeButton(), &QPushButton::clicked, this, [this] {
        QList<QStringList> rows = m_aliases->rows();
        const QList<int> selected = m_aliases->selectedRows();
        // Goes from the back so that earlier indexes stay right, which counts on an ascending
        // selection. With rows 1 and 3 selected, 3 goes first; the other way round, removing 1
        // would shift row 3 to index 2.
        for (auto it = selected.crbegin(); it != selected.crend(); ++it)
            rows.removeAt(*it);
        m_aliases->setRows(rows);
        storeAliases();
    });

    form->addSection(QStringLiteral("Shortcuts"));
    m_shortcuts = new ZVTableEditor({QStringLiteral("Shortcut"), QStringLiteral("Command")});
    m_shortcuts->setObjectName(QStringLiteral("shortcuts"));
    auto *edit = new QPushButton(QStringLiteral("Edit Shortcut..."));
    edit->setObjectName(QStringLiteral("editShortcut"));
    m_shortcuts->buttonBar()->insertWidget(2, edit);
    form->addRow(m_shortcuts);
    loadShortcuts();
    connect(edit, &QPushButton::clicked, this, &ZVShortcutsPreferencesPane::editShortcut);
    connect(m_shortcuts->table(), &QTableWidget::cellDoubleClicked, this, [this](int, int column) {
        if (column == 0)
            editShortcut();
    });
    connect(m_objectController, &ZVShortcutController::shortcutsChanged, m_shortcuts,
            [this] { loadShortcuts(); });
    connect(m_shortcuts, &ZVTableEditor::cellEdited, this, [this](int row, int column) {
        ZVShortcut *shortcut = shortcutAt(row);
        // Only the command is taken from the cell; the key combination comes from the shortcut
        // editor.
        if (!shortcut || column != 1)
            return;
        shortcut->setFullCommand(m_shortcuts->rows().value(row).value(1));
        m_objectController->save();
    });
    connect(m_shortcuts->addButton(), &QPushButton::clicked, this, [this] {
        m_objectController->insertShortcut(new ZVShortcut);
        m_objectController->save();
        // Opening the last row counts on the controller appending the new shortcut and on
        // shortcutsChanged having refilled the table by now.
        m_shortcuts->editCell(int(m_objectController->shortcuts().size()) - 1, 1);
    });
    connect(m_shortcuts->removeButton(), &QPushButton::clicked, this, [this] {
        // The objects are collected before any is removed, since each removal shifts the rows.
        // With rows 0 and 2 of three selected, row 2 would no longer exist once row 0 was gone.
        QList<ZVShortcut *> gone;
        for (int row : m_shortcuts->selectedRows())
            if (ZVShortcut *shortcut = shortcutAt(row))
                gone << shortcut;
        for (ZVShortcut *shortcut : gone)
            m_objectController->removeShortcut(shortcut);
        if (!gone.isEmpty())
            m_objectController->save();
    });
    form->finish();
    return form;
}

void ZVShortcutsPreferencesPane::loadAliases()
{
    QList<QStringList> rows;
    for (const QVariant &entry : RBUserDefaults::standardUserDefaults()->listValue(AliasesKey)) {
        const QVariantMap alias = entry.toMap();
        rows << QStringList{alias.value(AliasField).toString(), alias.value(CommandField).toString()};
    }
    m_aliases->setRows(rows);
}

void ZVShortcutsPreferencesPane::storeAliases()
{
    // A row is kept once it has an alias; its command may follow later.
    QVariantList list;
    // Both texts are trimmed: " j " with " /join $1 " is stored as "j" and "/join $1".
    for (const QStringList &row : m_aliases->rows())
        if (!row.value(0).trimmed().isEmpty())
            list << QVariantMap{{AliasField, row.value(0).trimmed()}, {CommandField, row.value(1).trimmed()}};
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // An edit that leaves the list equal to the stored one writes nothing, which also spares a
    // needless change signal and reload.
    if (list != defaults->listValue(AliasesKey))
        defaults->setValue(AliasesKey, list);
}

void ZVShortcutsPreferencesPane::loadShortcuts()
{
    QList<QStringList> rows;
    for (ZVShortcut *shortcut : m_objectController->shortcuts()) {
        rows << QStringList{shortcut->shortcut(), shortcut->fullCommand()};
        // A new combination shows and is kept at once.
        if (!m_watched.contains(shortcut)) {
            m_watched.insert(shortcut);
            connect(shortcut, &RBShortcut::plistChanged, m_shortcuts, [this] {
                loadShortcuts();
                m_objectController->save();
            });
            // The set compares addresses only. Without this, a later shortcut created at a freed
            // address would pass for watched and its changes would go unnoticed.
            connect(shortcut, &QObject::destroyed, this, [this, shortcut] { m_watched.remove(shortcut); });
        }
    }
    m_shortcuts->setRows(rows, {0});
}

ZVShortcut *ZVShortcutsPreferencesPane::shortcutAt(int row) const
{
    const QList<ZVShortcut *> &list = m_objectController->shortcuts();
    // A row of -1 or one past the end gives null, which the callers take as nothing to do.
    return row >= 0 && row < list.size() ? list.at(row) : nullptr;
}

void ZVShortcutsPreferencesPane::editShortcut()
{
    if (ZVShortcut *shortcut = shortcutAt(m_shortcuts->lastSelectedRow()))
        sharedInstance<RBShortcutEditor>()->edit(shortcut);
}
