/*
 * Converts between bytes and QString in a numbered encoding, and packs or unpacks bytes with zlib.
 * A conversion looks its number up in kConverters, then runs a strict decode or encode, through Qt
 * or iconv, that fails rather than substitute characters; the two bestGuess functions use that
 * failure to move on to the next encoding in their list. iconv descriptors come from a cache owned
 * by the calling thread. The zlib half is separate: two workers hold the loops, and the four
 * public functions only choose the format.
 */
#include "core/utilities/text/RBEncodingExtensions.h"

#include <QLoggingCategory>
#include <QStringDecoder>
#include <QtEndian>

#include <cerrno>
#include <climits>
#include <iconv.h>
#include <unordered_map>
#include <zlib.h>

Q_LOGGING_CATEGORY(lcEncoding, "zerovan.encoding")

namespace {

using namespace RBStringEncoding;

enum class Kind { Utf8, Latin1, Iconv };

// iconvName is null for the kinds Qt handles itself. For the others it has to stay valid at the
// same address, as a string literal does, because IconvCache uses the pointer as its key.
struct Converter
{
    quint32 encoding;
    Kind kind;
    const char *iconvName;
};

// The encodings the encoding menu offers. The Mac CJK encodings are Apple's
// extensions of the national standards, so the standard serves for them; glibc
// has no Mac Arabic, Greek, Hebrew or Thai, which therefore count as unknown.
constexpr Converter kConverters[] = {
    {UTF8, Kind::Utf8, nullptr},
    {ISOLatin1, Kind::Latin1, nullptr},
    {ASCII, Kind::Iconv, "ASCII"},
    {JapaneseEUC, Kind::Iconv, "EUC-JP"},
    {ShiftJISWindows, Kind::Iconv, "CP932"},
    {ISOLatin2, Kind::Iconv, "ISO-8859-2"},
    {WindowsCP1251, Kind::Iconv, "CP1251"},
    {WindowsCP1252, Kind::Iconv, "CP1252"},
    {WindowsCP1253, Kind::Iconv, "CP1253"},
    {WindowsCP1250, Kind::Iconv, "CP1250"},
    {ISO2022JP, Kind::Iconv, "ISO-2022-JP"},
    {MacRoman, Kind::Iconv, "MACINTOSH"},
    {ISOLatin9, Kind::Iconv, "ISO-8859-15"},
    {fromCF(0x0203), Kind::Iconv, "ISO-8859-3"},
    {fromCF(0x0204), Kind::Iconv, "ISO-8859-4"},
    {fromCF(0x0205), Kind::Iconv, "ISO-8859-5"},
    {fromCF(0x0206), Kind::Iconv, "ISO-8859-6"},
    {fromCF(0x0207), Kind::Iconv, "ISO-8859-7"},
    {fromCF(0x0208), Kind::Iconv, "ISO-8859-8"},
    {fromCF(0x020B), Kind::Iconv, "ISO-8859-11"},
    {fromCF(0x020D), Kind::Iconv, "ISO-8859-13"},
    {fromCF(0x001D), Kind::Iconv, "MAC-CENTRALEUROPE"},
    {fromCF(0x0007), Kind::Iconv, "MAC-CYRILLIC"},
    {fromCF(0x0001), Kind::Iconv, "SHIFT_JIS"},
    {fromCF(0x0003), Kind::Iconv, "EUC-KR"},
    {fromCF(0x0019), Kind::Iconv, "EUC-CN"},
    {fromCF(0x0002), Kind::Iconv, "BIG5"},
    {fromCF(0x0506), Kind::Iconv, "CP1256"},
    {fromCF(0x0507), Kind::Iconv, "CP1257"},
    {fromCF(0x0505), Kind::Iconv, "CP1255"},
    {fromCF(0x041D), Kind::Iconv, "CP874"},
    {fromCF(0x0421), Kind::Iconv, "CP936"},
    {fromCF(0x0422), Kind::Iconv, "CP949"},
    {fromCF(0x0423), Kind::Iconv, "CP950"},
    {fromCF(0x0631), Kind::Iconv, "GBK"},
    {fromCF(0x0632), Kind::Iconv, "GB18030"},
    {fromCF(0x0930), Kind::Iconv, "EUC-CN"},
    {fromCF(0x0931), Kind::Iconv, "EUC-TW"},
    {fromCF(0x0940), Kind::Iconv, "EUC-KR"},
    {fromCF(0x0A01), Kind::Iconv, "SHIFT_JIS"},
    {fromCF(0x0A02), Kind::Iconv, "KOI8-R"},
    {fromCF(0x0A03), Kind::Iconv, "BIG5"},
    {fromCF(0x0A06), Kind::Iconv, "BIG5-HKSCS"},
};

const Converter *converterFor(quint32 encoding)
{
    for (const Converter &c : kConverters) {
        if (c.encoding == encoding)
            return &c;
    }
    return nullptr;
}

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// Naming the byte order makes iconv's side match QChar in memory; plain "UTF-16" would let it put
// a byte order mark in front of decoded text.
constexpr const char kUtf16[] = "UTF-16LE";
#else
constexpr const char kUtf16[] = "UTF-16BE";
#endif

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// iconv descriptors are not thread-safe and costly to open: each thread keeps
// its own, opened on first use and closed when the thread ends.
class IconvCache
{
public:
    ~IconvCache()
    {
        for (auto &[key, cd] : m_descriptors) {
            // Failed opens are stored in the map as well and must not be closed.
            if (cd != kNoDescriptor)
                iconv_close(cd);
        }
    }

