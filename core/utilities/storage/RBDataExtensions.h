#pragma once
// Digests, hex/Base64/Base32 text, a password-based AES container, raw RSA
// private-encrypt / public-decrypt of PEM keys, and a bounded random number.
// The codecs are our own; the cryptography is OpenSSL's libcrypto.

#include <QByteArray>
#include <QString>
#include <optional>

namespace RBDataExtensions {

// ---- Hashing ----
QByteArray MD5Hash(const QByteArray &data);  // 16 bytes
QByteArray SHA1Hash(const QByteArray &data); // 20 bytes

// ---- Base conversion ----

// Two lowercase hex digits per byte.
QString hexval(const QByteArray &data);

// RFC 4648 Base64 with "=" padding, no line breaks.
QString base64String(const QByteArray &data);

// Decodes Base64 leniently: white space and "=" are skipped wherever they
// stand. Nothing for a non-ASCII text, any other character outside the
// alphabet, or a final group of one significant character. Empty text gives
// empty data.
std::optional<QByteArray> dataWithBase64String(const QString &text);

// RFC 4648 Base32 without padding: ceil(8L/5) characters for L bytes.
QString base32String(const QByteArray &data);

// Decodes unpadded Base32 strictly (either letter case). Nothing for a
// length of 1, 3 or 6 modulo 8, any character outside the alphabet
// (including "=" and white space) or non-zero leftover bits.
std::optional<QByteArray> dataWithBase32String(const QString &text);

// ---- Encryption ----

// Container: 16-byte random IV, then AES-128-CBC over the message, zero fill
// and its 32-bit big-endian length (16*floor(L/16)+32 bytes). The key is the
// first 16 bytes of SHA-1 over the key text's UTF-8 (a fixed legacy format:
// keep it for what already uses it and use it for nothing new). Nothing for a
// message of 4 GiB or more.
std::optional<QByteArray> encryptWithSymmetricKey(const QByteArray &message, const QString &key);
// Nothing for a malformed container or the wrong key.
std::optional<QByteArray> decryptWithSymmetricKey(const QByteArray &container, const QString &key);

// Raw RSA with PKCS #1 v1.5 type 1 padding over the whole message as one block
// (private-key "encryption", no digest). `pemPrivateKey` is an RSA private key
// in PEM (PKCS #8 or traditional). Nothing, with a log line, on any failure
// (an empty key included).
std::optional<QByteArray> encryptWithPrivateKey(const QByteArray &message, const QString &pemPrivateKey);
// Recovers what encryptWithPrivateKey made, with a PEM subject-public-key-info
// RSA key. Nothing, with a log line, on any failure.
std::optional<QByteArray> decryptWithPublicKey(const QByteArray &data, const QString &pemPublicKey);

// ---- Random ----

// Uniform in [0, n) from the C library's random() (seeded by the caller).
// Throws std::logic_error for n == 0.
quint64 randomNumberBelow(quint64 n);

} // namespace RBDataExtensions
