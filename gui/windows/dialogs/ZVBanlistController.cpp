/*
 * Shows a channel's bans in a dialog and lifts the selected ones by sending MODE lines over the
 * channel's connection. buildBanlist creates the widgets and awakeFromNib wires them;
 * startWithChannel then asks for the bans, attaches the channel and shows the sheet. Changes to
 * the bans come back through channelDidChange, which takes the list anew and rebuilds footer and
 * rows together, since each row refers to its ban by index. Closing, lifting and the channel's
 * destruction all end in endBanlist, which detaches the channel.
 */
#include "gui/windows/dialogs/ZVBanlistController.h"

#include "core/interface/lists/RBDeletableViews.h"
#include "core/model/chats/ZVAbstractBan.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "gui/core/base/ZVLineGuard.h"
#include "gui/core/people/ZVPersonListControllerUI.h"
#include "gui/windows/dialogs/ZVSheet.h"
#include "gui/windows/dialogs/ZVWindowServices.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>

RB_SHARED_CLASS(ZVBanlistController);

namespace {

// Holds the ban's index in m_banlist, stored in every cell of its row.
constexpr int kBanRole = Qt::UserRole + 1;

bool buildBanlist(QObject *owner, QObjectList &topLevelObjects)
{
    // The widgets are of use only to this controller, so any other owner is turned down before a
    // window is made.
    auto *controller = qobject_cast<ZVBanlistController *>(owner);
    if (!controller)
        return false;
    auto *window = new QDialog;
    window->setObjectName(QStringLiteral("Banlist"));
    window->setWindowTitle(QStringLiteral("Ban List"));
    auto *layout = new QVBoxLayout(window);
    // One row per ban, under column titles: mask, who set it, when.
    auto *collection = new RBDeletableTableView(window);
    collection->setObjectName(QStringLiteral("collectionView"));
    collection->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // selectedBans asks for selectedRows(), which reports only rows selected across all columns,
    // so clicks must select whole rows.
    collection->setSelectionBehavior(QAbstractItemView::SelectRows);
    collection->setEditTriggers(QAbstractItemView::NoEditTriggers);
    collection->setAlternatingRowColors(true);
    collection->setShowGrid(false);
    collection->setWordWrap(false);
    collection->setTextElideMode(Qt::ElideMiddle);
    collection->verticalHeader()->hide();
    collection->horizontalHeader()->setHighlightSections(false);
    collection->setMinimumSize(560, 260);
    layout->addWidget(collection, 1);
    auto *bar = new QHBoxLayout;
    auto *footer = new QLabel(window);
    footer->setObjectName(QStringLiteral("footer"));
    footer->setTextFormat(Qt::PlainText);
    auto *lift = new QPushButton(QStringLiteral("Lift Ban"), window);
    lift->setObjectName(QStringLiteral("lift"));
    // Buttons in a dialog are auto-default unless told otherwise, and Return could then lift bans
    // by accident.
    lift->setAutoDefault(false);
    auto *close = new QPushButton(QStringLiteral("Close"), window);
    close->setObjectName(QStringLiteral("close"));
    close->setAutoDefault(false);
    bar->addWidget(footer);
    bar->addStretch(1);
    bar->addWidget(lift);
    bar->addWidget(close);
    layout->addLayout(bar);
    topLevelObjects.append(window);
    // Comes last because awakeFromNib connects these widgets and fills the table and footer at
    // once.
    controller->awakeFromNib(window, collection, lift, close, footer);
    return true;
}

// The variable exists only for its initializer, which registers the builder during static
// initialization, with no call from elsewhere.
const bool banlistRegistered = [] {
    RBNibLoadingSharedObject::registerInterface(QStringLiteral("Banlist"), buildBanlist);
    return true;
}();

} // namespace

ZVBanlistController::ZVBanlistController() : RBNibLoadingSharedObject(staticMetaObject) {}

ZVBanlistController::~ZVBanlistController() = default;

ZVBanlistController *ZVBanlistController::shared() { return sharedInstance<ZVBanlistController>(); }

void ZVBanlistController::install()
{
    // Registers two functions under the class name: one opens the sheet for an object, ignoring
    // anything but a channel, the other tells which channel the sheet is showing.
    ZVWindowServices::installed()->registerEditor(
        QStringLiteral("ZVBanlistController"),
        {[](QObject *object) {
             if (auto *chat = qobject_cast<ZVChannelUI *>(object))
                 if (ZVBanlistController *sheet = shared())
                     sheet->startWithChannel(chat);
         },
         []() -> QObject * {
             auto *sheet = qobject_cast<ZVBanlistController *>(
                 RBSharedObjectController::instanceForClassName(QLatin1StringView(staticMetaObject.className())));
             // Null while the sheet is missing or hidden.
             return sheet && sheet->isOpen() ? sheet->channel() : nullptr;
         }});
}

