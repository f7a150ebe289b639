/*
 * Keeps one chat's people in two lists: the model holds them in the chat's order, and the proxy
 * holds the sorted order the table shows. Chat signals change the model, whose row signals make
 * the proxy place or drop its entries; changes to a person are collected and flushed from the
 * event loop. Both lists share one heap-allocated SortKey per row, owned by the model. The proxy
 * finds entries by that key, so it may be rewritten only while its entry is out of the list or
 * everything is being sorted again.
 */
#include "gui/core/people/ZVUserListModel.h"

#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "gui/core/people/ZVPersonUI.h"

#include <QBrush>
#include <QMimeData>

#include <algorithm>
#include <utility>

namespace {
const QString UsersKey = QStringLiteral("users");
// How many people start observing at once (a pass costs about 10 ms per
// thousand); a chat of up to this many observes them all when selected.
constexpr qsizetype kObservedPerPass = 2000;
// How many rows a pass looks at for people not observing yet.
constexpr qsizetype kVisitedPerPass = 20000;

// Contiguous runs of sorted indexes, as (first, last).
QList<QPair<int, int>> runsOf(const RBIndexSet &indexes)
{
    // Relies on ascending indexes: 2, 3, 4, 7 become (2, 4) and (7, 7).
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
    // Null when the value holds no such object. Callers still make a row for it, so row numbers
    // keep matching the chat's positions.
    return qobject_cast<ZVPersonUI *>(value.value<QObject *>());
}
} // namespace

ZVUserListModel::ZVUserListModel(QObject *parent) : QAbstractListModel(parent)
{
    // The notifier is shared, so its signals may concern people of other chats; m_watches filters
    // them out.
    ZVPersonRowNotifier *rows = ZVPersonRowNotifier::shared();
    connect(rows, &ZVPersonRowNotifier::rowChanged, this, [this](ZVPersonUI *person) {
        if (m_watches.contains(person))
            personChanged(person);
    });
    connect(rows, &ZVPersonRowNotifier::personEnding, this, [this](ZVPersonUI *person) {
        if (m_watches.contains(person))
            personDestroyed(person);
    });
}

ZVUserListModel::~ZVUserListModel()
{
    for (const QMetaObject::Connection &watch : std::as_const(m_channelWatches))
        disconnect(watch);
    // Rows hold plain pointers to their keys, so the keys have to be deleted explicitly.
    clearRows();
}

void ZVUserListModel::removeRowAt(qsizetype at)
{
    // Call this only after beginRemoveRows: that signal makes the proxy drop its entry, which
    // points to this key. Deleting the key earlier would leave the proxy searching through freed
    // memory.
    delete m_rows.at(at).key;
    m_rows.removeAt(at);
    rowsShiftedAt(at, -1);
}

void ZVUserListModel::clearRows()
{
    // During a reset the proxy's entries still point to these keys until modelReset makes it sort
    // again, so nothing may read its order in between.
    m_rows.forEach([](const Row &row) { delete row.key; });
    m_rows.clear();
}

ZVAbstractChannel *ZVUserListModel::channel() const
{
    return m_channel;
}

void ZVUserListModel::setChannel(ZVAbstractChannel *chat)
{
    // An equal pointer is not enough: a chat needs its three connections and no chat needs none.
    // So setChannel(nullptr) with connections left over still disconnects and resets. Another
    // connection below means changing the 3.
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
    m_watches.clear();
    m_changed.clear();
    // Stops a sweep over the old rows; a pass already queued then finds nothing to do, or starts
    // on the new rows.
    m_observeFrom = -1;
    clearRows();
    bool later = false;
    if (m_channel) {
        const ZVMemberList &users = m_channel->users();
        // 2000 people are observed right here; with 2001 they are all left to the passes of
        // observeSome.
        later = users.size() > kObservedPerPass;
        QList<Row> rows;
        rows.reserve(users.size());
        m_watches.reserve(users.size());
        for (ZVAbstractPerson *member : users) {
            auto *person = qobject_cast<ZVPersonUI *>(member);
            // The key is still blank; the proxy fills it in when endResetModel makes it sort.
            rows.append(Row{person, new SortKey});
            watch(rows.constLast(), later);
        }
        m_rows.assign(rows);
    }
    endResetModel();
    if (later) {
        m_observeFrom = 0;
        observeLater();
    }
}

