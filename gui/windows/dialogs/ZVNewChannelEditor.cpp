/*
 * Joins channels in two ways, both ending as JOIN lines that go through sendLine(). The prompt
 * sends its text as one line after a short delay, while the sheet requests a listing, collects the
 * batches handed to updateList() and turns the selected rows into lines with joinLines(). One
 * shared editor serves both and holds a single sheet connection, so one listing runs at a time.
 * Entries stay in arrival order in the model, and the arrangement on top decides the display
 * order, so selected rows must be mapped back before entries are read. fetchConnectionList() sets
 * the connection before open(), and close() resets the state for the next run.
 */
#include "gui/windows/dialogs/ZVNewChannelEditor.h"

#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "gui/chatview/ZVWindow.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVLineGuard.h"
#include "gui/core/counterparts/ZVChannelJSBridge.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/windows/dialogs/ZVChannelListArrangement.h"
#include "gui/windows/dialogs/ZVChannelListModel.h"
#include "gui/windows/dialogs/ZVPrompter.h"
#include "gui/windows/dialogs/ZVSheet.h"
#include "gui/windows/dialogs/ZVWindowServices.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

Q_LOGGING_CATEGORY(lcChannelList, "zerovan.gui.channellist")

namespace {

const QString kEditorName = QStringLiteral("ZVNewChannelEditor");

// A line break would end the JOIN and let the rest of the text pass as a command of its own, so
// such text is dropped whole with a warning. The prompt's text arrives here exactly as typed.
void sendLine(ZVAbstractConnection *connection, const QString &line)
{
    if (!ZVLineGuard::isSingleLine(line)) {
        qCWarning(lcChannelList) << "a JOIN line holding a line break was not sent";
        return;
    }
    connection->processOutgoingLine(line);
}

} // namespace

ZVNewChannelEditor *ZVNewChannelEditor::shared()
{
    static ZVNewChannelEditor *editor = new ZVNewChannelEditor; // lives as long as the program
    return editor;
}

void ZVNewChannelEditor::install(ZVWindowServices *services)
{
    // The listing flag describes only the connection the sheet runs on, so reports for other
    // connections are ignored; otherwise they would show or hide the busy bar wrongly.
    services->onSetListing = [](ZVAbstractConnection *connection, bool listing) {
        ZVNewChannelEditor *editor = shared();
        if (connection == editor->connection())
            editor->setListing(listing);
    };
    services->onFetchConnectionList = [](ZVAbstractConnection *connection) { shared()->fetchConnectionList(connection); };
    services->onUpdateList = [](ZVAbstractConnection *connection, const QVariantList &batch) {
        shared()->updateList(connection, batch);
    };
    // The editor entry pairs an opener with a getter: the opener ignores objects that are not
    // connections, and the getter returns the sheet's connection, which is null while no sheet
    // runs.
    services->registerEditor(kEditorName, {[](QObject *object) {
                                               if (auto *connection = qobject_cast<ZVAbstractConnection *>(object))
                                                   shared()->runJoinDialogOnConnection(connection);
                                           },
                                           []() -> QObject * { return shared()->connection(); }});
    // The hooks above are set on each call, but the signal below may be connected only once: with
    // two connections, one click on a join link would bring up two prompts.
    static bool linked = false;
    if (linked)
        return;
    linked = true;
    // The chat page's join link; queued, so the prompt does not run inside the page's call.
    QObject::connect(
        ZVPageRequests::shared(), &ZVPageRequests::joinDialogRequested, shared(),
        [](ZVChannelUI *chat) {
            if (chat && chat->connection())
                shared()->runJoinDialogOnConnection(chat->connection());
        },
        Qt::QueuedConnection);
}

ZVNewChannelEditor::ZVNewChannelEditor()
{
    m_model = new ZVChannelListModel(this);
    m_arranged = new ZVChannelListArrangement(m_model, this);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ZVNewChannelEditor::updateFooter);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ZVNewChannelEditor::updateFooter);
    // Qt's selection model drops its selection on a model reset without emitting selectionChanged,
    // so the reset is passed on here; otherwise the Join button could stay enabled with nothing
    // selected.
    connect(m_arranged, &QAbstractItemModel::modelReset, this, &ZVNewChannelEditor::selectionChanged);
    // No model signal has fired yet, so this call gives the footer its text for an empty list
    // before a sheet exists.
    updateFooter();
}

// --- the join prompt -------------------------------------------------------------------------

