#pragma once
// Internal: fast skipping over UTF-16 text that holds no character below a
// limit (the formatting codes, the characters HTML escaping changes).

#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace RBTextScan {

// The first index from `i` on whose unit is below `limit` (at most 0x8000),
// or `n`. Tests four units per step.
inline qsizetype firstBelow(const char16_t *text, qsizetype i, qsizetype n, char16_t limit)
{
    constexpr uint64_t ones = 0x0001000100010001ull, highs = 0x8000800080008000ull;
    const uint64_t sub = ones * limit;
    for (; i + 4 <= n; i += 4) {
        uint64_t block;
        std::memcpy(&block, text + i, sizeof block);
        if (((block - sub) & ~block & highs) != 0)
            break;
    }
    while (i < n && text[i] >= limit)
        ++i;
    return i;
}

} // namespace RBTextScan

#include <QString>

#include <string>
#include <string_view>

namespace RBTextScan {

// Builds a result in a per-thread scratch buffer, then copies it into a
// QString of exactly its length: one pass over the input, and no over-sized
// strings kept by callers.
class ScratchWriter
{
public:
    ScratchWriter() : m_buf(acquire())
    {
        m_begin = m_buf.data();
        m_p = m_begin;
        m_end = m_begin + m_buf.size();
    }
    ~ScratchWriter()
    {
        if (m_buf.size() > KeepLimit) { // a rare huge text does not pin memory
            m_buf.clear();
            m_buf.shrink_to_fit();
        }
        if (&m_buf == &shared().buf)
            shared().inUse = false;
    }
    ScratchWriter(const ScratchWriter &) = delete;
    ScratchWriter &operator=(const ScratchWriter &) = delete;

    // Room for `more` units; the unchecked writers below rely on it.
    void ensure(size_t more)
    {
        if (size_t(m_end - m_p) < more)
            grow(more);
    }
    void putUnchecked(char16_t c) { *m_p++ = c; }
    void putUnchecked(std::u16string_view s)
    {
        for (char16_t c : s)
            *m_p++ = c;
    }
    void put(std::u16string_view s)
    {
        ensure(s.size());
        std::memcpy(m_p, s.data(), s.size() * sizeof(char16_t));
        m_p += s.size();
    }
    void copy(const char16_t *from, qsizetype n)
    {
        ensure(size_t(n));
        std::memcpy(m_p, from, size_t(n) * sizeof(char16_t));
        m_p += n;
    }
    QString result() const { return QString(reinterpret_cast<const QChar *>(m_begin), qsizetype(m_p - m_begin)); }

private:
    static constexpr size_t KeepLimit = 64 * 1024;
    struct Shared
    {
        std::u16string buf;
        bool inUse = false;
    };
    static Shared &shared()
    {
        thread_local Shared s;
        return s;
    }
    // The thread's buffer, or a private one while another writer holds it.
    std::u16string &acquire()
    {
        Shared &s = shared();
        if (s.inUse)
            return m_own;
        s.inUse = true;
        return s.buf;
    }
    void grow(size_t more)
    {
        const size_t used = size_t(m_p - m_begin);
        m_buf.resize(std::max(m_buf.size() * 2, used + more + 1024));
        m_begin = m_buf.data();
        m_p = m_begin + used;
        m_end = m_begin + m_buf.size();
    }

    std::u16string m_own;
    std::u16string &m_buf;
    char16_t *m_begin;
    char16_t *m_p;
    char16_t *m_end;
};

} // namespace RBTextScan
