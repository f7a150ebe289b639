/*
 * Keeps the user list as a chain: the model holds the chat's people, the proxy orders them and the
 * table shows the proxy, so row numbers here are proxy rows. The proxy hands drag and drop back to
 * the controller through three callbacks. Chat changes arrive by ZCController's signal or
 * setChannel(), settings through loadPreferences(), which passes the display flags to
 * ZCWindowServices before the rows refresh. Work that follows a double click or a drop waits for a
 * later event loop pass, with QPointers guarding the people and connections that may vanish
 * meanwhile.
 */
#include "gui/core/controllers/ZCPersonController.h"

#include "core/interface/windows/RBAlert.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractConnectionController.h"
#include "core/utilities/storage/RBPlist.h"
#include "gui/core/base/ZVLineGuard.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/people/ZVPersonUI.h"
#include "gui/core/people/ZVUserInfoController.h"
#include "gui/core/people/ZVUserListModel.h"
#include "gui/core/people/ZVUserListView.h"

#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {
const QString SortModeKey = QStringLiteral("sortMode");
const QString DisplayModesKey = QStringLiteral("displayModes");
const QString DisplayUserKey = QStringLiteral("displayUser");
const QString DisplayHostKey = QStringLiteral("displayHost");
const QString DoubleClickGetsInfoKey = QStringLiteral("doubleClickGetsInfo");

// A function-local static is built on first use, so a factory can be set from any static
// initializer without depending on the order in which source files are initialized.
std::function<ZVUserListView *()> &userListViewFactory()
{
    static std::function<ZVUserListView *()> factory;
    return factory;
}
} // namespace

void ZCPersonController::setUserListViewFactory(std::function<ZVUserListView *()> factory)
{
    userListViewFactory() = std::move(factory);
}

ZCPersonController::ZCPersonController() : RBNibLoadedSharedObject(staticMetaObject)
{
    m_model = new ZVUserListModel(this);
    m_proxy = new ZVUserListProxy(m_model, this);
    // The callbacks capture the controller bare and must not be called after it is gone. The two
    // drop callbacks differ: validateDrop() is given the row alone, so acceptDrop() has to cope
    // with data that holds no local files.
    m_proxy->writeRows = [this](const QList<int> &rows) { return writeRows(rows); };
    m_proxy->validateDrop = [this](const QMimeData *, int row) { return validateDrop(row); };
    m_proxy->acceptDrop = [this](const QMimeData *data, int row) { return acceptDrop(data, row); };
    m_model->setSortMode(m_sortMode);
    m_proxy->invalidate();

    // An unset std::function tests false, and calling it would throw. A factory that returns null
    // also ends at the plain table below, so m_tableView is set from here on.
    if (userListViewFactory())
        m_tableView = userListViewFactory()();
    if (!m_tableView)
        m_tableView = new ZVUserListView;
    m_tableView->setModel(m_proxy);
    m_tableView->setRowHeight(m_rowHeight);
    connect(m_tableView, &QAbstractItemView::doubleClicked, this, [this] { doubleAction(); });

    // The application delegate's selected chat, when there is one.
    const QLatin1StringView hubName(ZCController::staticMetaObject.className());
    // The hub is looked up by class name instead of through shared(), so that building the user
    // list does not create it. This is the one place that connects to it.
    if (auto *hub = qobject_cast<ZCController *>(RBSharedObjectController::instanceForClassName(hubName))) {
        connect(hub, &ZCController::selectedChannelChanged, this,
                [this](ZVChannelUI *, ZVChannelUI *chat) { m_model->setChannel(chat); });
        // The signal reports later changes only, so the present selection is fetched once by hand.
        m_model->setChannel(hub->selectedChannel());
    }
}

ZCPersonController::~ZCPersonController()
{
    // A table with a parent belongs to the window that took it, and deleting it here as well would
    // destroy it under that window. The QPointer is null when the window has already deleted it.
    if (m_tableView && !m_tableView->parent())
        delete m_tableView.data();
}

ZCPersonController *ZCPersonController::shared()
{
    return sharedInstance<ZCPersonController>();
}

ZCPersonController *ZCPersonController::existing()
{
    // qobject_cast passes null through, so "not made yet" and "made as another class" both give
    // null.
    return qobject_cast<ZCPersonController *>(
        RBSharedObjectController::instanceForClassName(QLatin1StringView(staticMetaObject.className())));
}

// --- the list -------------------------------------------------------------------------------