void ZVUserListModel::observeLater()
{
    // At most one pass is queued. The event loop runs between passes, so a big chat does not block
    // the interface.
    if (m_observeQueued)
        return;
    m_observeQueued = true;
    QMetaObject::invokeMethod(this, &ZVUserListModel::observeSome, Qt::QueuedConnection);
}

void ZVUserListModel::observeSome()
{
    // Cleared first, so that the call at the end can queue the next pass.
    m_observeQueued = false;
    if (m_observeFrom < 0)
        return;
    // Every row before m_observeFrom observes (rows that come observe at
    // once, and the mark follows rows coming and going before it), so one
    // sweep over the rows finds every person left, a bounded stretch a pass.
    qsizetype done = 0;
    qsizetype visited = 0;
    // Two limits: one for people started, which is the costly part, and one for rows merely looked
    // at. With 5000 people not yet observing, the passes start 2000, 2000 and 1000.
    while (done < kObservedPerPass && visited < kVisitedPerPass && m_observeFrom < m_rows.size()) {
        const Row &row = m_rows.at(m_observeFrom++);
        ++visited;
        if (!row.person || row.person->isObserving())
            continue;
        row.person->addObservers();
        ++done;
        // A change it made before it observed went unannounced: the sorted
        // list learns of a new place now.
        if (row.key) {
            const SortKey now = sortKeyFor(row.person);
            if (now.primary != row.key->primary || now.nickname != row.key->nickname)
                personChanged(row.person);
        }
    }
    if (m_observeFrom >= m_rows.size())
        m_observeFrom = -1;
    else
        observeLater();
}

void ZVUserListModel::rowsShiftedAt(qsizetype at, qsizetype count)
{
    // With the mark at 10, a row removed at 4 moves it to 9 and a row inserted at 4 moves it to
    // 11. Changes at or after the mark leave it alone, as does the idle value -1.
    if (m_observeFrom > at)
        m_observeFrom = qMax(at, m_observeFrom + count);
}

void ZVUserListModel::usersSet()
{
    // A whole new list (the indexed changes come through
    // valuesChangedAtIndexes and leave both lists equal).
    if (!m_channel)
        return;
    const ZVMemberList &users = m_channel->users();
    // The lists are compared first because a reset would needlessly rebuild the whole table after
    // a change already applied by index.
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
        // Going upwards puts each person at the final position: inserting x and y at 1 and 4 into
        // a b c gives a x b c, then a x b c y.
        for (const auto &[first, last] : runsOf(change.indexes)) {
            if (first > m_rows.size())
                break;
            beginInsertRows({}, first, last);
            for (int at = first; at <= last; ++at) {
                const Row row{personOf(inserted.value(next++)), new SortKey};
                m_rows.insert(at, row);
                rowsShiftedAt(at, 1);
                // Watched before endInsertRows, so the person has started observing by the time
                // the proxy works out its key.
                watch(row);
            }
            endInsertRows();
        }
        break;
    }
    case RBChangeRemoval: {
        // Positions in the list before the removal: from the end, so the
        // earlier positions stay right.
        const auto runs = runsOf(change.indexes);
        // Removing 1 and 3 from a b c d takes d first, then b, and leaves a c; starting at the
        // front would shift d to position 2.
        for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
            const int first = run->first;
            // A run reaching past the end is cut to the rows there are; one wholly past it is
            // skipped.
            const int last = qMin(run->second, int(m_rows.size()) - 1);
            if (first > last)
                continue;
            beginRemoveRows({}, first, last);
            for (int at = last; at >= first; --at) {
                // Done before removeRowAt, which takes away the row the person is read from.
                unwatch(m_rows.at(at).person);
                removeRowAt(at);
            }
            endRemoveRows();
        }
        break;
    }
    case RBChangeReplacement: {
        const QVariantList replacing = change.newValue.toList();
        qsizetype next = 0;
        for (quint64 index : change.indexes.indexes()) {
            // The new value is taken even if the index turns out too high, so later indexes stay
            // paired with their own values.
            ZVPersonUI *person = personOf(replacing.value(next++));
            if (qsizetype(index) >= m_rows.size())
                continue;
            // Out and in again, so the table places the new person.
            beginRemoveRows({}, int(index), int(index));
            unwatch(m_rows.at(index).person);
            removeRowAt(index);
            endRemoveRows();
            beginInsertRows({}, int(index), int(index));
            // Needs a key of its own, as removeRowAt deleted the old one.
            const Row row{person, new SortKey};
            m_rows.insert(index, row);
            rowsShiftedAt(index, 1);
            watch(row);
            endInsertRows();
        }
        break;
    }
    default:
        return;
    }
}

