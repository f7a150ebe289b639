/*
 * Runs one side of a Diffie-Hellman exchange on OpenSSL and turns the shared value into a text
 * key. A dhclass object needs its own key pair and the peer's raw public value, in either order,
 * before compute can derive the shared value; get_secret then hashes and encodes what compute
 * stored. Received text goes through dh_base64decode before set_her_key, while get_public_key
 * returns text that is already encoded. The text conversions are built on the base64 pair in
 * namespace fish.
 */
#include "agent/engine/fish/dh1080.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/dh.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/sha.h>

const std::string fish_prime_b64 =
    "++ECLiPSE+is+proud+to+present+latest+FiSH+release+featuring+even+more+security+for+you+++shouts+go+out+"
    "to+TMG+for+helping+to+generate+this+cool+sophie+germain+prime+number++++/C32L";

namespace {

struct BnFree
{
    // Zeroes the number before freeing it, because private values pass through this type as well
    // as public ones.
    void operator()(BIGNUM *bn) const { BN_clear_free(bn); }
};
struct PkeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree
{
    void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct ParamBldFree
{
    void operator()(OSSL_PARAM_BLD *bld) const { OSSL_PARAM_BLD_free(bld); }
};
struct ParamFree
{
    void operator()(OSSL_PARAM *params) const { OSSL_PARAM_free(params); }
};
struct BnCtxFree
{
    void operator()(BN_CTX *ctx) const { BN_CTX_free(ctx); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

Bn bytesToBn(const std::string &bytes)
{
    return Bn(BN_bin2bn(reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()), nullptr));
}

// The prime, decoded afresh from its text each time.
Bn prime()
{
    std::string bytes = fish_prime_b64;
    dh_base64decode(bytes);
    if (bytes.empty())
        return nullptr;
    return bytesToBn(bytes);
}

// 1 < value < p - 1: rules out 0, 1 and p - 1, which would fix the shared value.
bool inOpenRange(const BIGNUM *value, const BIGNUM *p)
{
    // With p = 23 the bound is 22, so 2 to 21 pass. A failed copy or subtraction counts as out of
    // range.
    Bn upper(BN_dup(p));
    if (!upper || !BN_sub_word(upper.get(), 1))
        return false;
    return BN_cmp(value, BN_value_one()) > 0 && BN_cmp(value, upper.get()) < 0;
}

// A DH key from the group and, as given, a public and a private value.
Pkey makeKey(const BIGNUM *p, const BIGNUM *publicValue, const BIGNUM *privateValue)
{
    // The builder keeps only a reference to each number pushed, so g and the caller's values must
    // live until OSSL_PARAM_BLD_to_param has run.
    Bn g(BN_new());
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> build(OSSL_PARAM_BLD_new());
    if (!g || !build || !BN_set_word(g.get(), 2) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_FFC_P, p) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_FFC_G, g.get()))
        return nullptr;
    if (publicValue && !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PUB_KEY, publicValue))
        return nullptr;
    if (privateValue && !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, privateValue))
        return nullptr;
    std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(build.get()));
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1)
        return nullptr;
    // The selection has to match what was pushed. A private value is expected to come with its
    // public one; neither gives bare group parameters, enough for checking and key generation.
    const int selection = privateValue  ? EVP_PKEY_KEYPAIR
                          : publicValue ? EVP_PKEY_PUBLIC_KEY
                                        : EVP_PKEY_KEY_PARAMETERS;
    EVP_PKEY *key = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) != 1)
        return nullptr;
    return Pkey(key);
}

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::int8_t, 256> base64Values = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(base64Alphabet[i])] = std::int8_t(i);
    // Fill counts as zero bits, so base64decode needs no special case while it gathers a group; it
    // looks at the text again to decide how many bytes to write.
    values['='] = 0;
    return values;
}();

// Cleanses before clearing, because clear() only sets the length and leaves the bytes in the
// buffer.
void wipe(std::string &bytes)
{
    if (!bytes.empty())
        OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

} // namespace

dhclass::dhclass() = default;

dhclass::~dhclass()
{
    reset();
}

