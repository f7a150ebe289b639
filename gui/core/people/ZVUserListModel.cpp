#include "gui/core/people/ZVUserListModel.h"

#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "gui/core/people/ZVPersonUI.h"

#include <QBrush>
#include <QMimeData>

namespace {
const QString UsersKey = QStringLiteral("users");

// Contiguous runs of sorted indexes, as (first, last).
QList<QPair<int, int>> runsOf(const RBIndexSet &indexes)
{
    QList<QPair<int, int>> runs;
    for (quint64 index : indexes.indexes()) {
        const int at = int(index);
        if (!runs.isEmpty() && runs.last().second + 1 == at)
            runs.last().second = at;
        else
            runs.append({at, at});
    }
    return runs;
}

ZVPersonUI *personOf(const QVariant &value)
{
    return qobject_cast<ZVPersonUI *>(value.value<QObject *>());
}
} // namespace

ZVUserListModel::ZVUserListModel(QObject *parent) : QAbstractListModel(parent)
{
    ZVPersonRowNotifier *rows = ZVPersonRowNotifier::shared();
    connect(rows, &ZVPersonRowNotifier::rowChanged, this, [this](ZVPersonUI *person) {
        if (m_watchCount.contains(person))
            personChanged(person);
    });
    connect(rows, &ZVPersonRowNotifier::personEnding, this, [this](ZVPersonUI *person) {
        if (m_watchCount.contains(person))
            personDestroyed(person);
    });
}

ZVUserListModel::~ZVUserListModel()
{
    for (const QMetaObject::Connection &watch : std::as_const(m_channelWatches))
        disconnect(watch);
}

ZVAbstractChannel *ZVUserListModel::channel() const
{
    return m_channel;
}

void ZVUserListModel::setChannel(ZVAbstractChannel *chat)
{
    if (chat == m_channel && m_channelWatches.size() == (chat ? 3 : 0))
        return;
    for (const QMetaObject::Connection &watch : std::as_const(m_channelWatches))
        disconnect(watch);
    m_channelWatches.clear();
    m_channel = chat;
    if (chat) {
        m_channelWatches << connect(chat, &RBObservable::valuesChangedAtIndexes, this,
                                    &ZVUserListModel::usersChangedAtIndexes);
        m_channelWatches << connect(chat, &ZVAbstractChannel::usersChanged, this, &ZVUserListModel::usersSet);
        m_channelWatches << connect(chat, &QObject::destroyed, this, [this] { setChannel(nullptr); });
    }
    reset();
}

void ZVUserListModel::reset()
{
    beginResetModel();
    m_watchCount.clear();
    m_changed.clear();
    m_rows.clear();
    if (m_channel) {
        const QList<ZVAbstractPerson *> &users = m_channel->users();
        m_rows.reserve(users.size());
        for (ZVAbstractPerson *member : users) {
            auto *person = qobject_cast<ZVPersonUI *>(member);
            m_rows.append(Row{person, {}});
            watch(person);
        }
    }
    endResetModel();
}

void ZVUserListModel::usersSet()
{
    // A whole new list (the indexed changes come through
    // valuesChangedAtIndexes and leave both lists equal).
    if (!m_channel)
        return;
    const QList<ZVAbstractPerson *> &users = m_channel->users();
    bool same = users.size() == m_rows.size();
    for (qsizetype i = 0; same && i < users.size(); ++i)
        same = users.at(i) == m_rows.at(i).person;
    if (!same)
        reset();
}

void ZVUserListModel::usersChangedAtIndexes(const QString &key, const RBChange &change)
{
    if (key != UsersKey || change.indexes.isEmpty())
        return;
    switch (change.kind) {
    case RBChangeInsertion: {
        // Positions in the list after the insertion, ascending.
        const QVariantList inserted = change.newValue.toList();
        qsizetype next = 0;
        for (const auto &[first, last] : runsOf(change.indexes)) {
            if (first > m_rows.size())
                break;
            beginInsertRows({}, first, last);
            for (int at = first; at <= last; ++at) {
                ZVPersonUI *person = personOf(inserted.value(next++));
                m_rows.insert(at, Row{person, {}});
                watch(person);
            }
            endInsertRows();
        }
        break;
    }
    case RBChangeRemoval: {
        // Positions in the list before the removal: from the end, so the
        // earlier positions stay right.
        const auto runs = runsOf(change.indexes);
        for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
            const int first = run->first;
            const int last = qMin(run->second, int(m_rows.size()) - 1);
            if (first > last)
                continue;
            beginRemoveRows({}, first, last);
            for (int at = last; at >= first; --at)
                unwatch(m_rows.takeAt(at).person);
            endRemoveRows();
        }
        break;
    }
    case RBChangeReplacement: {
        const QVariantList replacing = change.newValue.toList();
        qsizetype next = 0;
        for (quint64 index : change.indexes.indexes()) {
            ZVPersonUI *person = personOf(replacing.value(next++));
            if (qsizetype(index) >= m_rows.size())
                continue;
            // Out and in again, so the table places the new person.
            beginRemoveRows({}, int(index), int(index));
            unwatch(m_rows.takeAt(index).person);
            endRemoveRows();
            beginInsertRows({}, int(index), int(index));
            m_rows.insert(index, Row{person, {}});
            watch(person);
            endInsertRows();
        }
        break;
    }
    default:
        return;
    }
}

void ZVUserListModel::watch(ZVPersonUI *person)
{
    if (!person)
        return;
    if (m_watchCount[person]++ > 0)
        return;
    // A person that was not observing its own fields starts now (its row
    // fills in once, unannounced).
    if (!person->isObserving())
        person->addObservers();
}

