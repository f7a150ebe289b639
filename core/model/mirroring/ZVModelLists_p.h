#pragma once
// Helpers of the connection, chat, person and connection-list classes: list
// edits at index sets and the ownership of the objects their lists hold.
//
// Ownership: who deletes the model objects that lists and object-valued keys hold.
//
// A holder (a connection for its chats, a chat for its members, ...) takes
// an object that has no QObject parent yet as its child when it stores it;
// an object that already has an owner (the identity list's identities, the
// directory's servers, the query-party holder's persons) stays with it.
// When an object leaves its holder, the holder gives up its own children:
// they lose their parent at once and are deleted on the next event-loop pass,
// unless another holder took them in the meantime (a chat moved elsewhere).
// Everything here runs on the main thread.

#include "core/link/RBIndexSet.h"
#include "core/link/RBNull.h"
#include "core/model/mirroring/ZVAbstractIPC.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/model/mirroring/ZVModelSupport_p.h"
#include "core/utilities/observing/RBChange.h"
#include "core/utilities/storage/RBPlist.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QVarLengthArray>
#include <QVariantList>

#include <algorithm>
#include <optional>
#include <type_traits>

namespace ZVModelLists {

// Whether the other program is attached: without it a change would be
// turned into its wire form only to be dropped (large member lists).
inline bool linked() { return ZVIPCProxy::remote() != nullptr; }

// Whether ascending `indexes` fit a list of `count` elements: for an
// insertion each index within the list as it grows, else within the list.
inline bool fit(const RBIndexSet &indexes, qsizetype count, bool insertion)
{
    qsizetype added = 0;
    for (quint64 index : indexes.indexes()) {
        const quint64 limit = quint64(count + added);
        if (insertion ? index > limit : index >= limit)
            return false;
        if (insertion)
            ++added;
    }
    return true;
}

template<class T>
void insertAt(QList<T> &list, const QList<T> &values, const RBIndexSet &indexes)
{
    qsizetype next = 0;
    // Room for a batch at once, but grown by doubling: room for exactly one
    // more member each time copied a big chat's list at each join.
    const qsizetype needed = list.size() + values.size();
    if (needed > list.capacity())
        list.reserve(qMax(needed, 2 * list.size()));
    for (quint64 index : indexes.indexes())
        list.insert(qsizetype(index), values.at(next++));
}

// Removes the elements at `indexes` and answers them in index order.
template<class T>
QList<T> removeAt(QList<T> &list, const RBIndexSet &indexes)
{
    QList<T> removed;
    removed.reserve(indexes.count());
    for (quint64 index : indexes.indexes())
        removed.append(list.at(qsizetype(index)));
    if (indexes.count() == list.size()) {
        list.clear();
        return removed;
    }
    if (indexes.isEmpty())
        return removed;
    // One element of a long list (a member who leaves a big chat): the
    // shorter side moves, as QList drops its first element without moving
    // the rest.
    if constexpr (std::is_trivially_copyable_v<T>) {
        const qsizetype at = qsizetype(indexes.firstIndex());
        if (indexes.count() == 1 && at < list.size() / 2) {
            T *data = list.data();
            std::copy_backward(data, data + at, data + at + 1);
            list.removeFirst();
            return removed;
        }
    }
    // A run (the trim of a chat's oldest lines): one move of the rest.
    if (indexes.lastIndex() - indexes.firstIndex() + 1 == quint64(indexes.count())) {
        const qsizetype first = qsizetype(indexes.firstIndex());
        if (!list.isDetached()) {
            // Shared (an observer keeps the last value), so the edit copies
            // it: into a buffer of the rest's size. QList's own copy keeps the
            // room of the removed front, so a chat trimmed at each new line
            // would grow its buffer by a line every time, without end.
            QList<T> rest;
            rest.reserve(list.size() - indexes.count());
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (i < first || i >= first + indexes.count())
                    rest.append(list.at(i));
            }
            list = std::move(rest);
            return removed;
        }
        list.remove(first, indexes.count());
        return removed;
    }
    // Scattered elements (members of a netsplit): each kept one moves once.
    const auto &all = indexes.indexes();
    auto next = all.cbegin();
    qsizetype write = qsizetype(*next);
    for (qsizetype read = write; read < list.size(); ++read) {
        if (next != all.cend() && quint64(read) == *next) {
            ++next;
            continue;
        }
        list[write++] = std::move(list[read]);
    }
    list.resize(write);
    return removed;
}

// Replaces the elements at `indexes` and answers the old ones.
template<class T>
QList<T> replaceAt(QList<T> &list, const RBIndexSet &indexes, const QList<T> &values)
{
    QList<T> old;
    qsizetype next = 0;
    for (quint64 index : indexes.indexes()) {
        old.append(list.at(qsizetype(index)));
        list[qsizetype(index)] = values.at(next++);
    }
    return old;
}

template<class T>
QList<T> atIndexes(const QList<T> &list, const RBIndexSet &indexes)
{
    QList<T> out;
    for (quint64 index : indexes.indexes()) {
        if (index < quint64(list.size()))
            out.append(list.at(qsizetype(index)));
    }
    return out;
}