void ZVBanlistController::awakeFromNib(QDialog *window, QAbstractItemView *collectionView, QPushButton *lift,
                                       QPushButton *close, QLabel *footer)
{
    m_window = window;
    m_collectionView = collectionView;
    m_liftButton = lift;
    m_footer = footer;
    m_rows = new QStandardItemModel(0, int(columnTitles().size()), this);
    m_rows->setHorizontalHeaderLabels(columnTitles());
    // Must come before the header and selection set-up below: the header sections exist only once
    // a model is set, and setting a model gives the view a new selection model.
    collectionView->setModel(m_rows);
    if (auto *table = qobject_cast<QTableView *>(collectionView)) {
        // The mask takes the space left over by the two columns sized to their contents.
        table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    }
    // The notification is not tied to one table, so the sender is compared with this view;
    // otherwise a deletion in another list would lift bans here.
    m_deleteObserver = RBNotificationCenter::defaultCenter().addObserver(
        RBTableViewDeleteNotification, [this](const RBNotification &notification) {
            if (m_collectionView && notification.object.value<QObject *>() == m_collectionView.data())
                deleteSelection();
        });
    connect(collectionView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ZVBanlistController::selectionDidChange);
    connect(lift, &QPushButton::clicked, this, &ZVBanlistController::lift);
    connect(close, &QPushButton::clicked, this, &ZVBanlistController::endBanlist);
    // Covers dismissal by the dialog itself, such as Escape. m_closing keeps endBanlist from being
    // entered again while it is hiding the window.
    connect(window, &QDialog::rejected, this, [this] {
        if (!m_closing)
            endBanlist();
    });
    m_liftButton->setEnabled(false);
    // No channel is set yet, so this gives an empty table and a footer for zero bans.
    channelDidChange();
}

bool ZVBanlistController::isOpen() const { return m_window && m_window->isVisible(); }

// --- opening and closing -------------------------------------------------------------------------

void ZVBanlistController::startWithChannel(ZVChannelUI *channel)
{
    if (!channel || !m_window)
        return;
    // Asked for first; the bans already known are shown at once, and later ones arrive through
    // banlistChanged.
    channel->askBans();
    setChannel(channel);
    // setChannel returns early for a channel already set, so the user's privilege is looked at
    // again here in case it has changed.
    updateCanLift();
    ZVSheet::showOnMainWindow(m_window);
}

void ZVBanlistController::endBanlist()
{
    m_closing = true;
    if (m_window)
        m_window->hide();
    m_closing = false;
    // Drops the connections to the channel and empties the table, so a hidden sheet follows no
    // channel and holds no ban pointers.
    setChannel(nullptr);
}

void ZVBanlistController::lift() { deleteSelection(); }

void ZVBanlistController::deleteSelection()
{
    ZVAbstractConnection *connection = m_channel ? m_channel->connection() : nullptr;
    if (connection) {
        // A ban whose mask or channel name does not fit on a line is passed over, and the others
        // are still sent.
        for (const ZVAbstractBan *ban : selectedBans())
            if (const std::optional<QString> line = liftLine(m_channel->name(), ban->mask()))
                connection->processOutgoingLine(*line);
    }
    // The sheet closes in any case, even when there was no connection or nothing was selected.
    endBanlist();
}

std::optional<QString> ZVBanlistController::liftLine(const QString &channel, const QString &mask)
{
    // A space would end the mask parameter early, and a line break or NUL would cut the line
    // itself. "*!*@host" passes; "a b" does not.
    static const QString breaking = QStringLiteral(" \r\n") + QChar(u'\0');
    const bool oneWord =
        !mask.isEmpty() && std::none_of(mask.cbegin(), mask.cend(), [](QChar c) { return breaking.contains(c); });
    if (!oneWord || !ZVLineGuard::isToken(channel))
        return std::nullopt;
    // For "#a" and "*!*@host" this gives "MODE #a -b *!*@host". Both values go in by one arg()
    // call, so a "%1" or "%2" within the channel name is not replaced in turn.
    return QStringLiteral("MODE %1 -b %2").arg(channel, mask);
}

// --- the list --------------------------------------------------------------------------------------

