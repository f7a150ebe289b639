#include "core/utilities/storage/RBPlist.h"

#include "core/utilities/storage/RBPlistOffsets_p.h"

#include <QDateTime>
#include <QHash>
#include <QHashSeed>
#include <QStringList>
#include <QtEndian>

#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <condition_variable>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <thread>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The binary form is read and written here directly: libplist 2.2 keeps
// integers as one unsigned 64-bit field (so 2^63 and -2^63 look alike and it
// never writes 16-byte integers), takes dates as int32 seconds (losing the
// sign of fractions before 2001 and anything past 2069), has no nesting cap
// and expands shared containers copy by copy. libplist parses the XML form.

namespace {

// Helper threads kept for the life of the process, so that writing a large
// tree on several threads starts none (a busy link writes many of them a
// second). One job at a time: a caller that finds the pool busy does every
// share itself, in order (the shares never wait for one another).
class WriterPool
{
public:
    static WriterPool &shared()
    {
        static WriterPool *pool = new WriterPool; // never ends: its threads wait until the process does
        return *pool;
    }

    // f(0) .. f(count - 1); f(0) on the calling thread. Returns when all are done.
    void run(int count, const std::function<void(int)> &f)
    {
        std::unique_lock<std::mutex> busy(m_busy, std::try_to_lock);
        if (count < 2 || !busy.owns_lock()) {
            for (int share = 0; share < count; ++share)
                f(share);
            return;
        }
        {
            const std::lock_guard<std::mutex> lock(m_lock);
            while (int(m_threadCount) < count - 1) {
                std::thread([this] { serve(); }).detach();
                ++m_threadCount;
            }
            m_job = &f;
            m_shares = count;
            m_next = 1;
            m_pending = count - 1;
        }
        m_wake.notify_all();
        f(0);
        std::unique_lock<std::mutex> lock(m_lock);
        m_done.wait(lock, [this] { return m_pending == 0; });
        m_job = nullptr;
    }

private:
    void serve()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_wake.wait(lock, [this] { return m_job && m_next < m_shares; });
            const int share = m_next++;
            const std::function<void(int)> *job = m_job;
            lock.unlock();
            (*job)(share);
            lock.lock();
            if (--m_pending == 0)
                m_done.notify_all();
        }
    }

    std::mutex m_busy; // held by the caller whose job runs
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    size_t m_threadCount = 0;
    const std::function<void(int)> *m_job = nullptr;
    int m_shares = 0;
    int m_next = 0;
    int m_pending = 0;
};

using RBPlistBytes::kEpoch2001Ms;
using RBPlistBytes::kMaxDateSeconds;
using RBPlistBytes::kMaxDepth;

int byteCountFor(quint64 v)
{
    return v < 0x100ULL ? 1 : v < 0x10000ULL ? 2 : v < 0x100000000ULL ? 4 : 8;
}

int log2Of(int bytes)
{
    return bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : bytes == 8 ? 3 : 4;
}

Q_ALWAYS_INLINE void putBE(uchar *p, quint64 v, int n)
{
    switch (n) {
    case 1:
        *p = uchar(v);
        return;
    case 2:
        qToBigEndian(quint16(v), p);
        return;
    case 4:
        qToBigEndian(quint32(v), p);
        return;
    case 8:
        qToBigEndian(v, p);
        return;
    }
    for (int i = n - 1; i >= 0; --i) {
        p[i] = uchar(v & 0xFF);
        v >>= 8;
    }
}

// The 32-byte trailer: 6 unused bytes, offset size, reference size, object
// count, top object (always 0), offset table position.
void putTrailer(uchar *p, int offsetSize, int refSize, quint64 objectCount, quint64 tableOffset)
{
    std::memset(p, 0, 6);
    p[6] = uchar(offsetSize);
    p[7] = uchar(refSize);
    putBE(p + 8, objectCount, 8);
    putBE(p + 16, 0, 8);
    putBE(p + 24, tableOffset, 8);
}

using RBPlistBytes::bigEndian;

Q_ALWAYS_INLINE quint64 load64(const uchar *p)
{
    quint64 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

Q_ALWAYS_INLINE quint64 load32(const uchar *p)
{
    quint32 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The hash by which the writer finds an equal scalar: inline, as a line's
// record hashes a couple of dozen short strings, and seeded once per process
// so that texts chosen by someone else cannot be made to collide.
Q_ALWAYS_INLINE quint32 hashBytes(const uchar *p, quint64 n)
{
    static const quint64 seed = quint64(QHashSeed::globalSeed()) * 0xD6E8FEB86659FD93ULL;
    constexpr quint64 k = 0x9E3779B97F4A7C15ULL;
    const auto mix = [](quint64 a, quint64 b) {
        const unsigned __int128 m = static_cast<unsigned __int128>(a) * b;
        return quint64(m) ^ quint64(m >> 64);
    };
    quint64 h = seed ^ (n * k);
    quint64 last = 0;
    if (n > 8) {
        const uchar *end = p + n;
        for (; end - p > 8; p += 8)
            h = mix(h ^ load64(p), k);
        last = load64(end - 8); // overlaps the word before: the length is in h
    } else if (n >= 4) {
        last = load32(p) << 32 | load32(p + n - 4);
    } else if (n) {
        last = quint64(p[0]) << 16 | quint64(p[n >> 1]) << 8 | p[n - 1];
    }
    h = mix(h ^ last, k ^ seed);
    return quint32(h) ^ quint32(h >> 32);
}

// Copies the `n` characters at `u` to `out` as bytes while they are ASCII:
// false (with `out` partly written) at the first that is not.
Q_ALWAYS_INLINE bool copyAscii(const char16_t *u, qsizetype n, uchar *out)
{
#ifdef __SSE2__
    const __m128i high = _mm_set1_epi16(qint16(0xFF80));
    const auto ascii = [high](__m128i v) {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, high), _mm_setzero_si128())) == 0xFFFF;
    };
    // Eight characters at `i`.
    const auto eight = [&](qsizetype i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + i));
        if (!ascii(a))
            return false;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(a, a));
        return true;
    };
    // Four characters at `i`.
    const auto four = [&](qsizetype i) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(u + i));
        if (!ascii(a))
            return false;
        const qint32 bytes = _mm_cvtsi128_si32(_mm_packus_epi16(a, a));
        std::memcpy(out + i, &bytes, sizeof bytes);
        return true;
    };
    if (n >= 8) {
        qsizetype i = 0;
        for (; i + 16 <= n; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + i + 8));
            if (!ascii(_mm_or_si128(a, b)))
                return false;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_packus_epi16(a, b));
        }
        if (i + 8 <= n) {
            if (!eight(i))
                return false;
            i += 8;
        }
        return i == n || eight(n - 8); // the last ones again with some before them
    }
    if (n >= 4)
        return four(0) && four(n - 4);
#endif
    char16_t any = 0;
    for (qsizetype i = 0; i < n; ++i) {
        any |= u[i];
        out[i] = uchar(u[i]);
    }
    return any < 0x80;
}

// The `n` characters at `u` as UTF-16BE.
Q_ALWAYS_INLINE void copyUtf16BigEndian(const char16_t *u, qsizetype n, uchar *out)
{
    qsizetype i = 0;
#ifdef __SSE2__
    for (; i + 8 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(u + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * i), _mm_or_si128(_mm_slli_epi16(a, 8), _mm_srli_epi16(a, 8)));
    }
#endif
    for (; i < n; ++i) {
        out[2 * i] = uchar(u[i] >> 8);
        out[2 * i + 1] = uchar(u[i] & 0xFF);
    }
}

QString plistTypeNameOf(const QVariant &v)
{
    if (!v.isValid())
        return QStringLiteral("an invalid QVariant");
    const char *name = v.metaType().name();
    return name ? QString::fromLatin1(name) : QStringLiteral("type %1").arg(v.typeId());
}

// ---------------------------------------------------------------- writer

} // namespace

// The writer and what it holds are named: the public writer's Impl derives
// from it, and a class with linkage must not be built on file-local types.
namespace rbplist_binary {

// Trivially copyable values held inside their owner while there are at most
// N of them (a line's record is written without allocating its tables), on
// the heap beyond, grown by realloc (large blocks move without a copy). Not
// copyable nor movable: it may point into itself.
template <class T, size_t N>
class SmallArray
{
    static_assert(std::is_trivially_copyable_v<T>);

public:
    SmallArray() : m_data(reinterpret_cast<T *>(m_inline)) {}
    SmallArray(const SmallArray &) = delete;
    SmallArray &operator=(const SmallArray &) = delete;
    ~SmallArray() { std::free(m_heap); }

    size_t size() const { return m_size; }
    T *data() { return m_data; }
    const T *data() const { return m_data; }
    T &operator[](size_t i) { return m_data[i]; }
    const T &operator[](size_t i) const { return m_data[i]; }

    // `n` zeroed values.
    void assignZeroed(size_t n)
    {
        release();
        if (n > N)
            m_data = m_heap = static_cast<T *>(checked(std::calloc(n, sizeof(T))));
        else
            std::memset(m_inline, 0, n * sizeof(T)); // begins the values' lifetime
        m_size = n;
    }

    // `n` values, the first ones kept, the others uninitialised.
    void resize(size_t n)
    {
        if (n > N) {
            if (m_heap) {
                m_data = m_heap = static_cast<T *>(checked(std::realloc(m_heap, n * sizeof(T))));
            } else {
                m_heap = static_cast<T *>(checked(std::malloc(n * sizeof(T))));
                std::memcpy(m_heap, m_inline, std::min(n, m_size) * sizeof(T));
                m_data = m_heap;
            }
        }
        m_size = n;
    }

    // Takes `n` values that `calloc`/`malloc` gave.
    void adopt(T *heap, size_t n)
    {
        release();
        m_data = m_heap = heap;
        m_size = n;
    }

    void release()
    {
        std::free(std::exchange(m_heap, nullptr));
        m_data = reinterpret_cast<T *>(m_inline);
        m_size = 0;
    }

    static void *checked(void *p)
    {
        if (!p)
            qBadAlloc();
        return p;
    }

private:
    T *m_data;
    T *m_heap = nullptr;
    size_t m_size = 0;
    alignas(T) unsigned char m_inline[N * sizeof(T)]; // not initialised: values are written before they are read
};

// Objects are written once, in object-table order, into one buffer that
// becomes the output: containers first take 4-byte reference slots, which
// are narrowed to the final reference size in place at the end. Scalars are
// stored once (an equal one already written is reused), as the platform does.
//
// Finding the equal scalar is most of the work on large trees, so the common
// cases skip hashing bytes: UIDs (dense small numbers in an archive) and small
// integers and bools go through direct tables, and a string already found
// twice is remembered by its data pointer (keys and names repeat as copies of
// one QString). Everything else goes through a hash set over the written bytes.
class BinaryWriter
{
public:
    explicit BinaryWriter(QString *error) : m_error(error) {}

