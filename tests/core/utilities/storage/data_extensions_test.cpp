// ctest-labels: untrusted
#include "core/utilities/log_capture.h"
#include "core/utilities/storage/RBDataExtensions.h"
#include "support/ToolRunner.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace data_extensions_test {

using namespace RBDataExtensions;

namespace {

// Draws n bytes from Qt's global generator, so the content changes from run to run and a failure
// is best traced by the length or size it prints. With n at 0 the result is empty.
QByteArray randomBytes(qsizetype n)
{
    QByteArray out(n, Qt::Uninitialized);
    for (char &c : out)
        c = char(QRandomGenerator::global()->bounded(256));
    return out;
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

} // namespace

// The coreutils programs serve as the independent reference. Lengths 0 to 64 take in every
// remainder for the 3-byte groups of base64 and the 5-byte groups of base32, and they cross 56 and
// 64, where MD5 and SHA-1 padding spills into another block.
TEST(DataExtensions, DigestsAndBasesAgreeWithCoreutils)
{
    QTemporaryDir dir;
    QList<QByteArray> inputs;
    QStringList files;
    for (int length = 0; length <= 64; ++length) {
        inputs << randomBytes(length);
        files << dir.filePath(QString::number(length));
        // The file is local to the loop body, so its destructor closes it and flushes what was
        // written before the tools read it.
        QFile file(files.last());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(inputs.last()) == length);
    }
    // One digest run over all files: "<hex>  <path>" per line, in order.
    const QList<QByteArray> md5 = runTool(QStringLiteral("md5sum"), files).out.split('\n');
    const QList<QByteArray> sha1 = runTool(QStringLiteral("sha1sum"), files).out.split('\n');
    // The output ends in a newline, so splitting it leaves an empty last piece: 65 files give 66
    // pieces, hence "at least". A tool that failed gives fewer, and stopping here keeps at() below
    // within range.
    ASSERT_GE(md5.size(), inputs.size());
    ASSERT_GE(sha1.size(), inputs.size());

    for (int length = 0; length <= 64; ++length) {
        const QByteArray &data = inputs.at(length);
        EXPECT_EQ(hexval(MD5Hash(data)), QString::fromLatin1(md5.at(length).left(32))) << length;
        EXPECT_EQ(hexval(SHA1Hash(data)), QString::fromLatin1(sha1.at(length).left(40))) << length;

        const ToolResult b64 = runTool(QStringLiteral("base64"), {QStringLiteral("-w0"), files.at(length)});
        const ToolResult b32 = runTool(QStringLiteral("base32"), {QStringLiteral("-w0"), files.at(length)});
        ASSERT_EQ(b64.exitCode | b32.exitCode, 0);
        EXPECT_EQ(base64String(data), QString::fromLatin1(b64.out)) << length;
        const QString b32Text = QString::fromLatin1(b32.out).remove(QLatin1Char('='));
        EXPECT_EQ(base32String(data), b32Text) << length;
        // This is 8 * length / 5 rounded up: 1 byte needs 12 / 5 = 2 characters, 5 bytes need 44 /
        // 5 = 8, and 0 bytes need none.
        EXPECT_EQ(b32Text.size(), (8 * length + 4) / 5);

        EXPECT_EQ(dataWithBase64String(QString::fromLatin1(b64.out)), data) << length;
        EXPECT_EQ(dataWithBase32String(b32Text), data) << length;
        EXPECT_EQ(dataWithBase32String(b32Text.toLower()), data) << "lower case, " << length;
    }
}

