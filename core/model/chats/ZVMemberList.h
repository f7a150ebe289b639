/*
 * Finds members by place through two parallel vectors: m_chunks holds the pointers and m_starts
 * the place of each chunk's first member. Reads search m_starts for the chunk and subtract its
 * start; insert and takeAt change one chunk, correct the later starts, then split or merge to keep
 * sizes in bounds. Both vectors must change together, and no chunk may stay empty, or iteration
 * and first() would read a member that is not there. The list stores plain pointers and never
 * deletes a person.
 */
#pragma once
// A chat's member list, kept in chunks of a few hundred: one contiguous list
// of 100,000 members moved up to all of them at each member who left or
// joined; here a change moves at most one chunk's tail and shifts the
// chunks' starting places. The order of members is that of one list.

#include <QList>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

class ZVAbstractPerson;

class ZVMemberList
{
public:
    using value_type = ZVAbstractPerson *;

    // Holds a chunk number and an offset, not an address. After an insertion or removal the same
    // position may mean another member or none, so take new iterators after a change.
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ZVAbstractPerson *;
        using difference_type = std::ptrdiff_t;
        using pointer = ZVAbstractPerson *const *;
        using reference = ZVAbstractPerson *const &;

        const_iterator() = default;
        reference operator*() const { return (*m_chunks)[m_chunk][m_offset]; }
        const_iterator &operator++()
        {
            // Steps to the next chunk as soon as one is used up, so that the step past the last
            // member gives exactly the position end() returns.
            if (++m_offset == (*m_chunks)[m_chunk].size()) {
                ++m_chunk;
                m_offset = 0;
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator &other) const
        {
            // Compares positions only, so both iterators must come from the same list.
            return m_chunk == other.m_chunk && m_offset == other.m_offset;
        }
        bool operator!=(const const_iterator &other) const { return !(*this == other); }

    private:
        friend class ZVMemberList;
        const_iterator(const std::vector<std::vector<ZVAbstractPerson *>> *chunks, std::size_t chunk, std::size_t offset)
            : m_chunks(chunks), m_chunk(chunk), m_offset(offset)
        {
        }
        const std::vector<std::vector<ZVAbstractPerson *>> *m_chunks = nullptr;
        std::size_t m_chunk = 0;
        std::size_t m_offset = 0;
    };

    ZVMemberList() = default;

    qsizetype size() const { return m_size; }
    qsizetype count() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // The place must be from 0 to size() - 1; it is not checked.
    ZVAbstractPerson *at(qsizetype i) const
    {
        const std::size_t chunk = chunkOf(i);
        return m_chunks[chunk][std::size_t(i - m_starts[chunk])];
    }
    ZVAbstractPerson *operator[](qsizetype i) const { return at(i); }
    ZVAbstractPerson *first() const { return m_chunks.front().front(); }
    ZVAbstractPerson *last() const { return m_chunks.back().back(); }

