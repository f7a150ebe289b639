/*
 * Feeds a network picker and a server table from observable model objects. Both source models
 * follow the same cycle: rows change at once, and a queued pass then replaces the key observers
 * held in a ZVKeyWatches, whose callbacks turn property changes into dataChanged.
 * ZVNetworkPickerOrder sorts and filters the network list, and ZVNetworkItemDelegate paints its
 * entries. Edits in the server table go from the editors of ZVServerColumnsDelegate through
 * setData() into the server objects, and come back to the view through the observers.
 */
#include "gui/windows/dialogs/ZVNetworkSetupModels.h"

#include "core/interface/lists/RBItemRoles.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/observing/RBObservable.h"
#include "gui/core/counterparts/ZVNetworkUI.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QSpinBox>

// --- key observations ---------------------------------------------------------------

void ZVKeyWatches::add(RBObservable *object, const QStringList &keys, const std::function<void()> &changed)
{
    if (!object)
        return;
    // Each key gets its own observer, and its id is kept beside the object because clear() needs
    // both to unregister. The callback is told neither the key nor the change, so one function can
    // serve several keys.
    for (const QString &key : keys)
        m_entries.append({object, object->addObserver(key, [changed](RBObservable *, const QString &, const RBChange &) {
                              changed();
                          }, false)});
}

void ZVKeyWatches::clear()
{
    // An entry whose object reads as null has nothing left to unregister from and is simply
    // dropped.
    for (const Entry &entry : std::as_const(m_entries))
        if (entry.object)
            entry.object->removeObserver(entry.id);
    m_entries.clear();
}

// --- the sheet's network list ----------------------------------------------------------

ZVNetworkListModel::ZVNetworkListModel(QObject *parent) : QAbstractListModel(parent) {}

// Destroyed networks are skipped, so the result can be shorter than the row count and its
// positions need not match the rows.
QList<ZVNetworkUI *> ZVNetworkListModel::networks() const
{
    QList<ZVNetworkUI *> all;
    for (const QPointer<ZVNetworkUI> &network : m_networks)
        if (network)
            all.append(network);
    return all;
}

void ZVNetworkListModel::setNetworks(const QList<ZVNetworkUI *> &networks)
{
    beginResetModel();
    m_networks.clear();
    for (ZVNetworkUI *network : networks)
        if (network)
            m_networks.append(network);
    endResetModel();
    rewatch();
}

void ZVNetworkListModel::insertNetwork(int position, ZVNetworkUI *network)
{
    // A network is listed once here, since rowOf() reports just the first match.
    if (!network || rowOf(network) >= 0)
        return;
    // Positions out of range go to the nearest end: in a list of 3, position 9 becomes 3 and -1
    // becomes 0.
    position = std::clamp(position, 0, int(m_networks.size()));
    beginInsertRows({}, position, position);
    m_networks.insert(position, network);
    endInsertRows();
    rewatch();
}

void ZVNetworkListModel::removeNetwork(ZVNetworkUI *network)
{
    const int row = rowOf(network);
    if (row < 0)
        return;
    beginRemoveRows({}, row, row);
    m_networks.removeAt(row);
    endRemoveRows();
    rewatch();
}

// Gives null for a row out of range and also for a row whose network has been destroyed, so
// callers must check the result even for a valid row.
ZVNetworkUI *ZVNetworkListModel::networkAt(int row) const
{
    return row >= 0 && row < m_networks.size() ? m_networks[row].data() : nullptr;
}

int ZVNetworkListModel::rowOf(const ZVNetworkUI *network) const
{
    // The null test matters: the row of a destroyed network holds a null pointer, and a search for
    // null would otherwise find it.
    for (int row = 0; row < m_networks.size(); ++row)
        if (network && m_networks[row] == network)
            return row;
    return -1;
}

int ZVNetworkListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_networks.size());
}

QVariant ZVNetworkListModel::data(const QModelIndex &index, int role) const
{
    ZVNetworkUI *network = networkAt(index.row());
    if (!network || index.column() != 0)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return network->topText();
    case DescriptionRole:
        return network->shortDescription();
    case Qt::ToolTipRole:
        return network->oneLineShortDescription();
    case RBModelObjectRole:
        return QVariant::fromValue<QObject *>(network);
    default:
        return {};
    }
}

