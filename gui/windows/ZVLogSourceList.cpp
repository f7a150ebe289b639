/*
 * Decides by class name, subclasses included, which objects are groups; null is not one.
 */
#include "gui/windows/ZVLogSourceList.h"

bool ZVLogSourceList::isGroupObject(const QObject *object) const
{
    return object && object->inherits("ZVLogNetwork");
}