    QByteArray write(const QVariant &root)
    {
        begin();
        if (flatten(root, 0) == kFailed)
            return {};
        return finish();
    }

    // The same, each RBPlistDeferredList made where it stands, in the one
    // walk that writes the tree. The made lists live as long as the writer:
    // strings written are known by the address of their characters.
    QByteArray writeMaking(const QVariant &root)
    {
        m_makeDeferred = true;
        return write(root);
    }

    // writeMaking(), refusing on the way every value a caller would have to
    // convert first (see RBPlist::writeBinaryAsIs).
    QByteArray writeMakingAsIs(const QVariant &root, qsizetype expectedBytes)
    {
        m_asIs = true;
        m_expectedBytes = expectedBytes;
        return writeMaking(root);
    }

protected:
    static constexpr quint32 kFailed = 0xFFFFFFFFu;
    static constexpr int kSlot = 4; // provisional reference width
    static constexpr quint64 kUidPageBits = 12;
    static constexpr quint64 kDirectUids = quint64(1) << 28; // UIDs below this skip the hash set
    static constexpr size_t kRecentStrings = 512;            // a power of two

    // A hash set entry: the object's index + 1 (0: free) and its hash.
    struct Entry
    {
        quint32 index1 = 0;
        quint32 hash = 0;
    };
    // A string written before and met again, known by the address of its
    // characters: every string written lives in the tree being written, which
    // stays alive and unchanged until the writer is done, so an address seen
    // twice with the same length is the same text.
    struct RecentString
    {
        const QChar *data = nullptr;
        qsizetype size = 0;
        quint32 index = 0;
    };

    QString *m_error;
    QByteArray m_out;   // sized ahead; the first m_len bytes are written
    qsizetype m_len = 0;
    // Start of every object, by index: the first m_objects are set, the rest
    // is room.
    SmallArray<quint64, 64> m_pos;
    qsizetype m_objects = 0;
    SmallArray<Entry, 64> m_table; // open-addressing set of scalars
    // The first containers, by index, while there are few (a line's record
    // has one): finish() narrows their references without looking at every
    // object.
    static constexpr size_t kListedContainers = 16;
    SmallArray<quint32, kListedContainers> m_containers;
    bool m_manyContainers = false;
    size_t m_scalarCount = 0;
    std::vector<std::unique_ptr<quint32[]>> m_uidPages; // UID value -> index + 1
    quint64 m_smallIntsSet[4] = {}; // which of m_smallInts are set (zeroing the bits is cheaper)
    quint32 m_smallInts[256];       // 0..255 -> index
    quint32 m_bools[2] = {};
    std::vector<RecentString> m_recent; // kRecentStrings, once a string repeats
    bool m_makeDeferred = false;
    // Only the kinds a value is written as without converting it first, and
    // no container at the nesting at which the link converts instead.
    bool m_asIs = false;
    static constexpr int kAsIsDepth = 512;
    qsizetype m_expectedBytes = 0; // the caller's guess of the list's size
    // Made only when needed (an empty deque allocates): references to its
    // elements stay valid as it grows.
    std::unique_ptr<std::deque<QVariant>> m_made;
    // Streaming (a writer with a sink): the bytes before m_base went to the
    // sink, m_out holds those after it. Scalars that may be found again keep
    // their length and bytes in m_scalarBytes, at m_scalarAt[slot of
    // m_table]. Objects follow each other without gaps, so their starts are
    // kept as steps from the one before (m_pos stays empty): a byte each, 255
    // standing for the next of m_farStarts.
    RBPlistSink *m_sink = nullptr;
    quint64 m_base = 0;
    bool m_sinkFailed = false;
    std::vector<uchar> m_scalarBytes;
    std::vector<quint32> m_scalarAt;
    std::vector<uchar> m_steps;
    std::vector<quint64> m_farStarts;
    quint64 m_lastStart = 0;
    static constexpr qsizetype kStreamChunk = qsizetype(1) << 20;
    static constexpr quint64 kStreamObjects = 65536; // from here on references are 4 bytes wide

    // A buffer kept by each thread for the next small list (link frames and
    // stored lines write many small values): the list is made in it and
    // copied out at its size, rather than made in a new buffer that is then
    // shrunk.
    static constexpr qsizetype kScratchBytes = 64 * 1024;
    static QByteArray &scratch()
    {
        static thread_local QByteArray buffer;
        return buffer;
    }

    void begin()
    {
        m_table.assignZeroed(64);
        if (m_sink)
            m_scalarAt.assign(64, 0);
        if (m_expectedBytes > kScratchBytes) // made at its size, rather than doubled up to it
            m_out = QByteArray(m_expectedBytes, Qt::Uninitialized);
        else
            m_out = std::exchange(scratch(), QByteArray());
        if (m_out.size() < 1024)
            m_out.resize(1024);
        std::memcpy(grow(8), "bplist00", 8);
    }

    quint32 fail(const QString &text)
    {
        if (m_error)
            *m_error = text;
        return kFailed;
    }

    uchar *grow(qsizetype n)
    {
        if (Q_UNLIKELY(m_out.size() - m_len < n))
            m_out.resize(std::max(m_out.size() * 2, m_len + n)); // new bytes stay uninitialised
        uchar *p = outBytes() + m_len;
        m_len += n;
        return p;
    }

    const uchar *at(quint64 pos) const { return reinterpret_cast<const uchar *>(m_out.constData()) + (pos - m_base); }
    uchar *local(qsizetype start) { return outBytes() + start; }
    // m_out is never shared: its bytes without data()'s check for a copy to detach.
    uchar *outBytes() { return reinterpret_cast<uchar *>(const_cast<char *>(m_out.constData())); }

    void appendHeader(quint8 high, quint64 count)
    {
        if (count < 15) {
            *grow(1) = uchar(high | count);
            return;
        }
        const int n = byteCountFor(count);
        uchar *p = grow(2 + n);
        p[0] = uchar(high | 0x0F);
        p[1] = uchar(0x10 | log2Of(n));
        putBE(p + 2, count, n);
    }

    void appendFixed(quint8 marker, quint64 v, int n)
    {
        uchar *p = grow(1 + n);
        p[0] = marker;
        putBE(p + 1, v, n);
    }

    quint64 lengthOf(quint32 index, quint64 end) const
    {
        const quint64 next = qsizetype(index) + 1 < m_objects ? m_pos[index + 1] : end;
        return next - m_pos[index];
    }

    Q_ALWAYS_INLINE quint32 newObject(qsizetype start)
    {
        if (m_sink)
            return newStreamedObject(m_base + quint64(start));
        if (Q_UNLIKELY(size_t(m_objects) == m_pos.size()))
            m_pos.resize(std::max<size_t>(64, 2 * m_pos.size()));
        m_pos[size_t(m_objects)] = quint64(start);
        return quint32(m_objects++);
    }

    // The objects' starts; none left here.
    QList<quint64> takePositions()
    {
        QList<quint64> out(m_pos.data(), m_pos.data() + m_objects);
        m_pos.release();
        m_objects = 0;
        return out;
    }

    quint32 newStreamedObject(quint64 start)
    {
        const quint64 step = start - m_lastStart;
        m_steps.push_back(uchar(std::min<quint64>(step, 255)));
        if (step >= 255)
            m_farStarts.push_back(start);
        m_lastStart = start;
        return quint32(m_steps.size() - 1);
    }

    quint64 objectCount() const { return m_sink ? quint64(m_steps.size()) : quint64(m_objects); }

    // The starts of the objects from their steps (a streamed list's).
    template<class F>
    void forEachStart(F f) const
    {
        quint64 start = 0;
        size_t far = 0;
        for (const uchar step : m_steps) {
            start = step == 255 ? m_farStarts[far++] : start + step;
            f(start);
        }
    }

    void growTable()
    {
        const size_t size = m_table.size() * 2;
        Entry *bigger = static_cast<Entry *>(decltype(m_table)::checked(std::calloc(size, sizeof(Entry))));
        std::vector<quint32> biggerAt(m_scalarAt.empty() ? 0 : size);
        const size_t mask = size - 1;
        for (size_t k = 0; k < m_table.size(); ++k) {
            const Entry &e = m_table[k];
            if (!e.index1)
                continue;
            size_t i = e.hash & mask;
            while (bigger[i].index1)
                i = (i + 1) & mask;
            bigger[i] = e;
            if (!biggerAt.empty())
                biggerAt[i] = m_scalarAt[k];
        }
        m_table.adopt(bigger, size);
        m_scalarAt.swap(biggerAt);
    }

    // The scalar just appended at `start`: an equal one written before is
    // reused (and the new bytes dropped), otherwise it becomes a new object.
    quint32 finishScalar(qsizetype start) { return findOrAddScalar(start); }
    Q_ALWAYS_INLINE quint32 findOrAddScalar(qsizetype start, bool *found = nullptr)
    {
        const quint64 len = quint64(m_len - start);
        const uchar *bytes = local(start);
        const quint32 hash = hashBytes(bytes, len);
        const size_t mask = m_table.size() - 1;
        size_t i = hash & mask;
        while (const quint32 e = m_table[i].index1) {
            if (m_table[i].hash == hash && sameScalar(i, e - 1, start, bytes, len)) {
                m_len = start;
                if (found)
                    *found = true;
                return e - 1;
            }
            i = (i + 1) & mask;
        }
        const quint32 index = newObject(start);
        m_table[i] = Entry{index + 1, hash};
        if (m_sink) { // its bytes may go out before an equal one comes
            const quint32 length = quint32(len);
            if (m_scalarBytes.size() + sizeof length + len > std::numeric_limits<quint32>::max())
                m_sinkFailed = true; // past 4 GB of distinct scalars
            m_scalarAt[i] = quint32(m_scalarBytes.size());
            const uchar *lengthBytes = reinterpret_cast<const uchar *>(&length);
            m_scalarBytes.insert(m_scalarBytes.end(), lengthBytes, lengthBytes + sizeof length);
            m_scalarBytes.insert(m_scalarBytes.end(), bytes, bytes + len);
        }
        if (++m_scalarCount * 2 > m_table.size())
            growTable();
        return index;
    }

    // Whether the scalar of table slot `slot`, object `index`, has the bytes
    // just appended at `start`.
    bool sameScalar(size_t slot, quint32 index, qsizetype start, const uchar *bytes, quint64 len) const
    {
        if (!m_sink)
            return lengthOf(index, quint64(start)) == len && std::memcmp(at(m_pos[index]), bytes, len) == 0;
        quint32 length;
        const uchar *kept = m_scalarBytes.data() + m_scalarAt[slot];
        std::memcpy(&length, kept, sizeof length);
        return length == len && std::memcmp(kept + sizeof length, bytes, len) == 0;
    }

