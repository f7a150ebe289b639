// ctest-labels: untrusted
#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/storage/RBPlistView.h"
#include "support/SameVariant.h"

#include <QDateTime>
#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace plist_view_test {

namespace {

// Writes v most significant byte first, filling from the last byte backwards while v shifts down
// eight bits a step: be(300, 2) gives 01 2C. Bytes of v that don't fit in n are dropped without
// notice, so n must be wide enough for the value.
QByteArray be(quint64 v, int n)
{
    QByteArray out(n, '\0');
    for (int i = n - 1; i >= 0; --i, v >>= 8)
        out[i] = char(v & 0xFF);
    return out;
}

// Starting values for the end of a document. Two-byte offsets limit a test document to 65535
// bytes. Changing refSize only changes what the trailer declares; the objects must already hold
// references of that width.
struct Trailer
{
    int offsetSize = 2;
    int refSize = 1;
    quint64 count = 0;
    quint64 top = 0;
    quint64 tableOffset = 0;
};

// A binary property list of the given encoded objects (references are
// one byte unless `trailer` says otherwise); `tweak` may spoil the trailer
// or the offsets before they are written.
QByteArray bplist(const QList<QByteArray> &objects, const std::function<void(Trailer &, QList<quint64> &)> &tweak = {})
{
    QByteArray out("bplist00");
    QList<quint64> offsets;
    for (const QByteArray &o : objects) {
        // Taken before the append, so it points at the object's marker byte; the first is 8, just
        // after the header.
        offsets.append(quint64(out.size()));
        out += o;
    }
    Trailer t;
    // Both totals are set before the tweak runs, so a case can work relative to them, such as
    // tableOffset += 1000.
    t.count = quint64(objects.size());
    t.tableOffset = quint64(out.size());
    if (tweak)
        tweak(t, offsets);
    for (quint64 offset : offsets)
        out += be(offset, t.offsetSize);
    // The trailer is 32 bytes: six of padding, the two sizes, then three eight-byte numbers.
    out += QByteArray(6, '\0');
    out += char(t.offsetSize);
    out += char(t.refSize);
    out += be(t.count, 8) + be(t.top, 8) + be(t.tableOffset, 8);
    return out;
}

// The marker's low four bits hold the length, so "first" starts with 0x55. The value 15 there
// means that a separate length follows, so 14 characters is the limit.
QByteArray ascii(const char *s)
{
    const QByteArray text(s);
    return char(0x50 | text.size()) + text; // short strings only
}

// array({1, 2}) becomes A2 01 02. The count shares the marker byte, so at most 14 references fit,
// each an object index below 256.
QByteArray array(const QList<int> &refs)
{
    QByteArray out(1, char(0xA0 | refs.size()));
    for (int r : refs)
        out += char(r);
    return out;
}

} // namespace

// What the view reads is what the tree reader reads, value for value.
TEST(PlistView, ReadsWhatTheTreeReaderReads)
{
    // With 300 entries the count no longer fits in the marker and needs its own integer, while
    // only 40 different strings occur.
    QVariantList many;
    for (int i = 0; i < 300; ++i)
        many.append(QStringLiteral("s%1").arg(i % 40)); // shared strings, 2-byte references
    // Values sit on the edges of the encodings: integers on both sides of the signed 64-bit limit,
    // dates before and after the format's 2001 epoch with fractions of a second, and empty
    // containers.
    const QVariant value = QVariantMap{
        {QStringLiteral("ascii"), QStringLiteral("plain")},
        {QStringLiteral("utf16"), QStringLiteral("caf\u00e9 \U0001F600")},
        {QStringLiteral("ints"), QVariantList{qint64(-1), qint64(0), qint64(255), qint64(70000),
                                              std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
                                              quint64(1) << 63, std::numeric_limits<quint64>::max()}},
        {QStringLiteral("reals"), QVariantList{0.1, -2.5, 1e300}},
        {QStringLiteral("bools"), QVariantList{true, false}},
        {QStringLiteral("data"), QByteArray("\x00\x01\xfe\xff", 4)},
        {QStringLiteral("dates"), QVariantList{QDateTime(QDate(1990, 5, 17), QTime(3, 4, 5, 250), Qt::UTC),
                                               QDateTime(QDate(2031, 1, 1), QTime(0, 0, 0, 1), Qt::UTC)}},
        {QStringLiteral("uid"), QVariant::fromValue(RBUid{300})},
        {QStringLiteral("nested"), QVariantList{QVariantMap{}, QVariantList{}, QVariant(QVariantList{QVariant(many)})}},
    };
    const QByteArray data = RBPlist::writeBinary(value);
    ASSERT_FALSE(data.isEmpty());
    RBPlistView view;
    ASSERT_TRUE(view.open(data)) << view.error().toStdString();
    // Agreement between the two readers would not show a mistake they share, so the result is also
    // compared with the value that was written.
    EXPECT_TRUE(same(view.toVariant(view.topObject()), RBPlist::readBinary(data)));
    EXPECT_TRUE(same(view.toVariant(view.topObject()), value));

    const RBPlistView::Object top = view.object(view.topObject());
    ASSERT_EQ(top.kind, RBPlistView::Kind::Dictionary);
    const RBPlistView::Object utf16 = view.object(view.find(top, u"utf16"));
    EXPECT_TRUE(view.equals(utf16, QStringLiteral("caf\u00e9 \U0001F600")));
    // The two emoji share their high surrogate and differ only in the low one, so the comparison
    // must reach the last UTF-16 unit to tell them apart.
    EXPECT_FALSE(view.equals(utf16, QStringLiteral("caf\u00e9 \U0001F601")));
    EXPECT_EQ(view.find(top, u"missing"), RBPlistView::npos);
    // Indices end at objectCount() - 1; one past that must give an Invalid object.
    EXPECT_EQ(view.object(view.objectCount()).kind, RBPlistView::Kind::Invalid);

    // A key written twice keeps its last value, as in the tree reader.
    const QByteArray twice = bplist({QByteArray("\xD2\x01\x01\x02\x03", 5), ascii("k"), ascii("first"), ascii("last")});
    // D2 is a dictionary of two pairs with all key references before the values: keys 1 and 1,
    // values 2 and 3. The same view is opened again, so nothing of the earlier document may
    // remain.
    ASSERT_TRUE(view.open(twice));
    EXPECT_TRUE(same(view.toVariant(0), QVariantMap{{QStringLiteral("k"), QStringLiteral("last")}}));
    EXPECT_TRUE(same(view.toVariant(0), RBPlist::readBinary(twice)));
}

