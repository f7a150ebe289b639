/*
 * Builds UUIDs by stamping the version and variant bits onto 128 bits from a per-thread generator,
 * so concurrent calls share no state.
 */
#include "core/utilities/storage/RBRandomUuid.h"

#include <QRandomGenerator>

#include <array>
#include <cstring>

namespace RBRandomUuid {

QUuid create()
{
    thread_local QRandomGenerator64 generator = [] {
        std::array<quint32, 16> seed;
        QRandomGenerator::system()->fillRange(seed.data(), seed.size());
        return QRandomGenerator64(seed.data(), seed.size());
    }();
    std::array<quint64, 2> words = {generator.generate(), generator.generate()};
    std::array<char, 16> bytes;
    std::memcpy(bytes.data(), words.data(), bytes.size());
    // For example, 0xB7 becomes 0x47 here; with the two variant bits below, 122 of the 128 bits
    // stay random.
    bytes[6] = char((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = char((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

QString createString() { return create().toString(QUuid::WithoutBraces); }

} // namespace RBRandomUuid
