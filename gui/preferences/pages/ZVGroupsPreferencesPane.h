#pragma once
// The "Groups" page: the saved channel groups of ZVGroupController, each
// with its name and its key combination; a new group from the chats on
// screen.

#include "gui/preferences/window/ZVPreferencesPane.h"

#include <QPointer>
#include <QSet>

class ZVGroup;
#include "gui/core/controllers/ZVGroupController.h"
#include "gui/preferences/window/ZVStandardPanesForm.h"

class ZVGroupsPreferencesPane : public ZVPreferencesPane
{
    Q_OBJECT
public:
    using ZVPreferencesPane::ZVPreferencesPane;

    ZVGroupController *objectController() const { return m_objectController; }
    ZVTableEditor *groupList() const { return m_groups; }

    // Opens the shortcut editor on the last selected group; nothing without a selection.
    void editShortcut();
    // The chats on screen become a new group.
    void makeGroup();

protected:
    QWidget *loadMainView() override;

private:
    void loadGroups();
    ZVGroup *groupAt(int row) const;

    QPointer<ZVGroupController> m_objectController;
    QPointer<ZVTableEditor> m_groups;
    QSet<const ZVGroup *> m_watched;
};
