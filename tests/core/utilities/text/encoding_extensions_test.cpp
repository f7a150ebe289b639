// ctest-labels: untrusted threads
#include "core/utilities/log_capture.h"
#include "core/utilities/text/RBEncodingExtensions.h"
#include "support/ToolRunner.h"

#include <QRandomGenerator>
#include <QStringList>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace encoding_extensions_test {

using namespace RBEncodingExtensions;
namespace enc = RBStringEncoding;

namespace {

// The global generator is not seeded here, so the bytes differ from run to run.
QByteArray randomBytes(qsizetype n)
{
    // The buffer starts with indeterminate contents; the loop below writes each byte before it is
    // read.
    QByteArray out(n, Qt::Uninitialized);
    for (char &c : out)
        c = char(QRandomGenerator::global()->bounded(256));
    return out;
}

} // namespace

// Decoding is strict in the chosen encoding, with Latin-1 as the fallback. A lone E9 is no
// complete UTF-8 sequence, so "caf\xe9" comes out as "café" by the fallback, and 81, undefined in
// CP1252, becomes U+0081. Latin-1 maps each byte to one character and so cannot fail.
TEST(BestGuessString, DecodesByGivenEncodingThenFallsBack)
{
    const QString nihon = QString::fromUtf8("\xe6\x97\xa5\xe6\x9c\xac"); // 日本
    struct Case
    {
        const char *name;
        QByteArray bytes;
        // Zero stands for no choice; zero and a number that names no encoding both lead to UTF-8
        // in the cases below.
        quint32 encoding;
        QString expected;
    } cases[] = {
        {"Latin-1 bytes read as UTF-8 fall to Latin-1", "caf\xe9", enc::UTF8, QString::fromUtf8("café")},
        {"a given Latin-1 wins over valid UTF-8", "caf\xc3\xa9", enc::ISOLatin1, QString::fromUtf8("cafÃ©")},
        {"no encoding chosen: UTF-8", "caf\xc3\xa9", 0, QString::fromUtf8("café")},
        {"unknown number: UTF-8", "caf\xc3\xa9", 0x12345, QString::fromUtf8("café")},
        {"truncated UTF-8 falls to Latin-1", "\xe2\x82", enc::UTF8, QString::fromUtf8("\xc3\xa2\xc2\x82")},
        {"overlong UTF-8 is not UTF-8", "\xc0\xaf", enc::UTF8, QString::fromUtf8("\xc3\x80\xc2\xaf")},
        {"encoded surrogate is not UTF-8", "\xed\xa0\x80", enc::UTF8, QString::fromUtf8("\xc3\xad\xc2\xa0\xc2\x80")},
        {"UTF-8 byte-order mark is kept", "\xef\xbb\xbf" "a", enc::UTF8, QString(QChar(0xFEFF)) + QLatin1Char('a')},
        {"CP1252 quotes and euro", "\x93x\x94 \x80", enc::WindowsCP1252, QString::fromUtf8("“x” €")},
        {"byte CP1252 leaves undefined falls back", "\x81", enc::WindowsCP1252, QString(QChar(0x81))},
        {"Shift-JIS", "\x93\xfa\x96\x7b", enc::ShiftJIS, nihon},
        {"Windows code page 932", "\x93\xfa\x96\x7b", enc::ShiftJISWindows, nihon},
        {"broken Shift-JIS falls to Latin-1", "\x93", enc::ShiftJIS, QString(QChar(0x93))},
        {"ISO-2022-JP", "\x1b$BF|K\\\x1b(B", enc::ISO2022JP, nihon},
        {"KOI8-R", "\xf0\xd2\xc9", enc::fromCF(0x0A02), QString::fromUtf8("При")},
        {"Latin-9 euro", "\xa4", enc::ISOLatin9, QString::fromUtf8("€")},
        {"Mac Roman", "\x8e", enc::MacRoman, QString::fromUtf8("é")},
        {"GB 18030 four-byte form", "\x90\x30\x81\x30", enc::fromCF(0x0632), QString::fromUcs4(U"\U00010000", 1)},
        {"NUL bytes survive", QByteArray("a\0b", 3), enc::UTF8, QString::fromLatin1("a\0b", 3)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bestGuessString(c.bytes, c.encoding), c.expected) << c.name;
}

TEST(BestGuessString, EmptyDataAndStatefulDecoderStartsClean)
{
    LogCapture log;
    // Six bytes went in (the three-byte escape, F, |, FF) and Latin-1 gives one character for
    // each, so a size of 6 shows that the fallback decoded the whole line, escape included.
    EXPECT_TRUE(bestGuessString(QByteArray(), enc::UTF8).isEmpty());
    // A failed ISO-2022-JP decode leaves the converter in the kanji set; the
    // next line must start in ASCII again.
    EXPECT_EQ(bestGuessString("\x1b$BF|\xff", enc::ISO2022JP).size(), 6); // fell back to Latin-1
    // In the kanji set these four bytes are the two characters 日本, so a converter that kept its
    // state would return those instead of the ASCII text.
    EXPECT_EQ(bestGuessString("F|K\\", enc::ISO2022JP), QStringLiteral("F|K\\"));
    // Neither empty input nor a fallback to Latin-1 is worth a log line.
    EXPECT_TRUE(log.lines().isEmpty());
}

// Encoding tries the chosen encoding first, then single-byte ones, then UTF-8. The euro sign fits
// neither ASCII nor Latin-1 but is A4 in Latin-9, so "€5" becomes A4 35; Japanese text fits none
// of these and ends up as UTF-8. With no encoding chosen, é gives the single byte E9 and not the
// UTF-8 pair C3 A9.
TEST(BestGuessData, EncodesStrictlyWithTheFallbackOrder)
{
    const QString nihon = QString::fromUtf8("日本");
    struct Case
    {
        const char *name;
        QString text;
        quint32 encoding;
        QByteArray expected;
    } cases[] = {
        {"UTF-8", QString::fromUtf8("café"), enc::UTF8, "caf\xc3\xa9"},
        {"Latin-1", QString::fromUtf8("café"), enc::ISOLatin1, "caf\xe9"},
        {"euro with ASCII goes Latin-9", QString::fromUtf8("€5"), enc::ASCII, "\xa4" "5"},
        {"euro with Latin-1 goes Latin-9", QString::fromUtf8("€"), enc::ISOLatin1, "\xa4"},
        {"no encoding chosen: Latin-9 first", QString::fromUtf8("é"), 0, "\xe9"},
        {"nothing single-byte fits: UTF-8", nihon, enc::ISOLatin1, "\xe6\x97\xa5\xe6\x9c\xac"},
        {"Shift-JIS", nihon, enc::ShiftJIS, "\x93\xfa\x96\x7b"},
        {"ISO-2022-JP ends in ASCII", nihon, enc::ISO2022JP, "\x1b$BF|K\\\x1b(B"},
        {"CP1252", QString::fromUtf8("“x”"), enc::WindowsCP1252, "\x93x\x94"},
        {"astral character in UTF-8", QString::fromUcs4(U"\U0001F600", 1), enc::ASCII, "\xf0\x9f\x98\x80"},
    };
    for (const Case &c : cases) {
        const std::optional<QByteArray> data = bestGuessData(c.text, c.encoding);
        ASSERT_TRUE(data.has_value()) << c.name;
        // Compared as hex so that a failure prints readable bytes.
        EXPECT_EQ(data->toHex(), c.expected.toHex()) << c.name;
    }
}

TEST(BestGuessData, EmptyTextGivesEmptyDataAndUnencodableGivesNothing)
{
    {
        // This capture lives in its own block, so it is gone before the second one starts and each
        // sees only its own call.
        LogCapture log;
        const std::optional<QByteArray> empty = bestGuessData(QString(), enc::UTF8);
        // An empty result still holds a value; callers tell it from a failure by has_value, not by
        // its length.
        ASSERT_TRUE(empty.has_value());
        EXPECT_TRUE(empty->isEmpty());
        EXPECT_TRUE(log.lines().isEmpty());
    }
    LogCapture log;
    // A lone surrogate is no character, so even the last resort, UTF-8, cannot encode it and the
    // result holds nothing.
    EXPECT_FALSE(bestGuessData(QString(QChar(0xD800)), enc::UTF8).has_value()); // unpaired surrogate
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines().first().startsWith(">>> Could not serialize"));
}