void ZVUserListModel::watch(const Row &row, bool later)
{
    ZVPersonUI *person = row.person;
    if (!person)
        return;
    // Counts the person's rows in this list. Only the first row stores its key; flushChanges
    // treats a person without a key as having several rows and searches for them.
    Watch &rows = m_watches[person];
    const int count = rows.count();
    rows.setCount(count + 1);
    if (count > 0)
        return;
    rows.setKey(row.key);
    // A person that was not observing its own fields starts now (its row
    // fills in once, unannounced).
    if (!later && !person->isObserving())
        person->addObservers();
}

void ZVUserListModel::unwatch(ZVPersonUI *person)
{
    if (!person)
        return;
    auto rows = m_watches.find(person);
    if (rows == m_watches.end())
        return;
    if (const int count = rows->count(); count > 1) {
        rows->setCount(count - 1); // the key of the row left is not known
        return;
    }
    m_watches.erase(rows);
    // With the last row gone, a flush already queued must not report the person. The person's own
    // observing is not stopped here.
    m_changed.remove(person);
}

void ZVUserListModel::personChanged(ZVPersonUI *person)
{
    // The set merges repeats: fifty changes to one person before the flush lead to one update.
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
        removeRowAt(row);
        endRemoveRows();
    }
    m_watches.remove(person);
    m_changed.remove(person);
}

void ZVUserListModel::flushChanges()
{
    // Cleared before any signal goes out, so a change made by a listener queues a new flush.
    m_flushQueued = false;
    if (m_changed.isEmpty())
        return;
    // A person with one row is found in the sorted list by the key of its
    // row, so a pass costs what changed, not a walk of a big chat's rows.
    const QSet<ZVPersonUI *> changed = std::exchange(m_changed, {});
    QSet<ZVPersonUI *> several; // people with several rows
    for (ZVPersonUI *person : changed) {
        // Looked up each time: a listener may take rows away.
        const auto rows = m_watches.constFind(person);
        if (rows == m_watches.cend())
            continue;
        // The key leads the proxy straight to the entry; people without one wait for the walk
        // below.
        if (SortKey *key = rows->key())
            Q_EMIT placedRowChanged(person, key);
        else
            several.insert(person);
    }
    if (several.isEmpty())
        return;
    // People listed twice: one signal per run of their rows (the sorting
    // table checks the place of every row a signal spans).
    QList<std::pair<int, int>> runs;
    // The full walk happens only when someone with several rows changed. Rows 3, 4 and 9 become
    // the runs (3, 4) and (9, 9).
    for (int row = 0; row < m_rows.size(); ++row) {
        if (!several.contains(m_rows.at(row).person))
            continue;
        if (!runs.isEmpty() && runs.last().second == row - 1)
            runs.last().second = row;
        else
            runs.append({row, row});
    }
    for (const auto &[first, last] : std::as_const(runs)) {
        if (last >= m_rows.size())
            break; // a listener took rows away
        Q_EMIT dataChanged(index(first), index(last));
    }
}