template<class T>
QVariantList objectValues(const QList<T *> &objects)
{
    QVariantList out;
    out.reserve(objects.size());
    for (T *object : objects)
        out.append(QVariant::fromValue(static_cast<QObject *>(object)));
    return out;
}

// The objects of a list value; nothing when an element is no T.
template<class T>
std::optional<QList<T *>> objectsOf(const QVariantList &values)
{
    QList<T *> out;
    out.reserve(values.size());
    for (const QVariant &value : values) {
        T *object = qobject_cast<T *>(value.value<QObject *>());
        if (!object)
            return std::nullopt;
        out.append(object);
    }
    return out;
}

template<class T>
QVariantList dictionaries(const QList<T *> &objects)
{
    QVariantList out;
    out.reserve(objects.size());
    for (T *object : objects)
        out.append(object ? QVariant(object->dictionary()) : QVariant());
    return out;
}

// dictionaries() as the handshake snapshot carries them; made when written
// when the snapshot defers lists.
template<class T>
QVariant snapshotDictionaries(const QList<T *> &objects)
{
    auto make = [objects] {
        QVariantList out;
        out.reserve(objects.size());
        for (T *object : objects)
            out.append(object ? object->snapshotDictionary() : QVariant());
        return out;
    };
    if (ZVAbstractIPC::deferringSnapshotLists() && !objects.isEmpty())
        return QVariant::fromValue(RBPlistDeferredList{
            std::make_shared<const std::function<QVariantList()>>(std::move(make)), objects.size()});
    return make();
}

// The keys of one wire dictionary, gathered once and given either as the
// QVariantMap of dictionary() or as the compact record of
// snapshotDictionary(): its fields in the map's key order, a key set twice
// holding its last value, as the map would.
class WireFields
{
public:
    explicit WireFields(bool compact) : m_compact(compact) {}
    void insert(const QString &key, QVariant value)
    {
        if (!m_compact) {
            m_map.insert(key, std::move(value));
            return;
        }
        // A handful of keys: kept in order as they come, on the stack until
        // the record takes them in one allocation of the exact size.
        qsizetype at = m_staged.size();
        while (at > 0 && key < m_staged.at(at - 1).first)
            --at;
        if (at > 0 && m_staged.at(at - 1).first == key)
            m_staged[at - 1].second = std::move(value);
        else
            m_staged.insert(m_staged.cbegin() + at, std::pair<QString, QVariant>(key, std::move(value)));
    }
    QVariantMap map() { return std::move(m_map); }
    QVariant record()
    {
        RBPlistRecord record;
        record.fields.reserve(m_staged.size());
        for (auto &field : m_staged)
            record.fields.append(std::move(field));
        return QVariant::fromValue(record);
    }

private:
    bool m_compact;
    QVariantMap m_map;
    QVarLengthArray<std::pair<QString, QVariant>, 10> m_staged;
};


inline void adopt(QObject *holder, QObject *object)
{
    if (object && holder && !object->parent())
        object->setParent(holder);
}

template<class T>
void adoptAll(QObject *holder, const QList<T *> &objects)
{
    for (T *object : objects)
        adopt(holder, object);
}

// Gives up `objects` that `holder` owns (see above); others are left alone.
template<class T>
void release(QObject *holder, const QList<T *> &objects)
{
    QList<T *> owned;
    for (T *object : objects) {
        if (object && object->parent() == holder)
            owned.append(object);
    }
    ZVModelSupport::disposeLater(owned);
}

template<class T>
void release(QObject *holder, T *object)
{
    release(holder, QList<T *>{object});
}

// The elements of `before` that `after` no longer holds (each object once).
template<class T>
QList<T *> departed(const QList<T *> &before, const QList<T *> &after)
{
    QList<T *> out;
    if (before.isEmpty())
        return out;
    QSet<T *> kept(after.cbegin(), after.cend());
    QSet<T *> seen;
    for (T *object : before) {
        if (object && !kept.contains(object) && !seen.contains(object)) {
            seen.insert(object);
            out.append(object);
        }
    }
    return out;
}

// The objects that leave a list by an observed change (with old and new
// values): the old elements the new value does not hold; all old elements
// when there is no new value (a removal) or it is null; none when the old
// value is absent or null (an insertion).
template<class T>
QList<T *> departing(const RBChange &change)
{
    if (!change.oldValue.isValid() || RBNull::isNull(change.oldValue))
        return {};
    const std::optional<QList<QObject *>> old = objectsOf<QObject>(change.oldValue.toList());
    if (!old)
        return {};
    QList<QObject *> kept;
    if (change.newValue.isValid() && !RBNull::isNull(change.newValue))
        kept = objectsOf<QObject>(change.newValue.toList()).value_or(QList<QObject *>());
    QList<T *> out;
    for (QObject *object : departed(*old, kept)) {
        if (T *typed = qobject_cast<T *>(object))
            out.append(typed);
    }
    return out;
}

} // namespace ZVModelLists
