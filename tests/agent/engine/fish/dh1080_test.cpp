// ctest-labels: untrusted
// DH1080 against the Python oracle's known answers (plain integers and
// hashlib), and the checks on the public values a peer sends.
#include "agent/engine/fish/dh1080.h"
#include "tests/agent/engine/fish/FishVectors.h"

#include <gtest/gtest.h>

namespace dh1080_test {

namespace {

// Loads the vectors anew for each test. A fatal failure in SetUp() keeps the test body from
// running, so the tests may use pairs[0] to pairs[2] without checking.
class Dh1080 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QJsonObject all = fishtest::vectors();
        ASSERT_FALSE(all.isEmpty()) << "cannot read " << fishtest::vectorsPath().toStdString();
        dh = all["dh1080"].toObject();
        pairs = dh["pairs"].toArray();
        ASSERT_EQ(pairs.size(), 3);
        prime = fishtest::fromHex(dh["prime_hex"]);
        // 135 bytes are 1080 bits, and 135 / 3 * 4 = 180 Base64 characters with no padding.
        ASSERT_EQ(prime.size(), 135u);
    }

    QJsonObject dh;
    QJsonArray pairs;
    std::string prime;
};

std::string decoded(std::string text)
{
    // Decodes in place, so the parameter is taken by value and the caller's text survives. Refused
    // text comes back empty.
    dh_base64decode(text);
    return text;
}

// Each side takes the other's public value and computes; gives both secrets.
void exchange(dhclass &a, dhclass &b, const std::string &aPublic, const std::string &bPublic, std::string &aKey,
              std::string &bKey)
{
    // A failed ASSERT returns only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE
    // to stop as well. Both peer values must be set before compute().
    ASSERT_TRUE(a.set_her_key(decoded(bPublic)));
    ASSERT_TRUE(b.set_her_key(decoded(aPublic)));
    ASSERT_TRUE(a.compute());
    ASSERT_TRUE(b.compute());
    a.get_secret(aKey);
    b.get_secret(bKey);
}

// Big-endian byte string plus a small signed number.
std::string plus(std::string value, int delta)
{
    // Works from the last byte and stops once nothing is left to carry, so the length never
    // changes. Bytes 01 00 with -1: the sum is -1, the byte becomes ff, and the borrow turns 01
    // into 00. Bytes 00 ff with 1: the sum is 256, the byte becomes 00, and the carry gives 01 00.
    for (std::size_t i = value.size(); delta != 0 && i-- > 0;) {
        const int sum = static_cast<unsigned char>(value[i]) + delta;
        value[i] = char(sum & 0xff);
        delta = sum < 0 ? -1 : sum >> 8;
    }
    return value;
}

TEST_F(Dh1080, TextFormMatchesOracle)
{
    EXPECT_EQ(decoded(fish_prime_b64), prime);
    EXPECT_EQ(fish_prime_b64.size(), 180u);

    for (const auto &value : dh["texts"].toArray()) {
        const QJsonObject v = value.toObject();
        std::string text = fishtest::fromHex(v["hex"]);
        // Keeps the input, because dh_base64encode() replaces text with its encoded form.
        const std::string bytes = text;
        dh_base64encode(text);
        EXPECT_EQ(text, fishtest::text(v["text"])) << bytes.size() << " bytes";
        EXPECT_EQ(decoded(text), bytes) << bytes.size() << " bytes";
    }
}

TEST_F(Dh1080, StandardBase64Edges)
{
    // Old content shows that the output is replaced rather than appended to, and emptied when the
    // input is refused.
    std::string out = "stale";
    fish::base64decode("QQ==", out);
    EXPECT_EQ(out, "A");
    fish::base64decode("QUI=", out);
    EXPECT_EQ(out, "AB");
    // In order: no text, a length that is not a multiple of four, a space, a character outside the
    // standard alphabet, and a trailing newline.
    for (const char *bad : {"", "QUJ", "QU J", "QU-J", "QUJD\n"}) {
        out = "stale";
        fish::base64decode(bad, out);
        EXPECT_TRUE(out.empty()) << '"' << bad << '"';
    }
    fish::base64encode("AB", out);
    EXPECT_EQ(out, "QUI=");

    // A space or "-" anywhere makes the DH1080 text decode to nothing.
    std::string text = fishtest::text(pairs[0].toObject()["a_public"]);
    text[10] = ' ';
    EXPECT_TRUE(decoded(text).empty());
    text[10] = '-';
    EXPECT_TRUE(decoded(text).empty());
}

