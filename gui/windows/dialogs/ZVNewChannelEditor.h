#pragma once
// The two ways of joining channels. The join prompt asks for channel names
// (with keys) and sends them as typed. The channel-list sheet asks the
// server for its public channels, lists them as the agent hands them over,
// lets the user sort them and pick several, and joins the picked ones.
// Both end as JOIN lines handed to the connection counterpart, which the
// agent sends.

#include "core/model/chats/ZVAbstractConnection.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

class ZVChannelListArrangement;
class ZVChannelListModel;
class ZVWindowServices;

class ZVNewChannelEditor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int sortMode READ sortMode WRITE setSortMode NOTIFY sortModeChanged)
    Q_PROPERTY(QString footerString READ footerString NOTIFY footerStringChanged)
    Q_PROPERTY(bool listing READ listing WRITE setListing NOTIFY listingChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
public:
    // The orders of the list.
    enum SortMode { ArrivalOrder = 0, ByName = 1, ByUsers = 2 };

    // The longest JOIN line the sheet sends, in bytes; more names go out in
    // further lines.
    static constexpr int MaxJoinLineBytes = 400;

    static ZVNewChannelEditor *shared();
    // Answers the counterparts' channel-list calls and the "ZVNewChannelEditor"
    // editor (the join prompt) through the installed window services.
    static void install(ZVWindowServices *services);

    // --- the join prompt ----------------------------------------------------------------
    // Asks for the names; on OK the connection gets "JOIN <text as typed>"
    // 0.1 s later. Cancelling sends nothing.
    void runJoinDialogOnConnection(ZVAbstractConnection *connection);

    // --- the channel-list sheet -------------------------------------------------------------
    // On a connected connection: sends "RAW LIST" and opens the sheet. Does
    // nothing otherwise; while the sheet runs it is only brought forward.
    void fetchConnectionList(ZVAbstractConnection *connection);
    // A batch of entries from the agent for `connection`; dropped unless the
    // sheet runs on that connection.
    void updateList(ZVAbstractConnection *connection, const QVariantList &batch);
    void updateList(const QVariantList &batch) { updateList(m_connection, batch); }

    // Opens the sheet on the main window (or alone when there is none).
    void open();
    // Joins the selected channels 1.0 s later (display order), then closes.
    void ok();
    void cancel() { close(); }
    void close();
    // Enter or double click: ok() while the sheet runs with a selection.
    void validateSelection();
    // Recomputes every entry's joined mark against the connection's joined chats.
    void checkJoinedStatus();

    // --- state ----------------------------------------------------------------------------
    int sortMode() const { return m_sortMode; }
    void setSortMode(int mode);
    QString footerString() const { return m_footerString; }
    bool listing() const { return m_listing; }
    void setListing(bool listing);
    bool running() const { return m_running; }
    bool hasSelection() const { return !selectedRows().isEmpty(); }
    ZVAbstractConnection *connection() const { return m_connection; }
    // The selected entries' names in display order.
    QStringList selectedNames() const;
    // The JOIN lines for the names: as many names per line as fit in
    // MaxJoinLineBytes (a name that fits in no line is left out).
    static QStringList joinLines(const QStringList &names);

    // The received entries (arrival order) and what the table shows; the
    // sheet's widgets exist once it has been opened.
    ZVChannelListModel *channels() const { return m_model; }
    ZVChannelListArrangement *arrangedChannels() const { return m_arranged; }
    QDialog *window() const { return m_window; }
    QTableView *tableView() const { return m_table; }

Q_SIGNALS:
    void sortModeChanged();
    void footerStringChanged();
    void listingChanged();
    void runningChanged();
    void selectionChanged();

private:
    ZVNewChannelEditor();
    void buildSheet();
    void applySortMode();
    void updateFooter();
    void watchChats();
    QSet<QString> joinedFolded() const;
    // Proxy rows of the selection, in display order.
    QList<int> selectedRows() const;
    bool eventFilter(QObject *watched, QEvent *event) override;

    ZVChannelListModel *m_model = nullptr;
    ZVChannelListArrangement *m_arranged = nullptr;
    QPointer<QDialog> m_window;
    QPointer<QTableView> m_table;
    QPointer<QComboBox> m_sortChoice;
    QPointer<QLabel> m_footer;
    QPointer<QProgressBar> m_busy;
    QPointer<QPushButton> m_join;
    QPointer<ZVAbstractConnection> m_connection;
    QList<QMetaObject::Connection> m_chatWatches;
    QString m_footerString;
    int m_sortMode = ArrivalOrder;
    bool m_listing = false;
    bool m_running = false;
    bool m_closing = false;
};
