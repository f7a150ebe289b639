#pragma once
// The FiSH message codec: Blowfish ECB, block by block, under a shared text
// key, written in the FiSH base64 alphabet behind a marker word ("+OK"), so
// that other FiSH-capable IRC clients can read it. Works on byte strings: the
// caller encodes the text in the connection's encoding and passes the key's
// UTF-8 bytes.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

// The FiSH base64 alphabet; a character's position is its 6-bit value. Not
// the standard base64 alphabet, and without a fill character.
extern const std::string fish_base64;

// Marker words: the first is written, all are accepted. Empty until fish::init.
extern std::vector<std::string> fish_prefix;

namespace fish {

// Result codes of fish::decode (0, 1 and 4 also of fish_decrypt).
enum Result : int {
    Decrypted = 0,          // marked and decrypted
    DecryptedTruncated = 1, // decrypted after dropping 1-11 characters short of a block
    NotMarked = 2,          // no marker word: text as received
    NotDecodable = 4,       // marked, but too short or outside the alphabet: text as received
};

// Characters per 8-byte block.
constexpr std::size_t cipherBlockChars = 12;
// Plaintext bytes per line when fish::encode splits a message.
constexpr std::size_t splitBytes = 256;

// Sets the marker list to "+OK", "mcps".
void init();

// Writes "marker ciphertext\n" lines to `out`, flushing after each: one line
// for the whole message, or one per 256 bytes (and one for the rest, possibly
// empty) with `split`. Returns 0; -1 with nothing written when `key` is empty.
// Throws std::out_of_range when fish::init has not run.
int encode(std::string message, std::ostream &out, const std::string &key, bool split);

// Decodes a received text: a leading "[tag] " is kept in front of the output.
// Returns a Result code; see the enum for what `out` holds.
int decode(std::string text, std::string &out, const std::string &key);

// The longest plaintext, in bytes, whose "+OK " line (marker, space,
// ciphertext; no line end) fits in `budget` bytes. 0 when not one byte fits.
std::size_t maxPlaintextBytes(std::size_t budget);

} // namespace fish

// Sets `out` to the FiSH base64 ciphertext of `plaintext`, zero-filled to a
// whole block. Returns false, leaving `out` empty, when `key` is empty.
bool fish_encrypt(std::string plaintext, std::string &out, const std::string &key);

// Sets `out` to the plaintext, without zero bytes, CR and LF, and returns
// fish::Decrypted or fish::DecryptedTruncated; on fish::NotDecodable (text
// shorter than a block, a character outside the alphabet, or an empty key)
// `out` is left as it was.
int fish_decrypt(std::string ciphertext, std::string &out, const std::string &key);

// Removes every zero byte, carriage return and line feed.
void remove_bad_chars(std::string &text);