TEST_F(Dh1080, FixedPrivateKeysMatchOracle)
{
    for (const auto &value : pairs) {
        const QJsonObject v = value.toObject();
        SCOPED_TRACE(v["name"].toString().toStdString());
        dhclass a, b;
        ASSERT_TRUE(a.generate_with_private_key(fishtest::fromHex(v["a_private_hex"])));
        ASSERT_TRUE(b.generate_with_private_key(fishtest::fromHex(v["b_private_hex"])));

        // Our own value is always padded to 135 bytes: 181 characters ending in "A".
        std::string aPublic, bPublic;
        a.get_public_key(aPublic);
        b.get_public_key(bPublic);
        EXPECT_EQ(aPublic, fishtest::text(v["a_public"]));
        EXPECT_EQ(bPublic, fishtest::text(v["b_public"]));
        EXPECT_EQ(bPublic.size(), 181u);
        EXPECT_EQ(bPublic.back(), 'A');

        std::string aKey, bKey;
        ASSERT_NO_FATAL_FAILURE(exchange(a, b, aPublic, bPublic, aKey, bKey));
        EXPECT_EQ(aKey, fishtest::text(v["key"]));
        EXPECT_EQ(bKey, aKey);
        // A 32-byte digest takes 44 Base64 characters including one "="; without the padding 43
        // remain.
        EXPECT_EQ(aKey.size(), 43u);
        EXPECT_EQ(aKey.find('='), std::string::npos);

        // A peer sending the minimal form of its value gets the same key.
        dhclass c;
        // Has the same private key as a, so the shorter peer value must lead to aKey.
        ASSERT_TRUE(c.generate_with_private_key(fishtest::fromHex(v["a_private_hex"])));
        ASSERT_TRUE(c.set_her_key(decoded(fishtest::text(v["b_public_minimal"]))));
        ASSERT_TRUE(c.compute());
        std::string cKey;
        c.get_secret(cKey);
        EXPECT_EQ(cKey, aKey);
    }
    // Two hex digits a byte: this shared secret has 134 bytes, one fewer than the prime. These two
    // checks make sure the vectors still contain the cases with a leading zero byte.
    EXPECT_EQ(pairs[1].toObject()["shared_hex"].toString().size(), 2 * 134);
    // 134 bytes are 1072 bits, and 1072 / 6 rounded up is 179 characters.
    EXPECT_EQ(pairs[2].toObject()["b_public_minimal"].toString().size(), 179);
}

TEST_F(Dh1080, PeerTextLengths)
{
    // The pair whose public value has a leading zero byte gives all three forms.
    const QJsonObject v = pairs[2].toObject();
    const std::string padded = fishtest::text(v["b_public"]);
    ASSERT_EQ(padded.size(), 181u);
    struct Case
    {
        const char *what;
        std::string text;
        std::size_t bytes;
        bool accepted;
    };
    // Keeps the length of 181 but loses the final "A", so the last character counts as data and
    // the result is 136 bytes, one more than the prime has.
    std::string noA = padded;
    noA.back() = 'B';
    const Case table[] = {
        {"181, ending in A", padded, 135, true},
        {"180, no A", padded.substr(0, 180), 135, true},
        {"179, minimal form", fishtest::text(v["b_public_minimal"]), 134, true},
        {"181, not ending in A", noA, 136, false},
        {"182", padded + "A", 136, false},
    };
    for (const Case &test : table) {
        // The decoded length is checked apart from the acceptance, so a failure shows which of the
        // two steps went wrong.
        const std::string bytes = decoded(test.text);
        EXPECT_EQ(bytes.size(), test.bytes) << test.what;
        dhclass peer;
        EXPECT_EQ(peer.set_her_key(bytes), test.accepted) << test.what;
    }
}

