#pragma once
// Small helpers shared by the identity, self-identity, identity-list and
// nick-candidate classes: index checks of list edits, the disposal of objects
// that left a list and text comparisons.

#include "core/model/mirroring/ZVListLocations_p.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QString>

namespace ZVModelSupport {

// Whether ascending `indexes` fit a list of `count` elements (see
// ZVListLocations::fit).
inline bool indexesFit(const RBIndexSet &indexes, qsizetype count, bool insertion)
{
    return ZVListLocations::fit(indexes, count, insertion);
}

// Objects that left their owner's list: they lose their parent at once and
// are deleted on the next event-loop pass, unless a list took them back in
// the meantime (a move is a removal and an insertion of the same object).
// All that wait go in one queued call: a channel of 100,000 members left
// one call per member's identity on the queue.
struct PendingDisposals
{
    QMutex mutex;
    QList<QPointer<QObject>> objects;
};

inline PendingDisposals &pendingDisposals()
{
    static PendingDisposals pending;
    return pending;
}

inline void disposePending()
{
    QList<QPointer<QObject>> due;
    {
        PendingDisposals &pending = pendingDisposals();
        const QMutexLocker lock(&pending.mutex);
        due.swap(pending.objects);
    }
    for (const QPointer<QObject> &guard : std::as_const(due)) {
        if (guard && !guard->parent())
            delete guard.data();
    }
}

// Takes the objects from their parent. Qt finds a leaving child in its
// parent's list from the front and closes the gap behind it, so a large
// channel's members, taken one by one, cost time squared in their number
// (a 300,000-member channel took some 13 s to empty); a child at the very
// front costs nothing to take. So when nearly all of a parent's children
// leave, its few others are first moved behind them.
inline void unparentAll(const QList<QObject *> &objects)
{
    QObject *parent = objects.isEmpty() ? nullptr : objects.first()->parent();
    bool together = parent && objects.size() > 64;
    for (QObject *object : objects)
        together = together && object->parent() == parent;
    QSet<QObject *> leaving;
    QObjectList order;
    if (together) {
        leaving = QSet<QObject *>(objects.cbegin(), objects.cend());
        order = parent->children();
        const qsizetype staying = order.size() - leaving.size();
        together = staying <= 64;
        for (QObject *child : order)
            together = together && (leaving.contains(child) || (!child->isWidgetType() && child->thread() == parent->thread()));
    }
    if (!together) {
        for (QObject *object : objects)
            object->setParent(nullptr);
        return;
    }
    for (QObject *child : order) {
        if (!leaving.contains(child)) {
            child->setParent(nullptr);
            child->setParent(parent);
        }
    }
    for (QObject *child : order)
        if (leaving.contains(child))
            child->setParent(nullptr);
}

template<class T>
void disposeLater(const QList<T *> &removed)
{
    QObject *context = QCoreApplication::instance();
    if (!context) {
        for (T *object : removed) {
            if (object) {
                object->setParent(nullptr);
                delete object;
            }
        }
        return;
    }
    bool first = false;
    {
        PendingDisposals &pending = pendingDisposals();
        const QMutexLocker lock(&pending.mutex);
        const bool wasEmpty = pending.objects.isEmpty();
        QList<QObject *> objects;
        objects.reserve(removed.size());
        for (T *object : removed)
            if (object)
                objects.append(object);
        unparentAll(objects);
        for (QObject *object : std::as_const(objects))
            pending.objects.append(QPointer<QObject>(object));
        first = wasEmpty && !pending.objects.isEmpty();
    }
    if (first)
        QMetaObject::invokeMethod(context, &disposePending, Qt::QueuedConnection);
}

// Whether two texts are the same, an unset (null) text differing from "".
inline bool sameText(const QString &a, const QString &b) { return a == b && a.isNull() == b.isNull(); }

// Exact text equality where an unset text equals nothing.
inline bool equalSetTexts(const QString &a, const QString &b) { return !a.isNull() && !b.isNull() && a == b; }

} // namespace ZVModelSupport