    // A string's marker and bytes: ASCII as bytes, anything else as UTF-16BE.
    // Copied as ASCII in the same pass that checks it is (texts are mostly
    // ASCII), into room for the longer form.
    Q_ALWAYS_INLINE void appendString(const QString &s)
    {
        const qsizetype n = s.size();
        const char16_t *u = reinterpret_cast<const char16_t *>(s.constData()); // utf16() would copy literals
        const qsizetype header = n < 15 ? 1 : 2 + byteCountFor(quint64(n));
        uchar *p = grow(header + 2 * n);
        const bool ascii = copyAscii(u, n, p + header);
        if (!ascii)
            copyUtf16BigEndian(u, n, p + header);
        const quint8 high = ascii ? 0x50 : 0x60;
        if (header == 1) {
            p[0] = uchar(high | n);
        } else {
            p[0] = uchar(high | 0x0F);
            p[1] = uchar(0x10 | log2Of(int(header - 2)));
            putBE(p + 2, quint64(n), int(header - 2));
        }
        if (ascii)
            m_len -= n; // the room for the second bytes of UTF-16
    }

    quint32 addNewString(const QString &s)
    {
        const qsizetype start = m_len;
        appendString(s);
        return newObject(start);
    }

    quint32 addString(const QString &s)
    {
        const size_t slot = (quintptr(s.constData()) >> 3 ^ size_t(s.size())) & (kRecentStrings - 1);
        if (!m_recent.empty()) {
            const RecentString &recent = m_recent[slot];
            if (recent.data == s.constData() && recent.size == s.size() && recent.index)
                return recent.index - 1;
        }

        const qsizetype start = m_len;
        appendString(s);
        bool found = false;
        const quint32 index = findOrAddScalar(start, &found);
        // A small tree (a line's record) finds its few repeats in the set
        // above; the table pays off only for trees of many strings.
        if (found && (!m_recent.empty() || m_scalarCount >= kRecentStrings)) {
            if (m_recent.empty())
                m_recent.resize(kRecentStrings);
            m_recent[slot] = RecentString{s.constData(), s.size(), index + 1};
        }
        return index;
    }

    quint32 addSigned(qint64 v)
    {
        const qsizetype start = m_len;
        if (v >= 0 && v < 256) {
            quint64 &set = m_smallIntsSet[v >> 6];
            const quint64 bit = quint64(1) << (v & 63);
            if (set & bit)
                return m_smallInts[v];
            appendFixed(0x10, quint64(v), 1);
            set |= bit;
            return m_smallInts[v] = newObject(start);
        }
        const int n = v < 0 ? 8 : byteCountFor(quint64(v));
        appendFixed(quint8(0x10 | log2Of(n)), quint64(v), n);
        return finishScalar(start);
    }

    quint32 addUnsigned(quint64 v)
    {
        if (v <= quint64(std::numeric_limits<qint64>::max()))
            return addSigned(qint64(v));
        // Above 2^63-1: a 16-byte integer, high half zero.
        const qsizetype start = m_len;
        appendFixed(0x14, 0, 8);
        putBE(grow(8), v, 8);
        return finishScalar(start);
    }

    quint32 addBool(bool b)
    {
        quint32 &direct = m_bools[b ? 1 : 0];
        if (!direct) {
            const qsizetype start = m_len;
            *grow(1) = uchar(b ? 0x09 : 0x08);
            direct = newObject(start) + 1;
        }
        return direct - 1;
    }

    quint32 addDouble(quint8 marker, double d)
    {
        const qsizetype start = m_len;
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        appendFixed(marker, bits, 8);
        return finishScalar(start);
    }

    quint32 addData(const QByteArray &data)
    {
        const qsizetype start = m_len;
        appendHeader(0x40, quint64(data.size()));
        if (!data.isEmpty())
            std::memcpy(grow(data.size()), data.constData(), size_t(data.size()));
        return finishScalar(start);
    }

    quint32 addUid(quint64 uid)
    {
        quint32 *direct = nullptr;
        if (uid < kDirectUids) {
            const size_t page = size_t(uid >> kUidPageBits);
            if (page >= m_uidPages.size())
                m_uidPages.resize(std::max(page + 1, m_uidPages.size() * 2));
            if (!m_uidPages[page])
                m_uidPages[page] = std::make_unique<quint32[]>(size_t(1) << kUidPageBits); // zeroed
            direct = &m_uidPages[page][uid & ((quint64(1) << kUidPageBits) - 1)];
            if (*direct)
                return *direct - 1;
        }
        const int n = byteCountFor(uid);
        const qsizetype start = m_len;
        appendFixed(quint8(0x80 | (n - 1)), uid, n);
        if (direct) {
            *direct = newObject(start) + 1;
            return *direct - 1;
        }
        return finishScalar(start);
    }

    // A container with its reference slots (still empty); gives its index
    // and where the slots start.
    quint32 addContainer(quint8 high, quint64 count, quint64 refs, qsizetype &firstSlot)
    {
        const quint32 index = newObject(m_len);
        if (m_containers.size() < kListedContainers) {
            m_containers.resize(m_containers.size() + 1);
            m_containers[m_containers.size() - 1] = index;
        } else {
            m_manyContainers = true;
        }
        appendHeader(high, count);
        firstSlot = qsizetype(m_base) + m_len;
        uchar *refSlots = grow(qsizetype(refs * kSlot));
        if (m_sink) // may go out before they are set
            std::memset(refSlots, 0, size_t(refs * kSlot));
        return index;
    }

    // `firstSlot` is a position in the whole list (m_base is 0 unless streaming).
    Q_ALWAYS_INLINE void setSlot(qsizetype firstSlot, quint64 i, quint32 child)
    {
        const quint64 pos = quint64(firstSlot) + i * kSlot;
        if (Q_LIKELY(pos >= m_base)) {
            putBE(local(qsizetype(pos - m_base)), child, kSlot);
            return;
        }
        uchar bytes[kSlot];
        putBE(bytes, child, kSlot);
        writeAt(pos, bytes, kSlot);
    }

    // Bytes at `pos` of the whole list, in the sink or in m_out.
    void writeAt(quint64 pos, const uchar *bytes, size_t n)
    {
        if (pos < m_base) {
            const size_t out = size_t(std::min<quint64>(n, m_base - pos));
            if (!m_sinkFailed && !m_sink->writeAt(pos, reinterpret_cast<const char *>(bytes), out))
                m_sinkFailed = true;
            pos += out;
            bytes += out;
            n -= out;
        }
        if (n)
            std::memcpy(local(qsizetype(pos - m_base)), bytes, n);
    }

    // Hands m_out's bytes to the sink.
    void flushOut()
    {
        if (!m_sinkFailed && !m_sink->append(m_out.constData(), size_t(m_len)))
            m_sinkFailed = true;
        m_base += quint64(m_len);
        m_len = 0;
    }

    // Streams once the references are sure to stay 4 bytes wide (objects
    // are never taken back): what is written then is final.
    void checkpoint()
    {
        if (m_sink && m_len >= kStreamChunk && objectCount() >= kStreamObjects)
            flushOut();
    }

    // The rest of a streamed list: its offset table and trailer (as finish()
    // makes them, nothing to narrow); a list too small to have streamed goes
    // out whole.
    bool finishToSink()
    {
        if (m_base == 0) {
            m_pos.resize(m_steps.size());
            forEachStart([this](quint64 start) { m_pos[size_t(m_objects++)] = start; });
            RBPlistSink *sink = std::exchange(m_sink, nullptr);
            const QByteArray data = finish();
            return !m_sinkFailed && sink->append(data.constData(), size_t(data.size()));
        }
        m_table.release();
        m_recent = {};
        std::vector<std::unique_ptr<quint32[]>>().swap(m_uidPages);
        std::vector<uchar>().swap(m_scalarBytes);
        std::vector<quint32>().swap(m_scalarAt);
        const quint64 objectCount = this->objectCount();
        flushOut();
        const quint64 tableOffset = m_base;
        const int offsetSize = byteCountFor(tableOffset);
        forEachStart([&](quint64 start) {
            putBE(grow(offsetSize), start, offsetSize);
            if (m_len >= kStreamChunk)
                flushOut();
        });
        std::vector<uchar>().swap(m_steps);
        std::vector<quint64>().swap(m_farStarts);
        putTrailer(grow(32), offsetSize, kSlot, objectCount, tableOffset);
        flushOut();
        m_out = QByteArray();
        return !m_sinkFailed;
    }

    template <class List>
    quint32 addList(const List &list, int depth)
    {
        const quint64 n = quint64(list.size());
        qsizetype firstSlot = 0;
        const quint32 self = addContainer(0xA0, n, n, firstSlot);
        quint64 i = 0;
        for (const auto &element : list) {
            quint32 child;
            if constexpr (std::is_same_v<List, QStringList>)
                child = addString(element);
            else
                child = flattenValue(element, depth + 1);
            if (child == kFailed)
                return kFailed;
            setSlot(firstSlot, i++, child);
        }
        return self;
    }

    // A dictionary from `fields`, pairs of key and value in key order.
    template <class Fields>
    quint32 addDictionary(const Fields &fields, int depth)
    {
        const quint64 n = quint64(fields.size());
        qsizetype firstSlot = 0;
        const quint32 self = addContainer(0xD0, n, 2 * n, firstSlot);
        // Keys first, then values, as the platform lays them out.
        quint64 i = 0;
        for (auto it = fields.cbegin(); it != fields.cend(); ++it)
            setSlot(firstSlot, i++, addString(keyOf(it)));
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            const quint32 child = flattenValue(valueOf(it), depth + 1);
            if (child == kFailed)
                return kFailed;
            setSlot(firstSlot, i++, child);
        }
        return self;
    }
    static const QString &keyOf(QVariantMap::const_iterator it) { return it.key(); }
    static const QVariant &valueOf(QVariantMap::const_iterator it) { return it.value(); }
    template <class It>
    static const QString &keyOf(It it) { return it->first; }
    template <class It>
    static const QVariant &valueOf(It it) { return it->second; }

    // flatten() with the commonest values (a line's) written here.
    Q_ALWAYS_INLINE quint32 flattenValue(const QVariant &v, int depth)
    {
        const int type = v.typeId();
        if (type == QMetaType::QString && quint64(m_objects) < kFailed - 1)
            return addString(*static_cast<const QString *>(v.constData()));
        if (type == QMetaType::Bool)
            return addBool(*static_cast<const bool *>(v.constData()));
        return flatten(v, depth);
    }