void ZVUserListModel::unwatch(ZVPersonUI *person)
{
    if (!person)
        return;
    auto count = m_watchCount.find(person);
    if (count == m_watchCount.end() || --count.value() > 0)
        return;
    m_watchCount.erase(count);
    m_changed.remove(person);
}

void ZVUserListModel::personChanged(ZVPersonUI *person)
{
    m_changed.insert(person);
    if (m_flushQueued)
        return;
    m_flushQueued = true;
    QMetaObject::invokeMethod(this, &ZVUserListModel::flushChanges, Qt::QueuedConnection);
}

void ZVUserListModel::personDestroyed(ZVPersonUI *person)
{
    // Only the address is used: the object is gone.
    for (qsizetype row = m_rows.size() - 1; row >= 0; --row) {
        if (m_rows.at(row).person != person)
            continue;
        beginRemoveRows({}, int(row), int(row));
        m_rows.removeAt(row);
        endRemoveRows();
    }
    m_watchCount.remove(person);
    m_changed.remove(person);
}

void ZVUserListModel::flushChanges()
{
    m_flushQueued = false;
    if (m_changed.isEmpty())
        return;
    // One signal per run of changed rows: the sorting table checks the place
    // of every row a signal spans, so one span from the first change to the
    // last made it check the whole list for a few scattered members.
    QList<std::pair<int, int>> runs;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (!m_changed.contains(m_rows.at(row).person))
            continue;
        if (!runs.isEmpty() && runs.last().second == row - 1)
            runs.last().second = row;
        else
            runs.append({row, row});
    }
    m_changed.clear();
    for (const auto &[first, last] : std::as_const(runs)) {
        if (last >= m_rows.size())
            break; // a listener took rows away
        // New keys only now, so the table's order and the keys of the rows
        // it has not heard of yet still agree.
        for (int row = first; row <= last; ++row)
            m_rows[row].key.valid = false;
        Q_EMIT dataChanged(index(first), index(last));
    }
}

void ZVUserListModel::forgetChanges()
{
    m_changed.clear();
    invalidateKeys();
}

void ZVUserListModel::invalidateKeys()
{
    for (Row &row : m_rows)
        row.key.valid = false;
}

ZVPersonUI *ZVUserListModel::personAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).person : nullptr;
}

void ZVUserListModel::setSortMode(int mode)
{
    if (mode == m_sortMode)
        return;
    m_sortMode = mode;
    invalidateKeys();
}

const ZVUserListModel::SortKey &ZVUserListModel::keyFor(int row) const
{
    static const SortKey none;
    ZVPersonUI *person = personAt(row);
    if (!person)
        return none;
    SortKey &key = m_rows[row].key;
    if (!key.valid) {
        ZVAbstractIdentity *who = person->identity();
        // Higher values first: the key holds them negated.
        if (m_sortMode == 1)
            key.primary = who ? -qint32(who->highestPrivilege()) : 0;
        else if (m_sortMode == 2)
            key.primary = who ? -qint32(who->status()) : 0;
        else
            key.primary = 0;
        key.nickname = person->nickname().toCaseFolded();
        key.valid = true;
    }
    return key;
}

bool ZVUserListModel::sortsBefore(int row, int otherRow) const
{
    const SortKey &a = keyFor(row);
    const SortKey &b = keyFor(otherRow);
    if (a.primary != b.primary)
        return a.primary < b.primary;
    return a.nickname < b.nickname;
}

int ZVUserListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ZVUserListModel::data(const QModelIndex &index, int role) const
{
    ZVPersonUI *person = index.isValid() ? personAt(index.row()) : nullptr;
    if (!person)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return person->representation().string();
    case Qt::DecorationRole:
        return person->representation().icon();
    case Qt::ForegroundRole:
        return QBrush(person->representation().color());
    case SecondLineRole:
        return person->representation().substring();
    case PersonRole:
        return QVariant::fromValue<QObject *>(person);
    default:
        return {};
    }
}

// --- the table's order and drag and drop ------------------------------------------------------

ZVUserListProxy::ZVUserListProxy(ZVUserListModel *source, QObject *parent)
    : QSortFilterProxyModel(parent), m_source(source)
{
    setSourceModel(source);
    setDynamicSortFilter(true);
    sort(0, Qt::AscendingOrder);
}

ZVPersonUI *ZVUserListProxy::personAt(int row) const
{
    if (row < 0 || row >= rowCount())
        return nullptr;
    return m_source->personAt(mapToSource(index(row, 0)).row());
}

bool ZVUserListProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    return m_source->sortsBefore(left.row(), right.row());
}

Qt::ItemFlags ZVUserListProxy::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled
           | Qt::ItemNeverHasChildren;
}

QStringList ZVUserListProxy::mimeTypes() const
{
    return {QLatin1String(ZVPersonPasteboardType), QStringLiteral("text/uri-list")};
}

QMimeData *ZVUserListProxy::mimeData(const QModelIndexList &indexes) const
{
    if (!writeRows)
        return nullptr;
    QList<int> rows;
    for (const QModelIndex &index : indexes)
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return writeRows(rows);
}

Qt::DropActions ZVUserListProxy::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions ZVUserListProxy::supportedDragActions() const
{
    return Qt::CopyAction;
}

int ZVUserListProxy::dropRow(int row, const QModelIndex &parent)
{
    return row == -1 && parent.isValid() ? parent.row() : -1;
}

bool ZVUserListProxy::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                      const QModelIndex &parent) const
{
    return validateDrop && validateDrop(data, dropRow(row, parent));
}

bool ZVUserListProxy::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                   const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    return acceptDrop && acceptDrop(data, dropRow(row, parent));
}