    const_iterator begin() const { return const_iterator(&m_chunks, 0, 0); }
    // One past the last chunk, at offset 0. For an empty list this equals begin().
    const_iterator end() const { return const_iterator(&m_chunks, m_chunks.size(), 0); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    // Looks at the members one by one, so its cost grows with the list. Gives the first place of a
    // person listed more than once, and -1 for none.
    qsizetype indexOf(const ZVAbstractPerson *person) const
    {
        for (std::size_t c = 0; c < m_chunks.size(); ++c) {
            const auto &chunk = m_chunks[c];
            const auto found = std::find(chunk.cbegin(), chunk.cend(), person);
            if (found != chunk.cend())
                return m_starts[c] + qsizetype(found - chunk.cbegin());
        }
        return -1;
    }
    bool contains(const ZVAbstractPerson *person) const { return indexOf(person) >= 0; }

    // A plain list copy (a whole-list value or a caller that keeps one).
    QList<ZVAbstractPerson *> toList() const
    {
        QList<ZVAbstractPerson *> out(m_size);
        ZVAbstractPerson **to = out.data();
        for (const auto &chunk : m_chunks)
            to = std::copy(chunk.cbegin(), chunk.cend(), to);
        return out;
    }
    bool operator==(const QList<ZVAbstractPerson *> &list) const
    {
        // The size test must come first: this form of std::equal takes the second range to be at
        // least as long as the first.
        return list.size() == m_size && std::equal(list.cbegin(), list.cend(), begin());
    }
    bool operator!=(const QList<ZVAbstractPerson *> &list) const { return !(*this == list); }

    void clear()
    {
        m_chunks.clear();
        m_starts.clear();
        m_size = 0;
    }
    void assign(const QList<ZVAbstractPerson *> &list)
    {
        clear();
        // A list of 1000 becomes chunks of 384, 384 and 232, starting at 0, 384 and 768. A full
        // one has room for 128 more members before it splits.
        for (qsizetype from = 0; from < list.size(); from += kFill) {
            const qsizetype n = qMin(kFill, list.size() - from);
            m_starts.push_back(from);
            auto &chunk = m_chunks.emplace_back();
            // One above the limit, because insert lets a chunk reach 513 before splitting it; the
            // chunk then need not be reallocated.
            chunk.reserve(kMax + 1);
            chunk.assign(list.cbegin() + from, list.cbegin() + from + n);
        }
        m_size = list.size();
    }
    void append(ZVAbstractPerson *person) { insert(m_size, person); }
    void insert(qsizetype i, ZVAbstractPerson *person)
    {
        if (m_chunks.empty()) {
            m_chunks.emplace_back().reserve(kMax + 1);
            m_starts.push_back(0);
        }
        // A place equal to the size appends to the last chunk without a search. Any other place
        // must be below the size.
        const std::size_t c = i == m_size ? m_chunks.size() - 1 : chunkOf(i);
        auto &chunk = m_chunks[c];
        chunk.insert(chunk.begin() + (i - m_starts[c]), person);
        shiftAfter(c, 1);
        ++m_size;
        if (chunk.size() > std::size_t(kMax))
            split(c);
    }
    ZVAbstractPerson *takeAt(qsizetype i)
    {
        // The place must hold a member. The person is handed back to the caller, and the rest keep
        // their order.
        const std::size_t c = chunkOf(i);
        auto &chunk = m_chunks[c];
        const auto at = chunk.begin() + (i - m_starts[c]);
        ZVAbstractPerson *person = *at;
        chunk.erase(at);
        shiftAfter(c, -1);
        --m_size;
        if (chunk.empty()) {
            m_chunks.erase(m_chunks.begin() + std::ptrdiff_t(c));
            m_starts.erase(m_starts.begin() + std::ptrdiff_t(c));
        } else if (chunk.size() < std::size_t(kMax / 4)) {
            // Reached below 128 members; an emptied chunk was dropped above instead.
            mergeSmall(c);
        }
        return person;
    }
    ZVAbstractPerson *replace(qsizetype i, ZVAbstractPerson *person)
    {
        const std::size_t c = chunkOf(i);
        // Swaps the pointer in place, so no size or start changes.
        ZVAbstractPerson *&slot = m_chunks[c][std::size_t(i - m_starts[c])];
        ZVAbstractPerson *old = slot;
        slot = person;
        return old;
    }
    qsizetype removeAll(const ZVAbstractPerson *person)
    {
        qsizetype removed = 0;
        // Searches from the front again after each removal, since takeAt may have dropped or
        // merged chunks.
        for (qsizetype i = indexOf(person); i >= 0; i = indexOf(person)) {
            takeAt(i);
            ++removed;
        }
        return removed;
    }

private:
    static constexpr qsizetype kMax = 512;  // a chunk is split above this
    static constexpr qsizetype kFill = 384; // chunks of a whole new list

    std::size_t chunkOf(qsizetype i) const
    {
        // The last chunk starting at or before `i`.
        const auto found = std::upper_bound(m_starts.cbegin(), m_starts.cend(), i);
        // With starts 0, 384 and 768, place 384 finds 768 at index 2 and gives chunk 1, while 383
        // gives chunk 0. The list must not be empty, or the subtraction wraps around.
        return std::size_t(found - m_starts.cbegin()) - 1;
    }
    void shiftAfter(std::size_t c, qsizetype delta)
    {
        qsizetype *starts = m_starts.data();
        for (std::size_t k = c + 1, n = m_starts.size(); k < n; ++k)
            starts[k] += delta;
    }
    void split(std::size_t c)
    {
        auto &chunk = m_chunks[c];
        // A chunk of 513 keeps 256 and passes 257 on; the new one starts 256 after the old. Later
        // starts stay right, as no member changes its place in the whole list.
        const std::size_t half = chunk.size() / 2;
        std::vector<ZVAbstractPerson *> tail;
        tail.reserve(kMax + 1);
        tail.assign(chunk.cbegin() + std::ptrdiff_t(half), chunk.cend());
        chunk.resize(half);
        // Worked out before the insertion below, which may move the chunks and leave the reference
        // to this one dangling.
        const qsizetype start = m_starts[c] + qsizetype(half);
        m_chunks.insert(m_chunks.begin() + std::ptrdiff_t(c + 1), std::move(tail));
        m_starts.insert(m_starts.begin() + std::ptrdiff_t(c + 1), start);
    }
    // A small chunk joins a neighbour with room, so that many removals do not
    // leave a long run of near-empty chunks.
    void mergeSmall(std::size_t c)
    {
        std::size_t into = c, from = c + 1;
        // The limit is 384, so a merged chunk can take 128 more before it splits again. A chunk of
        // 127 joins a neighbour of 257 but not one of 258.
        const std::size_t limit = std::size_t(kMax * 3 / 4);
        if (c + 1 < m_chunks.size() && m_chunks[c].size() + m_chunks[c + 1].size() <= limit) {
            into = c;
            from = c + 1;
        } else if (c > 0 && m_chunks[c - 1].size() + m_chunks[c].size() <= limit) {
            into = c - 1;
            from = c;
        } else {
            return;
        }
        auto &target = m_chunks[into];
        target.insert(target.end(), m_chunks[from].cbegin(), m_chunks[from].cend());
        m_chunks.erase(m_chunks.begin() + std::ptrdiff_t(from));
        // Only the second chunk's start goes; the joined chunk begins where the first one did.
        m_starts.erase(m_starts.begin() + std::ptrdiff_t(from));
    }

    std::vector<std::vector<ZVAbstractPerson *>> m_chunks; // none empty
    std::vector<qsizetype> m_starts;                       // the place of each chunk's first member
    qsizetype m_size = 0;
};
