#pragma once
// A set of unsigned indexes, kept in ascending order. It crosses the link in
// its own binary form (toData / fromData): the 8-byte big-endian magic
// 0xFEEDFACE, the big-endian byte length of the indexes, then each index as
// 8 little-endian bytes in ascending order.

#include <QByteArray>
#include <QMetaType>
#include <QVariant>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

class RBIndexSet
{
public:
    static constexpr quint64 Magic = 0xFEEDFACEu;

    RBIndexSet() = default;
    explicit RBIndexSet(quint64 index) { m_indexes.push_back(index); }
    RBIndexSet(std::initializer_list<quint64> indexes);
    // `count` indexes starting at `first`.
    static RBIndexSet range(quint64 first, quint64 count);

    void addIndex(quint64 index);
    void addIndexesInRange(quint64 first, quint64 count);
    void removeIndex(quint64 index);
    void clear() { m_indexes.clear(); }

    bool contains(quint64 index) const;
    qsizetype count() const { return qsizetype(m_indexes.size()); }
    bool isEmpty() const { return m_indexes.empty(); }
    quint64 firstIndex() const { return m_indexes.front(); } // not on an empty set
    quint64 lastIndex() const { return m_indexes.back(); }   // not on an empty set
    // Ascending, no duplicates.
    const std::vector<quint64> &indexes() const { return m_indexes; }

    bool operator==(const RBIndexSet &other) const { return m_indexes == other.m_indexes; }

    QVariant toVariant() const { return QVariant::fromValue(*this); }

    // The link form (an empty set is 16 bytes).
    QByteArray toData() const;
    // Longer than 8 bytes and the first 8 bytes, big-endian, are the magic.
    static bool isIndexSetData(const QByteArray &data);
    // Reads the byte length at offset 8 and one index per 8 bytes after the
    // 16-byte head; the magic is not tested again. Nothing when the length
    // runs past the data.
    static std::optional<RBIndexSet> fromData(const QByteArray &data);

private:
    std::vector<quint64> m_indexes;
};
Q_DECLARE_METATYPE(RBIndexSet)