    quint32 flatten(const QVariant &v, int depth)
    {
        if (quint64(m_objects) >= kFailed - 1)
            return fail(QStringLiteral("too many objects for a property list"));
        const int type = v.typeId();
        const void *data = v.constData();
        switch (type) {
        case QMetaType::QString:
            return addString(*static_cast<const QString *>(data));
        case QMetaType::Bool:
            return addBool(*static_cast<const bool *>(data));
        case QMetaType::Int:
            return addSigned(*static_cast<const int *>(data));
        case QMetaType::Short:
            return addSigned(*static_cast<const short *>(data));
        case QMetaType::Long:
            return addSigned(*static_cast<const long *>(data));
        case QMetaType::LongLong:
            return addSigned(*static_cast<const qlonglong *>(data));
        case QMetaType::UInt:
            return addUnsigned(*static_cast<const uint *>(data));
        case QMetaType::UShort:
            return addUnsigned(*static_cast<const ushort *>(data));
        case QMetaType::ULong:
            return addUnsigned(*static_cast<const ulong *>(data));
        case QMetaType::ULongLong:
            return addUnsigned(*static_cast<const qulonglong *>(data));
        case QMetaType::Double:
            return addDouble(0x23, *static_cast<const double *>(data));
        case QMetaType::Float:
            return addDouble(0x23, double(*static_cast<const float *>(data)));
        case QMetaType::QByteArray:
            return addData(*static_cast<const QByteArray *>(v.constData()));
        case QMetaType::QDateTime: {
            const QDateTime &dt = *static_cast<const QDateTime *>(v.constData());
            if (!dt.isValid())
                return fail(QStringLiteral("cannot store an invalid QDateTime in a property list"));
            return addDouble(0x33, double(dt.toMSecsSinceEpoch() - kEpoch2001Ms) / 1000.0);
        }
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
        case QMetaType::QVariantMap:
            if (m_asIs && depth >= kAsIsDepth)
                return fail(QStringLiteral("nested too deep to be written as it is"));
            if (depth >= kMaxDepth)
                return fail(QStringLiteral("property list nested deeper than %1").arg(kMaxDepth));
            if (type == QMetaType::QVariantList)
                return addList(*static_cast<const QVariantList *>(v.constData()), depth);
            if (type == QMetaType::QStringList)
                return addList(*static_cast<const QStringList *>(v.constData()), depth);
            return addDictionary(*static_cast<const QVariantMap *>(v.constData()), depth);
        default:
            if (m_asIs && (type == qMetaTypeId<RBUid>() || type == qMetaTypeId<RBUidArray>()))
                return fail(QStringLiteral("a value to convert before it is written"));
            if (type == qMetaTypeId<RBUid>())
                return addUid(static_cast<const RBUid *>(v.constData())->value);
            if (m_makeDeferred && type == qMetaTypeId<RBPlistDeferredList>()) {
                const RBPlistDeferredList &deferred = *static_cast<const RBPlistDeferredList *>(v.constData());
                if (!m_made)
                    m_made = std::make_unique<std::deque<QVariant>>();
                m_made->push_back(QVariant(deferred.make ? (*deferred.make)() : QVariantList()));
                // The list it makes is the codec's own: written as made.
                const bool asIs = std::exchange(m_asIs, false);
                const quint32 made = flatten(m_made->back(), depth);
                m_asIs = asIs;
                return made;
            }
            if (type == qMetaTypeId<RBPlistRecord>()) {
                if (m_asIs && depth >= kAsIsDepth)
                    return fail(QStringLiteral("nested too deep to be written as it is"));
                if (depth >= kMaxDepth)
                    return fail(QStringLiteral("property list nested deeper than %1").arg(kMaxDepth));
                return addDictionary(static_cast<const RBPlistRecord *>(v.constData())->fields, depth);
            }
            if (type == qMetaTypeId<RBUidArray>()) {
                const QList<quint64> &uids = static_cast<const RBUidArray *>(v.constData())->uids;
                const quint64 n = quint64(uids.size());
                qsizetype firstSlot = 0;
                const quint32 self = addContainer(0xA0, n, n, firstSlot);
                for (quint64 i = 0; i < n; ++i)
                    setSlot(firstSlot, i, addUid(uids.at(qsizetype(i))));
                return self;
            }
            return fail(QStringLiteral("cannot store a value of type %1 in a property list")
                            .arg(plistTypeNameOf(v)));
        }
    }

    // Narrows the reference slots to their final width (never wider than
    // the slots, so the bytes move only towards the front), then appends the
    // offset table and the trailer.
    QByteArray finish()
    {
        m_table.release();
        if (!m_recent.empty())
            m_recent = {};
        if (!m_uidPages.empty())
            std::vector<std::unique_ptr<quint32[]>>().swap(m_uidPages);
        const quint64 objectCount = quint64(m_objects);
        quint64 *pos = m_pos.data();
        const int refSize = byteCountFor(objectCount);
        const quint64 tableOffset = refSize == kSlot ? quint64(m_len) // at full width everything already is in place
            : refSize == 1 ? narrow<1>(pos, objectCount) : narrow<2>(pos, objectCount);
        const int offsetSize = byteCountFor(tableOffset);
        const quint64 size = tableOffset + objectCount * quint64(offsetSize) + 32;
        QByteArray small;
        uchar *table;
        if (m_out.size() <= kScratchBytes && size <= quint64(kScratchBytes)) {
            small = QByteArray(qsizetype(size), Qt::Uninitialized);
            std::memcpy(small.data(), m_out.constData(), size_t(tableOffset));
            table = reinterpret_cast<uchar *>(small.data()) + tableOffset;
        } else {
            m_out.resize(qsizetype(size));
            table = reinterpret_cast<uchar *>(m_out.data()) + tableOffset;
        }
        switch (offsetSize) {
        case 1:
            putOffsets<1>(table, pos, objectCount);
            break;
        case 2:
            putOffsets<2>(table, pos, objectCount);
            break;
        case 4:
            putOffsets<4>(table, pos, objectCount);
            break;
        default:
            putOffsets<8>(table, pos, objectCount);
            break;
        }
        table += objectCount * quint64(offsetSize);
        m_pos.release();
        m_objects = 0;
        putTrailer(table, offsetSize, refSize, objectCount, tableOffset);
        if (!small.isNull()) {
            scratch() = std::exchange(m_out, QByteArray());
            return small;
        }
        m_out.squeeze();
        return std::exchange(m_out, QByteArray());
    }

    template <int N>
    static void putOffsets(uchar *table, const quint64 *pos, quint64 count)
    {
        for (quint64 i = 0; i < count; ++i, table += N)
            putBE(table, pos[i], N);
    }

    // Narrows every container's reference slots to `RefSize` bytes, moving
    // the objects after them forward (the runs of scalars between two
    // containers in one piece) and updating their starts; gives the end of
    // the objects.
    template <int RefSize>
    quint64 narrow(quint64 *pos, quint64 count)
    {
        uchar *base = outBytes();
        const quint64 end = quint64(m_len);
        quint64 shift = 0; // bytes dropped so far
        quint64 unmoved = 8; // the bytes from here to the next container still lie where written
        quint64 shifted = 0; // objects before this have their new starts
        const auto shiftUpTo = [&](quint64 limit) {
            if (shift)
                for (quint64 i = shifted; i < limit; ++i)
                    pos[i] -= shift;
            shifted = limit;
        };
        const size_t listed = m_manyContainers ? 0 : m_containers.size();
        for (quint64 i = 0, k = 0; m_manyContainers ? i < count : k < listed; ++i) {
            if (!m_manyContainers) {
                i = m_containers[k++];
                shiftUpTo(i);
            }
            const quint64 r = pos[i];
            pos[i] = r - shift;
            shifted = i + 1;
            const quint8 high = base[r] & 0xF0;
            if (high != 0xA0 && high != 0xD0)
                continue;
            const quint64 next = i + 1 < count ? pos[i + 1] : end;
            const quint64 header = (base[r] & 0x0F) != 0x0F ? 1 : 2 + (quint64(1) << (base[r + 1] & 0x0F));
            if (shift)
                std::memmove(base + unmoved - shift, base + unmoved, r + header - unmoved);
            uchar *w = base + r + header - shift;
            for (const uchar *s = base + r + header; s < base + next; s += kSlot, w += RefSize)
                std::memcpy(w, s + kSlot - RefSize, RefSize); // the low bytes of the big-endian slot
            shift = quint64(base + next - w);
            unmoved = next;
        }
        shiftUpTo(count);
        if (shift)
            std::memmove(base + unmoved - shift, base + unmoved, end - unmoved);
        return end - shift;
    }

    // ---- writing on several threads (same bytes as write)
    //
    // The values of one large container (found by splitPoint) are written by
    // writers of their own on worker threads, each into its own objects
    // numbered from 0, while this writer writes the containers above them,
    // the values' slots holding a fragment's number instead of an object's.
    // In the serial writer's order the objects are this writer's up to the
    // split container's values (its keys included), the fragments' in turn,
    // then the rest of this writer's. Then, on the threads again: each scalar
    // is matched to the first equal one in that order (the scalars spread over
    // the threads by hash), the kept objects are numbered in order, and each
    // piece writes its kept objects, with references renumbered at their final
    // width, straight into the output at positions known ahead. Objects,
    // order and sharing come out as in write().
public:
    QByteArray writeParallel(const QVariant &root, int threads)
    {
        if (threads < 2)
            return writeMaking(root);
        std::vector<const QVariant *> path;
        const QVariant *split = splitPoint(root, path);
        if (!split)
            return writeMaking(root);
        std::vector<const QVariant *> values;
        if (split->typeId() == QMetaType::QVariantList) {
            for (const QVariant &v : *static_cast<const QVariantList *>(split->constData()))
                values.push_back(&v);
        } else {
            const QVariantMap &map = *static_cast<const QVariantMap *>(split->constData());
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                values.push_back(&it.value());
        }
        const int depth = int(path.size()); // the split container's own depth
        std::vector<Piece> fragments(values.size());
        std::atomic<size_t> next{0};
        std::atomic<bool> failed{false};
        auto work = [&] {
            for (size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < values.size();) {
                BinaryWriter part(nullptr);
                part.m_table.assignZeroed(64);
                part.m_out.resize(256);
                const quint32 top = part.flatten(expanded(*values[i], depth + 1), depth + 1);
                if (top == kFailed) {
                    failed.store(true);
                    continue;
                }
                fragments[i] = part.takePiece(top);
            }
        };
        const int count = int(std::min<size_t>(size_t(threads), values.size()));
        // Share 0 writes the containers above the values first.
        path.push_back(split);
        bool outerWritten = false;
        Piece outer;
        WriterPool::shared().run(count, [&](int share) {
            if (share == 0) {
                begin();
                m_cut = -1;
                outerWritten = flattenAlong(path, 0) != kFailed && m_cut >= 0;
                outer = takePiece(0);
            }
            work();
        });
        quint64 objects = quint64(outer.pos.size());
        for (const Piece &fragment : fragments)
            objects += quint64(fragment.pos.size());
        // Past what the flagged references leave room for (never for a link frame).
        if (failed.load() || !outerWritten || objects >= kFragment) {
            BinaryWriter serial(m_error); // names what failed, as write() does
            return serial.writeMaking(root);
        }
        return assemble(outer, fragments, threads);
    }

private:
    // Fragment references in the slots of this writer's containers.
    static constexpr quint32 kFragment = 0x80000000u;

