#pragma once
// DH1080, the FiSH key agreement: Diffie-Hellman over a fixed 1080-bit
// safe-prime group with generator 2. Public values travel in the DH1080 text
// form (standard base64 without "=" fill, or with an "A" appended when there
// was none), and the FiSH key is the SHA-256 digest of the shared value in
// that text form.

#include <cstddef>
#include <string>

struct evp_pkey_st;
struct bignum_st;

// The published DH1080 prime (135 bytes) in DH1080 text form.
extern const std::string fish_prime_b64;

// One side of one exchange: our key pair, the peer's public value, and the
// shared value. Used by one thread at a time.
class dhclass
{
public:
    static constexpr std::size_t valueBytes = 135;

    dhclass();
    ~dhclass();
    dhclass(const dhclass &) = delete;
    dhclass &operator=(const dhclass &) = delete;

    // Sets up the group, checks it and makes a fresh key pair. False when a
    // key pair exists already or the crypto library fails.
    bool generate();
    // As generate, with a given private key (big-endian bytes, 1 < x < p - 1)
    // in place of a random one: for known-answer tests.
    bool generate_with_private_key(const std::string &privateKey);

    // Our public value as 135 big-endian bytes (zero-filled in front) in
    // DH1080 text form, 181 characters; empty before generate.
    void get_public_key(std::string &out) const;

    // The peer's public value as big-endian bytes. Values of up to 135 bytes
    // are taken (peers may send the minimal form), and only 1 < y < p - 1;
    // false otherwise, leaving any earlier peer value in place.
    bool set_her_key(const std::string &key);

    // Derives the shared value from our key pair and the peer's value. False
    // (and the shared value unchanged) when either is missing or the
    // derivation fails.
    bool compute();

    // The FiSH key: SHA-256 of the shared value in its minimal big-endian
    // form, in DH1080 text form (43 characters); empty before compute.
    void get_secret(std::string &out) const;

    // Forgets the key pair, the peer's value and the shared value.
    void reset();

private:
    bool makeKeyPair(const bignum_st *privateKey);
    bool derive();

    evp_pkey_st *keyPair_ = nullptr;
    bignum_st *herKey_ = nullptr;
    std::string secret_;
};

// Raw bytes to DH1080 text, in place.
void dh_base64encode(std::string &text);
// DH1080 text to raw bytes, in place; empty when the text is not base64.
void dh_base64decode(std::string &text);

namespace fish {

// Standard base64 (RFC 4648 alphabet, "=" fill).
void base64encode(const std::string &bytes, std::string &out);
// Standard base64 decoding; `out` stays empty when the text is empty, not a
// multiple of 4 long, or holds a character outside the alphabet and "=".
void base64decode(const std::string &text, std::string &out);

// SHA-256 digest (32 bytes).
std::string SHA256_memory(const std::string &bytes);

} // namespace fish
