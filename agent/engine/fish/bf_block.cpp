// OpenSSL 3 keeps BF_set_key/BF_encrypt/BF_decrypt in the default libcrypto,
// whereas EVP "BF-ECB" needs the legacy provider loaded at run time. The
// low-level calls are deprecated in 3.0, so this file alone asks for the 1.1
// API and silences the deprecation warnings.
#define OPENSSL_API_COMPAT 0x10100000L
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "agent/engine/fish/bf_block.h"

#include <algorithm>
#include <openssl/blowfish.h>
#include <openssl/crypto.h>

namespace fish {

BlowfishBlock::BlowfishBlock(const std::string &key) : key_(std::make_unique<BF_KEY>())
{
    constexpr std::size_t maxKeyBytes = (BF_ROUNDS + 2) * 4;
    BF_set_key(key_.get(), int(std::min(key.size(), maxKeyBytes)),
               reinterpret_cast<const unsigned char *>(key.data()));
}

BlowfishBlock::~BlowfishBlock()
{
    OPENSSL_cleanse(key_.get(), sizeof(BF_KEY));
}

void BlowfishBlock::encrypt(std::uint32_t &left, std::uint32_t &right) const
{
    BF_LONG block[2] = {left, right};
    BF_encrypt(block, key_.get());
    left = std::uint32_t(block[0]);
    right = std::uint32_t(block[1]);
}

void BlowfishBlock::decrypt(std::uint32_t &left, std::uint32_t &right) const
{
    BF_LONG block[2] = {left, right};
    BF_decrypt(block, key_.get());
    left = std::uint32_t(block[0]);
    right = std::uint32_t(block[1]);
}

} // namespace fish

#pragma GCC diagnostic pop
