#pragma once
// The user list beside the chat: the selected chat's people, sorted by the
// "sortMode" setting, drawn as the display flags ask, with the double-click
// action (query or whois) and dragging people out and files in.

#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/storage/RBPreferencesController.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QMimeData;
class ZVAbstractChannel;
class ZVPersonUI;
class ZVUserListModel;
class ZVUserListProxy;
class ZVUserListView;

class ZCPersonController : public RBNibLoadedSharedObject, public RBPreferencesObserver
{
    Q_OBJECT
public:
    ZCPersonController();
    ~ZCPersonController() override;
    static ZCPersonController *shared();
    // The controller when it was made, without making it.
    static ZCPersonController *existing();

    // --- the list ----------------------------------------------------------------------
    // The table (owned here until a window takes it).
    ZVUserListView *tableView() const;
    // Makes the table of controllers made later (the windows layer sets its
    // own; unset: the plain table).
    static void setUserListViewFactory(std::function<ZVUserListView *()> factory);
    ZVUserListProxy *arrangedModel() const { return m_proxy; }
    // The chat whose people show: the selected chat of the application
    // delegate when one exists (followed), else the one set here.
    ZVAbstractChannel *channel() const;
    void setChannel(ZVAbstractChannel *chat);
    // The people in table order, and the selected ones in table order.
    QList<ZVPersonUI *> users() const;
    QList<ZVPersonUI *> selectedUsers() const;
    // The person at a table row; null out of range (-1 included).
    ZVPersonUI *personAtIndex(qint64 row) const;

    // Every person of every chat of every connection redraws its row (after
    // a change of the display flags or of the nick colours).
    void hardRefresh();
    // The table's order from sortMode.
    void computeSortDescriptor();

    // --- double click ---------------------------------------------------------------------
    // The table's double click: doDoubleAction on the next pass.
    void doubleAction();
    // Hides the hover card; then the whois panel for the last selected
    // person 0.1 s later ("doubleClickGetsInfo"), or a query with each
    // selected person, each on the next pass.
    void doDoubleAction();

    // --- drag and drop --------------------------------------------------------------------
    // The dragged rows' people as "Person Pasteboard": a binary property list
    // of their identifiers.
    QMimeData *writeRows(const QList<int> &rows) const;
    // A drop onto a row (row -1: between rows or outside them) is taken
    // when the row's person is not the user himself (the exact nickname of
    // the connection).
    bool validateDrop(int row) const;
    // The dropped files go to the row's person once the user confirms them
    // (asked on the next pass). Always true.
    bool acceptDrop(const QMimeData *data, int row);
    // The local files a drop carries, in order.
    static QStringList droppedFiles(const QMimeData *data);

    // --- RBPreferencesObserver ---------------------------------------------------------
    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

    int sortMode() const { return m_sortMode; }
    bool displayModes() const { return m_displayModes; }
    bool displayUser() const { return m_displayUser; }
    bool displayHost() const { return m_displayHost; }
    bool doubleClickGetsInfo() const { return m_doubleClickGetsInfo; }
    void setDoubleClickGetsInfo(bool on) { m_doubleClickGetsInfo = on; }
    // 32 with a second line (user or host name), else 17.
    int rowHeight() const { return m_rowHeight; }

private:
    // Asks the user, then sends each file to the person.
    static void confirmAndSend(ZVPersonUI *person, const QStringList &paths);

    ZVUserListModel *m_model = nullptr;
    ZVUserListProxy *m_proxy = nullptr;
    QPointer<ZVUserListView> m_tableView;
    int m_sortMode = -1; // nickname order until the settings are in
    bool m_displayModes = false;
    bool m_displayUser = false;
    bool m_displayHost = false;
    bool m_doubleClickGetsInfo = false;
    int m_rowHeight = 17;
};
