// ctest-labels: untrusted
// The FiSH message codec against the Python oracle's known answers (Blowfish
// from pycryptodome), and decoding of received text, marked or not.
#include "agent/engine/fish/fish.h"
#include "tests/agent/engine/fish/FishVectors.h"

#include <gtest/gtest.h>
#include <sstream>

namespace fish_codec_test {

namespace {

// Checks the codec in both directions against known answers and against hand-made texts. The
// fixture fills the global marker list and loads the vectors before each test, which then either
// loops over them or picks one by name. The helper encoded() turns the stream encoder into a
// string, newline included. From there the tests move from exact ciphertext and line lengths to
// received text, then to edge cases: bad characters, an empty key, a cleared marker list and the
// plaintext that fits a length budget.
class FishCodec : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fills fish_prefix, without which fish::encode throws.
        fish::init();
        const QJsonObject all = fishtest::vectors();
        // A fatal failure here keeps the test body from running. With no vectors, a loop over them
        // would pass without checking anything.
        ASSERT_FALSE(all.isEmpty()) << "cannot read " << fishtest::vectorsPath().toStdString();
        cases = all["fish"].toArray();
        ASSERT_FALSE(cases.isEmpty());
    }

    // Returns the first vector with this name. A miss is recorded as a failure and gives an empty
    // object, so the test fails even if its later checks happen to hold on empty strings.
    QJsonObject named(const char *name) const
    {
        for (const auto &value : cases)
            if (value.toObject()["name"].toString() == QLatin1String(name))
                return value.toObject();
        ADD_FAILURE() << "no vector " << name;
        return {};
    }

    QJsonArray cases;
};

// Uses EXPECT because ASSERT returns void and cannot stand in a function with a result. The string
// keeps the line's newline, so callers that measure the message itself subtract 1.
std::string encoded(const std::string &message, const std::string &key, bool split)
{
    std::ostringstream out;
    EXPECT_EQ(fish::encode(message, out, key, split), 0);
    return out.str();
}

TEST_F(FishCodec, MatchesOracleBothWays)
{
    for (const auto &value : cases) {
        const QJsonObject v = value.toObject();
        SCOPED_TRACE(v["name"].toString().toStdString());
        const std::string key = fishtest::fromHex(v["key_hex"]);
        const std::string plain = fishtest::fromHex(v["plain_hex"]);
        const std::string cipher = fishtest::text(v["cipher"]);

        // The old content shows that the output is replaced, not appended to.
        std::string out = "stale";
        ASSERT_TRUE(fish_encrypt(plain, out, key));
        EXPECT_EQ(out, cipher);
        // Each started block of 8 bytes costs 12 characters: 9 bytes give (9 + 7) / 8 = 2 blocks
        // and 24 characters, and 0 bytes give none.
        EXPECT_EQ(out.size(), 12 * ((plain.size() + 7) / 8));

        // Zero fill, CR and LF do not survive decryption.
        out = "stale";
        // The empty plaintext has an empty ciphertext. What decoding makes of that is checked
        // through fish::decode further down.
        if (!cipher.empty()) {
            EXPECT_EQ(fish_decrypt(cipher, out, key), fish::Decrypted);
            EXPECT_EQ(out, fishtest::fromHex(v["decrypted_hex"]));
        }

        // One message, one line; split: one line per 256 bytes and one for the rest.
        EXPECT_EQ(encoded(plain, key, false), "+OK " + cipher + "\n");
        std::string lines;
        for (const auto &line : v["split_lines"].toArray())
            lines += fishtest::text(line) + "\n";
        EXPECT_EQ(encoded(plain, key, true), lines);

        // The space belongs to the marker. On success the marker is gone from the output; when
        // nothing can be decoded it stays, as the text comes back whole.
        for (const char *marker : {"+OK ", "mcps "}) {
            out.clear();
            const int code = fish::decode(marker + cipher, out, key);
            if (cipher.empty()) {
                EXPECT_EQ(code, fish::NotDecodable);
                EXPECT_EQ(out, marker);
            } else {
                EXPECT_EQ(code, fish::Decrypted) << marker;
                EXPECT_EQ(out, fishtest::fromHex(v["decrypted_hex"])) << marker;
            }
        }
    }
}