void ZVUserListModel::forgetChanges()
{
    // A flush already queued still runs, but finds the set empty and returns.
    m_changed.clear();
}

ZVPersonUI *ZVUserListModel::personAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).person : nullptr;
}

void ZVUserListModel::setSortMode(int mode)
{
    // Only stores the mode. Existing keys keep the old order until the proxy's invalidate() works
    // them all out again.
    m_sortMode = mode;
}

ZVUserListModel::SortKey ZVUserListModel::sortKeyFor(ZVPersonUI *person) const
{
    // A missing person keeps the default key. Modes other than 1 and 2 leave primary untouched, so
    // the nickname alone decides.
    SortKey key;
    if (!person)
        return key;
    ZVAbstractIdentity *who = person->identity();
    // Higher values first: the key holds them negated.
    if (m_sortMode == 1)
        key.primary = who ? -qint32(who->highestPrivilege()) : 0;
    else if (m_sortMode == 2)
        key.primary = who ? -qint32(who->status()) : 0;
    // Case folding makes "Bob" and "bob" sort alike.
    key.nickname = person->nickname().toCaseFolded();
    return key;
}

int ZVUserListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ZVUserListModel::data(const QModelIndex &index, int role) const
{
    return dataFor(index.isValid() ? personAt(index.row()) : nullptr, role);
}

// Works from the person alone, so the model and the sorted proxy answer alike although their row
// numbers differ.
QVariant ZVUserListModel::dataFor(ZVPersonUI *person, int role)
{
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
    : QAbstractListModel(parent), m_source(source)
{
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    // Sorting has to finish before endResetModel, because views read the rows again on that
    // signal.
    connect(source, &QAbstractItemModel::modelReset, this, [this] {
        sortAll();
        endResetModel();
    });
    connect(source, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { sourceInserted(first, last); });
    // Uses the signal sent before the removal: afterwards the row and its key are gone and the
    // entry could not be found.
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) { sourceAboutToBeRemoved(first, last); });
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                sourceChanged(topLeft.row(), bottomRight.row());
            });
    connect(source, &ZVUserListModel::placedRowChanged, this, &ZVUserListProxy::rowChanged);
    sortAll();
}

ZVUserListProxy::SortHead ZVUserListProxy::headOf(const ZVUserListModel::SortKey &key)
{
    // Code units in order, 0 past the end (a shorter text sorts first); the
    // sign bit flipped so that negative primaries come first.
    const auto unit = [&key](qsizetype at) -> quint64 {
        return at < key.nickname.size() ? key.nickname.at(at).unicode() : 0;
    };
    // Packs primary and the first ten code units into three integers, so most comparisons need not
    // touch the strings. A primary of -1 becomes 0x7FFFFFFF and 0 becomes 0x80000000, which puts
    // -1 first.
    SortHead head;
    head.words[0] = (quint64(quint32(key.primary) ^ 0x80000000u) << 32) | (unit(0) << 16) | unit(1);
    head.words[1] = (unit(2) << 48) | (unit(3) << 32) | (unit(4) << 16) | unit(5);
    head.words[2] = (unit(6) << 48) | (unit(7) << 32) | (unit(8) << 16) | unit(9);
    return head;
}

void ZVUserListProxy::sortAll()
{
    ZVChunkedList<ZVUserListModel::Row> &rows = m_source->m_rows;
    QList<Entry> sorted;
    sorted.reserve(rows.size());
    for (qsizetype at = 0; at < rows.size(); ++at) {
        ZVUserListModel::Row &row = rows[at];
        if (!row.key)
            row.key = new ZVUserListModel::SortKey;
        *row.key = m_source->sortKeyFor(row.person);
        sorted.append(Entry{row.person, row.key, headOf(*row.key)});
    }
    // Stable: people who sort alike keep the chat's order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry &a, const Entry &b) {
        // Equal heads do not mean equal names: "annabellesmith" and "annabellesjones" share their
        // first ten units, so the full keys decide.
        return a.head == b.head ? ZVUserListModel::sortsBefore(*a.key, *b.key) : a.head < b.head;
    });
    m_rows.assign(sorted);
}