    iconv_t descriptor(const char *name, bool decode)
    {
        // The address and the direction form the key, so decoding and encoding with one name use
        // two descriptors. A failed open is remembered too, which limits the warning to one per
        // key and thread.
        const quint64 key = (quint64(reinterpret_cast<quintptr>(name)) << 1) | (decode ? 1 : 0);
        auto it = m_descriptors.find(key);
        if (it == m_descriptors.end()) {
            iconv_t cd = decode ? iconv_open(kUtf16, name) : iconv_open(name, kUtf16);
            if (cd == kNoDescriptor)
                qCWarning(lcEncoding) << "No converter for" << name;
            it = m_descriptors.emplace(key, cd).first;
        }
        iconv_t cd = it->second;
        // An earlier conversion may have stopped halfway on bad input and left the descriptor in a
        // shifted state.
        if (cd != kNoDescriptor)
            iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial shift state
        return cd;
    }

private:
    std::unordered_map<quint64, iconv_t> m_descriptors;
};

IconvCache &iconvCache()
{
    thread_local IconvCache cache;
    return cache;
}

// Runs one whole conversion; false on any invalid or incomplete input or on a
// character the target cannot represent. Output grows as needed.
bool runIconv(iconv_t cd, const char *in, size_t inLength, QByteArray &out, size_t initialOut)
{
    out.resize(qsizetype(initialOut));
    char *inPtr = const_cast<char *>(in);
    size_t inLeft = inLength;
    size_t produced = 0;
    bool flushing = false;
    for (;;) {
        // Worked out anew in each round, because the resize below may move the buffer.
        char *outPtr = out.data() + produced;
        size_t outLeft = size_t(out.size()) - produced;
        // With null input, iconv writes only the sequence that returns the target to its initial
        // state. This too can run out of room, so it shares the growing loop.
        const size_t r = flushing ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                                  : iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        produced = size_t(outPtr - out.data());
        if (r != size_t(-1)) {
            if (flushing)
                break;
            flushing = true; // stateful targets (ISO-2022-JP) end in the initial state
            continue;
        }
        // E2BIG means only that the output is full: inPtr and inLeft already stand behind what was
        // converted, so the next round resumes there. Other errors mean invalid or incomplete
        // input.
        if (errno != E2BIG)
            return false;
        // The added 16 makes even an empty buffer grow.
        out.resize(out.size() * 2 + 16);
    }
    out.resize(qsizetype(produced));
    return true;
}

std::optional<QString> decodeStrict(const QByteArray &data, const Converter &c)
{
    switch (c.kind) {
    case Kind::Utf8: {
        // Stateless makes a sequence cut off at the end an error instead of keeping it for a next
        // call; ConvertInitialBom keeps a leading byte order mark as a character.
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        // decode() returns a lazy object, and the conversion runs when it becomes a QString. With
        // `auto` here, hasError() would be asked too early.
        QString text = decoder.decode(data);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    case Kind::Latin1:
        return QString::fromLatin1(data);
    case Kind::Iconv: {
        iconv_t cd = iconvCache().descriptor(c.iconvName, true);
        if (cd == kNoDescriptor)
            return std::nullopt;
        QByteArray out;
        if (!runIconv(cd, data.constData(), size_t(data.size()), out, size_t(data.size()) * 2 + 16))
            return std::nullopt;
        // The output is counted in bytes, the string in two-byte units.
        return QString(reinterpret_cast<const QChar *>(out.constData()), out.size() / 2);
    }
    }
    return std::nullopt;
}

bool hasOnlyPairedSurrogates(const QString &text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ch = text.at(i);
        if (!ch.isSurrogate())
            continue;
        // Fails on a low half without a high one before it, a high half at the end, and a high
        // half followed by anything but a low one. D83D DE00 passes; DE00 alone does not.
        if (ch.isLowSurrogate() || i + 1 == n || !text.at(i + 1).isLowSurrogate())
            return false;
        ++i;
    }
    return true;
}

std::optional<QByteArray> encodeStrict(const QString &text, const Converter &c)
{
    switch (c.kind) {
    // Qt's encoders replace what they cannot encode without always flagging
    // it, so both are checked here first.
    case Kind::Utf8:
        if (!hasOnlyPairedSurrogates(text))
            return std::nullopt;
        return text.toUtf8();
    case Kind::Latin1:
        // Latin-1 is exactly U+0000 to U+00FF: U+00E9 passes, while the euro sign U+20AC fails and
        // sends the caller on to its next encoding.
        for (const QChar ch : text) {
            if (ch.unicode() > 0xFF)
                return std::nullopt;
        }
        return text.toLatin1();
    case Kind::Iconv: {
        iconv_t cd = iconvCache().descriptor(c.iconvName, false);
        if (cd == kNoDescriptor)
            return std::nullopt;
        QByteArray out;
        const size_t inBytes = size_t(text.size()) * sizeof(QChar);
        if (!runIconv(cd, reinterpret_cast<const char *>(text.constData()), inBytes, out, inBytes * 2 + 16))
            return std::nullopt;
        return out;
    }
    }
    return std::nullopt;
}

} // namespace