TEST_F(FishCodec, BlockCountsAndSplitSizes)
{
    const QJsonObject empty = named("empty");
    // An empty message still writes a line, with the marker and no ciphertext.
    EXPECT_EQ(encoded("", fishtest::fromHex(empty["key_hex"]), false), "+OK \n");

    const QJsonObject nine = named("9 bytes");
    EXPECT_EQ(fishtest::text(nine["cipher"]).size(), 24u);

    const QJsonObject long_ = named("257 bytes");
    const std::string key = fishtest::fromHex(long_["key_hex"]);
    const std::string plain = fishtest::fromHex(long_["plain_hex"]);
    // 257 bytes take 33 blocks, so 33 * 12 = 396 characters, plus 4 for the marker with its space
    // and 1 for the newline.
    EXPECT_EQ(encoded(plain, key, false).size(), 4 + 396 + 1u);
    std::istringstream lines(encoded(plain, key, true));
    std::string first, second, third;
    std::getline(lines, first);
    std::getline(lines, second);
    // The first 256 bytes are 32 blocks or 384 characters, and the byte left over fills one block
    // of 12. getline has already removed the newlines.
    EXPECT_EQ(first.size(), 4 + 384u);
    EXPECT_EQ(second.size(), 4 + 12u);
    EXPECT_FALSE(std::getline(lines, third));
}

TEST_F(FishCodec, DecodesReceivedText)
{
    const QJsonObject eight = named("8 bytes");
    const std::string key = fishtest::fromHex(eight["key_hex"]);
    const std::string c = fishtest::text(eight["cipher"]);
    const std::string plain = "abcdefgh";
    // The changes and cuts below count on exactly one block of 12 characters.
    ASSERT_EQ(c.size(), 12u);
    std::string withEquals = c, withDash = c;
    // Neither "=" nor "-" is in the FiSH alphabet. One is placed inside the block and one at its
    // start, and either makes the whole text undecodable.
    withEquals[5] = '=';
    withDash[0] = '-';

    struct Case
    {
        const char *what;
        std::string text;
        int code;
        std::string out;
    };
    // With NotMarked and NotDecodable the expected output is the input unchanged, tag and marker
    // included. When decryption succeeds the marker goes, but a leading tag in brackets stays with
    // its space.
    const Case table[] = {
        {"marker", "+OK " + c, fish::Decrypted, plain},
        {"older marker", "mcps " + c, fish::Decrypted, plain},
        {"marker without space", "+OK" + c, fish::NotMarked, "+OK" + c},
        {"lower-case marker", "+ok " + c, fish::NotMarked, "+ok " + c},
        {"plain text", "hello there", fish::NotMarked, "hello there"},
        {"no space at all", "hello", fish::NotMarked, "hello"},
        {"empty first word", " +OK " + c, fish::NotMarked, " +OK " + c},
        {"empty text", "", fish::NotMarked, ""},
        {"three characters", "+OK abc", fish::NotDecodable, "+OK abc"},
        {"nothing after marker", "+OK ", fish::NotDecodable, "+OK "},
        {"11 characters", "+OK " + c.substr(0, 11), fish::NotDecodable, "+OK " + c.substr(0, 11)},
        {"13 characters", "+OK " + c + "Z", fish::DecryptedTruncated, plain},
        {"\"=\" in ciphertext", "+OK " + withEquals, fish::NotDecodable, "+OK " + withEquals},
        {"\"-\" in ciphertext", "+OK " + withDash, fish::NotDecodable, "+OK " + withDash},
        {"CBC mode", "+OK *" + c, fish::NotDecodable, "+OK *" + c},
        {"tag with space", "[10:00] +OK " + c, fish::Decrypted, "[10:00] " + plain},
        {"empty tag", "[] +OK " + c, fish::Decrypted, "[] " + plain},
        {"tag, older marker", "[x] mcps " + c, fish::Decrypted, "[x] " + plain},
        {"tag without space", "[10:00]+OK " + c, fish::NotMarked, "[10:00]+OK " + c},
        {"tag, plain text", "[10:00] hi there", fish::NotMarked, "[10:00] hi there"},
        {"tag, not decodable", "[10:00] +OK abc", fish::NotDecodable, "[10:00] +OK abc"},
        {"tag, unclosed", "[10:00 +OK " + c, fish::NotMarked, "[10:00 +OK " + c},
    };
    for (const Case &test : table) {
        // Unlike fish_decrypt, fish::decode sets the output for undecodable text too, so the old
        // content must be gone in every row.
        std::string out = "stale";
        EXPECT_EQ(fish::decode(test.text, out, key), test.code) << test.what;
        EXPECT_EQ(out, test.out) << test.what;
    }

    // 25 characters: the first 24 decrypt, the last is dropped.
    const QJsonObject nine = named("9 bytes");
    std::string out;
    EXPECT_EQ(
        fish::decode("+OK " + fishtest::text(nine["cipher"]) + "x", out, fishtest::fromHex(nine["key_hex"])),
        fish::DecryptedTruncated);
    EXPECT_EQ(out, "123456789");
}