void ZVNewChannelEditor::runJoinDialogOnConnection(ZVAbstractConnection *connection)
{
    if (!connection)
        return;
    const ZVAbstractServer *server = connection->server();
    // A connection may have no server, or a server no network; the prompt then shows an empty
    // network name.
    const QString network = server && server->network() ? server->network()->name() : QString();
    const std::optional<QString> typed = ZVPrompter::askText(
        tr("Please enter the names of the channels to join on %1.").arg(network),
        tr("You can join multiple channels at once by separating them with a comma. You may also specify a key by "
           "entering it after the channel."),
        tr("New Channel"), QString());
    if (!typed)
        return;
    const QString line = QStringLiteral("JOIN %1").arg(*typed);
    // The connection may be destroyed during the delay, so the task holds a QPointer and sends
    // nothing once that is null.
    ZVDelayScheduler::shared()->schedule(connection, 0.1, QStringLiteral("join typed channels"),
                                         [connection = QPointer(connection), line] {
                                             if (connection)
                                                 sendLine(connection, line);
                                         });
}

// --- the channel-list sheet --------------------------------------------------------------------

void ZVNewChannelEditor::fetchConnectionList(ZVAbstractConnection *connection)
{
    if (!connection || connection->status() != ZVStatusConnected)
        return;
    if (m_running) {
        // A second LIST would send every entry again.
        if (m_window) {
            m_window->raise();
            m_window->activateWindow();
        }
        return;
    }
    // Must precede open(), which reads the connection to watch its chats and to mark the joined
    // channels.
    m_connection = connection;
    setListing(true);
    connection->processOutgoingLine(QStringLiteral("RAW LIST"));
    open();
}

void ZVNewChannelEditor::open()
{
    buildSheet();
    m_running = true;
    Q_EMIT runningChanged();
    setSortMode(ArrivalOrder);
    // setSortMode() returns early when the mode is unchanged, so the order is applied explicitly
    // to bring the arrangement in line in that case too.
    applySortMode();
    watchChats();
    checkJoinedStatus();
    m_window->setWindowTitle(tr("Channel List"));
    ZVSheet::showOnMainWindow(m_window);
    m_table->setFocus();
}

void ZVNewChannelEditor::updateList(ZVAbstractConnection *connection, const QVariantList &batch)
{
    // Batches may still come in after the sheet has closed. The separate null check matters then,
    // because a null argument would equal the cleared m_connection.
    if (!m_running || !connection || connection != m_connection)
        return;
    QList<ZVChannelListModel::Entry> entries;
    entries.reserve(batch.size());
    int refused = 0;
    for (const QVariant &value : batch) {
        if (std::optional<ZVChannelListModel::Entry> entry = ZVChannelListModel::entryFromDictionary(value.toMap()))
            entries.append(std::move(*entry));
        else
            ++refused;
    }
    if (refused)
        qCDebug(lcChannelList) << refused << "listed names that no JOIN line can hold were left out";
    // New entries get their joined marks from the set passed along here; checkJoinedStatus() runs
    // only on opening and when the chats change.
    m_model->append(std::move(entries), joinedFolded());
}

void ZVNewChannelEditor::ok()
{
    if (!m_running)
        return;
    // The lines are built now and copied into the task, because close() below clears the model
    // that the selected rows refer to, long before the delay ends.
    const QStringList lines = joinLines(selectedNames());
    if (m_connection && !lines.isEmpty())
        ZVDelayScheduler::shared()->schedule(m_connection, 1.0, QStringLiteral("join listed channels"),
                                             [connection = m_connection, lines] {
                                                 if (!connection)
                                                     return;
                                                 for (const QString &line : lines)
                                                     sendLine(connection, line);
                                             });
    close();
}

void ZVNewChannelEditor::close()
{
    // Ending the dialog emits rejected, whose handler can call back into close(). This flag and
    // the early reset of m_running both stop that second pass.
    if (m_closing)
        return;
    m_closing = true;
    const bool wasRunning = m_running;
    m_running = false;
    if (m_window && m_window->isVisible())
        m_window->done(QDialog::Rejected);
    for (const QMetaObject::Connection &watch : std::as_const(m_chatWatches))
        disconnect(watch);
    m_chatWatches.clear();
    m_model->clear();
    m_connection = nullptr;
    setListing(false);
    setSortMode(ArrivalOrder);
    applySortMode();
    m_closing = false;
    // Announced only after the state has been reset, so listeners see an empty list and no
    // connection.
    if (wasRunning)
        Q_EMIT runningChanged();
    Q_EMIT selectionChanged();
}

void ZVNewChannelEditor::validateSelection()
{
    if (m_running && hasSelection())
        ok();
}

QStringList ZVNewChannelEditor::selectedNames() const
{
    QStringList names;
    const QList<ZVChannelListModel::Entry> &entries = m_model->entries();
    // Selected rows are display positions, while entries are kept in arrival order. Sorted by
    // name, display row 0 may be the eighth entry received, so sourceRow() has to translate before
    // the look-up.
    for (int row : selectedRows()) {
        names.append(entries.at(m_arranged->sourceRow(row)).name);
    }
    return names;
}