bool RBStringEncoding::isSupported(quint32 encoding)
{
    // Tells only that the table has an entry; whether iconv can open it shows at the first
    // conversion.
    return converterFor(encoding) != nullptr;
}

QString RBEncodingExtensions::bestGuessString(const QByteArray &data, quint32 encoding)
{
    if (data.isEmpty())
        return QStringLiteral("");
    const Converter *first = converterFor(encoding);
    // The requested encoding comes first, and an unknown one is a null entry that is skipped. The
    // single byte E9 requested as UTF-8 fails there, is not tried as UTF-8 again, and decodes as
    // Latin-1 to U+00E9.
    const Converter *order[] = {first, converterFor(UTF8), converterFor(ISOLatin1), converterFor(ISOLatin9)};
    for (qsizetype i = 0; i < 4; ++i) {
        const Converter *c = order[i];
        if (!c || (i > 0 && c == first))
            continue;
        if (std::optional<QString> text = decodeStrict(data, *c))
            return *text;
    }
    qCWarning(lcEncoding).noquote() << ">>> Could not deserialize" << data.toHex();
    return QString();
}

std::optional<QByteArray> RBEncodingExtensions::bestGuessData(const QString &text, quint32 encoding)
{
    if (text.isEmpty())
        return QByteArray("");
    const Converter *first = converterFor(encoding);
    // The single-byte encodings come before UTF-8, which can hold any well-formed text and would
    // otherwise hide them. A euro sign requested as ASCII fails there and becomes the one byte A4
    // of ISO-8859-15.
    const Converter *order[] = {first, converterFor(ISOLatin9), converterFor(ISOLatin1), converterFor(UTF8)};
    std::optional<QByteArray> result;
    for (qsizetype i = 0; i < 4; ++i) {
        const Converter *c = order[i];
        if (!c || (i > 0 && c == first))
            continue;
        result = encodeStrict(text, *c);
        if (result && !result->isEmpty())
            return result;
    }
    qCWarning(lcEncoding) << ">>> Could not serialize" << text;
    return result;
}