// Nulling each pointer after its release lets reset run repeatedly and again from the destructor,
// and lets makeKeyPair accept a new pair.
void dhclass::reset()
{
    EVP_PKEY_free(keyPair_);
    keyPair_ = nullptr;
    BN_clear_free(herKey_);
    herKey_ = nullptr;
    wipe(secret_);
}

bool dhclass::generate()
{
    if (makeKeyPair(nullptr))
        return true;
    ERR_clear_error(); // leave no stale errors to whoever uses libcrypto next on this thread
    return false;
}

bool dhclass::generate_with_private_key(const std::string &privateKey)
{
    // An empty string becomes the number 0, which makeKeyPair turns down in its range test.
    const Bn value = bytesToBn(privateKey);
    if (value && makeKeyPair(value.get()))
        return true;
    ERR_clear_error();
    return false;
}

bool dhclass::makeKeyPair(const BIGNUM *privateKey)
{
    if (keyPair_)
        return false;
    const Bn p = prime();
    if (!p)
        return false;
    const Pkey group = makeKey(p.get(), nullptr, nullptr);
    if (!group)
        return false;
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, group.get(), nullptr));
    if (!ctx)
        return false;
    // The full check (p and (p - 1) / 2 prime, 2 a suitable generator) costs
    // about 100 ms; the group is a constant, so one pass per process will do.
    static std::atomic<bool> groupChecked{false};
    // Only success is remembered, so a failed check is tried again on the next call. Two threads
    // arriving together may both run it, which costs time but changes nothing.
    if (!groupChecked.load()) {
        if (EVP_PKEY_param_check(ctx.get()) != 1)
            return false;
        groupChecked.store(true);
    }

    if (!privateKey) {
        EVP_PKEY *pair = nullptr;
        if (EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_generate(ctx.get(), &pair) != 1)
            return false;
        keyPair_ = pair;
        return true;
    }

    if (!inOpenRange(privateKey, p.get()))
        return false;
    Bn g(BN_new());
    Bn publicValue(BN_new());
    std::unique_ptr<BN_CTX, BnCtxFree> bnCtx(BN_CTX_new());
    if (!g || !publicValue || !bnCtx || !BN_set_word(g.get(), 2) ||
        !BN_mod_exp(publicValue.get(), g.get(), privateKey, p.get(), bnCtx.get()))
        return false;
    Pkey pair = makeKey(p.get(), publicValue.get(), privateKey);
    if (!pair)
        return false;
    keyPair_ = pair.release();
    return true;
}

void dhclass::get_public_key(std::string &out) const
{
    out.clear();
    if (!keyPair_ || EVP_PKEY_get_size(keyPair_) != int(valueBytes))
        return;
    BIGNUM *raw = nullptr;
    if (EVP_PKEY_get_bn_param(keyPair_, OSSL_PKEY_PARAM_PUB_KEY, &raw) != 1)
        return;
    const Bn publicValue(raw);
    // The fixed width keeps leading zero bytes: 135 bytes are 45 groups of three, giving 180
    // characters without fill, and dh_base64encode then appends its "A" for 181.
    std::string bytes(valueBytes, '\0');
    if (BN_bn2binpad(publicValue.get(), reinterpret_cast<unsigned char *>(bytes.data()), int(valueBytes)) !=
        int(valueBytes))
        return;
    dh_base64encode(bytes);
    out = bytes;
}

bool dhclass::set_her_key(const std::string &key)
{
    if (key.empty() || key.size() > valueBytes)
        return false;
    Bn value = bytesToBn(key);
    const Bn p = prime();
    if (!value || !p || !inOpenRange(value.get(), p.get()))
        return false;
    // The old value goes only once the new one has passed every test. secret_ is not touched, so
    // get_secret keeps giving the earlier result until compute succeeds again.
    BN_clear_free(herKey_);
    herKey_ = value.release();
    return true;
}

bool dhclass::compute()
{
    if (derive())
        return true;
    ERR_clear_error();
    return false;
}