// Four threads decode Shift-JIS and encode ISO-2022-JP at the same time. The second switches
// character sets by escape sequences, so a converter shared without protection could mix the state
// of two threads and give wrong bytes.
TEST(BestGuessString, ConvertersArePerThread)
{
    const QByteArray sjis("\x93\xfa\x96\x7b");
    const QString nihon = QString::fromUtf8("日本");
    std::vector<std::thread> threads;
    // Atomic because all the threads add to it. Mismatches are counted here and checked once on
    // the main thread after the joins.
    std::atomic<int> wrong {0};
    for (int t = 0; t < 4; ++t) {
        // Captures by reference, so the threads must be joined before these locals go out of
        // scope.
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // An encoding that gives nothing also counts as wrong, since an empty optional
                // never equals a byte array.
                if (bestGuessString(sjis, enc::ShiftJIS) != nihon
                    || bestGuessData(nihon, enc::ISO2022JP) != QByteArray("\x1b$BF|K\\\x1b(B"))
                    ++wrong;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Zlib, RoundTripsAndReadsEachOthersOutput)
{
    // The samples cover a single byte, repetition, random data that hardly compresses and 3 MiB of
    // one letter. The last shrinks to a few kilobytes, so inflating it has to grow the output far
    // beyond the size of the input.
    const QByteArray samples[] = {"a", "hello hello hello hello", randomBytes(100000), QByteArray(3 << 20, 'z')};
    for (const QByteArray &data : samples) {
        const std::optional<QByteArray> z = zlibDeflate(data);
        const std::optional<QByteArray> gz = gzipDeflate(data);
        ASSERT_TRUE(z && gz);
        EXPECT_EQ(zlibInflate(*z), data);
        EXPECT_EQ(gzipInflate(*gz), data);
        EXPECT_EQ(gzipInflate(*z), data) << "gzipInflate also reads a zlib header";
        EXPECT_TRUE(gz->startsWith("\x1f\x8b"));
        EXPECT_FALSE(zlibInflate(*gz).has_value()) << "zlibInflate takes no gzip header";
    }
    // Empty input gives an empty value in both directions, not a failure and not a bare header
    // with its trailer.
    EXPECT_EQ(zlibInflate(QByteArray()), QByteArray());
    EXPECT_EQ(gzipDeflate(QByteArray()), QByteArray());
}

// Round trips alone would miss a mistake made the same way in both directions, so the system's
// gzip reads our output and we read what it writes.
TEST(Zlib, AgreesWithGzipTool)
{
    const QByteArray data = randomBytes(5000) + QByteArray(20000, 'x');
    const ToolResult unpacked = runTool(QStringLiteral("gzip"), {QStringLiteral("-dc")}, *gzipDeflate(data));
    EXPECT_EQ(unpacked.exitCode, 0);
    EXPECT_EQ(unpacked.out, data);

    const ToolResult packed = runTool(QStringLiteral("gzip"), {QStringLiteral("-c"), QStringLiteral("-9")}, data);
    ASSERT_EQ(packed.exitCode, 0);
    EXPECT_EQ(gzipInflate(packed.out), data);
}

TEST(Zlib, TruncatedOrCorruptStreamsGiveNothing)
{
    const QByteArray data = randomBytes(3000) + QByteArray(3000, 'q');
    const QByteArray streams[] = {*zlibDeflate(data), *gzipDeflate(data)};
    for (const QByteArray &stream : streams) {
        // Cuts of 1 and 2 bytes end inside or just after the header, while the last one loses only
        // the final byte of the trailer, after all the compressed data. A stream that is merely
        // short at the end must therefore fail too, not return what was decoded so far.
        for (const qsizetype cut : {qsizetype(1), qsizetype(2), qsizetype(10), stream.size() / 2, stream.size() - 1}) {
            const QByteArray truncated = stream.left(cut);
            EXPECT_FALSE(gzipInflate(truncated).has_value()) << "cut at " << cut;
            EXPECT_FALSE(zlibInflate(truncated).has_value()) << "cut at " << cut;
        }
        QByteArray corrupt = stream;
        // The third byte from the end lies in the Adler-32 checksum of a zlib stream and in the
        // length field of a gzip trailer. The XOR with a nonzero value is sure to change it.
        corrupt[corrupt.size() - 3] = char(corrupt.at(corrupt.size() - 3) ^ 0x55); // checksum
        EXPECT_FALSE(gzipInflate(corrupt).has_value());
    }
    EXPECT_FALSE(zlibInflate("not compressed at all").has_value());
    EXPECT_FALSE(gzipInflate(randomBytes(200)).has_value());
}

} // namespace encoding_extensions_test
