/*
 * Copies the listed keys from a dictionary onto an object by key, in the order the caller gives
 * them.
 */
#include "gui/core/ZVCounterpart.h"

Q_LOGGING_CATEGORY(lcCounterpart, "zerovan.gui.counterpart")

namespace ZVCounterpart {

void setKeys(ZVAbstractIPC *object, const QVariantMap &dictionary, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString name = QLatin1String(key);
        // A key absent from the dictionary is still set, with an invalid QVariant. A refusal is
        // logged and the remaining keys follow.
        if (!object->setValueForKey(name, dictionary.value(name)))
            qCWarning(lcCounterpart).noquote() << QStringLiteral("%1: key \"%2\" not set from a %3")
                                                      .arg(QLatin1String(object->metaObject()->className()), name,
                                                           QLatin1String(dictionary.value(name).typeName()));
    }
}

} // namespace ZVCounterpart
