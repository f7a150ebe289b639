#pragma once
// Staging a drag-and-drop reorder of a numbered list (a connection's chats,
// the connections): the moved items, in their present order, go before the
// item that held index `target` (last when past the end); only the items
// between the old and new places are renumbered. Each item's new index is
// staged with setNextIndex; the caller then lets every item apply it, so
// only indexes that changed reach the agent.

#include "core/model/mirroring/ZVDirectory.h"

#include <QList>
#include <QStringList>

#include <algorithm>

namespace ZVReordering {

template<class T>
void stage(const QList<T *> &all, const QList<T *> &moved, qint64 target)
{
    if (moved.isEmpty())
        return;
    const auto at = [](const T *item) { return qint64(item->index()); };
    qint64 lo = at(moved.first()), hi = lo;
    for (const T *item : moved) {
        lo = std::min(lo, at(item));
        hi = std::max(hi, at(item));
    }
    const qint64 low = std::min(target, lo);
    const qint64 high = std::max(target - 1, hi);
    QList<T *> between;
    for (T *item : all) {
        if (moved.contains(item))
            continue;
        if (at(item) < low || at(item) > high)
            item->setNextIndex(quint64(at(item)));
        else
            between.append(item);
    }
    for (T *item : moved) {
        const qint64 w = at(item);
        qint64 c = 0;
        for (const T *other : between)
            c += w < target ? (at(other) < target && at(other) > w) : (at(other) >= target && at(other) < w);
        item->setNextIndex(quint64(w < target ? w + c : w - c));
    }
    for (T *item : between) {
        const qint64 b = at(item);
        qint64 e = 0;
        for (const T *other : moved)
            e += b < target ? at(other) < b : at(other) > b;
        item->setNextIndex(quint64(b < target ? b - e : b + e));
    }
}

// Sends a staged index that differs (the item directs its changes for the
// moment), then clears the stage.
template<class T>
void applyNextIndex(T *item)
{
    if (item->index() != item->nextIndex()) {
        item->startDirectingKVOCommunication();
        item->setIndex(item->nextIndex());
        item->stopDirectingKVOCommunication();
    }
    item->setNextIndex(0);
}

// Moves the items of `list` named by the identifiers (unknown ones are
// skipped) and lets every item apply its new index.
template<class T, class Base>
void move(const QList<Base *> &list, const QStringList &identifiers, qint64 target)
{
    QList<T *> all;
    for (Base *item : list)
        if (auto *typed = qobject_cast<T *>(item))
            all.append(typed);
    QList<T *> moved;
    for (const QString &identifier : identifiers) {
        auto *item = qobject_cast<T *>(ZVDirectory::sharedInstance()->objectWithID(identifier));
        if (item && all.contains(item) && !moved.contains(item))
            moved.append(item);
    }
    stage(all, moved, target);
    for (T *item : all)
        item->applyNextIndex();
}

} // namespace ZVReordering