// Fills each line greedily and keeps the order of the names. "JOIN " takes 5 of the 400 bytes,
// leaving 395: seven names of 50 bytes with six commas need 356, and an eighth would bring the
// line to 5 + 356 + 1 + 50 = 412, so it starts the next line.
QStringList ZVNewChannelEditor::joinLines(const QStringList &names)
{
    static const QByteArray command("JOIN ");
    QStringList lines;
    QByteArray current;
    for (const QString &name : names) {
        // The limit counts UTF-8 bytes, not QString units: "é" is one unit but two bytes.
        const QByteArray bytes = name.toUtf8();
        // Checked before the line is split, so a name that starts a fresh line is known to fit
        // there. Names over 395 bytes are skipped and the rest still go out.
        if (command.size() + bytes.size() > MaxJoinLineBytes) {
            qCWarning(lcChannelList) << "a channel name too long for a JOIN line was left out";
            continue;
        }
        if (!current.isEmpty() && command.size() + current.size() + 1 + bytes.size() > MaxJoinLineBytes) {
            lines.append(QString::fromUtf8(command + current));
            current.clear();
        }
        if (!current.isEmpty())
            current += ',';
        current += bytes;
    }
    // Sends off the last, partly filled line. With no usable names the result is empty, and ok()
    // then schedules nothing.
    if (!current.isEmpty())
        lines.append(QString::fromUtf8(command + current));
    return lines;
}

void ZVNewChannelEditor::checkJoinedStatus() { m_model->markJoined(joinedFolded()); }

// Counts only chats whose status is joined; a channel that is merely present in the connection's
// list gets no mark. Without a connection the set is empty.
QSet<QString> ZVNewChannelEditor::joinedFolded() const
{
    QSet<QString> names;
    if (m_connection)
        for (const ZVAbstractChannel *chat : m_connection->channels())
            if (chat && chat->status() == ZVStatusJoined)
                names.insert(ZVChannelListModel::fold(chat->name()));
    return names;
}

void ZVNewChannelEditor::watchChats()
{
    // The old connections are ended before new ones are made, or each change of the chat list
    // would add another set of handlers. This can run inside the channelsChanged handler it
    // disconnects; Qt keeps that handler alive until it returns.
    for (const QMetaObject::Connection &watch : std::as_const(m_chatWatches))
        disconnect(watch);
    m_chatWatches.clear();
    if (!m_connection)
        return;
    // Joins and parts while the sheet runs move the marks (the chats are few;
    // the marks are a set look-up per entry).
    m_chatWatches.append(connect(m_connection.data(), &ZVAbstractConnection::channelsChanged, this, [this] {
        watchChats();
        checkJoinedStatus();
    }));
    for (ZVAbstractChannel *chat : m_connection->channels()) {
        if (!chat)
            continue;
        m_chatWatches.append(
            connect(chat, &ZVAbstractChannel::statusChanged, this, &ZVNewChannelEditor::checkJoinedStatus));
        m_chatWatches.append(
            connect(chat, &ZVAbstractChannel::nameChanged, this, &ZVNewChannelEditor::checkJoinedStatus));
    }
}

// --- state ---------------------------------------------------------------------------------------

void ZVNewChannelEditor::setSortMode(int mode)
{
    // Also ends the round trip with the combo box, whose index change calls back here.
    if (mode == m_sortMode)
        return;
    m_sortMode = mode;
    if (m_sortChoice && m_sortChoice->currentIndex() != mode) {
        // A mode outside the known range is kept in m_sortMode while the box falls back to index
        // 0. With mode 7 and the box at 1, an unblocked signal would call setSortMode(0) and
        // overwrite the 7.
        const QSignalBlocker block(m_sortChoice);
        m_sortChoice->setCurrentIndex(mode >= 0 && mode <= ByUsers ? mode : ArrivalOrder);
    }
    if (m_running)
        applySortMode();
    Q_EMIT sortModeChanged();
}

void ZVNewChannelEditor::applySortMode()
{
    // Any other value shows the arrival order.
    const bool sorted = m_sortMode == ByName || m_sortMode == ByUsers;
    m_arranged->setOrder(ZVChannelListArrangement::Order(sorted ? m_sortMode : ArrivalOrder));
}

void ZVNewChannelEditor::setListing(bool listing)
{
    if (listing == m_listing)
        return;
    m_listing = listing;
    // The bar may not exist yet; buildSheet() then takes its visibility from m_listing.
    if (m_busy)
        m_busy->setVisible(listing);
    Q_EMIT listingChanged();
}

