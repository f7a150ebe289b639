/*
 * Fills a combo box from the controller's groups and keeps its selection in step with the
 * controller's current group. A changed list or a renamed group rebuilds all rows through
 * reload(), which ends by selecting the current one. A user's choice goes to the controller, and
 * the selection is then read back from there.
 */
#include "gui/chatview/ZVGroupsPopUp.h"

#include "gui/core/controllers/ZVGroup.h"
#include "gui/core/controllers/ZVGroupController.h"

namespace {
// Item data of the preferences item (groups carry their UUID).
constexpr int kEditGroupsRole = Qt::UserRole + 1;
} // namespace

ZVGroupsPopUp::ZVGroupsPopUp(ZVGroupController *controller, QWidget *parent)
    : QComboBox(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("groupsPopUp"));
    setToolTip(QStringLiteral("Channel Groups"));
    setPlaceholderText(noGroupText());
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(m_controller, &ZVGroupController::groupsChanged, this, &ZVGroupsPopUp::reload);
    connect(m_controller, &ZVGroupController::currentGroupChanged, this, &ZVGroupsPopUp::showCurrentGroup);
    // Only the user's choices act; rebuilding the items does not.
    connect(this, &QComboBox::activated, this, &ZVGroupsPopUp::choose);
    reload();
}

QString ZVGroupsPopUp::noGroupText() { return QStringLiteral("No Group"); }

QString ZVGroupsPopUp::editGroupsText() { return QStringLiteral("Edit Groups\u2026"); }

void ZVGroupsPopUp::reload()
{
    // Each rebuild connects to the groups afresh; without dropping the old connections, one rename
    // would run reload() several times.
    for (const QMetaObject::Connection &watch : std::as_const(m_groupWatches))
        disconnect(watch);
    m_groupWatches.clear();
    clear();
    for (ZVGroup *group : m_controller->groups()) {
        addItem(group->identifier(), group->UUID());
        m_groupWatches << connect(group, &ZVGroup::identifierChanged, this, &ZVGroupsPopUp::reload);
    }
    if (count() > 0)
        insertSeparator(count());
    addItem(editGroupsText());
    // Group rows hold nothing under this role, so choose() reads false for them. With two groups
    // the rows are 0 and 1, the separator 2 and this item 3; with none it is row 0.
    setItemData(count() - 1, true, kEditGroupsRole);
    showCurrentGroup();
}

void ZVGroupsPopUp::showCurrentGroup()
{
    ZVGroup *current = m_controller->currentGroup();
    // Index -1 selects no row, which makes the box show its placeholder text.
    setCurrentIndex(current ? findData(current->UUID()) : -1);
}

void ZVGroupsPopUp::choose(int index)
{
    if (itemData(index, kEditGroupsRole).toBool())
        m_controller->explainGroups();
    else
        m_controller->selectGroup(this);
    // The pop-up shows what is on screen, whatever was chosen.
    showCurrentGroup();
}