TEST(DataExtensions, HexAndEmptyDigest)
{
    EXPECT_EQ(hexval(QByteArray("\x00\xab\xff", 3)), QStringLiteral("00abff"));
    EXPECT_EQ(hexval(QByteArray()), QString());
    EXPECT_EQ(hexval(MD5Hash(QByteArray())), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(SHA1Hash("abc").size(), 20);
}

// White space and "=" are passed over, whereas a character outside the standard alphabet refuses
// the whole text. What counts is the number of significant characters: five, as in "QUJDR", leave
// 6 bits over, too few for a byte.
TEST(DataExtensions, Base64AcceptanceRules)
{
    struct Case
    {
        const char *text;
        // An empty array means the text was accepted and holds no bytes; nullopt means it was
        // refused. "====" and "Q" show the difference.
        std::optional<QByteArray> expected;
    } cases[] = {
        {"", QByteArray("")},
        {"QUJD", QByteArray("ABC")},
        {"Q U\nJ\tD\r\n", QByteArray("ABC")}, // white space anywhere
        {"QU=JD", QByteArray("ABC")},         // "=" anywhere is skipped
        {"QUI", QByteArray("AB")},            // unpadded groups of three and two
        {"QQ", QByteArray("A")},
        {"====", QByteArray("")},
        {"Q", std::nullopt},      // a single significant character
        {"QUJDR", std::nullopt},  // ... also at the end
        {"QU=J=D=R", std::nullopt},
        {"QUJ*", std::nullopt},   // outside the alphabet
        {"QUJ-", std::nullopt},   // URL alphabet is not accepted
        {"QUJ\x01", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dataWithBase64String(QString::fromLatin1(c.text)), c.expected) << c.text;
    EXPECT_EQ(dataWithBase64String(QString::fromUtf8("QUJDé")), std::nullopt) << "not ASCII";
    EXPECT_EQ(dataWithBase64String(QString()), QByteArray());
    EXPECT_TRUE(base64String("a").endsWith("=="));
    EXPECT_TRUE(base64String("ab").endsWith("=") && !base64String("ab").endsWith("=="));
    EXPECT_FALSE(base64String("abc").contains('='));
}

// Base32 is held to the form base32String writes, apart from case. "MZ" shows the leftover rule:
// its 10 bits are 01100 11001, so after the byte 01100110 the bits 01 remain and the text is
// refused, while "MY" leaves 00 and gives "f".
TEST(DataExtensions, Base32AcceptanceRules)
{
    struct Case
    {
        const char *text;
        std::optional<QByteArray> expected;
    } cases[] = {
        {"", QByteArray("")},
        {"MY", QByteArray("f")},
        {"my", QByteArray("f")},
        {"MZXQ", QByteArray("fo")},
        {"MZXW6", QByteArray("foo")},
        {"MZXW6YQ", QByteArray("foob")},
        {"MZXW6YTB", QByteArray("fooba")},
        {"A", std::nullopt},       // length 1, 3, 6 mod 8
        {"MZX", std::nullopt},
        {"MZXW6Y", std::nullopt},
        {"MZ", std::nullopt},      // leftover bits not zero
        {"MZXW6YR", std::nullopt},
        {"MY======", std::nullopt}, // no padding
        {"MZXW6===", std::nullopt},
        {"MZ1W", std::nullopt},    // 0, 1, 8, 9 are not in the alphabet
        {"MZ W", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dataWithBase32String(QString::fromLatin1(c.text)), c.expected) << c.text;
    EXPECT_EQ(dataWithBase32String(QString::fromUtf8("MZXé")), std::nullopt);
    EXPECT_EQ(base32String("f").size(), 2);
}

// A container is a 16-byte IV, the message's full 16-byte blocks and 32 bytes more: 16 + 16 * (n /
// 16) + 32. For 100 bytes that is 16 + 96 + 32 = 144, and 15 bytes still fit in 48 where 16 need
// 64.
TEST(DataExtensions, SymmetricContainerSizesAndRoundTrip)
{
    const struct
    {
        qsizetype message;
        qsizetype container;
    } sizes[] = {{0, 48}, {1, 48}, {15, 48}, {16, 64}, {17, 64}, {100, 144}};
    for (const auto &s : sizes) {
        const QByteArray message = randomBytes(s.message);
        const std::optional<QByteArray> container = encryptWithSymmetricKey(message, QStringLiteral("secret"));
        ASSERT_TRUE(container);
        EXPECT_EQ(container->size(), s.container) << s.message;
        EXPECT_EQ(decryptWithSymmetricKey(*container, QStringLiteral("secret")), message);
        EXPECT_EQ(decryptWithSymmetricKey(*container, QStringLiteral("Secret")), std::nullopt);
    }
    const std::optional<QByteArray> a = encryptWithSymmetricKey("same", QStringLiteral("k"));
    const std::optional<QByteArray> b = encryptWithSymmetricKey("same", QStringLiteral("k"));
    EXPECT_NE(a->left(16), b->left(16)) << "fresh IV each time";
}

TEST(DataExtensions, SymmetricContainerAgreesWithOpenssl)
{
    const QByteArray message("hello, container");  // 16 bytes -> 48 bytes of plain text
    const QString key = QString::fromUtf8("pässword");
    // The AES-128 key is the first 16 of the 20 bytes of the SHA-1 of the key's UTF-8 form. The
    // "ä" in the key makes another encoding give another digest.
    const QString keyHex = hexval(SHA1Hash(key.toUtf8()).left(16));
    const QByteArray container = *encryptWithSymmetricKey(message, key);

    // "-nopad" makes openssl hand over the last block as it is, so the fill and the length can be
    // checked. No "-in" is given, so it reads the cipher text from standard input.
    const ToolResult plain = runTool(QStringLiteral("openssl"),
                                     {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-128-cbc"),
                                      QStringLiteral("-nopad"), QStringLiteral("-K"), keyHex, QStringLiteral("-iv"),
                                      hexval(container.left(16))},
                                     container.mid(16));
    ASSERT_EQ(plain.exitCode, 0);
    ASSERT_EQ(plain.out.size(), 48);
    EXPECT_EQ(plain.out.left(16), message);
    EXPECT_EQ(plain.out.mid(16, 28), QByteArray(28, '\0'));
    EXPECT_EQ(qFromBigEndian<quint32>(plain.out.constData() + 44), 16u);

    // Containers made by openssl: a sound one opens; damaged zero fill or a
    // length past the message area give nothing.
    const QByteArray iv = randomBytes(16);
    const auto sealed = [&](const QByteArray &padded) {
        const ToolResult r = runTool(QStringLiteral("openssl"),
                                     {QStringLiteral("enc"), QStringLiteral("-e"), QStringLiteral("-aes-128-cbc"),
                                      QStringLiteral("-nopad"), QStringLiteral("-K"), keyHex, QStringLiteral("-iv"),
                                      hexval(iv)},
                                     padded);
        // EXPECT is used because an ASSERT returns without a value and so cannot stand in a lambda
        // that returns one.
        EXPECT_EQ(r.exitCode, 0);
        return iv + r.out;
    };
    // Lays out plain text as the library does but with a free choice of length. "abc" gives 16 * 0
    // + 32 = 32 bytes: the text, zeros up to offset 28, and the length in the last four.
    const auto padded = [](const QByteArray &body, quint32 length) {
        QByteArray p = body;
        p.resize(16 * (body.size() / 16) + 32, '\0');
        qToBigEndian<quint32>(length, p.data() + p.size() - 4);
        return p;
    };
    EXPECT_EQ(decryptWithSymmetricKey(sealed(padded("abc", 3)), key), QByteArray("abc"));
    // The message area is the 32 bytes less the last block, so 16 is the greatest length here; the
    // zeros it covers then belong to the message.
    EXPECT_EQ(decryptWithSymmetricKey(sealed(padded("abc", 16)), key), QByteArray("abc").leftJustified(16, '\0'));
    EXPECT_EQ(decryptWithSymmetricKey(sealed(padded("abc", 17)), key), std::nullopt) << "length past the message area";
    // Read as a signed 32-bit number this length is -1, which would pass a plain "not greater
    // than" check.
    EXPECT_EQ(decryptWithSymmetricKey(sealed(padded("abc", 0xFFFFFFFF)), key), std::nullopt);
    QByteArray dirty = padded("abc", 3);
    // Offset 32 - 9 = 23 lies behind the message area and before the length at 28, so it is the
    // zero check that has to notice it.
    dirty[dirty.size() - 9] = 1;
    EXPECT_EQ(decryptWithSymmetricKey(sealed(dirty), key), std::nullopt) << "fill not zero";

    for (const qsizetype bad : {0, 16, 31, 47, 49})
        EXPECT_EQ(decryptWithSymmetricKey(randomBytes(bad), key), std::nullopt) << bad;
}

// The keys are made once for the suite and shared through s_dir, as generating them is slow. The
// tests just read them: one private key in two PEM forms, and its public half.
class RsaTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        const QString priv = s_dir->filePath(QStringLiteral("key.pem"));
        const QString pub = s_dir->filePath(QStringLiteral("pub.pem"));
        const QString trad = s_dir->filePath(QStringLiteral("trad.pem"));
        // 1024 bits make a 128-byte modulus; the cipher size of 128 and the message limit of 117
        // in the tests follow from it.
        ASSERT_EQ(runTool(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                                      QStringLiteral("RSA"), QStringLiteral("-pkeyopt"),
                                                      QStringLiteral("rsa_keygen_bits:1024"), QStringLiteral("-out"), priv})
                      .exitCode,
                  0);
        ASSERT_EQ(runTool(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), priv,
                                                      QStringLiteral("-pubout"), QStringLiteral("-out"), pub})
                      .exitCode,
                  0);
        ASSERT_EQ(runTool(QStringLiteral("openssl"), {QStringLiteral("rsa"), QStringLiteral("-in"), priv,
                                                      QStringLiteral("-traditional"), QStringLiteral("-out"), trad})
                      .exitCode,
                  0);
    }
    static void TearDownTestSuite()
    {
        delete s_dir;
        s_dir = nullptr;
    }
    static QString path(const char *name) { return s_dir->filePath(QString::fromLatin1(name)); }
    static QString text(const char *name) { return readText(path(name)); }

    static inline QTemporaryDir *s_dir = nullptr;
};

