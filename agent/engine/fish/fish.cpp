/*
 * Encrypts chat text into marked lines and turns received lines back into text. fish::encode cuts
 * the message and passes each piece to fish_encrypt, which fills it to whole 8-byte blocks and
 * writes 12 characters for each. fish::decode sets aside a leading tag, checks the marker word and
 * hands the rest to fish_decrypt. Both use the global fish_prefix, so fish::init has to run first;
 * without it decode finds no text marked.
 */
#include "agent/engine/fish/fish.h"

#include "agent/engine/fish/bf_block.h"

#include <algorithm>
#include <array>
#include <cstdint>

const std::string fish_base64 = "./0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::vector<std::string> fish_prefix;

namespace {

constexpr char alphabet[] = "./0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Character -> 6-bit value, -1 outside the alphabet.
constexpr std::array<std::int8_t, 256> alphabetValues = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(alphabet[i])] = std::int8_t(i);
    return values;
}();

std::uint32_t readWord(const std::string &bytes, std::size_t at)
{
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i)
        word = (word << 8) | static_cast<unsigned char>(bytes[at + i]);
    return word;
}

void appendWord(std::string &bytes, std::uint32_t word)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((word >> shift) & 0xff);
}

// Six characters, lowest 6 bits first; the sixth carries the top 2 bits.
void appendCipherWord(std::string &text, std::uint32_t word)
{
    // Word 1 becomes "/.....", and 0xFFFFFFFF becomes "ZZZZZ1", the last character holding just
    // the value 3.
    for (int i = 0; i < 6; ++i) {
        text += alphabet[word & 63];
        word >>= 6;
    }
}

// Inverse of appendCipherWord; bits past bit 31 are lost.
std::uint32_t readCipherWord(const std::string &text, std::size_t at)
{
    std::uint32_t word = 0;
    // Every character must already be known to be in the alphabet, as fish_decrypt makes sure; a
    // -1 would spread ones over the word.
    for (std::size_t i = 0; i < 6; ++i)
        word += std::uint32_t(alphabetValues[static_cast<unsigned char>(text[at + i])]) << (6 * i);
    return word;
}

} // namespace

bool fish_encrypt(std::string plaintext, std::string &out, const std::string &key)
{
    out.clear();
    // An empty key would give every reader the plaintext: never "encrypt" with it.
    if (key.empty())
        return false;
    if (plaintext.size() % 8)
        plaintext.append(8 - plaintext.size() % 8, '\0');
    const fish::BlowfishBlock cipher(key);
    out.reserve(plaintext.size() / 8 * fish::cipherBlockChars);
    for (std::size_t at = 0; at < plaintext.size(); at += 8) {
        std::uint32_t left = readWord(plaintext, at);
        std::uint32_t right = readWord(plaintext, at + 4);
        cipher.encrypt(left, right);
        // The right half is written first, and fish_decrypt reads the halves back in that same
        // order.
        appendCipherWord(out, right);
        appendCipherWord(out, left);
    }
    return true;
}

int fish_decrypt(std::string ciphertext, std::string &out, const std::string &key)
{
    if (ciphertext.size() < fish::cipherBlockChars || key.empty())
        return fish::NotDecodable;
    // 30 characters, for instance, leave 6 over: 24 are decrypted and the result is
    // DecryptedTruncated.
    const std::size_t dropped = ciphertext.size() % fish::cipherBlockChars;
    ciphertext.erase(ciphertext.size() - dropped); // only shortens, unlike resize()
    if (std::any_of(ciphertext.begin(), ciphertext.end(),
                    [](char c) { return alphabetValues[static_cast<unsigned char>(c)] < 0; }))
        return fish::NotDecodable;

    // Cleared only after the last refusal, so out keeps its content on NotDecodable.
    out.clear();
    const fish::BlowfishBlock cipher(key);
    for (std::size_t at = 0; at < ciphertext.size(); at += fish::cipherBlockChars) {
        std::uint32_t right = readCipherWord(ciphertext, at);
        std::uint32_t left = readCipherWord(ciphertext, at + 6);
        cipher.decrypt(left, right);
        appendWord(out, left);
        appendWord(out, right);
    }
    // Takes out the zero fill added by fish_encrypt, and with it any zero bytes that were part of
    // the message.
    remove_bad_chars(out);
    return dropped ? fish::DecryptedTruncated : fish::Decrypted;
}

void remove_bad_chars(std::string &text)
{
    std::erase(text, '\0');
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
}

namespace fish {

void init()
{
    // Clearing first keeps a repeated call from adding duplicates. "+OK" must stay in front,
    // because encode writes the first entry.
    fish_prefix.clear();
    fish_prefix.push_back("+OK");
    fish_prefix.push_back("mcps");
}

int encode(std::string message, std::ostream &out, const std::string &key, bool split)
{
    const std::string &marker = fish_prefix.at(0);
    if (key.empty())
        return -1;
    std::string ciphertext;
    auto writeLine = [&](const std::string &plain) {
        fish_encrypt(plain, ciphertext, key);
        out << marker << ' ' << ciphertext << '\n';
        out.flush();
    };
    std::size_t at = 0;
    if (split) {
        // 600 bytes give pieces of 256, 256 and 88; exactly 512 give two, as the last full piece
        // is left to the call below. at never passes the message size, so the unsigned subtraction
        // cannot wrap.
        for (; message.size() - at > splitBytes; at += splitBytes)
            writeLine(message.substr(at, splitBytes));
    }
    writeLine(message.substr(at));
    return 0;
}

int decode(std::string text, std::string &out, const std::string &key)
{
    std::string tag;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find("] ", 1);
        if (close != std::string::npos) {
            tag = text.substr(0, close + 2);
            text.erase(0, close + 2);
        }
    }

    const std::size_t space = text.find(' ');
    const bool marked =
        space != std::string::npos && space > 0 &&
        std::find(fish_prefix.begin(), fish_prefix.end(), text.substr(0, space)) != fish_prefix.end();
    if (!marked) {
        out = tag + text;
        return NotMarked;
    }

    std::string plain;
    const int result = fish_decrypt(text.substr(space + 1), plain, key);
    // On failure text still has its marker, so tag and text together give back the input.
    out = tag + (result == NotDecodable ? text : plain);
    return result;
}

std::size_t maxPlaintextBytes(std::size_t budget)
{
    constexpr std::size_t overhead = 4; // "+OK "
    if (budget < overhead)
        return 0;
    // Dividing first rounds down to whole blocks: a budget of 400 leaves 396, which is 33 blocks
    // or 264 bytes.
    return (budget - overhead) / cipherBlockChars * 8;
}

} // namespace fish
