#pragma once
// Small helpers shared by the identity, self-identity, identity-list and
// nick-candidate classes: index checks of list edits, the disposal of objects
// that left a list and text comparisons.

#include "core/model/mirroring/ZVListLocations_p.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QPointer>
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
        for (T *object : removed) {
            if (!object)
                continue;
            object->setParent(nullptr);
            pending.objects.append(QPointer<QObject>(object));
        }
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