// Replaces the observers in one queued pass, however many changes ask for it before the event loop
// runs. The delay also matters because the "servers" observer calls this itself: clearing at once
// would remove an observer while it is being notified.
void ZVNetworkListModel::rewatch()
{
    if (m_rewatchPending)
        return;
    m_rewatchPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Reset first, so that a change made during this pass can queue another one.
            m_rewatchPending = false;
            // A network destroyed without removeNetwork() leaves a row with empty data; such rows
            // are taken out here.
            dropGone();
            m_watches.clear();
            for (const QPointer<ZVNetworkUI> &network : std::as_const(m_networks)) {
                ZVNetworkUI *shown = network.data();
                if (!shown)
                    continue;
                // The captured pointer is just compared in rowOf(), not followed, so a late call
                // for a network no longer listed ends without effect.
                const auto refresh = [this, shown] { changed(shown); };
                m_watches.add(shown, {QStringLiteral("name"), QStringLiteral("isCustom"), QStringLiteral("isNew")},
                              refresh);
                // The summary follows the servers and their addresses.
                m_watches.add(shown, {QStringLiteral("servers")}, [this, refresh] {
                    refresh();
                    // The address observers sit on single servers, so a changed server list needs
                    // a new set of them.
                    rewatch();
                });
                for (ZVAbstractServer *server : shown->servers())
                    m_watches.add(server, {QStringLiteral("address")}, refresh);
            }
        },
        Qt::QueuedConnection);
}

void ZVNetworkListModel::changed(ZVNetworkUI *network)
{
    const int row = rowOf(network);
    if (row >= 0)
        Q_EMIT dataChanged(index(row), index(row));
}

void ZVNetworkListModel::dropGone()
{
    // Runs from the end so that a removal does not shift rows still to be visited: with rows 1 and
    // 3 gone, 3 is removed first and 1 keeps its number.
    for (int row = int(m_networks.size()) - 1; row >= 0; --row) {
        if (m_networks[row])
            continue;
        beginRemoveRows({}, row, row);
        m_networks.removeAt(row);
        endRemoveRows();
    }
}

// --- the picker's order --------------------------------------------------------------

ZVNetworkPickerOrder::ZVNetworkPickerOrder(ZVNetworkListModel *source, QObject *parent)
    : QSortFilterProxyModel(parent), m_source(source)
{
    setSourceModel(source);
    setDynamicSortFilter(true);
    // The proxy keeps the source order until a sort column is set. After this, dynamic sorting
    // moves and filters a row again when the source reports it changed.
    sort(0);
}

void ZVNetworkPickerOrder::setFilterText(const QString &text)
{
    if (text == m_filter)
        return;
    m_filter = text;
    // Only the filter is run again; the sort order does not depend on the text.
    invalidateFilter();
}

ZVNetworkUI *ZVNetworkPickerOrder::networkAt(int row) const
{
    const QModelIndex source = mapToSource(index(row, 0));
    return source.isValid() ? m_source->networkAt(source.row()) : nullptr;
}

int ZVNetworkPickerOrder::rowOf(const ZVNetworkUI *network) const
{
    const int sourceRow = m_source->rowOf(network);
    if (sourceRow < 0)
        return -1;
    // A network that is listed but filtered out maps to an invalid index, whose row is also -1, so
    // callers see it as absent.
    return mapFromSource(m_source->index(sourceRow)).row();
}

bool ZVNetworkPickerOrder::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const ZVNetworkUI *a = m_source->networkAt(left.row());
    const ZVNetworkUI *b = m_source->networkAt(right.row());
    // Live networks come before destroyed ones, and two destroyed ones count as equal, which keeps
    // the ordering consistent for the sort.
    if (!a || !b)
        return a && !b;
    // Higher importance comes first, and names decide ties: 10 stands before 5, and at equal
    // importance "alpha" before "Beta".
    if (a->importance() != b->importance())
        return a->importance() > b->importance();
    return a->name().compare(b->name(), Qt::CaseInsensitive) < 0;
}