TEST(PlistView, MalformedInputIsRefusedWithAnError)
{
    const QByteArray good = bplist({array({1, 2}), ascii("a"), ascii("b")});
    QByteArray deep;
    {
        QList<QByteArray> objects;
        // Each array holds only the next object, the last one pointing at index 600, so there is
        // no cycle and depth alone is the reason to refuse. Indices above 255 need two-byte
        // references, which array() can't write.
        for (int i = 0; i < 600; ++i)
            objects.append(QByteArray("\xA1", 1) + be(quint64(i + 1), 2));
        objects.append(ascii("end"));
        deep = bplist(objects, [](Trailer &t, QList<quint64> &) { t.refSize = 2; });
    }
    // Some sizes are chosen closely. A count of 2^62 at two bytes each makes a 2^63-byte table,
    // beyond a signed 64-bit size. The UTF-16 string claims 18 bytes with 10 present; table and
    // trailer would supply the rest, so the limit must be the table, not the end of the data.
    const struct
    {
        const char *name;
        QByteArray data;
        bool opens; // the header and tables hold; the objects do not
    } cases[] = {
        {"garbage", QByteArray("garbage, not a property list at all, long enough for a trailer"), false},
        {"empty", QByteArray(), false},
        {"truncated", good.left(good.size() - 5), false},
        {"bad offset size", bplist({ascii("a")}, [](Trailer &t, QList<quint64> &) { t.offsetSize = 3; }), false},
        {"bad reference size", bplist({ascii("a")}, [](Trailer &t, QList<quint64> &) { t.refSize = 0; }), false},
        {"table past the end",
         bplist({ascii("a")}, [](Trailer &t, QList<quint64> &) { t.tableOffset += 1000; }), false},
        {"count overflow",
         bplist({ascii("a")}, [](Trailer &t, QList<quint64> &) { t.count = quint64(1) << 62; }), false},
        {"no objects", bplist({ascii("a")}, [](Trailer &t, QList<quint64> &) { t.count = 0; }), false},
        {"top out of range", bplist({ascii("a")}, [](Trailer &t, QList<quint64> &) { t.top = 1; }), false},
        {"offset past the objects",
         bplist({array({1}), ascii("b")}, [](Trailer &t, QList<quint64> &o) { o[1] = t.tableOffset + 3; }), false},
        {"offset into the header", bplist({ascii("a")}, [](Trailer &, QList<quint64> &o) { o[0] = 2; }), false},
        {"offset of an object never reached past the objects",
         bplist({ascii("a"), ascii("b")}, [](Trailer &t, QList<quint64> &o) { o[1] = t.tableOffset + 3; }), false},
        {"reference out of range", bplist({array({1, 9}), ascii("a")}), true},
        {"array count past the end", bplist({QByteArray("\xAF\x13", 2) + be(quint64(1) << 61, 8)}), true},
        {"string past the end", bplist({QByteArray("\x5F\x10\x7F", 3) + "short"}), true},
        {"UTF-16 string past the end", bplist({QByteArray("\x6F\x10\x09", 3) + QByteArray(10, 'x')}), true},
        {"integer past 64 bits", bplist({QByteArray("\x14", 1) + be(1, 8) + be(0, 8)}), true},
        {"date not finite", bplist({QByteArray("\x33\x7F\xF0\0\0\0\0\0\0", 9)}), true},
        {"unknown marker", bplist({QByteArray("\x70", 1)}), true},
        {"number as dictionary key", bplist({QByteArray("\xD1\x01\x01", 3), QByteArray("\x10\x05", 2)}), true},
        {"array holding itself", bplist({array({1}), array({0})}), true},
        {"nested past 512", deep, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RBPlistView view;
        // Opening checks only the header and tables, so cases with bad objects open and must fail
        // later, in toVariant().
        EXPECT_EQ(view.open(c.data), c.opens) << view.error().toStdString();
        if (!c.opens) {
            EXPECT_FALSE(view.error().isEmpty());
        } else {
            // One bad object makes the whole conversion invalid; no partial tree comes back.
            EXPECT_FALSE(view.toVariant(view.topObject()).isValid());
            EXPECT_FALSE(view.error().isEmpty());
        }
        EXPECT_FALSE(RBPlist::readBinary(c.data).isValid()) << "the tree reader refuses it too";
        EXPECT_FALSE(RBPlist::readBinaryParallel(c.data, 3).isValid()) << "the parallel reader refuses it too";
    }
    RBPlistView view;
    // The untouched document must still open, which shows that the cases fail through their damage
    // and not through a mistake in bplist().
    ASSERT_TRUE(view.open(good));
    EXPECT_TRUE(same(view.toVariant(0), QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
}

} // namespace plist_view_test