void ZVNewChannelEditor::updateFooter()
{
    const int count = m_model->rowCount();
    QString footer;
    if (count == 0)
        footer = QStringLiteral("No Public Channels");
    else if (count == 1)
        footer = QStringLiteral("1 Public Channel");
    else
        footer = QStringLiteral("%1 Public Channels").arg(count);
    if (footer == m_footerString)
        return;
    m_footerString = footer;
    if (m_footer)
        m_footer->setText(footer);
    Q_EMIT footerStringChanged();
}

QList<int> ZVNewChannelEditor::selectedRows() const
{
    QList<int> rows;
    if (!m_table || !m_table->selectionModel())
        return rows;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
        rows.append(index.row());
    // The selection model makes no promise of display order: rows picked as 5 and then 2 must come
    // out as 2, 5, since the JOIN lines follow this order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// --- the sheet ----------------------------------------------------------------------------------

void ZVNewChannelEditor::buildSheet()
{
    // A closed sheet is only hidden and gets reused. If it was destroyed, the QPointer is null and
    // a new one is built.
    if (m_window)
        return;
    auto *sheet = new QDialog;
    sheet->setObjectName(QStringLiteral("channelListSheet"));
    auto *layout = new QVBoxLayout(sheet);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("Sort by:"), sheet));
    m_sortChoice = new QComboBox(sheet);
    m_sortChoice->setObjectName(QStringLiteral("sortMode"));
    m_sortChoice->addItems({tr("Order Received"), tr("Name"), tr("Users")});
    // Set before the signal is connected, so filling the box does not call setSortMode().
    m_sortChoice->setCurrentIndex(m_sortMode);
    connect(m_sortChoice.data(), &QComboBox::currentIndexChanged, this, &ZVNewChannelEditor::setSortMode);
    top->addWidget(m_sortChoice);
    top->addStretch(1);
    m_busy = new QProgressBar(sheet);
    m_busy->setObjectName(QStringLiteral("listing"));
    m_busy->setRange(0, 0); // busy, no known end
    m_busy->setMaximumWidth(120);
    m_busy->setTextVisible(false);
    m_busy->setVisible(m_listing);
    top->addWidget(m_busy);
    layout->addLayout(top);

    m_table = new QTableView(sheet);
    m_table->setObjectName(QStringLiteral("channels"));
    m_table->setModel(m_arranged);
    // selectedRows() reports only rows selected across all columns, so selection by single cells
    // would leave the sheet without a selection to join.
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setAlternatingRowColors(true);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->horizontalHeader()->setSectionResizeMode(ZVChannelListModel::TopicColumn, QHeaderView::Stretch);
    m_table->setColumnWidth(ZVChannelListModel::NameColumn, 180);
    m_table->setColumnWidth(ZVChannelListModel::UsersColumn, 60);
    m_table->setColumnWidth(ZVChannelListModel::JoinedColumn, 60);
    m_table->installEventFilter(this);
    connect(m_table.data(), &QAbstractItemView::doubleClicked, this, &ZVNewChannelEditor::validateSelection);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ZVNewChannelEditor::selectionChanged);
    layout->addWidget(m_table, 1);

    auto *bottom = new QHBoxLayout;
    m_footer = new QLabel(m_footerString, sheet);
    m_footer->setObjectName(QStringLiteral("footer"));
    bottom->addWidget(m_footer);
    bottom->addStretch(1);
    auto *cancelButton = new QPushButton(tr("Cancel"), sheet);
    cancelButton->setObjectName(QStringLiteral("cancel"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press one
    // of them instead of being left to the table's event filter.
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, &ZVNewChannelEditor::cancel);
    bottom->addWidget(cancelButton);
    m_join = new QPushButton(tr("Join"), sheet);
    m_join->setObjectName(QStringLiteral("ok"));
    m_join->setAutoDefault(false);
    m_join->setEnabled(false);
    connect(m_join.data(), &QPushButton::clicked, this, &ZVNewChannelEditor::ok);
    // The editor outlives the sheet, so the button is the context object: the connection ends with
    // it, and the lambda never meets a null m_join.
    connect(this, &ZVNewChannelEditor::selectionChanged, m_join.data(), [this] { m_join->setEnabled(hasSelection()); });
    bottom->addWidget(m_join);
    layout->addLayout(bottom);

    // Escape and the window's close button end the sheet like Cancel.
    connect(sheet, &QDialog::rejected, this, [this] {
        if (m_running)
            close();
    });
    sheet->resize(640, 420);
    m_window = sheet;
    // The sheet may live under the main window; its widgets go with it.
    connect(sheet, &QObject::destroyed, this, [this] {
        // QPointers to the sheet are already null when destroyed is emitted, so close() skips
        // done() and only resets the editor's state.
        if (m_running)
            close();
    });
}

bool ZVNewChannelEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            validateSelection();
            // Enter is consumed even without a selection, so neither the table nor the dialog acts
            // on it.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