    // Objects written by one writer: their bytes (4-byte references to the
    // writer's own numbers), where each starts, and each scalar's hash (0 for
    // a container).
    struct Piece
    {
        QByteArray out;
        qsizetype len = 0;
        QList<quint64> pos;
        std::vector<quint32> hashes;
        size_t scalars = 0;
        quint32 top = 0;
    };

    static bool isContainer(const uchar *object) { return (object[0] & 0xF0) == 0xA0 || (object[0] & 0xF0) == 0xD0; }

    Piece takePiece(quint32 top)
    {
        Piece piece{std::exchange(m_out, QByteArray()), m_len, takePositions(), {}, 0, top};
        m_len = 0;
        m_table.release();
        m_recent = {};
        const qsizetype n = piece.pos.size();
        piece.hashes.resize(size_t(n));
        const uchar *base = reinterpret_cast<const uchar *>(piece.out.constData());
        for (qsizetype j = 0; j < n; ++j) {
            const quint64 from = piece.pos[j];
            const quint64 to = j + 1 < n ? piece.pos[j + 1] : quint64(piece.len);
            if (!isContainer(base + from)) {
                // Never 0, which marks a container.
                piece.hashes[size_t(j)] = hashBytes(base + from, to - from) | 1;
                ++piece.scalars;
            }
        }
        return piece;
    }

private:
    // A rough count of the values under `v` (the first few elements of each
    // container stand for the rest).
    static double weight(const QVariant &v, int depth)
    {
        auto sampled = [depth](auto begin, auto end, qsizetype n, auto valueOf) {
            double sum = 0;
            int k = 0;
            for (auto it = begin; it != end && k < 3 && depth < 5; ++it, ++k)
                sum += weight(valueOf(it), depth + 1);
            return double(n) + (k ? sum * double(n) / k : 0);
        };
        if (v.typeId() == QMetaType::QVariantList) {
            const QVariantList &list = *static_cast<const QVariantList *>(v.constData());
            return sampled(list.cbegin(), list.cend(), list.size(), [](auto it) -> const QVariant & { return *it; });
        }
        if (v.typeId() == QMetaType::QVariantMap) {
            const QVariantMap &map = *static_cast<const QVariantMap *>(v.constData());
            return sampled(map.cbegin(), map.cend(), map.size(), [](auto it) -> const QVariant & { return it.value(); });
        }
        if (v.typeId() == qMetaTypeId<RBPlistRecord>()) {
            const auto &fields = static_cast<const RBPlistRecord *>(v.constData())->fields;
            return sampled(fields.cbegin(), fields.cend(), fields.size(),
                           [](auto it) -> const QVariant & { return it->second; });
        }
        if (v.typeId() == qMetaTypeId<RBPlistDeferredList>()) // elements unseen: a few values each
            return 1 + 16 * double(static_cast<const RBPlistDeferredList *>(v.constData())->count);
        return 1;
    }

    // The list or map (in the tree, not a copy) whose values share the work:
    // from the root down while one value holds most of it; `path` gets the
    // containers above it. Null when the tree is too small to be worth it.
    static const QVariant *splitPoint(const QVariant &root, std::vector<const QVariant *> &path)
    {
        constexpr double kWorthIt = 20000;
        const QVariant *current = &root;
        if (weight(root, 0) < kWorthIt)
            return nullptr;
        for (int level = 0; level < 8; ++level) {
            std::vector<const QVariant *> children;
            if (current->typeId() == QMetaType::QVariantList) {
                for (const QVariant &v : *static_cast<const QVariantList *>(current->constData()))
                    children.push_back(&v);
            } else if (current->typeId() == QMetaType::QVariantMap) {
                const QVariantMap &map = *static_cast<const QVariantMap *>(current->constData());
                for (auto it = map.cbegin(); it != map.cend(); ++it)
                    children.push_back(&it.value());
            } else {
                return nullptr;
            }
            if (children.size() < 2)
                return nullptr;
            if (children.size() > 4096)
                return current; // enough to share out as it is
            double total = 0, heaviest = 0;
            const QVariant *heavy = nullptr;
            for (const QVariant *child : children) {
                const double w = weight(*child, 0);
                total += w;
                if (w > heaviest) {
                    heaviest = w;
                    heavy = child;
                }
            }
            if (2 * heaviest <= total)
                return current;
            path.push_back(current);
            current = heavy;
        }
        return nullptr;
    }


    // `v` with each RBPlistDeferredList in it replaced by the list it makes
    // (containers copied only on the way to one). Stops where the writer
    // would refuse the nesting anyway.
    static QVariant expanded(const QVariant &v, int depth)
    {
        std::optional<QVariant> out = expansion(v, depth);
        return out ? std::move(*out) : v;
    }

