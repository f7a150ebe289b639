/*
 * Turns byte arrays into digests, hex, base64 and base32 text, sealed containers and RSA blocks,
 * and draws bounded random numbers. The public methods sit on a few file-local helpers: the hashes
 * and the symmetric key derivation share one digest routine, both container directions share one
 * AES routine, and both RSA directions share one function steered by a flag. Malformed text,
 * containers or keys yield nullopt rather than partial output; only the random bound throws. The
 * calls need no set-up and no particular order, and keep no state here between them.
 */
#include "core/utilities/storage/RBDataExtensions.h"

#include <QLoggingCategory>
#include <QtEndian>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcData, "zerovan.data")

namespace {

// Hashes in one shot and trims the result to the length the algorithm reports, such as 16 bytes
// for MD5 or 20 for SHA-1. A failure shows as an empty array, since a real digest is never empty.
QByteArray digest(const EVP_MD *md, const QByteArray &data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), out, &length, md, nullptr) != 1)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

// A character's position is its value, and the reverse table is derived from this string, so
// reordering it changes both directions.
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Reverse table: 0..63 for the alphabet, -1 for anything else. Built at compile
// time, so it needs no lazy set-up and no lock.
constexpr std::array<signed char, 128> makeBase64Reverse()
{
    std::array<signed char, 128> table {};
    for (auto &v : table)
        v = -1;
    // Stops at 64 so that the string's terminating zero does not get an entry.
    for (int i = 0; i < 64; ++i)
        table[size_t(kBase64Alphabet[i])] = static_cast<signed char>(i);
    return table;
}
constexpr std::array<signed char, 128> kBase64Reverse = makeBase64Reverse();

bool isAsciiSpace(char16_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Letters give 0 to 25 in either case, and '2' to '7' give 26 to 31. Everything else, including
// '=', '0', '1' and spaces, gives -1.
int base32Value(char16_t c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    if (c >= '2' && c <= '7')
        return c - '2' + 26;
    return -1;
}

// The AES-128 key is the first 16 of the 20 SHA-1 bytes of the UTF-8 key text. Encryption and
// decryption both derive it here, so changing this makes existing containers unreadable.
QByteArray symmetricKey(const QString &key)
{
    return digest(EVP_sha1(), key.toUtf8()).left(16);
}

struct CipherCtxFree
{
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};

// AES-128-CBC over whole blocks, without padding.
std::optional<QByteArray> aesCbc(bool encrypt, const QByteArray &key, const unsigned char *iv, const char *in,
                                 qsizetype length)
{
    std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
    // Padding must be off before the data goes in: with OpenSSL's default, encryption would add a
    // further block that the output buffer has no room for. The caller therefore passes a length
    // that is a multiple of 16.
    if (!ctx
        || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                             iv, encrypt ? 1 : 0)
               != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        return std::nullopt;
    QByteArray out(length, Qt::Uninitialized);
    int produced = 0;
    int tail = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &produced,
                         reinterpret_cast<const unsigned char *>(in), int(length))
            != 1
        || EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + produced, &tail) != 1
        || produced + tail != length)
        return std::nullopt;
    return out;
}

// ---- RSA ----

struct BioFree
{
    void operator()(BIO *b) const { BIO_free(b); }
};
struct PkeyFree
{
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};

// Logs only the newest queue entry and leaves it in place; the caller's guard empties the queue
// afterwards.
void logOpenSslError(const char *operation)
{
    const unsigned long code = ERR_peek_last_error();
    if (code == 0)
        return;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    const char *reason = ERR_reason_error_string(code);
    qCWarning(lcData, "%s error: %s (%s)", operation, text, reason ? reason : "unknown");
}