TEST_F(RsaTest, PrivateEncryptInteroperatesWithOpenssl)
{
    const QByteArray message("a message of moderate length");
    for (const char *keyFile : {"key.pem", "trad.pem"}) {
        const std::optional<QByteArray> cipher = encryptWithPrivateKey(message, text(keyFile));
        ASSERT_TRUE(cipher) << keyFile;
        EXPECT_EQ(cipher->size(), 128);
        const ToolResult recovered = runTool(
            QStringLiteral("openssl"),
            {QStringLiteral("pkeyutl"), QStringLiteral("-verifyrecover"), QStringLiteral("-pubin"), QStringLiteral("-inkey"),
             path("pub.pem"), QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:pkcs1")},
            *cipher);
        EXPECT_EQ(recovered.exitCode, 0);
        EXPECT_EQ(recovered.out, message);
        EXPECT_EQ(decryptWithPublicKey(*cipher, text("pub.pem")), message);
    }

    const ToolResult signedRaw = runTool(QStringLiteral("openssl"),
                                         {QStringLiteral("pkeyutl"), QStringLiteral("-sign"), QStringLiteral("-inkey"),
                                          path("key.pem"), QStringLiteral("-pkeyopt"),
                                          QStringLiteral("rsa_padding_mode:pkcs1")},
                                         message);
    ASSERT_EQ(signedRaw.exitCode, 0);
    EXPECT_EQ(decryptWithPublicKey(signedRaw.out, text("pub.pem")), message);
}

TEST_F(RsaTest, BadKeysAndDataGiveNothingWithALogLine)
{
    const QString priv = text("key.pem");
    const QString pub = text("pub.pem");
    const QByteArray cipher = *encryptWithPrivateKey("x", priv);
    QString broken = priv;
    // Position 100 lies past the header line, within the base64 body, so the text still looks like
    // PEM but the key data in it is damaged.
    broken.replace(100, 20, QStringLiteral("AAAAAAAAAAAAAAAAAAAA"));
    QByteArray flipped = cipher;
    flipped[60] = char(flipped.at(60) ^ 1);

    struct Case
    {
        const char *name;
        // Holding the calls as functions lets the loop run each one under its own LogCapture, so a
        // line logged by one case cannot count for another.
        std::function<std::optional<QByteArray>()> call;
    } cases[] = {
        {"broken PEM", [&] { return encryptWithPrivateKey("x", broken); }},
        {"truncated PEM", [&] { return encryptWithPrivateKey("x", priv.left(priv.size() / 2)); }},
        {"empty key", [&] { return encryptWithPrivateKey("x", QString()); }},
        {"empty public key", [&] { return decryptWithPublicKey(cipher, QString()); }},
        {"public key to encrypt", [&] { return encryptWithPrivateKey("x", pub); }},
        {"private key to decrypt", [&] { return decryptWithPublicKey(cipher, priv); }},
        {"message longer than a block allows", [&] { return encryptWithPrivateKey(QByteArray(118, 'm'), priv); }},
        {"damaged cipher text", [&] { return decryptWithPublicKey(flipped, pub); }},
        {"short cipher text", [&] { return decryptWithPublicKey(cipher.left(10), pub); }},
    };
    for (const Case &c : cases) {
        LogCapture log;
        EXPECT_EQ(c.call(), std::nullopt) << c.name;
        EXPECT_FALSE(log.lines().isEmpty()) << c.name;
    }
    // PKCS#1 v1.5 padding takes at least 11 bytes: 128 - 11 = 117 still fits, and the 118 in the
    // table does not.
    EXPECT_TRUE(encryptWithPrivateKey(QByteArray(117, 'm'), priv)) << "k - 11 bytes fit";
}

TEST(DataExtensions, RandomNumberBelow)
{
    EXPECT_THROW(randomNumberBelow(0), std::logic_error);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(randomNumberBelow(1), 0u);

    // Same draws as reducing random() modulo the next power of two, so a
    // seeded run repeats.
    srandom(7);
    quint64 got[20];
    for (quint64 &g : got)
        g = randomNumberBelow(1000);
    srandom(7);
    // 1024 is the next power of two above 1000. A draw that reduces to 1000 or more is thrown away
    // and drawn again, as reducing by 1000 would favour the small numbers; both sides use up the
    // same draws and stay in step.
    for (const quint64 g : got) {
        quint64 v;
        do
            v = quint64(random()) % 1024;
        while (v >= 1000);
        EXPECT_EQ(g, v);
    }

    // Bounds past random()'s 31 bits still reach their upper part.
    const quint64 big = (quint64(1) << 40) + 12345;
    quint64 highest = 0;
    for (int i = 0; i < 200; ++i) {
        const quint64 v = randomNumberBelow(big);
        ASSERT_LT(v, big);
        highest = std::max(highest, v);
    }
    EXPECT_GT(highest, quint64(1) << 39);
    // Here the next power of two would be 2^64, which a quint64 cannot hold, so the largest bound
    // is a case of its own.
    EXPECT_LT(randomNumberBelow(~quint64(0)), ~quint64(0));

    bool seen[3] = {};
    for (int i = 0; i < 200; ++i)
        seen[randomNumberBelow(3)] = true;
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

} // namespace data_extensions_test