    // The same, nothing when `v` holds no deferred list.
    static std::optional<QVariant> expansion(const QVariant &v, int depth)
    {
        if (depth > kMaxDepth)
            return std::nullopt;
        const int type = v.typeId();
        if (type == qMetaTypeId<RBPlistDeferredList>()) {
            const RBPlistDeferredList &deferred = *static_cast<const RBPlistDeferredList *>(v.constData());
            return expanded(QVariant(deferred.make ? (*deferred.make)() : QVariantList()), depth);
        }
        if (type == QMetaType::QVariantList) {
            const QVariantList &list = *static_cast<const QVariantList *>(v.constData());
            QVariantList out;
            bool changed = false;
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (std::optional<QVariant> item = expansion(list.at(i), depth + 1)) {
                    if (!std::exchange(changed, true))
                        out = list;
                    out[i] = std::move(*item);
                }
            }
            return changed ? std::optional(QVariant(out)) : std::nullopt;
        }
        if (type == QMetaType::QVariantMap) {
            const QVariantMap &map = *static_cast<const QVariantMap *>(v.constData());
            QVariantMap out;
            bool changed = false;
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (std::optional<QVariant> item = expansion(it.value(), depth + 1)) {
                    if (!std::exchange(changed, true))
                        out = map;
                    out[it.key()] = std::move(*item);
                }
            }
            return changed ? std::optional(QVariant(out)) : std::nullopt;
        }
        if (type == qMetaTypeId<RBPlistRecord>()) {
            const RBPlistRecord &record = *static_cast<const RBPlistRecord *>(v.constData());
            RBPlistRecord out;
            bool changed = false;
            for (qsizetype i = 0; i < record.fields.size(); ++i) {
                if (std::optional<QVariant> item = expansion(record.fields.at(i).second, depth + 1)) {
                    if (!std::exchange(changed, true))
                        out = record;
                    out.fields[i].second = std::move(*item);
                }
            }
            return changed ? std::optional(QVariant::fromValue(out)) : std::nullopt;
        }
        return std::nullopt;
    }

    // The containers of `path` as addList and addDictionary write them, the
    // last one's values standing for the fragments (kFragment | their number);
    // m_cut becomes the number of objects written before the first of them.
    quint32 flattenAlong(const std::vector<const QVariant *> &path, size_t level)
    {
        const QVariant &v = *path[level];
        const bool last = level + 1 == path.size();
        const int depth = int(level);
        if (depth >= kMaxDepth)
            return fail(QStringLiteral("property list nested deeper than %1").arg(kMaxDepth));
        qsizetype firstSlot = 0;
        quint64 i = 0;
        quint32 f = 0;
        auto value = [&](const QVariant &child) -> quint32 {
            if (last) {
                if (m_cut < 0)
                    m_cut = m_objects;
                return kFragment | f++;
            }
            if (&child == path[level + 1])
                return flattenAlong(path, level + 1);
            // Kept while this writer runs: it knows strings by their address.
            m_expanded.push_back(std::make_unique<QVariant>(expanded(child, depth + 1)));
            return flatten(*m_expanded.back(), depth + 1);
        };
        quint32 self;
        if (v.typeId() == QMetaType::QVariantList) {
            const QVariantList &list = *static_cast<const QVariantList *>(v.constData());
            self = addContainer(0xA0, quint64(list.size()), quint64(list.size()), firstSlot);
            for (const QVariant &child : list) {
                const quint32 index = value(child);
                if (index == kFailed)
                    return kFailed;
                setSlot(firstSlot, i++, index);
            }
            return self;
        }
        const QVariantMap &map = *static_cast<const QVariantMap *>(v.constData());
        self = addContainer(0xD0, quint64(map.size()), 2 * quint64(map.size()), firstSlot);
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            setSlot(firstSlot, i++, addString(it.key()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const quint32 index = value(it.value());
            if (index == kFailed)
                return kFailed;
            setSlot(firstSlot, i++, index);
        }
        return self;
    }

    // A run of one piece's objects in the serial order; `seq` numbers
    // objects in that order, kept or not.
    struct Segment
    {
        const Piece *piece = nullptr;
        qsizetype from = 0, to = 0;
        quint32 seq = 0;       // of the object at `from`
        quint64 at = 0;        // output position of its first kept object
        quint64 scalarBytes = 0, headerBytes = 0, refs = 0;
    };

    template <class F>
    static void onThreads(int threads, F &&f)
    {
        WriterPool::shared().run(threads, [&f](int share) { f(share); });
    }

    static quint64 headerLength(const uchar *container)
    {
        return (container[0] & 0x0F) != 0x0F ? 1 : 2 + (quint64(1) << (container[1] & 0x0F));
    }

    // The output from this writer's piece (`outer`) and the fragments (see
    // writeParallel).
    QByteArray assemble(const Piece &outer, const std::vector<Piece> &fragments, int threads)
    {
        const qsizetype cut = m_cut;
        std::vector<Segment> segments;
        std::vector<quint32> fragmentSeq(fragments.size());
        quint64 total = 0;
        segments.push_back(Segment{&outer, 0, cut, 0});
        total = quint64(cut);
        for (size_t f = 0; f < fragments.size(); ++f) {
            fragmentSeq[f] = quint32(total);
            segments.push_back(Segment{&fragments[f], 0, fragments[f].pos.size(), quint32(total)});
            total += quint64(fragments[f].pos.size());
        }
        const quint32 afterSeq = quint32(total);
        segments.push_back(Segment{&outer, cut, outer.pos.size(), afterSeq});
        total += quint64(outer.pos.size() - cut);
        const size_t n = size_t(total);
        // The serial number of the object a piece's reference names.
        auto seqOf = [&](const Piece *piece, quint32 ref) -> quint32 {
            if (piece != &outer)
                return fragmentSeq[size_t(piece - fragments.data())] + ref;
            if (ref & kFragment)
                return fragmentSeq[ref & ~kFragment] + fragments[ref & ~kFragment].top;
            return qsizetype(ref) < cut ? ref : afterSeq + (ref - quint32(cut));
        };
        auto object = [](const Segment &s, qsizetype j, quint64 &len) {
            const quint64 from = s.piece->pos[j];
            len = (j + 1 < s.piece->pos.size() ? s.piece->pos[j + 1] : quint64(s.piece->len)) - from;
            return reinterpret_cast<const uchar *>(s.piece->out.constData()) + from;
        };
        std::vector<quint32> segmentStarts;
        for (const Segment &s : segments)
            segmentStarts.push_back(s.seq);
        auto objectBySeq = [&](quint32 seq, quint64 &len) {
            // The last segment starting at or before seq (never an empty one).
            const size_t k = size_t(std::upper_bound(segmentStarts.begin(), segmentStarts.end(), seq)
                                    - segmentStarts.begin() - 1);
            return object(segments[k], segments[k].from + qsizetype(seq - segments[k].seq), len);
        };

        // 1. Each scalar's first equal one in the serial order (`first`, by
        // serial number; itself when none comes before), the hashes shared out
        // among the threads.
        std::unique_ptr<quint32[]> first(new quint32[n]);
        const int shards = std::max(1, threads);
        size_t scalars = 0;
        for (const Segment &s : segments)
            scalars += s.piece == &outer ? s.piece->scalars * size_t(s.to - s.from) / size_t(std::max<qsizetype>(1, outer.pos.size())) + 1
                                         : s.piece->scalars;
        onThreads(shards, [&](int shard) {
            // At most half full for an even share; grows past that.
            std::vector<Entry> table(std::bit_ceil(std::max<size_t>(64, 3 * scalars / size_t(shards))));
            size_t used = 0;
            for (const Segment &s : segments) {
                const std::vector<quint32> &hashes = s.piece->hashes;
                for (qsizetype j = s.from; j < s.to; ++j) {
                    const quint32 hash = hashes[size_t(j)];
                    if (!hash || int((quint64(hash) * quint64(shards)) >> 32) != shard)
                        continue;
                    quint64 len;
                    const uchar *bytes = object(s, j, len);
                    const quint32 seq = s.seq + quint32(j - s.from);
                    size_t mask = table.size() - 1;
                    size_t i = hash & mask;
                    bool found = false;
                    for (; table[i].index1; i = (i + 1) & mask) {
                        if (table[i].hash != hash)
                            continue;
                        quint64 otherLen;
                        const uchar *other = objectBySeq(table[i].index1 - 1, otherLen);
                        if (otherLen == len && std::memcmp(other, bytes, len) == 0) {
                            first[seq] = table[i].index1 - 1;
                            found = true;
                            break;
                        }
                    }
                    if (found)
                        continue;
                    first[seq] = seq;
                    table[i] = Entry{seq + 1, hash};
                    if (++used * 2 > table.size()) {
                        std::vector<Entry> bigger(table.size() * 2);
                        mask = bigger.size() - 1;
                        for (const Entry &e : table) {
                            if (!e.index1)
                                continue;
                            size_t k = e.hash & mask;
                            while (bigger[k].index1)
                                k = (k + 1) & mask;
                            bigger[k] = e;
                        }
                        table.swap(bigger);
                    }
                }
            }
        });

        // 2. The kept objects (containers, first scalars) numbered in order,
        // the others taking their first's number; each segment's size.
        std::unique_ptr<quint32[]> index(new quint32[n]);
        quint32 kept = 0;
        for (Segment &s : segments) {
            for (qsizetype j = s.from; j < s.to; ++j) {
                const quint32 seq = s.seq + quint32(j - s.from);
                quint64 len;
                const uchar *bytes = object(s, j, len);
                if (isContainer(bytes)) {
                    index[seq] = kept++;
                    const quint64 header = headerLength(bytes);
                    s.headerBytes += header;
                    s.refs += (len - header) / kSlot;
                } else if (first[seq] == seq) {
                    index[seq] = kept++;
                    s.scalarBytes += len;
                } else {
                    index[seq] = index[first[seq]];
                }
            }
        }
        const int refSize = byteCountFor(kept);
        quint64 at = 8;
        for (Segment &s : segments) {
            s.at = at;
            at += s.scalarBytes + s.headerBytes + s.refs * quint64(refSize);
        }
        const quint64 tableOffset = at;
        const int offsetSize = byteCountFor(tableOffset);
        QByteArray result(qsizetype(tableOffset + quint64(kept) * quint64(offsetSize) + 32), Qt::Uninitialized);
        uchar *out = reinterpret_cast<uchar *>(result.data());
        uchar *table = out + tableOffset;
        std::memcpy(out, "bplist00", 8);

        // 3. Each segment's kept objects written at their place, references
        // renumbered at their final width, and their offsets.
        std::atomic<size_t> nextSegment{0};
        onThreads(std::min<int>(threads, int(segments.size())), [&](int) {
            for (size_t k; (k = nextSegment.fetch_add(1)) < segments.size();) {
                const Segment &s = segments[k];
                uchar *w = out + s.at;
                for (qsizetype j = s.from; j < s.to; ++j) {
                    const quint32 seq = s.seq + quint32(j - s.from);
                    quint64 len;
                    const uchar *bytes = object(s, j, len);
                    const bool container = isContainer(bytes);
                    if (!container && first[seq] != seq)
                        continue;
                    putBE(table + quint64(index[seq]) * quint64(offsetSize), quint64(w - out), offsetSize);
                    if (!container) {
                        std::memcpy(w, bytes, len);
                        w += len;
                        continue;
                    }
                    const quint64 header = headerLength(bytes);
                    std::memcpy(w, bytes, header);
                    w += header;
                    for (quint64 r = header; r < len; r += kSlot, w += refSize)
                        putBE(w, index[seqOf(s.piece, quint32(bigEndian(bytes + r, kSlot)))], refSize);
                }
            }
        });
        putTrailer(table + quint64(kept) * quint64(offsetSize), offsetSize, refSize, kept, tableOffset);
        return result;
    }

    qsizetype m_cut = -1; // see flattenAlong
    std::vector<std::unique_ptr<QVariant>> m_expanded; // values written by flattenAlong
};

} // namespace rbplist_binary

namespace {

using rbplist_binary::BinaryWriter;

// ---------------------------------------------------------------- binary reader

class BinaryReader
{
public:
    explicit BinaryReader(const QByteArray &data)
        : m_data(reinterpret_cast<const uchar *>(data.constData())), m_size(quint64(data.size()))
    {
    }

    // `threads` above 1: the children of one large container (found by
    // splitPoint) are read on that many threads, each with tables of its own;
    // the result, the limits and what is refused are those of the serial read.
    QVariant read(int threads = 1)
    {
        if (!open())
            return {};
        m_slot.assign(m_objectCount, Unseen);
        if (threads > 1)
            m_split = splitPoint();
        m_threads = threads;
        Result r;
        if (!parse(m_top, 0, r))
            return {};
        return r.value;
    }

private:
    // A reader for some children of the split container, sharing the
    // trailer's figures with `main`.
    explicit BinaryReader(const BinaryReader &main)
        : m_data(main.m_data), m_size(main.m_size), m_offsetSize(main.m_offsetSize), m_refSize(main.m_refSize),
          m_objectCount(main.m_objectCount), m_tableOffset(main.m_tableOffset), m_top(main.m_top)
    {
    }

    bool open()
    {
        RBPlistBytes::Trailer t;
        if (!RBPlistBytes::readTrailer(m_data, m_size, t).isEmpty())
            return false;
        m_offsetSize = t.offsetSize;
        m_refSize = t.refSize;
        m_objectCount = t.objectCount;
        m_top = t.top;
        m_tableOffset = t.tableOffset;
        // An object astray refuses the file, reached or not (as the view does).
        if (!RBPlistBytes::checkOffsets(m_data, t).isEmpty())
            return false;
        // Every reference costs at least one byte, so a tree that shares only
        // scalars never has more nodes than the file has bytes; shared
        // containers (which some writers emit) get some room beyond that.
        m_nodeBudget = 8 * m_size + 4096;
        if (m_objectCount > quint64(std::numeric_limits<qint32>::max()))
            return false; // past what the slot table indexes (a file of several GB)
        return true;
    }

    // Per object: one of these, or the index of its memo entry.
    enum State : qint32 { Unseen = -1, OnPath = -2, Seen = -3 };
    struct Result
    {
        QVariant value;
        int height = 0;     // containers on the longest path down, itself included
        quint64 nodes = 1;  // values in the expanded tree
    };

    static constexpr quint64 kNoSplit = ~quint64(0);

    const uchar *m_data;
    quint64 m_size;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_objectCount = 0;
    quint64 m_tableOffset = 0;
    quint64 m_top = 0;
    quint64 m_nodeBudget = 0;
    quint64 m_nodes = 0;
    std::vector<qint32> m_slot;
    std::vector<Result> m_memo; // objects met a second time
    quint64 m_split = kNoSplit; // the container whose children are read in parallel
    int m_threads = 1;

    // Where an object starts (its marker), or null when the table points
    // outside the objects.
    const uchar *objectAt(quint64 index) const
    {
        if (index >= m_objectCount)
            return nullptr;
        const quint64 offset = bigEndian(m_data + m_tableOffset + index * quint64(m_offsetSize), m_offsetSize);
        return offset < 8 || offset >= m_tableOffset ? nullptr : m_data + offset;
    }

    // A container's element count and where its references start; false
    // for anything else or a header that runs past the objects.
    bool containerAt(quint64 index, bool &dict, quint64 &count, const uchar *&refs) const
    {
        const uchar *p = objectAt(index);
        if (!p)
            return false;
        const quint8 high = *p >> 4;
        if (high != 0xA && high != 0xD)
            return false;
        dict = high == 0xD;
        ++p;
        if (!readCount(p, *(p - 1) & 0x0F, count))
            return false;
        const quint64 perRef = quint64(m_refSize) * (dict ? 2 : 1);
        if (count > quint64(m_data + m_tableOffset - p) / perRef)
            return false;
        refs = p;
        return true;
    }