// With encrypt set it applies the private key, otherwise it recovers the message with the public
// key. Each direction accepts only its own kind of PEM.
std::optional<QByteArray> asymmetrically(bool encrypt, const QByteArray &input, const QString &pem)
{
    // Leave no stale entries in this thread's OpenSSL error queue (the TLS code
    // reads it too).
    struct ErrGuard
    {
        // Declared before the OpenSSL objects, so it runs after they are freed, on every return
        // path.
        ~ErrGuard() { ERR_clear_error(); }
    } errGuard;
    ERR_clear_error();

    // The memory BIO reads this buffer without copying it, so it must outlive the BIO.
    const QByteArray keyText = pem.toLatin1();
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(keyText.constData(), int(keyText.size())));
    if (!bio) {
        qCWarning(lcData) << "BIO_new_mem_buf(); failed";
        return std::nullopt;
    }

    std::unique_ptr<EVP_PKEY, PkeyFree> key(encrypt ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                                                    : PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key || !EVP_PKEY_is_a(key.get(), "RSA")) {
        qCWarning(lcData) << (encrypt ? "PEM_read_bio_RSAPrivateKey(); failed" : "PEM_read_bio_RSA_PUBKEY(); failed");
        logOpenSslError(encrypt ? "Encrypt" : "Decrypt");
        return std::nullopt;
    }
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!ctx)
        return std::nullopt;

    // The consistency check needs the private parts of the key, so it is made in this direction
    // only.
    if (encrypt) {
        const int check = EVP_PKEY_check(ctx.get());
        if (check != 1) {
            qCWarning(lcData, "RSA_check_key(); returned %lu", static_cast<unsigned long>(check));
            return std::nullopt;
        }
    }

    const char *operation = encrypt ? "Encrypt" : "Decrypt";
    const char *failure = encrypt ? "RSA_private_encrypt(); failed" : "RSA_public_decrypt(); failed";
    const auto fail = [&]() -> std::optional<QByteArray> {
        qCWarning(lcData) << failure;
        logOpenSslError(operation);
        return std::nullopt;
    };

    // No digest is set on the context, so the input bytes themselves are padded and signed. PKCS#1
    // padding takes at least 11 bytes: a 2048-bit key has 256-byte blocks and accepts up to 245
    // bytes of input.
    const int init = encrypt ? EVP_PKEY_sign_init(ctx.get()) : EVP_PKEY_verify_recover_init(ctx.get());
    if (init != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
        return fail();

    QByteArray out(EVP_PKEY_get_size(key.get()), Qt::Uninitialized);
    // Goes in as the buffer's capacity and comes back as the bytes written. Recovery yields the
    // message without its padding, hence the resize below.
    size_t outLength = size_t(out.size());
    const auto *in = reinterpret_cast<const unsigned char *>(input.constData());
    auto *outPtr = reinterpret_cast<unsigned char *>(out.data());
    const int result = encrypt ? EVP_PKEY_sign(ctx.get(), outPtr, &outLength, in, size_t(input.size()))
                               : EVP_PKEY_verify_recover(ctx.get(), outPtr, &outLength, in, size_t(input.size()));
    if (result != 1)
        return fail();
    out.resize(qsizetype(outLength));
    return out;
}

} // namespace

QByteArray RBDataExtensions::MD5Hash(const QByteArray &data)
{
    return digest(EVP_md5(), data);
}

QByteArray RBDataExtensions::SHA1Hash(const QByteArray &data)
{
    return digest(EVP_sha1(), data);
}

QString RBDataExtensions::hexval(const QByteArray &data)
{
    return QString::fromLatin1(data.toHex());
}

// Packs three bytes into 24 bits and emits four 6-bit values, so "Man" becomes "TWFu". One or two
// leftover bytes are filled with zero bits and '=': "M" becomes "TQ==".
QString RBDataExtensions::base64String(const QByteArray &data)
{
    const auto *in = reinterpret_cast<const unsigned char *>(data.constData());
    const qsizetype n = data.size();
    QString out;
    out.reserve((n + 2) / 3 * 4);
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        const quint32 v = (quint32(in[i]) << 16) | (quint32(in[i + 1]) << 8) | in[i + 2];
        out += QLatin1Char(kBase64Alphabet[(v >> 18) & 63]);
        out += QLatin1Char(kBase64Alphabet[(v >> 12) & 63]);
        out += QLatin1Char(kBase64Alphabet[(v >> 6) & 63]);
        out += QLatin1Char(kBase64Alphabet[v & 63]);
    }
    if (n - i == 1) {
        const quint32 v = quint32(in[i]) << 16;
        out += QLatin1Char(kBase64Alphabet[(v >> 18) & 63]);
        out += QLatin1Char(kBase64Alphabet[(v >> 12) & 63]);
        out += QLatin1String("==");
    } else if (n - i == 2) {
        const quint32 v = (quint32(in[i]) << 16) | (quint32(in[i + 1]) << 8);
        out += QLatin1Char(kBase64Alphabet[(v >> 18) & 63]);
        out += QLatin1Char(kBase64Alphabet[(v >> 12) & 63]);
        out += QLatin1Char(kBase64Alphabet[(v >> 6) & 63]);
        out += QLatin1Char('=');
    }
    return out;
}