void ZVUserListProxy::invalidate()
{
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes, such as the selection, know only row numbers. The people behind them are
    // noted before the sort and looked up again after it.
    const QModelIndexList before = persistentIndexList();
    QList<ZVPersonUI *> people;
    people.reserve(before.size());
    for (const QModelIndex &index : before)
        people.append(personAt(index.row()));
    sortAll();
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i) {
        const ZVUserListModel::SortKey key = m_source->sortKeyFor(people.at(i));
        // This key is a local copy, so no entry has its address; find uses it to reach the right
        // stretch and then matches the person. A row without a person ends up as an invalid index.
        const int row = people.at(i) ? find(people.at(i), &key) : -1;
        after.append(row < 0 ? QModelIndex() : index(row, before.at(i).column()));
    }
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int ZVUserListProxy::placeFor(const ZVUserListModel::SortKey &key) const
{
    const SortHead head = headOf(key);
    // Gives the place behind all entries that sort alike: among a, b, b, c a new b goes to 3.
    return int(m_rows.partitionPoint([&](const Entry &entry) { return !keyBefore(key, head, entry); }));
}

int ZVUserListProxy::find(const ZVPersonUI *person, const ZVUserListModel::SortKey *key) const
{
    // The entry of that very key (a person listed twice has two), else one
    // of the person's.
    int found = -1;
    if (key) {
        const SortHead head = headOf(*key);
        // Jumps to the first entry that does not sort before the key, then walks only the entries
        // that sort alike. An entry with the same key pointer wins at once; one that merely has
        // the same person is kept as second choice.
        qsizetype at = m_rows.partitionPoint([&](const Entry &entry) { return entryBefore(entry, *key, head); });
        for (; at < m_rows.size() && !ZVUserListModel::sortsBefore(*key, *m_rows.at(at).key); ++at) {
            if (m_rows.at(at).key == key)
                return int(at);
            if (m_rows.at(at).person == person && found < 0)
                found = int(at);
        }
    }
    if (found >= 0)
        return found;
    // Not placed by that key (never expected): the whole list.
    for (qsizetype row = 0; row < m_rows.size(); ++row)
        if (m_rows.at(row).key == key || m_rows.at(row).person == person)
            return int(row);
    return -1;
}

void ZVUserListProxy::sourceInserted(int first, int last)
{
    ZVChunkedList<ZVUserListModel::Row> &rows = m_source->m_rows;
    // One row at a time, as neighbours in the chat are rarely neighbours in the sorted list and
    // each needs its own insert signal.
    for (int at = first; at <= last && at < rows.size(); ++at) {
        ZVUserListModel::Row &row = rows[at];
        if (!row.key)
            row.key = new ZVUserListModel::SortKey;
        *row.key = m_source->sortKeyFor(row.person);
        // The key has just been worked out and is not in the list yet, so writing it could not
        // disturb the order searched here.
        const int place = placeFor(*row.key);
        beginInsertRows({}, place, place);
        m_rows.insert(place, Entry{row.person, row.key, headOf(*row.key)});
        endInsertRows();
    }
}

void ZVUserListProxy::sourceAboutToBeRemoved(int first, int last)
{
    // Found by the key each was placed by: the person may be ending.
    const ZVChunkedList<ZVUserListModel::Row> &rows = m_source->m_rows;
    // The model still holds these rows and keys while it announces the removal, so each can be
    // looked up in turn.
    for (int at = first; at <= last && at < rows.size(); ++at) {
        const int row = find(rows.at(at).person, rows.at(at).key);
        if (row < 0)
            continue;
        beginRemoveRows({}, row, row);
        m_rows.removeAt(row);
        endRemoveRows();
    }
}