bool ZVNetworkPickerOrder::filterAcceptsRow(int row, const QModelIndex &) const
{
    if (m_filter.isEmpty())
        return true;
    const ZVNetworkUI *network = m_source->networkAt(row);
    if (!network)
        return false;
    // A new network passes whatever the filter says, so it does not vanish from the picker while
    // text is typed.
    if (network->isNew() || network->name().contains(m_filter, Qt::CaseInsensitive))
        return true;
    // One matching address is enough: "chat" keeps a network named "Home" if any of its servers
    // has "chat" in its address.
    for (const ZVAbstractServer *server : network->servers())
        if (server && server->address().contains(m_filter, Qt::CaseInsensitive))
            return true;
    return false;
}

// --- picker entries ------------------------------------------------------------------

void ZVNetworkItemDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The text is taken out before the style draws, so the style paints background and selection
    // while both kinds of text are drawn below.
    const QString top = opt.text;
    opt.text.clear();
    // In icon mode the style highlights only the text and icon it draws; with both drawn
    // here the whole entry carries the selection.
    opt.showDecorationSelected = true;
    // An option need not carry a widget; the application's style stands in then.
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    const bool selected = opt.state & QStyle::State_Selected;
    const QRect area = opt.rect.adjusted(8, 4, -8, -4);
    painter->save();
    QFont bold = opt.font;
    bold.setBold(true);
    painter->setFont(bold);
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    const QFontMetrics boldMetrics(bold);
    // drawText() takes the baseline, hence the added ascent. With the area's top at 4, a bold
    // ascent of 12 and height of 15, and a plain ascent of 11, the heading sits at 16 and the
    // first summary line at 4 + 15 + 11 = 30.
    painter->drawText(area.left(), area.top() + boldMetrics.ascent(),
                      boldMetrics.elidedText(top, Qt::ElideRight, area.width()));
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    const QFontMetrics metrics(opt.font);
    int y = area.top() + boldMetrics.height() + metrics.ascent();
    // Every line is drawn without a check against the area's bottom, so the room reserved in
    // sizeHint() has to fit the summary.
    for (const QString &line : index.data(ZVNetworkListModel::DescriptionRole).toString().split(QLatin1Char('\n'))) {
        painter->drawText(area.left(), y, metrics.elidedText(line, Qt::ElideRight, area.width()));
        y += metrics.height();
    }
    painter->restore();
}

QSize ZVNetworkItemDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    QFont bold = option.font;
    bold.setBold(true);
    const QFontMetrics metrics(option.font);
    // The top text and up to three summary lines.
    return {220, QFontMetrics(bold).height() + 3 * metrics.height() + 8};
}

// --- the server table ----------------------------------------------------------------

ZVServerTableModel::ZVServerTableModel(QObject *parent) : QAbstractTableModel(parent) {}

// Null is accepted and leaves an empty table.
void ZVServerTableModel::setNetwork(ZVNetworkUI *network)
{
    m_network = network;
    reload();
}

// Refills the rows at once as a model reset, then leaves the observers to a queued pass. Null
// servers are skipped, so a row need not equal the position in the network's own list.
void ZVServerTableModel::reload()
{
    beginResetModel();
    m_servers.clear();
    if (m_network)
        for (ZVAbstractServer *server : m_network->servers())
            if (server)
                m_servers.append(server);
    endResetModel();
    // Observed again after this pass: the list's own observer may be the caller.
    if (m_reloadPending)
        return;
    // Stays set until the queued pass runs, so several reloads in a row set the observers once,
    // from the rows of the last one.
    m_reloadPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_reloadPending = false;
            m_watches.clear();
            // By now the old observers are gone, so without a network the model watches nothing.
            if (!m_network)
                return;
            m_watches.add(m_network, {QStringLiteral("servers")}, [this] { reload(); });
            for (int row = 0; row < m_servers.size(); ++row) {
                ZVAbstractServer *server = m_servers[row];
                m_watches.add(server,
                              {QStringLiteral("address"), QStringLiteral("port"), QStringLiteral("secure"),
                               QStringLiteral("password")},
                              [this, server] {
                                  // The row is looked up at the time of the change, because the
                                  // old observers stay active between a reload and its queued
                                  // pass. A server no longer listed gives -1 and is ignored.
                                  const int at = int(m_servers.indexOf(server));
                                  if (at >= 0)
                                      Q_EMIT dataChanged(index(at, 0), index(at, ColumnCount - 1));
                              });
            }
        },
        Qt::QueuedConnection);
}