    // The container below which the work spreads: walks down from the top
    // while one child holds most of it. A writer numbers objects depth-first,
    // so a child's share is the run of indices up to the next container
    // child. Only a guess at the work, never at the result: any container
    // (or none) gives the same value.
    quint64 splitPoint() const
    {
        quint64 current = m_top;
        quint64 end = m_objectCount;
        for (int level = 0; level < 32; ++level) {
            bool dict = false;
            quint64 count = 0;
            const uchar *refs = nullptr;
            if (!containerAt(current, dict, count, refs) || count < 2)
                return kNoSplit;
            const uchar *values = refs + (dict ? count * quint64(m_refSize) : 0);
            std::vector<quint64> children;
            for (quint64 i = 0; i < count; ++i) {
                const quint64 child = bigEndian(values + i * quint64(m_refSize), m_refSize);
                bool d;
                quint64 c;
                const uchar *r;
                if (child != current && child < end && containerAt(child, d, c, r))
                    children.push_back(child);
            }
            std::sort(children.begin(), children.end());
            children.erase(std::unique(children.begin(), children.end()), children.end());
            if (children.empty())
                return kNoSplit;
            quint64 heaviest = 0, heaviestEnd = end, weight = 0;
            for (size_t i = 0; i < children.size(); ++i) {
                const quint64 next = i + 1 < children.size() ? children[i + 1] : end;
                const quint64 w = next - children[i];
                weight += w;
                if (w > heaviestEnd - heaviest || i == 0) {
                    heaviest = children[i];
                    heaviestEnd = next;
                }
            }
            if (2 * (heaviestEnd - heaviest) <= weight && children.size() >= 2)
                return current;
            current = heaviest;
            end = heaviestEnd;
        }
        return kNoSplit;
    }

    // The split container's values (at `values`, `count` of them) read on
    // m_threads threads into `out`; heights and node counts as the serial
    // read gives them.
    bool parseChildrenInParallel(const uchar *values, quint64 count, int depthAbove, std::vector<Result> &out)
    {
        // The containers this one lies in (and itself): a child that refers
        // to one of them is a cycle, as in the serial read.
        std::vector<quint64> path;
        for (quint64 i = 0; i < m_objectCount; ++i) {
            if (m_slot[i] == OnPath)
                path.push_back(i);
        }
        out.assign(count, Result());
        const int threads = int(std::min<quint64>(quint64(m_threads), count));
        std::atomic<quint64> next{0};
        std::atomic<bool> failed{false};
        std::vector<quint64> charged(size_t(threads), 0);
        const quint64 room = m_nodeBudget - m_nodes;
        auto work = [&](int worker) {
            BinaryReader reader(*this);
            reader.m_nodeBudget = room;
            reader.m_slot.assign(m_objectCount, Unseen);
            for (const quint64 i : path)
                reader.m_slot[i] = OnPath;
            for (quint64 i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;) {
                if (!reader.parse(bigEndian(values + i * quint64(m_refSize), m_refSize), depthAbove, out[i]))
                    failed.store(true);
            }
            charged[size_t(worker)] = reader.m_nodes;
        };
        std::vector<std::thread> helpers;
        for (int t = 1; t < threads; ++t)
            helpers.emplace_back(work, t);
        work(0);
        for (std::thread &helper : helpers)
            helper.join();
        if (failed.load())
            return false;
        quint64 total = 0;
        for (const quint64 n : charged)
            total += n;
        return charge(total);
    }

    bool readCount(const uchar *&p, quint8 low, quint64 &count) const
    {
        return RBPlistBytes::readCount(p, m_data + m_tableOffset, low, count);
    }

    bool parse(quint64 index, int depthAbove, Result &out)
    {
        if (index >= m_objectCount)
            return false;
        const qint32 state = m_slot[index];
        if (state == OnPath)
            return false; // a container that contains itself
        if (state >= 0) {
            const Result &memo = m_memo[size_t(state)];
            if (depthAbove + memo.height > kMaxDepth || !charge(memo.nodes))
                return false;
            out = memo;
            return true;
        }
        m_slot[index] = OnPath;
        const bool ok = parseObject(index, depthAbove, out);
        m_slot[index] = Seen;
        if (ok && state == Seen) {
            m_slot[index] = qint32(m_memo.size());
            m_memo.push_back(out);
        }
        return ok;
    }

    // A dictionary key (only strings are keys). Keys repeat in nearly every
    // dictionary, so one met before is taken straight from its memo entry.
    bool parseKey(quint64 index, int depthAbove, QString &out)
    {
        const qint32 state = index < m_objectCount ? m_slot[index] : Unseen;
        if (state >= 0) {
            const QVariant &memo = m_memo[size_t(state)].value;
            if (memo.typeId() != QMetaType::QString || !charge(1))
                return false;
            out = *static_cast<const QString *>(memo.constData());
            return true;
        }
        Result key;
        if (!parse(index, depthAbove, key) || key.value.typeId() != QMetaType::QString)
            return false;
        out = std::move(*static_cast<QString *>(key.value.data()));
        return true;
    }

    bool charge(quint64 nodes)
    {
        m_nodes += nodes;
        return m_nodes <= m_nodeBudget;
    }

    bool parseObject(quint64 index, int depthAbove, Result &out)
    {
        const quint64 offset = bigEndian(m_data + m_tableOffset + index * quint64(m_offsetSize), m_offsetSize);
        if (offset < 8 || offset >= m_tableOffset)
            return false;
        const uchar *p = m_data + offset;
        const uchar *end = m_data + m_tableOffset;
        const quint8 marker = *p++;
        const quint8 high = marker >> 4;
        const quint8 low = marker & 0x0F;
        auto avail = [&](quint64 n) { return quint64(end - p) >= n; };
        out.height = 0;
        out.nodes = 1;

        switch (high) {
        case 0x0:
            if (low != 0x08 && low != 0x09)
                return false; // null and fill are not values here
            out.value = QVariant(low == 0x09);
            return charge(1);
        case 0x1: {
            if (low > 4 || !avail(quint64(1) << low))
                return false;
            const int n = 1 << low;
            if (n < 8) {
                out.value = QVariant(qint64(bigEndian(p, n)));
            } else if (n == 8) {
                out.value = QVariant(qint64(bigEndian(p, 8)));
            } else {
                const quint64 hi = bigEndian(p, 8);
                const quint64 lo = bigEndian(p + 8, 8);
                if (hi == 0 && lo > quint64(std::numeric_limits<qint64>::max()))
                    out.value = QVariant(quint64(lo));
                else if ((hi == 0 && qint64(lo) >= 0) || (hi == ~quint64(0) && qint64(lo) < 0))
                    out.value = QVariant(qint64(lo));
                else
                    return false; // beyond 64 bits
            }
            return charge(1);
        }
        case 0x2:
            if (low == 2 && avail(4)) {
                const quint32 bits = quint32(bigEndian(p, 4));
                float f;
                std::memcpy(&f, &bits, 4);
                out.value = QVariant(double(f));
            } else if (low == 3 && avail(8)) {
                const quint64 bits = bigEndian(p, 8);
                double d;
                std::memcpy(&d, &bits, 8);
                out.value = QVariant(d);
            } else {
                return false;
            }
            return charge(1);
        case 0x3: {
            if (low != 3 || !avail(8))
                return false;
            const quint64 bits = bigEndian(p, 8);
            double secs;
            std::memcpy(&secs, &bits, 8);
            if (!std::isfinite(secs) || std::fabs(secs) > kMaxDateSeconds)
                return false;
            const qint64 ms = qint64(std::llround(secs * 1000.0));
            out.value = QVariant(QDateTime::fromMSecsSinceEpoch(kEpoch2001Ms + ms, Qt::UTC));
            return charge(1);
        }
        case 0x4: {
            quint64 n;
            if (!readCount(p, low, n) || !avail(n))
                return false;
            out.value = QVariant(QByteArray(reinterpret_cast<const char *>(p), qsizetype(n)));
            return charge(1);
        }
        case 0x5: {
            quint64 n;
            if (!readCount(p, low, n) || !avail(n))
                return false;
            out.value = QVariant(QString::fromLatin1(reinterpret_cast<const char *>(p), qsizetype(n)));
            return charge(1);
        }
        case 0x6: {
            quint64 n;
            if (!readCount(p, low, n) || n > quint64(end - p) / 2)
                return false;
            QString s(qsizetype(n), Qt::Uninitialized);
            QChar *d = s.data();
            for (quint64 i = 0; i < n; ++i)
                d[i] = QChar(char16_t((p[2 * i] << 8) | p[2 * i + 1]));
            out.value = QVariant(s);
            return charge(1);
        }
        case 0x8: {
            if (low > 7 || !avail(quint64(low) + 1))
                return false;
            out.value = QVariant::fromValue(RBUid{bigEndian(p, low + 1)});
            return charge(1);
        }
        case 0xA:
        case 0xD: {
            if (depthAbove + 1 > kMaxDepth)
                return false;
            quint64 n;
            if (!readCount(p, low, n))
                return false;
            const bool dict = high == 0xD;
            const quint64 perRef = quint64(m_refSize) * (dict ? 2 : 1);
            if (n > quint64(end - p) / perRef)
                return false;
            if (!charge(1))
                return false;
            int height = 0;
            quint64 nodes = 1;
            Result child;
            if (index == m_split) {
                m_split = kNoSplit; // once: a second reference reads it from the memo
                return parseSplit(p, n, dict, depthAbove, out);
            }
            if (!dict) {
                QVariantList list;
                list.reserve(qsizetype(n));
                for (quint64 i = 0; i < n; ++i) {
                    if (!parse(bigEndian(p + i * quint64(m_refSize), m_refSize), depthAbove + 1, child))
                        return false;
                    height = std::max(height, child.height);
                    nodes += child.nodes;
                    list.append(std::move(child.value));
                }
                out.value = QVariant(std::move(list));
            } else {
                // Built as the std::map under QVariantMap, so keys and values
                // move in; keys written in order append at the end.
                std::map<QString, QVariant> map;
                const uchar *values = p + n * quint64(m_refSize);
                QString key;
                for (quint64 i = 0; i < n; ++i) {
                    if (!parseKey(bigEndian(p + i * quint64(m_refSize), m_refSize), depthAbove + 1, key))
                        return false;
                    if (!parse(bigEndian(values + i * quint64(m_refSize), m_refSize), depthAbove + 1, child))
                        return false;
                    height = std::max(height, child.height);
                    nodes += 1 + child.nodes;
                    // A key written twice keeps its last value.
                    map.insert_or_assign(map.end(), std::move(key), std::move(child.value));
                }
                out.value = QVariant(QVariantMap(std::move(map)));
            }
            out.height = height + 1;
            out.nodes = nodes;
            return true;
        }
        default:
            return false; // sets, UTF-8 strings and unknown markers
        }
    }

