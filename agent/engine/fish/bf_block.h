#pragma once
// One Blowfish key schedule for the FiSH codec: raw ECB on a single block.
// Kept apart so only bf_block.cpp touches OpenSSL's low-level Blowfish calls.

#include <cstdint>
#include <memory>
#include <string>

struct bf_key_st;

namespace fish {

class BlowfishBlock
{
public:
    // Builds a fresh key schedule from all of the key's bytes (Blowfish uses
    // at most the first 72).
    explicit BlowfishBlock(const std::string &key);
    ~BlowfishBlock();
    BlowfishBlock(const BlowfishBlock &) = delete;
    BlowfishBlock &operator=(const BlowfishBlock &) = delete;

    // The block's two big-endian words, left (bytes 0-3) and right (4-7).
    void encrypt(std::uint32_t &left, std::uint32_t &right) const;
    void decrypt(std::uint32_t &left, std::uint32_t &right) const;

private:
    std::unique_ptr<bf_key_st> key_;
};

} // namespace fish