ZVUserListView *ZCPersonController::tableView() const
{
    return m_tableView;
}

ZVAbstractChannel *ZCPersonController::channel() const
{
    return m_model->channel();
}

void ZCPersonController::setChannel(ZVAbstractChannel *chat)
{
    m_model->setChannel(chat);
}

QList<ZVPersonUI *> ZCPersonController::users() const
{
    QList<ZVPersonUI *> people;
    // Counting the proxy's rows, not the model's, gives table order. Rows without a person are
    // skipped, so the result can be shorter than the row count.
    const int rows = m_proxy->rowCount();
    people.reserve(rows);
    for (int row = 0; row < rows; ++row)
        if (ZVPersonUI *person = m_proxy->personAt(row))
            people.append(person);
    return people;
}

QList<ZVPersonUI *> ZCPersonController::selectedUsers() const
{
    QList<int> rows;
    if (m_tableView && m_tableView->selectionModel())
        for (const QModelIndex &index : m_tableView->selectionModel()->selectedRows())
            rows.append(index.row());
    // selectedRows() promises no order. Rows selected as 7, 2, 5 become 2, 5, 7, and
    // doDoubleAction() relies on this when it takes last() as the lowest selected person in the
    // table.
    std::sort(rows.begin(), rows.end());
    QList<ZVPersonUI *> people;
    for (int row : rows)
        if (ZVPersonUI *person = m_proxy->personAt(row))
            people.append(person);
    return people;
}

ZVPersonUI *ZCPersonController::personAtIndex(qint64 row) const
{
    // The bounds are checked on the 64-bit value before it is narrowed: 4294967296 would otherwise
    // turn into row 0 and name the wrong person. A row past the end that still fits an int is left
    // to personAt().
    return row < 0 || row > INT_MAX ? nullptr : m_proxy->personAt(int(row));
}

void ZCPersonController::hardRefresh()
{
    ZVAbstractConnectionController *connections = ZVUIGlobals::connectionController();
    if (!connections)
        return;
    // A person in several chats refreshes once.
    QSet<ZVPersonUI *> done;
    for (ZVAbstractChannel *chat : connections->allChannels()) {
        for (ZVAbstractPerson *member : chat->users()) {
            auto *person = qobject_cast<ZVPersonUI *>(member);
            if (person && !done.contains(person)) {
                done.insert(person);
                person->hardRefresh();
            }
        }
    }
}

void ZCPersonController::computeSortDescriptor()
{
    // The mode has to be in the model before invalidate() makes the proxy sort again; the other
    // way round the rows would be sorted by the old mode.
    m_model->setSortMode(m_sortMode);
    // The whole list is sorted and redrawn with fresh keys: pending row
    // notices would only repeat that.
    m_model->forgetChanges();
    m_proxy->invalidate();
}

// --- double click ------------------------------------------------------------------------------

void ZCPersonController::doubleAction()
{
    // The table finishes handling the mouse event before the action runs. With the controller as
    // context object, the timer is dropped if the controller is destroyed first.
    QTimer::singleShot(0, this, &ZCPersonController::doDoubleAction);
}

void ZCPersonController::doDoubleAction()
{
    // existing() avoids building the card merely to hide it.
    if (ZVUserInfoController *card = ZVUserInfoController::existing())
        card->hide();
    const QList<ZVPersonUI *> selected = selectedUsers();
    if (selected.isEmpty())
        return;
    if (m_doubleClickGetsInfo) {
        // Several selected people still open one panel, for the last in table order. The person
        // may leave during the 100 ms, hence the QPointer.
        QTimer::singleShot(100, this, [person = QPointer<ZVPersonUI>(selected.last())] {
            if (person)
                ZCWindowServices::shared()->startWhois(person);
        });
        return;
    }
    for (ZVPersonUI *person : selected) {
        // A nickname that is not one word makes no command.
        const std::optional<QString> line = ZVLineGuard::line(QStringLiteral("QUERY"), {person->nickname()});
        if (!line)
            continue;
        // The connection is guarded and not the person: the command text is already complete, so
        // it can still be sent when the person has gone in the meantime.
        QTimer::singleShot(0, this, [connection = QPointer<ZVAbstractConnection>(person->connection()), command = *line] {
            if (connection)
                connection->processOutgoingLine(command);
        });
    }
}

// --- drag and drop --------------------------------------------------------------------------------

