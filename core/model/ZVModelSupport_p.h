#pragma once
// Small helpers shared by the identity, self-identity, identity-list and
// nick-candidate classes: index checks of list edits, the disposal of objects
// that left a list and text comparisons.

#include "core/model/ZVListLocations_p.h"

#include <QCoreApplication>
#include <QList>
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
template<class T>
void disposeLater(const QList<T *> &removed)
{
    QList<QPointer<QObject>> guards;
    for (T *object : removed) {
        if (!object)
            continue;
        object->setParent(nullptr);
        guards.append(QPointer<QObject>(object));
    }
    if (guards.isEmpty())
        return;
    QObject *context = QCoreApplication::instance();
    if (!context) {
        for (const QPointer<QObject> &guard : guards)
            delete guard.data();
        return;
    }
    QMetaObject::invokeMethod(
        context,
        [guards] {
            for (const QPointer<QObject> &guard : guards) {
                if (guard && !guard->parent())
                    delete guard.data();
            }
        },
        Qt::QueuedConnection);
}

// Whether two texts are the same, an unset (null) text differing from "".
inline bool sameText(const QString &a, const QString &b) { return a == b && a.isNull() == b.isNull(); }

// Exact text equality where an unset text equals nothing.
inline bool equalSetTexts(const QString &a, const QString &b) { return !a.isNull() && !b.isNull() && a == b; }

} // namespace ZVModelSupport