void ZVUserListProxy::sourceChanged(int first, int last)
{
    ZVChunkedList<ZVUserListModel::Row> &rows = m_source->m_rows;
    for (int at = qMax(0, first); at <= last && at < rows.size(); ++at) {
        const ZVUserListModel::Row &changed = rows.at(at);
        if (changed.key) // else not placed yet
            rowChanged(changed.person, changed.key);
    }
}

void ZVUserListProxy::rowChanged(ZVPersonUI *person, ZVUserListModel::SortKey *key)
{
    // The search must use the old key: once it is rewritten, the entry no longer stands where the
    // key says.
    const int row = find(person, key);
    if (row < 0) {
        *key = m_source->sortKeyFor(person);
        return;
    }
    // Its place among the others, by its new key (shared with its entry).
    Entry moving = m_rows.takeAt(row);
    *key = m_source->sortKeyFor(person);
    // The head was computed from the old key, and a stale one would misplace this entry and
    // mislead later searches.
    moving.head = headOf(*key);
    // Searched with the entry taken out, so the result is its final index after the move.
    const int place = placeFor(*key);
    // Put back at the old row for now, because beginMoveRows must be announced while the list
    // still has its old order.
    m_rows.insert(row, moving);
    if (place != row) {
        // Qt counts the destination in the list before the move: from row 2 to place 5 it is 6,
        // from row 5 to place 2 it is 2.
        beginMoveRows({}, row, row, {}, place > row ? place + 1 : place);
        m_rows.move(row, place);
        endMoveRows();
    }
    // Sent even when the place is unchanged, since the text, icon or colour may be what changed.
    const QModelIndex shown = index(place);
    Q_EMIT dataChanged(shown, shown);
}

ZVPersonUI *ZVUserListProxy::personAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).person : nullptr;
}

int ZVUserListProxy::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ZVUserListProxy::data(const QModelIndex &index, int role) const
{
    return ZVUserListModel::dataFor(index.isValid() ? personAt(index.row()) : nullptr, role);
}

Qt::ItemFlags ZVUserListProxy::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Rows accept drops so that something can be dropped on a person.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled
           | Qt::ItemNeverHasChildren;
}

QStringList ZVUserListProxy::mimeTypes() const
{
    return {QLatin1String(ZVPersonPasteboardType), QStringLiteral("text/uri-list")};
}

QMimeData *ZVUserListProxy::mimeData(const QModelIndexList &indexes) const
{
    // Without a writer there is no data, so no drag starts.
    if (!writeRows)
        return nullptr;
    QList<int> rows;
    for (const QModelIndex &index : indexes)
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    // Selection order may be arbitrary; the writer gets each row once, in the order shown. These
    // are sorted rows, not positions in the chat.
    std::sort(rows.begin(), rows.end());
    return writeRows(rows);
}

Qt::DropActions ZVUserListProxy::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

Qt::DropActions ZVUserListProxy::supportedDragActions() const
{
    // Copy only: after a move a Qt view would try to remove the dragged rows from the list.
    return Qt::CopyAction;
}

int ZVUserListProxy::dropRow(int row, const QModelIndex &parent)
{
    // Qt reports a drop on an item as row -1 with that item as parent, so a drop on the fifth
    // person gives 4. Between rows or on empty space the result is -1, meaning no person.
    return row == -1 && parent.isValid() ? parent.row() : -1;
}

bool ZVUserListProxy::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                      const QModelIndex &parent) const
{
    // While no callback is set, each drop is refused.
    return validateDrop && validateDrop(data, dropRow(row, parent));
}

bool ZVUserListProxy::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                   const QModelIndex &parent)
{
    // Checked again at the drop itself, as the list may have changed since the pointer last moved.
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    return acceptDrop && acceptDrop(data, dropRow(row, parent));
}