// Collects 6-bit values and writes three bytes for every four characters. Whitespace and '=' are
// skipped wherever they stand, so padding is optional and line-wrapped text decodes too.
std::optional<QByteArray> RBDataExtensions::dataWithBase64String(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() / 4 * 3 + 3);
    quint32 group = 0;
    int count = 0;
    for (const QChar qc : text) {
        const char16_t c = qc.unicode();
        // Must come before the table lookup, which has only 128 entries.
        if (c >= 0x80)
            return std::nullopt; // not ASCII
        if (isAsciiSpace(c) || c == '=')
            continue;
        const int v = kBase64Reverse[c];
        if (v < 0)
            return std::nullopt;
        group = (group << 6) | quint32(v);
        if (++count == 4) {
            out += char(group >> 16);
            out += char(group >> 8);
            out += char(group);
            group = 0;
            count = 0;
        }
    }
    // One leftover character carries 6 bits, too few for a byte. Two carry 12 bits, of which the
    // low 4 are dropped; three carry 18, of which the low 2 are dropped: "TWE=" leaves 79236,
    // giving 77 and 97, "Ma".
    switch (count) {
    case 1:
        return std::nullopt;
    case 2:
        out += char(group >> 4);
        break;
    case 3:
        out += char(group >> 10);
        out += char(group >> 2);
        break;
    default:
        break;
    }
    return out;
}

// Feeds bytes into a bit buffer and takes five bits at a time from the top. Old bits stay above
// the live ones, which is why each value is masked with 31. No '=' is added: "f" (102) gives 12
// and then 24, "MY".
QString RBDataExtensions::base32String(const QByteArray &data)
{
    const auto *in = reinterpret_cast<const unsigned char *>(data.constData());
    QString out;
    out.reserve((data.size() * 8 + 4) / 5);
    quint32 buffer = 0;
    int bits = 0;
    for (qsizetype i = 0; i < data.size(); ++i) {
        buffer = (buffer << 8) | in[i];
        bits += 8;
        while (bits >= 5) {
            bits -= 5;
            out += QLatin1Char(kBase32Alphabet[(buffer >> bits) & 31]);
        }
    }
    if (bits > 0)
        out += QLatin1Char(kBase32Alphabet[(buffer << (5 - bits)) & 31]);
    return out;
}

std::optional<QByteArray> RBDataExtensions::dataWithBase32String(const QString &text)
{
    const qsizetype length = text.size();
    // Whole bytes never encode to these remainders: 1 to 4 trailing bytes take 2, 4, 5 or 7
    // characters.
    switch (length % 8) {
    case 1:
    case 3:
    case 6:
        return std::nullopt;
    default:
        break;
    }
    QByteArray out;
    out.reserve(length * 5 / 8);
    quint32 buffer = 0;
    int bits = 0;
    for (const QChar qc : text) {
        const int v = base32Value(qc.unicode());
        if (v < 0)
            return std::nullopt; // also every non-ASCII character
        buffer = (buffer << 5) | quint32(v);
        bits += 5;
        if (bits >= 8) {
            bits -= 8;
            out += char(buffer >> bits);
        }
    }
    // The unused low bits must be zero, so each byte sequence has one spelling apart from letter
    // case. "MY" decodes to "f", while "MZ" leaves a set bit and is refused.
    if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0)
        return std::nullopt;
    return out;
}

