/*
 * Shows the channel groups in a table and passes the user's changes on to the group controller.
 * The table is only a copy: loadGroups rebuilds it from the controller whenever the list, a
 * group's name or its shortcut changes. Rows stand in the order of the controller's list, which is
 * how groupAt gets from a row back to its group. Edits go to the group or controller, and their
 * change signals bring the table up to date.
 */
#include "gui/preferences/pages/ZVGroupsPreferencesPane.h"

#include "core/interface/shortcuts/RBShortcutEditor.h"
#include "gui/core/controllers/ZVGroup.h"
#include "gui/core/controllers/ZVGroupController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/preferences/window/ZVStandardPanesForm.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableWidget>

QWidget *ZVGroupsPreferencesPane::loadMainView()
{
    // Set before anything else, as loadGroups and groupAt read the groups through it.
    m_objectController = ZVGroupController::shared();
    auto *form = new ZVPaneForm;
    form->addSection(QStringLiteral("Channel Groups"));
    m_groups = new ZVTableEditor({QStringLiteral("Name"), QStringLiteral("Shortcut"), QStringLiteral("Chats")});
    m_groups->setObjectName(QStringLiteral("groups"));
    m_groups->addButton()->setToolTip(QStringLiteral("New group of the chats on screen"));
    auto *edit = new QPushButton(QStringLiteral("Edit Shortcut..."));
    edit->setObjectName(QStringLiteral("editShortcut"));
    m_groups->buttonBar()->insertWidget(2, edit);
    form->addRow(m_groups);
    form->addNote(QStringLiteral("A group keeps the chats shown side by side in the main window. Choose a group, or "
                                 "press its shortcut, to show them again."));
    form->addSwitch(QStringLiteral("showGroups"), QStringLiteral("Show the groups in the main window"));
    form->finish();

    loadGroups();
    // The table is the context object, so the connection ends with it and loadGroups is not called
    // by this signal once the table is gone.
    connect(m_objectController, &ZVGroupController::groupsChanged, m_groups, [this] { loadGroups(); });
    connect(edit, &QPushButton::clicked, this, &ZVGroupsPreferencesPane::editShortcut);
    connect(m_groups->table(), &QTableWidget::cellDoubleClicked, this, [this](int, int column) {
        if (column == 1)
            editShortcut();
    });
    connect(m_groups->addButton(), &QPushButton::clicked, this, &ZVGroupsPreferencesPane::makeGroup);
    connect(m_groups->removeButton(), &QPushButton::clicked, this, [this] {
        // The groups are collected before the first one is removed, because a removal moves up the
        // rows behind it: with rows 0 and 1 chosen, the second group would be at row 0 by its
        // turn.
        QList<ZVGroup *> gone;
        for (int row : m_groups->selectedRows())
            if (ZVGroup *group = groupAt(row))
                gone << group;
        for (ZVGroup *group : gone)
            m_objectController->removeGroup(group);
    });
    connect(m_groups, &ZVTableEditor::cellEdited, this, [this](int row, int column) {
        ZVGroup *group = groupAt(row);
        const QString name = m_groups->rows().value(row).value(0).trimmed();
        if (!group || column != 0)
            return;
        // Loading again puts the old name back in the cell.
        if (name.isEmpty())
            loadGroups(); // a group keeps a name
        else
            group->setIdentifier(name);
    });
    return form;
}

void ZVGroupsPreferencesPane::loadGroups()
{
    QList<QStringList> rows;
    for (ZVGroup *group : m_objectController->groups()) {
        QStringList chats;
        for (const ZVChannelUI *chat : group->displayedChannels())
            chats << chat->mainName();
        rows << QStringList{group->identifier(), group->keyEquivalent(), chats.join(QStringLiteral(", "))};
        // loadGroups runs many times over the same groups; the set keeps each from being connected
        // again on every run.
        if (!m_watched.contains(group)) {
            m_watched.insert(group);
            connect(group, &RBShortcut::plistChanged, m_groups, [this] { loadGroups(); });
            connect(group, &ZVGroup::identifierChanged, m_groups, [this] { loadGroups(); });
            // The pointer serves only as a key here and is not followed. Dropping it lets a later
            // group at the same address be watched too.
            connect(group, &QObject::destroyed, this, [this, group] { m_watched.remove(group); });
        }
    }
    m_groups->setRows(rows, {1, 2});
}

ZVGroup *ZVGroupsPreferencesPane::groupAt(int row) const
{
    // This relies on loadGroups making one row for every group, with none left out or sorted. A
    // row of -1 or past the end gives null.
    const QList<ZVGroup *> &list = m_objectController->groups();
    return row >= 0 && row < list.size() ? list.at(row) : nullptr;
}

void ZVGroupsPreferencesPane::editShortcut()
{
    if (ZVGroup *group = groupAt(m_groups->lastSelectedRow()))
        sharedInstance<RBShortcutEditor>()->edit(group);
}

void ZVGroupsPreferencesPane::makeGroup()
{
    ZVGroupController::shared()->makeNewGroup();
}