TEST_F(FishCodec, DecryptEdges)
{
    const std::string key = "zerovan test key";

    // Undecodable text leaves the output as it was.
    std::string out = "previous";
    // The first text is shorter than a block; the second has the full length but ends in a
    // character outside the alphabet.
    EXPECT_EQ(fish_decrypt("abc", out, key), fish::NotDecodable);
    EXPECT_EQ(fish_decrypt("abcdefghijk-", out, key), fish::NotDecodable);
    EXPECT_EQ(out, "previous");

    // Six characters carry 36 bits: what does not fit in 32 is lost, so the
    // sixth character counts only with its low 2 bits ('Z' = 63 -> '1' = 3).
    std::string wrapped, canonical;
    EXPECT_EQ(fish_decrypt("ZZZZZZZZZZZZ", wrapped, key), fish::Decrypted);
    EXPECT_EQ(fish_decrypt("ZZZZZ1ZZZZZ1", canonical, key), fish::Decrypted);
    EXPECT_EQ(wrapped, canonical);

    // CR, LF and zero bytes are removed from what decrypts.
    std::string cipher;
    // The length is given because the literal holds a zero byte; without it the string would end
    // after "c" and the zero would go untested.
    ASSERT_TRUE(fish_encrypt(std::string("a\rb\nc\0d", 7), cipher, key));
    EXPECT_EQ(fish_decrypt(cipher, out, key), fish::Decrypted);
    EXPECT_EQ(out, "abcd");

    std::string text("x\0y\r\n\0z", 7);
    remove_bad_chars(text);
    EXPECT_EQ(text, "xyz");

    // A wrong key is not detected: it gives other bytes.
    EXPECT_EQ(fish_decrypt(cipher, out, "another key"), fish::Decrypted);
    EXPECT_NE(out, "abcd");
}

TEST_F(FishCodec, EmptyKeyEncryptsNothing)
{
    std::string out = "stale";
    // Failure also clears the output, so a caller that ignores the result has neither the old
    // content nor the plaintext to send.
    EXPECT_FALSE(fish_encrypt("secret", out, ""));
    EXPECT_TRUE(out.empty());

    std::ostringstream stream;
    EXPECT_NE(fish::encode("secret", stream, "", false), 0);
    // Not even the marker may reach the stream when encryption fails.
    EXPECT_TRUE(stream.str().empty());

    const std::string text = "+OK " + fishtest::text(named("8 bytes")["cipher"]);
    EXPECT_EQ(fish::decode(text, out, ""), fish::NotDecodable);
    EXPECT_EQ(out, text);
}

TEST_F(FishCodec, EncodeNeedsInit)
{
    // The marker list is global. EXPECT_THROW does not end the test on failure, so the init()
    // calls below still restore it.
    fish_prefix.clear();
    std::ostringstream stream;
    EXPECT_THROW(fish::encode("hi", stream, "zerovan test key", false), std::out_of_range);
    EXPECT_TRUE(stream.str().empty());
    fish::init();
    // The second call must not add the markers again; the fixture relies on this, as it calls
    // init() before each test.
    fish::init();
    EXPECT_EQ(fish_prefix, (std::vector<std::string>{"+OK", "mcps"}));
}

TEST_F(FishCodec, LongestPlaintextForBudget)
{
    struct Case
    {
        std::size_t budget, bytes;
    };
    // The marker takes 4 characters and each block 12: a budget of 27 leaves 23, enough for one
    // block or 8 bytes, while 28 leaves 24 for two blocks or 16 bytes. Budgets below 16 hold no
    // block, including those smaller than the marker.
    for (const Case &test : {Case{0, 0}, Case{4, 0}, Case{15, 0}, Case{16, 8}, Case{27, 8}, Case{28, 16},
                             Case{400, 264}, Case{436, 288}})
        EXPECT_EQ(fish::maxPlaintextBytes(test.budget), test.bytes) << test.budget;

    // Against the encoder itself: the answer fits, one byte more does not.
    const std::string key = "zerovan test key";
    for (std::size_t budget = 0; budget <= 200; ++budget) {
        const std::size_t n = fish::maxPlaintextBytes(budget);
        // An empty message still costs 4 characters, which is over a budget of 0 to 3, so the
        // upper bound is checked only when a block fits.
        if (n > 0) {
            EXPECT_LE(encoded(std::string(n, 'x'), key, false).size() - 1, budget) << budget;
        }
        // n is a whole number of blocks, so one more byte starts another block and adds 12
        // characters. The newline is not part of the budget.
        EXPECT_GT(encoded(std::string(n + 1, 'x'), key, false).size() - 1, budget) << budget;
    }
}

} // namespace

} // namespace fish_codec_test
