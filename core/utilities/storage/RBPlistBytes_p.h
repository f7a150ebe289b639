#pragma once
// Byte-level pieces of the binary property-list format ("bplist00") shared
// by the tree reader (RBPlist) and the view (RBPlistView).

#include <QString>
#include <QtEndian>

#include <cstring>

namespace RBPlistBytes {

// Nesting beyond this is refused rather than risking the stack.
inline constexpr int kMaxDepth = 512;
inline constexpr qint64 kEpoch2001Ms = 978307200000LL; // 2001-01-01T00:00:00Z
inline constexpr double kMaxDateSeconds = 1e12;         // ~31,700 years either side of 2001

Q_ALWAYS_INLINE quint64 bigEndian(const uchar *p, int n)
{
    switch (n) {
    case 1:
        return *p;
    case 2:
        return qFromBigEndian<quint16>(p);
    case 4:
        return qFromBigEndian<quint32>(p);
    case 8:
        return qFromBigEndian<quint64>(p);
    default: {
        quint64 v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | p[i];
        return v;
    }
    }
}

// The figures of the 32-byte trailer at the end of the data.
struct Trailer
{
    int offsetSize = 0;
    int refSize = 0;
    quint64 objectCount = 0;
    quint64 top = 0;
    quint64 tableOffset = 0; // objects lie between the header and here
};

// Reads and checks the header and trailer of `size` bytes at `data`: empty
// on success, else why they do not hold together.
inline QString readTrailer(const uchar *data, quint64 size, Trailer &t)
{
    if (size < 8 + 1 + 1 + 32 || std::memcmp(data, "bplist00", 8) != 0)
        return QStringLiteral("not a binary property list");
    const uchar *trailer = data + size - 32;
    t.offsetSize = trailer[6];
    t.refSize = trailer[7];
    t.objectCount = bigEndian(trailer + 8, 8);
    t.top = bigEndian(trailer + 16, 8);
    t.tableOffset = bigEndian(trailer + 24, 8);
    auto sizeOk = [](int n) { return n == 1 || n == 2 || n == 4 || n == 8; };
    if (!sizeOk(t.offsetSize) || !sizeOk(t.refSize))
        return QStringLiteral("bad reference or offset size in the trailer");
    if (t.tableOffset < 9 || t.tableOffset > size - 32)
        return QStringLiteral("offset table outside the data");
    if (t.objectCount == 0 || t.objectCount > (size - 32 - t.tableOffset) / quint64(t.offsetSize))
        return QStringLiteral("object count does not fit the offset table");
    if (t.top >= t.objectCount)
        return QStringLiteral("top object out of range");
    return {};
}

// The count of a container or string whose marker's low nibble is `low`
// (0xF: an integer object follows at `p`, which moves past it). False when
// that integer is malformed or runs into `end`.
inline bool readCount(const uchar *&p, const uchar *end, quint8 low, quint64 &count)
{
    if (low != 0x0F) {
        count = low;
        return true;
    }
    if (p >= end || (*p & 0xF0) != 0x10 || (*p & 0x0F) > 3)
        return false;
    const int n = 1 << (*p & 0x0F);
    if (quint64(end - p - 1) < quint64(n))
        return false;
    count = bigEndian(p + 1, n);
    p += 1 + n;
    return true;
}

} // namespace RBPlistBytes
