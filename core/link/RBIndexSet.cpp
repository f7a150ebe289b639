/*
 * Keeps a set of 64-bit indexes in one sorted vector without duplicates, and turns it into the
 * link's binary form and back. The binary searches, the merge in addIndexesInRange and the byte
 * order written by toData rely on that order, so the constructor and fromData restore it where
 * their input may lack it. isIndexSetData recognises the form by its magic before fromData reads
 * the body.
 */
#include "core/link/RBIndexSet.h"

#include <QtEndian>
#include <algorithm>

RBIndexSet::RBIndexSet(std::initializer_list<quint64> indexes)
    : m_indexes(indexes)
{
    std::sort(m_indexes.begin(), m_indexes.end());
    m_indexes.erase(std::unique(m_indexes.begin(), m_indexes.end()), m_indexes.end());
}

RBIndexSet RBIndexSet::range(quint64 first, quint64 count)
{
    RBIndexSet set;
    set.addIndexesInRange(first, count);
    return set;
}

void RBIndexSet::addIndex(quint64 index)
{
    auto it = std::lower_bound(m_indexes.begin(), m_indexes.end(), index);
    if (it == m_indexes.end() || *it != index)
        m_indexes.insert(it, index);
}

void RBIndexSet::addIndexesInRange(quint64 first, quint64 count)
{
    if (count == 0)
        return;
    // The range stops at the largest quint64 instead of wrapping round to 0: with first =
    // UINT64_MAX - 1 and count = 5, count becomes 2.
    if (count > UINT64_MAX - first)
        count = UINT64_MAX - first + 1;
    std::vector<quint64> added;
    added.reserve(size_t(count));
    for (quint64 i = 0; i < count; ++i)
        added.push_back(first + i);
    std::vector<quint64> merged;
    merged.reserve(m_indexes.size() + added.size());
    // Both inputs are ascending and free of duplicates, as the merge needs; an index found in both
    // comes out once.
    std::set_union(m_indexes.begin(), m_indexes.end(), added.begin(), added.end(),
                   std::back_inserter(merged));
    m_indexes = std::move(merged);
}

void RBIndexSet::removeIndex(quint64 index)
{
    auto it = std::lower_bound(m_indexes.begin(), m_indexes.end(), index);
    if (it != m_indexes.end() && *it == index)
        m_indexes.erase(it);
}

bool RBIndexSet::contains(quint64 index) const
{
    return std::binary_search(m_indexes.begin(), m_indexes.end(), index);
}

QByteArray RBIndexSet::toData() const
{
    const qsizetype bytes = qsizetype(m_indexes.size()) * 8;
    QByteArray data(16 + bytes, Qt::Uninitialized);
    char *p = data.data();
    qToBigEndian<quint64>(Magic, p);
    qToBigEndian<quint64>(quint64(bytes), p + 8);
    p += 16;
    for (quint64 index : m_indexes) {
        qToLittleEndian<quint64>(index, p);
        p += 8;
    }
    return data;
}

bool RBIndexSet::isIndexSetData(const QByteArray &data)
{
    return data.size() > 8 && qFromBigEndian<quint64>(data.constData()) == Magic;
}

std::optional<RBIndexSet> RBIndexSet::fromData(const QByteArray &data)
{
    if (data.size() < 16)
        return std::nullopt;
    const quint64 bytes = qFromBigEndian<quint64>(data.constData() + 8);
    const quint64 available = quint64(data.size()) - 16;
    // Each index takes the 8 bytes at its offset; the last one must lie inside the data.
    const quint64 count = bytes / 8 + (bytes % 8 ? 1 : 0);
    // Tested before the reserve, so a length field larger than the data cannot ask for a huge
    // block. A length of 12 rounds up to 2 indexes and so needs 16 bytes after the head.
    if (count > available / 8)
        return std::nullopt;
    RBIndexSet set;
    set.m_indexes.reserve(size_t(count));
    const char *p = data.constData() + 16;
    bool sorted = true;
    for (quint64 i = 0; i < count; ++i) {
        const quint64 index = qFromLittleEndian<quint64>(p + i * 8);
        // Strictly ascending data skips the sort below; one index equal to or smaller than its
        // predecessor is enough to need it.
        if (!set.m_indexes.empty() && index <= set.m_indexes.back())
            sorted = false;
        set.m_indexes.push_back(index);
    }
    if (!sorted) {
        std::sort(set.m_indexes.begin(), set.m_indexes.end());
        set.m_indexes.erase(std::unique(set.m_indexes.begin(), set.m_indexes.end()), set.m_indexes.end());
    }
    return set;
}
