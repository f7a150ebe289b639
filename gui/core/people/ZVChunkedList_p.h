#pragma once
// A list of plain values kept in chunks of a few hundred, for the front end's
// lists of a chat's members (the user list's rows, the completion's order): a
// value taken out of (or put into) a list of 100,000 moves the rest of its
// chunk and the start of each later chunk, not every later value. Indexes
// are found through the chunks' starts by a binary search.

#include <QList>

#include <algorithm>
#include <vector>

template<class T>
class ZVChunkedList
{
public:
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    const T &at(qsizetype index) const
    {
        const qsizetype chunk = chunkOf(index);
        return m_chunks[size_t(chunk)].at(index - m_starts[size_t(chunk)]);
    }
    T &operator[](qsizetype index)
    {
        const qsizetype chunk = chunkOf(index);
        return m_chunks[size_t(chunk)][index - m_starts[size_t(chunk)]];
    }

    void clear()
    {
        m_chunks.clear();
        m_starts.clear();
        m_size = 0;
    }

    void append(const T &value) { insert(m_size, value); }

    void insert(qsizetype index, const T &value)
    {
        if (m_chunks.empty()) {
            m_chunks.emplace_back();
            m_starts.push_back(0);
        }
        const qsizetype chunk = index >= m_size ? qsizetype(m_chunks.size()) - 1 : chunkOf(index);
        QList<T> &rows = m_chunks[size_t(chunk)];
        rows.insert(index - m_starts[size_t(chunk)], value);
        ++m_size;
        for (size_t later = size_t(chunk) + 1; later < m_starts.size(); ++later)
            ++m_starts[later];
        if (rows.size() >= 2 * Chunk)
            split(chunk);
    }

    T takeAt(qsizetype index)
    {
        const qsizetype chunk = chunkOf(index);
        QList<T> &rows = m_chunks[size_t(chunk)];
        T value = rows.takeAt(index - m_starts[size_t(chunk)]);
        --m_size;
        for (size_t later = size_t(chunk) + 1; later < m_starts.size(); ++later)
            --m_starts[later];
        if (rows.isEmpty()) {
            m_chunks.erase(m_chunks.begin() + chunk);
            m_starts.erase(m_starts.begin() + chunk);
        }
        return value;
    }
    void removeAt(qsizetype index) { takeAt(index); }

    void move(qsizetype from, qsizetype to)
    {
        if (from != to)
            insert(to, takeAt(from));
    }

    // Replaces the whole list, in order.
    void assign(const QList<T> &values)
    {
        clear();
        for (qsizetype at = 0; at < values.size(); at += Chunk) {
            m_starts.push_back(at);
            m_chunks.push_back(values.mid(at, Chunk));
        }
        m_size = values.size();
    }

    // Calls `f` with each value, in order.
    template<class F>
    void forEach(F f) const
    {
        for (const QList<T> &rows : m_chunks)
            for (const T &value : rows)
                f(value);
    }

    // The first index whose value `before(value)` is false, the values
    // answering true first (a binary search, as std::partition_point).
    // The chunk is found by its last value, then the place within it, so
    // no step looks up a chunk by index.
    template<class Before>
    qsizetype partitionPoint(Before before) const
    {
        const auto chunk = std::partition_point(m_chunks.cbegin(), m_chunks.cend(),
                                                [&](const QList<T> &rows) { return before(rows.constLast()); });
        if (chunk == m_chunks.cend())
            return m_size;
        const auto in = std::partition_point(chunk->cbegin(), chunk->cend(), before);
        return m_starts[size_t(chunk - m_chunks.cbegin())] + (in - chunk->cbegin());
    }

private:
    static constexpr qsizetype Chunk = 256;

    qsizetype chunkOf(qsizetype index) const
    {
        const auto next = std::upper_bound(m_starts.cbegin(), m_starts.cend(), index);
        return qsizetype(next - m_starts.cbegin()) - 1;
    }

    void split(qsizetype chunk)
    {
        QList<T> &rows = m_chunks[size_t(chunk)];
        QList<T> back = rows.mid(Chunk);
        rows.resize(Chunk);
        m_chunks.insert(m_chunks.begin() + chunk + 1, std::move(back));
        m_starts.insert(m_starts.begin() + chunk + 1, m_starts[size_t(chunk)] + Chunk);
    }

    std::vector<QList<T>> m_chunks;
    std::vector<qsizetype> m_starts; // the index of each chunk's first value
    qsizetype m_size = 0;
};