bool dhclass::derive()
{
    if (!keyPair_ || !herKey_ || EVP_PKEY_get_size(keyPair_) != int(valueBytes))
        return false;
    const Bn p = prime();
    if (!p)
        return false;
    const Pkey peer = makeKey(p.get(), herKey_, nullptr);
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, keyPair_, nullptr));
    std::size_t length = 0;
    // Padding off: the shared value comes out in its minimal big-endian form.
    if (!peer || !ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_dh_pad(ctx.get(), 0) != 1 ||
        EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(ctx.get(), nullptr, &length) != 1 || length == 0)
        return false;
    // The derive call above, with a null buffer, only reports the size to allocate; the one below
    // writes the bytes and sets length to the number really used, hence the resize.
    std::string shared(length, '\0');
    if (EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char *>(shared.data()), &length) != 1) {
        wipe(shared);
        return false;
    }
    shared.resize(length);
    // Leading zeros would give a different digest from a peer that hashes the minimal form. If
    // every byte is zero, find_first_not_of returns npos, min turns that into the full size, and
    // the empty result is refused.
    const std::size_t zeros = std::min(shared.find_first_not_of('\0'), shared.size());
    shared.erase(0, zeros);
    if (shared.empty())
        return false;
    // Wiped first, because the move alone would drop the old bytes without cleansing them.
    wipe(secret_);
    secret_ = std::move(shared);
    return true;
}

void dhclass::get_secret(std::string &out) const
{
    out.clear();
    if (secret_.empty())
        return;
    // 32 digest bytes encode to 44 characters with one "=", which dh_base64encode strips to leave
    // 43.
    out = fish::SHA256_memory(secret_);
    dh_base64encode(out);
}

// "Hi" encodes to "SGk=", which becomes "SGk"; "Hey" encodes to "SGV5", which has no fill and
// becomes "SGV5A". The added "A" makes the length 1 modulo 4, which unfilled base64 never has, so
// dh_base64decode can recognise it.
void dh_base64encode(std::string &text)
{
    std::string encoded;
    fish::base64encode(text, encoded);
    if (encoded.find('=') == std::string::npos)
        encoded += 'A';
    else
        std::erase(encoded, '=');
    text = std::move(encoded);
}

void dh_base64decode(std::string &text)
{
    // The extra "A" goes before the fill is restored: 181 characters drop to 180, while 43 fall
    // short by one and get a single "=".
    if (text.size() % 4 == 1 && text.back() == 'A')
        text.pop_back();
    while (text.size() % 4)
        text += '=';
    std::string decoded;
    fish::base64decode(text, decoded);
    text = std::move(decoded);
}

namespace fish {

void base64encode(const std::string &bytes, std::string &out)
{
    out.clear();
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = 0;
        // Missing bytes count as zero. For "Hi" the group is 0x486900 and n is 2, so indexes 18, 6
        // and 36 give "SGk" and the fourth place gets "=".
        for (std::size_t i = 0; i < 3; ++i)
            group = (group << 8) | (i < n ? static_cast<unsigned char>(bytes[at + i]) : 0u);
        for (std::size_t i = 0; i < 4; ++i)
            out += i <= n ? base64Alphabet[(group >> (18 - 6 * i)) & 63] : '=';
    }
}

void base64decode(const std::string &text, std::string &out)
{
    out.clear();
    if (text.empty() || text.size() % 4 || std::any_of(text.begin(), text.end(), [](char c) {
            return base64Values[static_cast<unsigned char>(c)] < 0;
        }))
        return;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t at = 0; at < text.size(); at += 4) {
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 4; ++i)
            group = (group << 6) | std::uint32_t(base64Values[static_cast<unsigned char>(text[at + i])]);
        out += char(group >> 16);
        if (text[at + 2] != '=')
            out += char((group >> 8) & 0xff);
        if (text[at + 3] != '=')
            out += char(group & 0xff);
    }
}

std::string SHA256_memory(const std::string &bytes)
{
    std::string digest(SHA256_DIGEST_LENGTH, '\0');
    SHA256(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(),
           reinterpret_cast<unsigned char *>(digest.data()));
    return digest;
}

} // namespace fish
