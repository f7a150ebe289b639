#pragma once
// Small helpers shared by the identity, self-identity, identity-list and
// nick-candidate classes: archive class records, archived identifiers, index
// checks of list edits and the disposal of objects that left a list.

#include "core/link/RBIndexSet.h"
#include "core/model/ZVAbstractIPC.h"
#include "core/utilities/RBCoder.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QStringList>

namespace ZVModelSupport {

// "$classes" of an archived model object: its class and every ancestor up to
// ZVAbstractIPC, then "NSObject".
inline QStringList codingHierarchy(const QMetaObject *meta)
{
    QStringList out;
    for (const QMetaObject *m = meta; m; m = m->superClass()) {
        out.append(QString::fromLatin1(m->className()));
        if (m == &ZVAbstractIPC::staticMetaObject)
            break;
    }
    out.append(QStringLiteral("NSObject"));
    return out;
}

// Gives an object made by an archive factory the identifier stored in its
// record ("UUID", else "description", else a fresh one), moving its directory
// entry with it.
inline void adoptArchivedIdentifier(ZVAbstractIPC *object, RBCoder &coder)
{
    const QString identifier = ZVAbstractIPC::identifierFromArchive(coder.decodeValue(QStringLiteral("UUID")),
                                                                    coder.decodeValue(QStringLiteral("description")));
    object->initWithDictionary({{QStringLiteral("description"), identifier}});
}

// Whether ascending `indexes` fit a list of `count` elements: for an
// insertion each index within the list as it grows, else within the list.
inline bool indexesFit(const RBIndexSet &indexes, qsizetype count, bool insertion)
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

// Text setters that tell an unset (null) text from an empty one.
inline bool sameText(const QString &a, const QString &b) { return a == b && a.isNull() == b.isNull(); }

// Exact text equality where an unset text equals nothing.
inline bool equalSetTexts(const QString &a, const QString &b) { return !a.isNull() && !b.isNull() && a == b; }

} // namespace ZVModelSupport