// ---- zlib ----

namespace {

// zlib counts in 32-bit units; larger inputs are refused rather than cut short.
bool fitsZlib(const QByteArray &data)
{
    if (quint64(data.size()) <= quint64(UINT_MAX))
        return true;
    qCWarning(lcEncoding) << "Data too large for zlib:" << data.size();
    return false;
}

std::optional<QByteArray> inflateWith(const QByteArray &data, int windowBits)
{
    if (data.isEmpty())
        return data;
    if (!fitsZlib(data))
        return std::nullopt;
    // The buffer starts at one and a half times the input and grows by half the input: 100 bytes
    // give 150, then 200. The minimum of 1 keeps the step from being zero for one-byte input.
    const qsizetype half = qMax<qsizetype>(data.size() / 2, 1);
    QByteArray out(data.size() + half, Qt::Uninitialized);

    z_stream stream {};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    if (inflateInit2(&stream, windowBits) != Z_OK)
        return std::nullopt;

    bool done = false;
    for (;;) {
        if (qsizetype(stream.total_out) >= out.size())
            out.resize(out.size() + half);
        // total_out doubles as the write offset, and the pointer is taken after the resize, which
        // may have moved the buffer.
        stream.next_out = reinterpret_cast<Bytef *>(out.data()) + stream.total_out;
        stream.avail_out = uInt(qMin<qsizetype>(out.size() - qsizetype(stream.total_out), UINT_MAX));
        const int status = inflate(&stream, Z_SYNC_FLUSH);
        // Only the end marker of the stream counts as success. Truncated input runs into
        // Z_BUF_ERROR and corrupt input into another error, and both leave `done` false. Bytes
        // behind the end marker are ignored.
        if (status == Z_STREAM_END) {
            done = true;
            break;
        }
        if (status != Z_OK)
            break;
    }
    const qsizetype total = qsizetype(stream.total_out);
    // inflateEnd has to stand first: with `!done` in front, a failed stream would skip it and leak
    // zlib's state.
    if (inflateEnd(&stream) != Z_OK || !done)
        return std::nullopt;
    out.resize(total);
    return out;
}

std::optional<QByteArray> deflateWith(const QByteArray &data, bool gzip)
{
    // Empty input stays empty, without a header, and inflateWith returns it the same way, so the
    // round trip holds.
    if (data.isEmpty())
        return data;
    if (!fitsZlib(data))
        return std::nullopt;
    constexpr qsizetype kStep = 16384;

    z_stream stream {};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    // Adding 16 to the window size makes zlib write a gzip header and trailer instead of its own.
    const int status = gzip ? deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY)
                            : deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    if (status != Z_OK)
        return std::nullopt;

    QByteArray out(kStep, Qt::Uninitialized);
    do {
        if (qsizetype(stream.total_out) >= out.size())
            out.resize(out.size() + kStep);
        stream.next_out = reinterpret_cast<Bytef *>(out.data()) + stream.total_out;
        stream.avail_out = uInt(qMin<qsizetype>(out.size() - qsizetype(stream.total_out), UINT_MAX));
        // A full buffer may mean that more output is pending, so the loop ends only when room is
        // left over. For 20000 bytes of output, the first round fills 16384, the buffer grows to
        // 32768, and the second round writes the other 3616.
        deflate(&stream, Z_FINISH);
    } while (stream.avail_out == 0);
    const qsizetype total = qsizetype(stream.total_out);
    deflateEnd(&stream);
    out.resize(total);
    return out;
}

} // namespace

std::optional<QByteArray> RBEncodingExtensions::zlibInflate(const QByteArray &data)
{
    return inflateWith(data, 15);
}

std::optional<QByteArray> RBEncodingExtensions::gzipInflate(const QByteArray &data)
{
    // Adding 32 turns on header detection, so this accepts zlib data as well as gzip, while
    // zlibInflate takes only the zlib format.
    return inflateWith(data, 15 + 32);
}

std::optional<QByteArray> RBEncodingExtensions::zlibDeflate(const QByteArray &data)
{
    return deflateWith(data, false);
}

std::optional<QByteArray> RBEncodingExtensions::gzipDeflate(const QByteArray &data)
{
    return deflateWith(data, true);
}
