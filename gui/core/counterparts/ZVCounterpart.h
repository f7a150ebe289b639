#pragma once
// How the front end makes its twin of an agent object from the object's wire
// dictionary: the object registered under the dictionary's "description" is
// reused (and updated in place), otherwise a new one is made under that
// identifier; its keys are then set in the order each class gives.

#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QLoggingCategory>
#include <QVariantMap>

#include <exception>
#include <initializer_list>

Q_DECLARE_LOGGING_CATEGORY(lcCounterpart)

namespace ZVCounterpart {

// The twin of class T for the dictionary; null for an empty dictionary, one
// without identifier, or an identifier another class holds.
template<class T>
T *forDictionary(const QVariantMap &dictionary)
{
    if (dictionary.isEmpty())
        return nullptr;
    const QString identifier = dictionary.value(QStringLiteral("description")).toString();
    if (identifier.isEmpty()) {
        qCWarning(lcCounterpart) << "a" << T::staticMetaObject.className() << "dictionary without identifier";
        return nullptr;
    }
    try {
        ZVAbstractIPC *object = ZVAbstractIPC::createCounterpartWithUUID<T>(identifier);
        T *twin = qobject_cast<T *>(object);
        if (!twin)
            qCWarning(lcCounterpart).noquote() << QStringLiteral("%1 is a %2, not a %3")
                                                      .arg(identifier, QLatin1String(object->metaObject()->className()),
                                                           QLatin1String(T::staticMetaObject.className()));
        return twin;
    } catch (const std::exception &e) {
        qCWarning(lcCounterpart) << "no" << T::staticMetaObject.className() << "twin:" << e.what();
        return nullptr;
    }
}

// Calls `selector` on the object's agent twin (nothing while unlinked; a
// call the link refuses is logged).
void callTwin(ZVAbstractIPC *object, const char *selector, const QVariantList &arguments = {});

// A name as completion compares it: decomposed, marks dropped, case folded.
QString completionForm(const QString &text);

// Sets the keys, in this order, from the dictionary's entries of the same
// names (a missing entry sets the key's empty value).
void setKeys(ZVAbstractIPC *object, const QVariantMap &dictionary, std::initializer_list<const char *> keys);

// One twin per dictionary of the list, in order, through `make` (entries
// that give none are left out).
template<class Base, class Make>
QList<Base *> twins(const QVariantList &dictionaries, Make make)
{
    QList<Base *> out;
    out.reserve(dictionaries.size());
    for (const QVariant &dictionary : dictionaries)
        if (Base *twin = make(dictionary.toMap()))
            out.append(twin);
    return out;
}

} // namespace ZVCounterpart