ZVAbstractServer *ZVServerTableModel::serverAt(int row) const
{
    return row >= 0 && row < m_servers.size() ? m_servers[row].data() : nullptr;
}

void ZVServerTableModel::setShowsPasswords(bool show)
{
    if (show == m_showPasswords)
        return;
    m_showPasswords = show;
    // With no rows, the last row would be -1 and the range invalid.
    if (!m_servers.isEmpty())
        Q_EMIT dataChanged(index(0, PasswordColumn), index(int(m_servers.size()) - 1, PasswordColumn));
}

int ZVServerTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_servers.size());
}

int ZVServerTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant ZVServerTableModel::data(const QModelIndex &index, int role) const
{
    const ZVAbstractServer *server = serverAt(index.row());
    if (!server)
        return {};
    switch (index.column()) {
    case AddressColumn:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return server->address();
        break;
    case PortColumn:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return int(server->port());
        break;
    case SecureColumn:
        if (role == Qt::CheckStateRole)
            return server->secure() ? Qt::Checked : Qt::Unchecked;
        break;
    case PasswordColumn:
        // The editor needs the real text whatever m_showPasswords says; its echo mode does the
        // hiding.
        if (role == Qt::EditRole)
            return server->password();
        // A hidden password shows one bullet per QString character, so 6 characters give 6
        // bullets.
        if (role == Qt::DisplayRole)
            return m_showPasswords ? server->password() : QString(server->password().size(), QChar(0x2022));
        break;
    default:
        break;
    }
    return {};
}

// Writes into the server object and sends no dataChanged itself; the observers set after reload()
// announce the change. False means the value was refused and the server left as it was.
bool ZVServerTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    ZVAbstractServer *server = serverAt(index.row());
    if (!server)
        return false;
    switch (index.column()) {
    case AddressColumn:
        if (role != Qt::EditRole)
            return false;
        server->setAddress(value.toString().trimmed());
        return true;
    case PortColumn: {
        bool ok = false;
        const int port = value.toInt(&ok);
        // Text that is not a number fails through `ok`, and 0 or 65536 through the range, which
        // matches the spin box in createEditor().
        if (role != Qt::EditRole || !ok || port < 1 || port > 65535)
            return false;
        server->setPort(quint64(port));
        return true;
    }
    case SecureColumn:
        if (role != Qt::CheckStateRole)
            return false;
        // The value arrives as a Qt::CheckState number, so a partly checked state counts as not
        // secure.
        server->setSecure(value.toInt() == Qt::Checked);
        return true;
    case PasswordColumn:
        if (role != Qt::EditRole)
            return false;
        server->setPassword(value.toString());
        return true;
    default:
        return false;
    }
}

Qt::ItemFlags ZVServerTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (!serverAt(index.row()))
        return flags;
    // The secure column is toggled by its box and opens no editor; the other columns are edited as
    // values. A row without a server keeps the base flags.
    return index.column() == SecureColumn ? flags | Qt::ItemIsUserCheckable : flags | Qt::ItemIsEditable;
}

QVariant ZVServerTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case AddressColumn:
        return QStringLiteral("Address");
    case PortColumn:
        return QStringLiteral("Port");
    case SecureColumn:
        return QStringLiteral("SSL");
    case PasswordColumn:
        return QStringLiteral("Password");
    default:
        // An unknown column has no title.
        return {};
    }
}

ZVServerColumnsDelegate::ZVServerColumnsDelegate(ZVServerTableModel *model, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model)
{
}

QWidget *ZVServerColumnsDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                               const QModelIndex &index) const
{
    // The base delegate fills and reads an editor through its Qt user property, which is the value
    // of a spin box and the text of a line edit.
    if (index.column() == ZVServerTableModel::PortColumn) {
        auto *box = new QSpinBox(parent);
        box->setRange(1, 65535);
        box->setFrame(false);
        return box;
    }
    if (index.column() == ZVServerTableModel::PasswordColumn) {
        auto *field = new QLineEdit(parent);
        field->setFrame(false);
        // Read once when the editor opens, so switching the display of passwords does not affect
        // one already open.
        field->setEchoMode(m_model->showsPasswords() ? QLineEdit::Normal : QLineEdit::Password);
        return field;
    }
    // The remaining editable column, the address, gets the default editor.
    return QStyledItemDelegate::createEditor(parent, option, index);
}