TEST_F(Dh1080, PeerValueRange)
{
    const std::string one(1, '\1');
    const std::string two(1, '\2');
    struct Case
    {
        const char *what;
        std::string value;
        bool accepted;
    };
    // Accepted values run from 2 to p - 2. With 0, 1 or p - 1 the shared secret could only be 0, 1
    // or p - 1, whatever the private key. Padding does not hide a 1, and the last row has a value
    // in range but is refused for its length.
    const Case table[] = {
        {"empty", "", false},
        {"0", std::string(135, '\0'), false},
        {"1", one, false},
        {"1, padded", std::string(134, '\0') + one, false},
        {"2", two, true},
        {"p - 2", plus(prime, -2), true},
        {"p - 1", plus(prime, -1), false},
        {"p", prime, false},
        {"p + 1", plus(prime, 1), false},
        {"136 bytes", std::string(1, '\0') + plus(prime, -2), false},
    };
    const QJsonObject v = pairs[0].toObject();
    for (const Case &test : table) {
        // A new object for each row: a second key pair would be refused, and an earlier accepted
        // value would stay in place and let compute() succeed.
        dhclass side;
        ASSERT_TRUE(side.generate_with_private_key(fishtest::fromHex(v["a_private_hex"])));
        EXPECT_EQ(side.set_her_key(test.value), test.accepted) << test.what;
        EXPECT_EQ(side.compute(), test.accepted) << test.what;
    }

    // A refused value leaves the one set before in place.
    dhclass side;
    ASSERT_TRUE(side.generate_with_private_key(fishtest::fromHex(v["a_private_hex"])));
    ASSERT_TRUE(side.set_her_key(decoded(fishtest::text(v["b_public"]))));
    EXPECT_FALSE(side.set_her_key(one));
    ASSERT_TRUE(side.compute());
    std::string key;
    side.get_secret(key);
    EXPECT_EQ(key, fishtest::text(v["key"]));
}

TEST_F(Dh1080, RandomKeysAgree)
{
    dhclass a, b;
    ASSERT_TRUE(a.generate());
    ASSERT_TRUE(b.generate());
    std::string aPublic, bPublic;
    a.get_public_key(aPublic);
    b.get_public_key(bPublic);
    EXPECT_EQ(aPublic.size(), 181u);
    EXPECT_EQ(aPublic.back(), 'A');
    EXPECT_NE(aPublic, bPublic);

    // A second generate is refused and keeps the key pair.
    EXPECT_FALSE(a.generate());
    // 5 is within the range for private keys, so the refusal comes from the key pair already
    // present.
    EXPECT_FALSE(a.generate_with_private_key(std::string(1, '\5')));
    std::string again;
    a.get_public_key(again);
    EXPECT_EQ(again, aPublic);

    std::string aKey, bKey;
    ASSERT_NO_FATAL_FAILURE(exchange(a, b, aPublic, bPublic, aKey, bKey));
    EXPECT_EQ(aKey.size(), 43u);
    EXPECT_EQ(aKey, bKey);
}

TEST_F(Dh1080, StatesAndReset)
{
    const QJsonObject v = pairs[0].toObject();
    dhclass side;
    std::string out = "stale";
    side.get_public_key(out);
    EXPECT_TRUE(out.empty());
    // Fails because there is neither a private key nor a peer value.
    EXPECT_FALSE(side.compute());
    out = "stale";
    side.get_secret(out);
    EXPECT_TRUE(out.empty());

    // Private keys outside 1 < x < p - 1 are refused.
    for (const std::string &bad : {std::string(), std::string(1, '\1'), plus(prime, -1), prime})
        EXPECT_FALSE(side.generate_with_private_key(bad));

    // Succeeds only if the refused keys above left no key pair behind.
    ASSERT_TRUE(side.generate_with_private_key(fishtest::fromHex(v["a_private_hex"])));
    EXPECT_FALSE(side.compute()); // no peer value yet
    ASSERT_TRUE(side.set_her_key(decoded(fishtest::text(v["b_public"]))));
    ASSERT_TRUE(side.compute());

    side.reset();
    side.get_public_key(out);
    EXPECT_TRUE(out.empty());
    side.get_secret(out);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(side.compute());
    // generate() refuses while a key pair exists, so success here shows that reset() removed it
    // and the object can be used again.
    EXPECT_TRUE(side.generate());
}

} // namespace

} // namespace dh1080_test