void ZVBanlistController::setChannel(ZVChannelUI *channel)
{
    // Null is let through even when nothing is set, so closing always refreshes the view.
    if (m_channel == channel && channel)
        return;
    // Without this the former channel would go on refilling the table, and its destruction would
    // close a sheet that shows another one.
    disconnect(m_banlistConnection);
    disconnect(m_channelGone);
    m_channel = channel;
    if (channel) {
        m_banlistConnection = connect(channel, &ZVAbstractChannel::banlistChanged, this,
                                      &ZVBanlistController::channelDidChange);
        // A channel that goes away takes its bans along.
        m_channelGone = connect(channel, &QObject::destroyed, this, [this] { endBanlist(); });
    }
    // Runs before the signal, so listeners to channelChanged find the new bans and footer in
    // place.
    channelDidChange();
    Q_EMIT channelChanged();
}

void ZVBanlistController::channelDidChange()
{
    // The pointers are not owned here, so the list is taken anew on every change and not patched.
    m_banlist = m_channel ? m_channel->banlist() : QList<ZVAbstractBan *>();
    const QString footer = footerFor(m_banlist.size());
    if (footer != m_footerString) {
        m_footerString = footer;
        Q_EMIT footerStringChanged();
    }
    if (m_footer)
        m_footer->setText(m_footerString);
    reloadRows();
}

void ZVBanlistController::reloadRows()
{
    // The model is made in awakeFromNib; before that there is nothing to fill.
    if (!m_rows)
        return;
    // Removes only the rows; clear() would take the column titles with it.
    m_rows->removeRows(0, m_rows->rowCount());
    for (qsizetype i = 0; i < m_banlist.size(); ++i) {
        QList<QStandardItem *> row;
        for (const QString &value : rowValues(m_banlist.at(i))) {
            auto *cell = new QStandardItem(value);
            // The full text, since the table elides long values in the middle.
            cell->setToolTip(value);
            cell->setData(qint64(i), kBanRole);
            cell->setEditable(false);
            row.append(cell);
        }
        m_rows->appendRow(row);
    }
    // Called directly because a rebuild need not change the selection, while the right to lift may
    // differ with the new channel.
    selectionDidChange();
}

QString ZVBanlistController::footerFor(qsizetype count)
{
    return QStringLiteral("%1 Ban%2").arg(count).arg(ZVPersonListControllerUI::plural(count));
}

QStringList ZVBanlistController::columnTitles()
{
    // The count sets the model's width and the order is shared with rowValues, so a new column
    // needs a value there and a resize mode in awakeFromNib.
    return {QStringLiteral("Mask"), QStringLiteral("Set By"), QStringLiteral("Date")};
}

QStringList ZVBanlistController::rowValues(const ZVAbstractBan *ban)
{
    const QDateTime date = ban->date();
    // Shown in local time and in the user's locale; a ban without a valid date gets an empty cell.
    const QString when = date.isValid() ? QLocale().toString(date.toLocalTime(), QLocale::LongFormat) : QString();
    return {ban->mask(), ban->banner(), when};
}

QList<ZVAbstractBan *> ZVBanlistController::selectedBans() const
{
    QList<ZVAbstractBan *> bans;
    if (!m_collectionView || !m_collectionView->selectionModel())
        return bans;
    QModelIndexList rows = m_collectionView->selectionModel()->selectedRows();
    // The selection model promises no order; sorting makes the bans go out from top to bottom as
    // shown.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    for (const QModelIndex &index : rows) {
        const qsizetype at = index.data(kBanRole).toLongLong();
        // An index outside the current list is dropped, so a stale row cannot reach past the end.
        if (at >= 0 && at < m_banlist.size())
            bans.append(m_banlist.at(at));
    }
    return bans;
}

void ZVBanlistController::selectionDidChange()
{
    const bool selected = m_collectionView && m_collectionView->selectionModel() &&
                          m_collectionView->selectionModel()->hasSelection();
    if (selected != m_hasSelection) {
        m_hasSelection = selected;
        Q_EMIT hasSelectionChanged();
    }
    // Done even when the selection state is unchanged, because the result also depends on the
    // channel and the user's privilege.
    updateCanLift();
}

void ZVBanlistController::updateCanLift()
{
    // Half-operators and above may lift bans.
    const ZVAbstractPerson *me = m_channel ? m_channel->me() : nullptr;
    const ZVAbstractIdentity *identity = me ? me->identity() : nullptr;
    // A missing channel, person or identity counts as no right to lift.
    const bool can = m_hasSelection && identity && identity->highestPrivilege() > 1;
    // The button is set each time, while the signal below goes out only on a real change.
    if (m_liftButton)
        m_liftButton->setEnabled(can);
    if (can != m_canLift) {
        m_canLift = can;
        Q_EMIT canLiftChanged();
    }
}
