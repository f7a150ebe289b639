#pragma once
// The main window's channel-group pop-up (bottom bar): one item per group,
// named as the user named it, showing the group that matches the chats on
// screen ("No Group" when none does), then an item that opens the groups'
// preferences. Choosing a group shows its chats. It follows the list as
// groups are made, renamed and removed.

#include <QComboBox>
#include <QList>
#include <QMetaObject>

class ZVGroupController;

class ZVGroupsPopUp : public QComboBox
{
    Q_OBJECT
public:
    explicit ZVGroupsPopUp(ZVGroupController *controller, QWidget *parent = nullptr);

    // The texts shown: with no group on screen, and the preferences item.
    static QString noGroupText();
    static QString editGroupsText();
    // Row of the preferences item.
    int editGroupsIndex() const { return count() - 1; }

private:
    void reload();
    void showCurrentGroup();
    void choose(int index);

    ZVGroupController *m_controller;
    QList<QMetaObject::Connection> m_groupWatches;
};
