#pragma once
// The list of channel groups: kept in "Groups.zvrData" (written atomically
// on every change and at the end), the group that matches the arrangement on
// screen, and the arrangement of the last run brought back at launch: the
// group named by the setting "groupID", else the unsaved arrangement kept
// under "tmpGroup". The agent's request to show one chat ("Misc.zvrData",
// read once and deleted) comes before either.

#include "core/utilities/observing/RBSharedObject.h"

#include <QList>
#include <QPointer>
#include <QString>

#include "gui/core/controllers/ZVGroup.h"

class QComboBox;

class ZVGroupController : public RBSharedObject
{
    Q_OBJECT
    Q_PROPERTY(ZVGroup *currentGroup READ currentGroup WRITE setCurrentGroup NOTIFY currentGroupChanged)
public:
    ZVGroupController();
    ~ZVGroupController() override;
    static ZVGroupController *shared();

    // Set-up: saves at termination, then loads the stored groups.
    void awakeFromNib();

    void loadGroupsFromDisk();
    // The groups file; then "groupID" (a current group) or "tmpGroup" (the
    // arrangement on screen), the other removed. At termination.
    void saveGroupsToDisk();
    // Writes the groups file alone (after every change). False on failure.
    bool saveGroupsList();
    // At the first link: the agent's chat, else the last run's arrangement.
    // Later links only honour a chat the agent asks for.
    void restoreGroupFromDisk();

    // The arrangement on screen becomes a group (nothing when no chat is shown).
    void makeNewGroup();
    // Shows the group's chats and selects its chat; a listed group becomes
    // the current one. Null does nothing.
    void doSelectGroup(ZVGroup *group);
    // The group that the sender's selected item stands for (its data: the
    // group's UUID) is shown.
    void selectGroup(const QComboBox *sender);
    // The preferences' "Groups" pane.
    void explainGroups();

    const QList<ZVGroup *> &groups() const { return m_groups; }
    // Takes the groups (owned from now on); the others go.
    void setGroups(const QList<ZVGroup *> &groups);
    void removeGroup(ZVGroup *group);
    ZVGroup *currentGroup() const { return m_currentGroup; }
    void setCurrentGroup(ZVGroup *group);

    // The displayed chats changed: the first group of the same set becomes
    // current (none when none matches).
    void followArrangement();

    static QString groupsPath();
    static QString miscPath();

signals:
    void groupsChanged();
    void currentGroupChanged();

private:
    void adopt(ZVGroup *group);

    QList<ZVGroup *> m_groups;
    QPointer<ZVGroup> m_currentGroup;
    bool m_restored = false;
};