    // The split container (header read, charged, at `refs`): keys here,
    // values on the threads, then the container built as parseObject does.
    bool parseSplit(const uchar *refs, quint64 n, bool dict, int depthAbove, Result &out)
    {
        std::vector<QString> keys;
        if (dict) {
            keys.resize(n);
            for (quint64 i = 0; i < n; ++i) {
                if (!parseKey(bigEndian(refs + i * quint64(m_refSize), m_refSize), depthAbove + 1, keys[i]))
                    return false;
            }
        }
        std::vector<Result> children;
        if (!parseChildrenInParallel(refs + (dict ? n * quint64(m_refSize) : 0), n, depthAbove + 1, children))
            return false;
        int height = 0;
        quint64 nodes = 1;
        for (const Result &child : children) {
            height = std::max(height, child.height);
            nodes += (dict ? 1 : 0) + child.nodes;
        }
        if (!dict) {
            QVariantList list;
            list.reserve(qsizetype(n));
            for (Result &child : children)
                list.append(std::move(child.value));
            out.value = QVariant(std::move(list));
        } else {
            std::map<QString, QVariant> map;
            for (quint64 i = 0; i < n; ++i)
                map.insert_or_assign(map.end(), std::move(keys[i]), std::move(children[i].value));
            out.value = QVariant(QVariantMap(std::move(map)));
        }
        out.height = height + 1;
        out.nodes = nodes;
        return true;
    }
};

// ---------------------------------------------------------------- XML (libplist)

// Deepest <array>/<dict> nesting of an XML property list, found without a
// full parse so deep input never reaches libplist's recursive parser.
// Comments, CDATA, DOCTYPE and processing instructions are skipped.
bool xmlNestingWithin(const QByteArray &xml, int limit)
{
    const char *p = xml.constData();
    const char *end = p + xml.size();
    int depth = 0;
    auto startsWith = [&](const char *at, const char *lit) {
        const size_t n = std::strlen(lit);
        return size_t(end - at) >= n && std::memcmp(at, lit, n) == 0;
    };
    auto skipPast = [&](const char *at, const char *lit) -> const char * {
        const size_t n = std::strlen(lit);
        for (; size_t(end - at) >= n; ++at)
            if (std::memcmp(at, lit, n) == 0)
                return at + n;
        return end;
    };
    while (p < end) {
        p = static_cast<const char *>(std::memchr(p, '<', size_t(end - p)));
        if (!p)
            break;
        if (startsWith(p, "<!--")) {
            p = skipPast(p + 4, "-->");
        } else if (startsWith(p, "<![CDATA[")) {
            p = skipPast(p + 9, "]]>");
        } else if (startsWith(p, "<?")) {
            p = skipPast(p + 2, "?>");
        } else if (startsWith(p, "<!")) {
            p = skipPast(p + 2, ">");
        } else {
            const bool closing = p + 1 < end && p[1] == '/';
            const char *name = p + (closing ? 2 : 1);
            const char *tagEnd = static_cast<const char *>(std::memchr(name, '>', size_t(end - name)));
            if (!tagEnd)
                return false;
            const bool selfClosing = tagEnd > name && tagEnd[-1] == '/';
            auto is = [&](const char *lit) {
                const size_t n = std::strlen(lit);
                return size_t(tagEnd - name) >= n && std::memcmp(name, lit, n) == 0
                       && (name + n == tagEnd || name[n] == '/' || name[n] == ' ' || name[n] == '\t'
                           || name[n] == '\n' || name[n] == '\r');
            };
            if (is("array") || is("dict")) {
                if (closing)
                    --depth;
                else if (!selfClosing && ++depth > limit)
                    return false;
            }
            p = tagEnd + 1;
        }
    }
    return true;
}

bool fromNode(plist_t node, int depth, QVariant &out)
{
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        out = QVariant(b != 0);
        return true;
    }
    case PLIST_UINT: {
        // libplist keeps one 64-bit field: read it as signed, as most
        // stored integers are (negative numbers come back right).
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        out = QVariant(qint64(v));
        return true;
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        out = QVariant(d);
        return true;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t n = 0;
        const char *s = plist_get_string_ptr(node, &n);
        out = QVariant(QString::fromUtf8(s, s ? qsizetype(n) : 0));
        return true;
    }
    case PLIST_DATA: {
        uint64_t n = 0;
        const char *d = plist_get_data_ptr(node, &n);
        out = QVariant(QByteArray(d, d ? qsizetype(n) : 0));
        return true;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // libplist gives the fraction without its sign before 2001.
        const qint64 frac = std::abs(usec) / 1000;
        const qint64 ms = qint64(sec) * 1000 + (sec < 0 ? -frac : frac);
        out = QVariant(QDateTime::fromMSecsSinceEpoch(kEpoch2001Ms + ms, Qt::UTC));
        return true;
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        out = QVariant::fromValue(RBUid{v});
        return true;
    }
    case PLIST_ARRAY: {
        if (depth >= kMaxDepth)
            return false;
        const uint32_t n = plist_array_get_size(node);
        QVariantList list;
        list.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            QVariant child;
            if (!fromNode(plist_array_get_item(node, i), depth + 1, child))
                return false;
            list.append(std::move(child));
        }
        out = QVariant(std::move(list));
        return true;
    }
    case PLIST_DICT: {
        if (depth >= kMaxDepth)
            return false;
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        bool ok = true;
        while (ok && it) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!key) {
                break;
            }
            QVariant child;
            ok = value && fromNode(value, depth + 1, child);
            if (ok)
                map.insert(QString::fromUtf8(key), std::move(child));
            free(key);
        }
        free(it);
        if (!ok)
            return false;
        out = QVariant(std::move(map));
        return true;
    }
    default:
        return false;
    }
}

} // namespace

class RBPlistWriter::Impl : public BinaryWriter
{
public:
    explicit Impl(RBPlistSink *sink) : BinaryWriter(&m_why)
    {
        m_sink = sink;
        begin();
    }
    QString m_why;
    using BinaryWriter::checkpoint;
    using BinaryWriter::finishToSink;
    using BinaryWriter::addBool;
    using BinaryWriter::addData;
    using BinaryWriter::addNewString;
    using BinaryWriter::addSigned;
    using BinaryWriter::addString;
    using BinaryWriter::addUid;
    using BinaryWriter::addUnsigned;
    using BinaryWriter::finish;
    using BinaryWriter::kFailed;
    quint32 addReal(double d) { return addDouble(0x23, d); }
    quint32 container(quint8 high, quint64 count, quint64 refs, qsizetype *firstRef)
    {
        return addContainer(high, count, refs, *firstRef);
    }
    void setRef(qsizetype firstRef, quint64 i, quint32 object) { setSlot(firstRef, i, object); }
    using BinaryWriter::objectCount;
    quint32 addUidArray(const quint32 *uids, size_t n)
    {
        qsizetype firstSlot = 0;
        const quint32 array = addContainer(0xA0, n, n, firstSlot);
        for (size_t i = 0; i < n; ++i)
            setSlot(firstSlot, i, addUid(uids[i]));
        return array;
    }
    void setRefs(qsizetype firstRef, quint64 i, const quint32 *objects, size_t n)
    {
        const quint64 pos = quint64(firstRef) + i * kSlot;
        if (pos >= m_base) {
            for (size_t k = 0; k < n; ++k)
                setSlot(firstRef, i + k, objects[k]);
            return;
        }
        // Gone out already: rewritten in one piece.
        m_refBytes.resize(n * kSlot);
        for (size_t k = 0; k < n; ++k)
            putBE(m_refBytes.data() + k * kSlot, objects[k], kSlot);
        writeAt(pos, m_refBytes.data(), m_refBytes.size());
    }
    std::vector<uchar> m_refBytes;
};

RBPlistWriter::RBPlistWriter() : d(std::make_unique<Impl>(nullptr)) {}
RBPlistWriter::RBPlistWriter(RBPlistSink *sink) : d(std::make_unique<Impl>(sink)) {}
RBPlistWriter::~RBPlistWriter() = default;
quint32 RBPlistWriter::addString(const QString &s) { return d->addString(s); }
quint32 RBPlistWriter::addNewString(const QString &s) { return d->addNewString(s); }
quint32 RBPlistWriter::addSigned(qint64 v) { return d->addSigned(v); }
quint32 RBPlistWriter::addUnsigned(quint64 v) { return d->addUnsigned(v); }
quint32 RBPlistWriter::addBool(bool b) { return d->addBool(b); }
quint32 RBPlistWriter::addReal(double v) { return d->addReal(v); }
quint32 RBPlistWriter::addData(const QByteArray &data) { return d->addData(data); }
quint32 RBPlistWriter::addUid(quint64 uid) { return d->addUid(uid); }
quint32 RBPlistWriter::beginArray(quint64 count, qsizetype *firstRef) { return d->container(0xA0, count, count, firstRef); }
quint32 RBPlistWriter::beginDictionary(quint64 pairs, qsizetype *firstRef)
{
    return d->container(0xD0, pairs, 2 * pairs, firstRef);
}
void RBPlistWriter::setRef(qsizetype firstRef, quint64 i, quint32 object) { d->setRef(firstRef, i, object); }
void RBPlistWriter::setRefs(qsizetype firstRef, quint64 i, const quint32 *objects, size_t n)
{
    d->setRefs(firstRef, i, objects, n);
}
quint32 RBPlistWriter::addUidArray(const quint32 *uids, size_t n) { return d->addUidArray(uids, n); }
quint64 RBPlistWriter::objectCount() const { return d->objectCount(); }

QByteArray RBPlistWriter::finish(QString *error)
{
    // References and offsets are 32-bit here (the tree writer caps them alike).
    if (d->objectCount() >= Impl::kFailed - 1) {
        if (error)
            *error = QStringLiteral("too many objects for a property list");
        return {};
    }
    return d->finish();
}

void RBPlistWriter::checkpoint() { d->checkpoint(); }

bool RBPlistWriter::finishToSink(QString *error)
{
    const bool tooMany = d->objectCount() >= Impl::kFailed - 1;
    if (tooMany || !d->finishToSink()) {
        if (error)
            *error = tooMany ? QStringLiteral("too many objects for a property list")
                             : QStringLiteral("cannot write the property list");
        return false;
    }
    return true;
}

namespace RBPlist {

QByteArray writeBinary(const QVariant &value, QString *error)
{
    BinaryWriter writer(error);
    return writer.write(value);
}

QByteArray writeBinaryParallel(const QVariant &value, int threads, QString *error)
{
    BinaryWriter writer(error);
    return writer.writeParallel(value, threads);
}

QByteArray writeBinaryAsIs(const QVariant &value, qsizetype expectedBytes)
{
    BinaryWriter writer(nullptr);
    return writer.writeMakingAsIs(value, expectedBytes);
}

QVariant readBinary(const QByteArray &data)
{
    return BinaryReader(data).read();
}

QVariant readBinaryParallel(const QByteArray &data, int threads)
{
    return BinaryReader(data).read(std::max(1, threads));
}

QVariant readXml(const QByteArray &data)
{
    if (data.isEmpty() || quint64(data.size()) > std::numeric_limits<uint32_t>::max()
        || !xmlNestingWithin(data, kMaxDepth))
        return {};
    plist_t root = nullptr;
    plist_from_xml(data.constData(), uint32_t(data.size()), &root);
    if (!root)
        return {};
    QVariant out;
    const bool ok = fromNode(root, 0, out);
    plist_free(root);
    return ok ? out : QVariant();
}

QVariant read(const QByteArray &data)
{
    if (data.startsWith("bplist"))
        return readBinary(data);
    return readXml(data);
}

} // namespace RBPlist
