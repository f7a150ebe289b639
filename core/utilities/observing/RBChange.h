#pragma once
// One announced change of a key of an RBObservable, as observers and the
// mirroring layer receive it.

#include "core/link/RBIndexSet.h"

#include <QMetaType>
#include <QVariant>

enum RBChangeKind : int {
    RBChangeSetting = 1,     // the key's whole value was set
    RBChangeInsertion = 2,   // elements inserted at `indexes`
    RBChangeRemoval = 3,     // elements removed from `indexes`
    RBChangeReplacement = 4, // elements at `indexes` replaced
};

struct RBChange
{
    int kind = RBChangeSetting;
    // Setting: the previous and the new value. To-many: a QVariantList of the
    // removed or replaced elements (old) and of the inserted or replacing
    // elements (new). Invalid when the observer did not ask for them.
    QVariant oldValue;
    QVariant newValue;
    // To-many only: the positions touched (for an insertion, in the list
    // after the change; for a removal, in the list before it).
    RBIndexSet indexes;
};
Q_DECLARE_METATYPE(RBChange)
