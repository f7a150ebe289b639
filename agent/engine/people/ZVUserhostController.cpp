/*
 * Finds or assigns a colour by probing an open table of 64-bit words. A userhost is cut and
 * case-folded, then hashed; the hash without its low five bits serves both as the key and, shifted
 * down, as the first slot to try. On a miss the key is stored in a free slot together with the
 * next colour. The table doubles as it fills and is emptied as a whole at the key limit, so
 * entries are not removed singly and probe chains stay unbroken.
 */
#include "agent/engine/people/ZVUserhostController.h"

#include <QHashFunctions>
#include <QVarLengthArray>

RB_SHARED_CLASS(ZVUserhostController);

ZVUserhostController::ZVUserhostController(QObject *parent) : RBSharedObject(parent) {}

// What normalizing keeps of a userhost: what follows the last '=', then
// what follows the last '~'.
static QStringView userhostTail(const QString &userhost)
{
    // Both cuts together turn "x=~joe@host" into "joe@host"; a text without either character
    // passes unchanged.
    QStringView rest = userhost;
    const qsizetype equals = rest.lastIndexOf(QLatin1Char('='));
    if (equals >= 0)
        rest = rest.mid(equals + 1);
    const qsizetype tilde = rest.lastIndexOf(QLatin1Char('~'));
    if (tilde >= 0)
        rest = rest.mid(tilde + 1);
    return rest;
}

QString ZVUserhostController::normalizedUserhost(const QString &userhost)
{
    const QStringView rest = userhostTail(userhost);
    // The tail is a suffix, so equal sizes mean that nothing was cut and the original can be
    // folded without an extra copy.
    return rest.size() == userhost.size() ? userhost.toLower() : rest.toString().toLower();
}

// The seeded hash of normalizedUserhost(userhost), asked for every shown
// line: an ASCII userhost (nearly all) is folded on the stack rather than
// into a new string.
static size_t normalizedHash(const QString &userhost)
{
    const QStringView rest = userhostTail(userhost);
    QVarLengthArray<char16_t, 128> folded(rest.size());
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const char16_t c = rest[i].unicode();
        // Other letters need toLower's Unicode folding. Both ways give equal hashes for equal
        // folded text.
        if (c >= 0x80)
            return qHash(ZVUserhostController::normalizedUserhost(userhost), QHashSeed::globalSeed());
        folded[i] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    }
    return qHash(QStringView(folded.constData(), folded.size()), QHashSeed::globalSeed());
}

namespace {
constexpr quint64 kColourBits = 0x1f;
constexpr qsizetype kFirstCapacity = 64;
// At most 13/16 of the slots in use: kMaxKeys fits 65,536 slots, and a
// linear probe stays short.
bool crowded(qsizetype count, qsizetype capacity) { return count * 16 > capacity * 13; }
} // namespace

void ZVUserhostController::grow()
{
    const qsizetype capacity = m_capacity ? m_capacity * 2 : kFirstCapacity;
    auto table = std::make_unique<quint64[]>(size_t(capacity)); // zeroed: all free
    const quint64 mask = quint64(capacity - 1);
    for (qsizetype i = 0; i < m_capacity; ++i) {
        const quint64 entry = m_slots[size_t(i)];
        if (!entry)
            continue;
        // The shift skips the colour bits; lookups compute the first slot the same way.
        quint64 at = (entry >> 5) & mask;
        while (table[size_t(at)])
            at = (at + 1) & mask;
        table[size_t(at)] = entry;
    }
    m_slots = std::move(table);
    m_capacity = capacity;
}

std::optional<int> ZVUserhostController::indexForUserhost(const QString &userhost)
{
    if (userhost.size() < 3)
        return std::nullopt;
    const quint64 fingerprint = quint64(normalizedHash(userhost)) & ~kColourBits;
    if (m_capacity) {
        const quint64 mask = quint64(m_capacity - 1);
        // The fill limit leaves free slots, so this loop ends.
        for (quint64 at = (fingerprint >> 5) & mask;; at = (at + 1) & mask) {
            const quint64 entry = m_slots[size_t(at)];
            if (!entry)
                break;
            if ((entry & ~kColourBits) == fingerprint)
                return int(entry & kColourBits);
        }
    }
    if (m_count >= kMaxKeys) {
        m_slots.reset();
        m_capacity = 0;
        m_count = 0;
    }
    // Counts the coming entry: 64 slots take 52 entries, and the 53rd doubles the table.
    if (!m_capacity || crowded(m_count + 1, m_capacity))
        grow();
    // Counts 0 to 19 give colours 1 to 20, and count 20 gives 1 again.
    const quint64 number = quint64(m_count % 20 + 1);
    const quint64 mask = quint64(m_capacity - 1);
    // Probes afresh, since the table may have been emptied or rebuilt since the search above.
    quint64 at = (fingerprint >> 5) & mask;
    while (m_slots[size_t(at)])
        at = (at + 1) & mask;
    m_slots[size_t(at)] = fingerprint | number;
    ++m_count;
    return int(number);
}