QMimeData *ZCPersonController::writeRows(const QList<int> &rows) const
{
    QVariantList identifiers;
    for (int row : rows)
        if (ZVPersonUI *person = m_proxy->personAt(row))
            identifiers.append(person->description());
    // Null and not an empty payload: Qt's item views start no drag when they are given no mime
    // data.
    if (identifiers.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setData(QLatin1String(ZVPersonPasteboardType), RBPlist::writeBinary(identifiers));
    return data;
}

bool ZCPersonController::validateDrop(int row) const
{
    ZVPersonUI *person = personAtIndex(row);
    if (!person)
        return false;
    // A person without a chat or connection offers no own nickname to compare with, so the drop is
    // accepted. The comparison is case-sensitive: "Anna" dropped on "anna" passes.
    ZVAbstractChannel *chat = person->channel();
    ZVAbstractConnection *connection = chat ? chat->connection() : nullptr;
    // The user cannot send files to himself (the nicknames exactly).
    return !connection || person->nickname() != connection->nickname();
}

QStringList ZCPersonController::droppedFiles(const QMimeData *data)
{
    QStringList paths;
    if (!data)
        return paths;
    // Remote URLs are left out, so a mixed drop of two files and a web link yields two paths.
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    return paths;
}

bool ZCPersonController::acceptDrop(const QMimeData *data, int row)
{
    ZVPersonUI *person = personAtIndex(row);
    // The paths are copied out now because the mime data belongs to the drop and may be gone when
    // the timer fires.
    const QStringList paths = droppedFiles(data);
    if (!person || paths.isEmpty())
        return true;
    // Not inside the drop: the question waits for the next pass.
    QTimer::singleShot(0, this, [person = QPointer<ZVPersonUI>(person), paths] {
        if (person)
            confirmAndSend(person, paths);
    });
    return true;
}

void ZCPersonController::confirmAndSend(ZVPersonUI *person, const QStringList &paths)
{
    QStringList names;
    // The question shows bare file names, one to a line, while the sending below uses the full
    // paths.
    for (const QString &path : paths)
        names.append(QFileInfo(path).fileName());
    RBAlert alert;
    alert.style = RBAlert::Style::Informational;
    alert.messageText = paths.size() == 1 ? QStringLiteral("Send this file to %1?").arg(person->nickname())
                                          : QStringLiteral("Send these %1 files to %2?")
                                                .arg(paths.size())
                                                .arg(person->nickname());
    alert.informativeText = names.join(QLatin1Char('\n'));
    // Dismissing the question sends nothing.
    alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Send")};
    // The person can disappear while the question is open. runModal() stands first in the
    // condition, so the guard is tested after the answer; 1 is the place of "Send" in the buttons,
    // counted from 0.
    const QPointer<ZVPersonUI> guard(person);
    if (alert.runModal() != 1 || !guard)
        return;
    for (const QString &path : paths)
        guard->sendFileAtPath(path);
}

// --- settings ----------------------------------------------------------------------------------------

QVariantMap ZCPersonController::defaults() const
{
    return {{DisplayUserKey, false},
            {DisplayHostKey, false},
            {DisplayModesKey, false},
            {DoubleClickGetsInfoKey, false},
            {SortModeKey, 1}};
}

void ZCPersonController::loadPreferences(const QVariantMap &values)
{
    // A key missing from the map reads as 0 or false, not as its entry in defaults(): a missing
    // sortMode gives 0, where the default is 1. The caller has to merge the defaults in
    // beforehand.
    m_sortMode = values.value(SortModeKey).toInt();
    m_displayModes = values.value(DisplayModesKey).toBool();
    m_displayUser = values.value(DisplayUserKey).toBool();
    m_displayHost = values.value(DisplayHostKey).toBool();
    // User and host share one extra line, so both switches together still give 32.
    m_rowHeight = (m_displayUser || m_displayHost) ? 32 : 17;
    // The rows read the flags from the window services.
    ZCWindowServices::shared()->setUserListFlags({m_displayUser, m_displayHost, m_displayModes});
    // Must follow setUserListFlags(), or the rows would be redrawn with the previous flags.
    hardRefresh();
    m_doubleClickGetsInfo = values.value(DoubleClickGetsInfoKey).toBool();
    if (m_tableView)
        m_tableView->setRowHeight(m_rowHeight);
    // Comes last, so that its forgetChanges() also drops row notices left pending by the refresh
    // above.
    computeSortDescriptor();
}
