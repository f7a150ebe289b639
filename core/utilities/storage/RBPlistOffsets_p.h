#pragma once
// The offset table of a binary property list, checked whole by every reader
// (the tree reader and the view), so that they refuse the same files.

#include "core/utilities/storage/RBPlistBytes_p.h"

namespace RBPlistBytes {

// Empty when every object starts after the header and before the table,
// reached or not; else which one lies astray.
inline QString checkOffsets(const uchar *data, const Trailer &t)
{
    const uchar *offsets = data + t.tableOffset;
    for (quint64 i = 0; i < t.objectCount; ++i) {
        const quint64 offset = bigEndian(offsets + i * quint64(t.offsetSize), t.offsetSize);
        if (offset < 8 || offset >= t.tableOffset)
            return QStringLiteral("object %1 lies outside the data").arg(i);
    }
    return {};
}

} // namespace RBPlistBytes
