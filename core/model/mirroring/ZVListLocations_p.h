#pragma once
// Checks the indexes of a list edit before it is made: those of an insertion
// must each lie within the list as it grows, those of a removal within the
// list. Indexes that reach the model from the other program are checked here.

#include "core/link/RBIndexSet.h"

#include <QtGlobal>

namespace ZVListLocations {

inline bool fit(const RBIndexSet &locations, qsizetype count, bool insertion)
{
    qsizetype added = 0;
    for (quint64 index : locations.indexes()) {
        const quint64 limit = quint64(count + added);
        if (insertion ? index > limit : index >= limit)
            return false;
        if (insertion)
            ++added;
    }
    return true;
}

} // namespace ZVListLocations
