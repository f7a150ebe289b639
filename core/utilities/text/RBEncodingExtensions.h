#pragma once
// Text-encoding guesses and zlib/gzip helpers.
//
// Encodings are the platform string-encoding numbers that connections and
// chats store and that travel on the link and in archives (4 UTF-8, 5 ISO
// Latin-1, 0x8000020F ISO Latin-9, and the others the encoding menu offers).
// The decoders fall back through other encodings instead of failing, since IRC
// carries bytes and servers mix encodings.

#include <QByteArray>
#include <QString>
#include <optional>

namespace RBStringEncoding {

// Core Foundation encodings are carried with bit 31 set.
constexpr quint32 fromCF(quint32 cf) { return 0x80000000u | cf; }

constexpr quint32 ASCII = 1;
constexpr quint32 JapaneseEUC = 3;
constexpr quint32 UTF8 = 4;
constexpr quint32 ISOLatin1 = 5;
constexpr quint32 ShiftJISWindows = 8; // Windows code page 932
constexpr quint32 ISOLatin2 = 9;
constexpr quint32 WindowsCP1251 = 11;
constexpr quint32 WindowsCP1252 = 12;
constexpr quint32 WindowsCP1253 = 13;
constexpr quint32 WindowsCP1250 = 15;
constexpr quint32 ISO2022JP = 21;
constexpr quint32 MacRoman = 30;
constexpr quint32 ISOLatin9 = fromCF(0x020F);
constexpr quint32 ShiftJIS = fromCF(0x0A01);

// True when `encoding` has a converter here (0 and unknown numbers have none).
bool isSupported(quint32 encoding);

} // namespace RBStringEncoding

namespace RBEncodingExtensions {

// Decodes `data` strictly, trying in order: `encoding` (skipped when 0 or
// unknown), UTF-8, ISO Latin-1, ISO Latin-9; the first attempt that decodes the
// whole input wins. ISO Latin-1 accepts every byte, so this always gives text.
QString bestGuessString(const QByteArray &data, quint32 encoding);

// Encodes `text` strictly with `encoding`, falling back to ISO Latin-9, ISO
// Latin-1 and UTF-8. Empty text gives empty data. Nothing (and a log line) only
// when even UTF-8 cannot encode it (unpaired surrogates).
std::optional<QByteArray> bestGuessData(const QString &text, quint32 encoding);

// Decompression: nothing for anything but a complete, valid stream; empty input
// comes back as it is. gzipInflate also accepts a zlib header.
std::optional<QByteArray> zlibInflate(const QByteArray &data);
std::optional<QByteArray> gzipInflate(const QByteArray &data);

// Compression at zlib's default level; empty input comes back as it is.
// Nothing only when the compressor cannot be set up.
std::optional<QByteArray> zlibDeflate(const QByteArray &data);
std::optional<QByteArray> gzipDeflate(const QByteArray &data);

} // namespace RBEncodingExtensions