// The result is a random 16-byte IV followed by the ciphertext. The plaintext is the message, zero
// fill and a 4-byte big-endian length at the very end, a layout that decryptWithSymmetricKey
// relies on.
std::optional<QByteArray> RBDataExtensions::encryptWithSymmetricKey(const QByteArray &message, const QString &key)
{
    const qsizetype length = message.size();
    // The length field holds 32 bits.
    if (quint64(length) > 0xFFFFFFFFull) {
        qCWarning(lcData) << "Message too long for the symmetric container:" << length;
        return std::nullopt;
    }
    unsigned char iv[16];
    if (RAND_bytes(iv, sizeof iv) != 1)
        return std::nullopt;
    // Leaves the last block free of message bytes: 20 bytes give 48, with the message ending
    // inside the second block and the third holding 12 zeros and the length. An empty message
    // gives 32.
    const qsizetype padded = 16 * (length / 16) + 32;
    QByteArray plain(padded, '\0');
    memcpy(plain.data(), message.constData(), size_t(length));
    qToBigEndian<quint32>(quint32(length), plain.data() + padded - 4);

    std::optional<QByteArray> cipher = aesCbc(true, symmetricKey(key), iv, plain.constData(), padded);
    OPENSSL_cleanse(plain.data(), size_t(plain.size()));
    if (!cipher)
        return std::nullopt;
    return QByteArray(reinterpret_cast<const char *>(iv), 16) + *cipher;
}

// Undoes encryptWithSymmetricKey, reading the length from the last block to cut off the fill.
std::optional<QByteArray> RBDataExtensions::decryptWithSymmetricKey(const QByteArray &container, const QString &key)
{
    // Also turns away containers shorter than the IV, for which n is negative.
    const qsizetype n = container.size() - 16;
    if (n <= 0 || n % 16 != 0)
        return std::nullopt;
    const auto *iv = reinterpret_cast<const unsigned char *>(container.constData());
    std::optional<QByteArray> plain = aesCbc(false, symmetricKey(key), iv, container.constData() + 16, n);
    if (!plain)
        return std::nullopt;
    const char *tail = plain->constData() + n - 16;
    // A wrong key normally shows here, as the last block then decrypts to noise instead of 12
    // zeros and a plausible length.
    const bool zeros = qFromBigEndian<quint32>(tail) == 0 && qFromBigEndian<quint32>(tail + 4) == 0
                       && qFromBigEndian<quint32>(tail + 8) == 0;
    const quint32 length = qFromBigEndian<quint32>(tail + 12);
    std::optional<QByteArray> result;
    // The length has to fit before the last block. That also makes left() a real copy, so wiping
    // the plaintext below leaves the result intact.
    if (zeros && qsizetype(length) <= n - 16)
        result = plain->left(length);
    OPENSSL_cleanse(plain->data(), size_t(plain->size()));
    return result;
}

std::optional<QByteArray> RBDataExtensions::encryptWithPrivateKey(const QByteArray &message, const QString &pemPrivateKey)
{
    return asymmetrically(true, message, pemPrivateKey);
}

std::optional<QByteArray> RBDataExtensions::decryptWithPublicKey(const QByteArray &data, const QString &pemPublicKey)
{
    return asymmetrically(false, data, pemPublicKey);
}

// Masks a draw to the bit width of n and draws again while it is too large, which avoids the bias
// of a remainder. For n = 5 the mask is 7, and 5, 6 and 7 are redrawn; on average fewer than two
// rounds are needed. Throws std::logic_error for 0.
quint64 RBDataExtensions::randomNumberBelow(quint64 n)
{
    if (n == 0)
        throw std::logic_error("Oops, can't get a random number below THAT!");
    // m: the smallest power of two >= n and >= 2, kept as a bit count.
    int bits = 1;
    // The width test comes first because shifting a 64-bit value by 64 is undefined; the mask
    // below treats 64 separately for the same reason.
    while (bits < 64 && (quint64(1) << bits) < n)
        ++bits;
    const quint64 mask = bits == 64 ? ~quint64(0) : (quint64(1) << bits) - 1;
    for (;;) {
        // random() gives 31 bits; a wider bound takes further draws so that
        // every value below n can come out.
        quint64 value = quint64(random());
        // For 40 bits one more draw is made, giving 62; for 64 bits two more are made and the
        // surplus high bits fall off the top.
        for (int have = 31; have < bits; have += 31)
            value = (value << 31) | quint64(random());
        value &= mask;
        if (value < n)
            return value;
    }
}
