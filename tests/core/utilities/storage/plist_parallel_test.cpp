// ctest-labels: untrusted threads
#include "core/utilities/storage/RBPlist.h"
#include "support/SameVariant.h"

#include <QDateTime>
#include <QPoint>
#include <QStringList>
#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace plist_parallel_test {

namespace {

QByteArray be(quint64 v, int size)
{
    QByteArray out;
    for (int i = size - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

// A binary property list from raw objects (2-byte references and offsets),
// `top` naming the root.
QByteArray rawList(const std::vector<QByteArray> &objects, quint64 top)
{
    QByteArray out("bplist00");
    std::vector<quint64> offsets;
    for (const QByteArray &o : objects) {
        offsets.push_back(quint64(out.size()));
        out += o;
    }
    const quint64 table = quint64(out.size());
    for (const quint64 offset : offsets)
        out += be(offset, 4);
    out += QByteArray(6, '\0');
    out.append(char(4)).append(char(2));
    out += be(objects.size(), 8) + be(top, 8) + be(table, 8);
    return out;
}

QByteArray array(const std::vector<quint64> &refs)
{
    QByteArray out(1, char(0xA0 | refs.size()));
    for (const quint64 r : refs)
        out += be(r, 2);
    return out;
}

// Eight lists in a top list (the last object), each holding `shared` and a
// number: where the work spreads over the threads.
QByteArray eightChildrenOver(std::vector<QByteArray> objects, quint64 shared)
{
    const quint64 number = objects.size();
    objects.push_back(QByteArray("\x10\x07", 2));
    std::vector<quint64> children;
    for (int i = 0; i < 8; ++i) {
        children.push_back(objects.size());
        objects.push_back(array({shared, number}));
    }
    objects.push_back(array(children));
    return rawList(objects, objects.size() - 1);
}

// A link snapshot's shape: a few small entries around one large list of
// connections, each with channels of member records sharing keys and names.
QVariant snapshotTree(int connections)
{
    QVariantList list;
    for (int c = 0; c < connections; ++c) {
        QVariantList channels;
        for (int h = 0; h < 6; ++h) {
            QVariantList members;
            for (int p = 0; p < 12; ++p)
                members << QVariant::fromValue(RBPlistRecord{{
                    {QStringLiteral("host"), QStringLiteral("h%1.example").arg(p % 4)},
                    {QStringLiteral("modes"), qint64(p % 3)},
                    {QStringLiteral("nickname"), QStringLiteral("user%1_%2").arg(h).arg(p)},
                    {QStringLiteral("seen"), QDateTime::fromMSecsSinceEpoch(1700000000000LL + p, Qt::UTC)},
                }});
            channels << QVariantMap{{QStringLiteral("name"), QStringLiteral("#c%1").arg(h)},
                                    {QStringLiteral("members"), members},
                                    {QStringLiteral("topic"), QStringLiteral("caf\u00e9 %1").arg(c)}};
        }
        list << QVariantMap{{QStringLiteral("channels"), channels}, {QStringLiteral("id"), qint64(c)},
                            {QStringLiteral("key"), QByteArray(c % 5, 'k')}};
    }
    return QVariantMap{{QStringLiteral("connections"), list},
                       {QStringLiteral("defaults"), QVariantMap{{QStringLiteral("a"), true}}},
                       {QStringLiteral("version"), QStringLiteral("2")}};
}

// Lists `depth` deep (the innermost empty) under a top list of four.
QVariant fourChains(int depth)
{
    QVariant chain = QVariantList();
    for (int i = 1; i < depth; ++i)
        chain = QVariantList{chain, qint64(i)};
    return QVariantList{chain, chain, chain, chain};
}

void expectSameAsSerial(const QByteArray &data, const char *name)
{
    const QVariant serial = RBPlist::readBinary(data);
    for (const int threads : {2, 3, 8}) {
        const QVariant parallel = RBPlist::readBinaryParallel(data, threads);
        EXPECT_EQ(parallel.isValid(), serial.isValid()) << name << ", " << threads << " threads";
        EXPECT_TRUE(same(parallel, serial)) << name << ", " << threads << " threads";
    }
}

} // namespace

TEST(PlistParallel, ReadsWhatTheSerialReaderReads)
{
    // 63 lists each holding the next twice: 2^63 values once expanded.
    std::vector<QByteArray> doubling;
    for (quint64 i = 0; i < 62; ++i)
        doubling.push_back(array({i + 1, i + 1}));
    doubling.push_back(array({}));
    // Deeper than allowed only below the split: top, child, then 511 lists.
    std::vector<QByteArray> deep;
    for (quint64 i = 0; i < 510; ++i)
        deep.push_back(array({i + 1}));
    deep.push_back(array({}));

    const struct
    {
        const char *name;
        QByteArray data;
        bool valid;
    } cases[] = {
        {"snapshot-shaped tree", RBPlist::writeBinary(snapshotTree(24)), true},
        {"one connection", RBPlist::writeBinary(snapshotTree(1)), true},
        {"512 deep", RBPlist::writeBinary(fourChains(511)), true},
        {"a list shared by every child", eightChildrenOver({array({1, 1}), QByteArray("\x51x", 2)}, 0), true},
        {"513 deep below the split", eightChildrenOver(deep, 0), false},
        {"a child holding the top", eightChildrenOver({QByteArray("\x51x", 2)}, 10), false},
        {"a child holding itself", eightChildrenOver({}, 1), false},
        {"exponential sharing below the split", eightChildrenOver(doubling, 0), false},
        {"a scalar top", RBPlist::writeBinary(QStringLiteral("abc")), true},
    };
    for (const auto &c : cases) {
        ASSERT_FALSE(c.data.isEmpty()) << c.name;
        EXPECT_EQ(RBPlist::readBinary(c.data).isValid(), c.valid) << c.name;
        expectSameAsSerial(c.data, c.name);
    }
}

// Damaged copies of a snapshot-shaped list (bytes changed in the objects,
// the offset table and the trailer) give whatever the serial reader gives,
// mostly nothing.
TEST(PlistParallel, DamagedInputGivesWhatTheSerialReaderGives)
{
    const QByteArray good = RBPlist::writeBinary(snapshotTree(6));
    std::mt19937 random(19);
    int refused = 0;
    for (int round = 0; round < 400; ++round) {
        QByteArray bad = good;
        // Most rounds hit the structure near the end (table, trailer), the rest anywhere.
        const qsizetype from = round % 2 ? 8 : bad.size() - 600;
        for (int n = 0; n < 1 + round % 3; ++n) {
            const qsizetype at = from + qsizetype(random() % quint32(bad.size() - from));
            bad[at] = char(random() & 0xFF);
        }
        const QVariant serial = RBPlist::readBinary(bad);
        const QVariant parallel = RBPlist::readBinaryParallel(bad, 4);
        ASSERT_EQ(parallel.isValid(), serial.isValid()) << "round " << round;
        ASSERT_TRUE(same(parallel, serial)) << "round " << round;
        refused += serial.isValid() ? 0 : 1;
    }
    EXPECT_GT(refused, 50); // the damage did reach the reader's checks
}

namespace {

// Every kind of scalar the writer shares (strings ASCII and not, small and
// large and negative integers, 16-byte integers, UIDs near and far, bools,
// doubles, dates, data), repeated within and across the parallel values.
QVariant everyKind(int connections)
{
    QVariantList list;
    for (int c = 0; c < connections; ++c) {
        QVariantList items;
        for (int i = 0; i < 400; ++i) {
            items << QVariant::fromValue(RBPlistRecord{{
                {QStringLiteral("$class"), QVariant::fromValue(RBUid{quint64(i % 7)})},
                {QStringLiteral("big"), (quint64(1) << 63) + quint64(i % 2)},
                {QStringLiteral("far"), QVariant::fromValue(RBUid{(quint64(1) << 30) + quint64(i % 3)})},
                {QStringLiteral("flag"), i % 3 == 0},
                {QStringLiteral("n"), qint64(i % 300) - 20},
                {QStringLiteral("wide"), qint64(i) << 20},
            }});
            items << QVariantMap{{QStringLiteral("text"), QStringLiteral("caf\u00e9 %1").arg(i % 50 + c)},
                                 {QStringLiteral("ratio"), i / 8.0},
                                 {QStringLiteral("blob"), QByteArray(i % 9, char('a' + c % 5))},
                                 {QStringLiteral("when"), QDateTime::fromMSecsSinceEpoch(1e12 + i % 11, Qt::UTC)},
                                 {QStringLiteral("uids"), QVariant::fromValue(RBUidArray{{quint64(i), 3, 70000}})},
                                 {QStringLiteral("tags"), QStringList{QStringLiteral("t%1").arg(i % 4)}}};
        }
        list << QVariantMap{{QStringLiteral("items"), items}, {QStringLiteral("id"), c}};
    }
    return QVariantMap{{QStringLiteral("a"), QStringLiteral("caf\u00e9 3")},
                       {QStringLiteral("list"), list},
                       {QStringLiteral("z"), QVariantList{true, qint64(7), QStringLiteral("t1")}}};
}

} // namespace

TEST(PlistParallel, WritesTheSerialWritersBytes)
{
    // Each value of the top list holds a chain of lists and many strings.
    auto chains = [](int depth) {
        QVariantList strings;
        for (int i = 0; i < 4000; ++i)
            strings << QStringLiteral("s%1").arg(i % 50);
        QVariantList out;
        for (int i = 0; i < 6; ++i)
            out << QVariantList{fourChains(depth).toList().first(), strings};
        return out;
    };
    QVariantMap refused = everyKind(8).toMap();
    QVariantList parts = refused.value(QStringLiteral("list")).toList();
    parts[5] = QVariantMap{{QStringLiteral("bad"), QVariant::fromValue(QPoint(1, 2))}};
    refused.insert(QStringLiteral("list"), parts);
    QVariantList wide; // past 255 objects and 65,535 bytes: wider references and offsets
    for (int i = 0; i < 12000; ++i)
        wide << QVariantMap{{QStringLiteral("k"), QStringLiteral("value %1").arg(i)}, {QStringLiteral("i"), i}};
    // Few distinct values under a long list: references narrower than the
    // writer's provisional ones.
    QVariantList repeats;
    for (int i = 0; i < 25000; ++i)
        repeats << (i % 2 ? QVariant(qint64(i % 300)) : QVariant(QStringLiteral("r%1").arg(i % 40)));
    // The values of a dictionary shared out (keys before them, a value equal
    // to one inside them after them).
    QVariantMap byName;
    for (int c = 0; c < 40; ++c)
        byName.insert(QStringLiteral("n%1").arg(c), snapshotTree(2).toMap().value(QStringLiteral("connections")));
    const QVariantMap named{{QStringLiteral("all"), byName}, {QStringLiteral("zz"), QStringLiteral("user1_1")}};

    const struct
    {
        const char *name;
        QVariant value;
    } cases[] = {
        {"snapshot-shaped", snapshotTree(200)},
        {"every kind of scalar", everyKind(8)},
        {"a wide flat list", wide},
        {"a long list of few values", repeats},
        {"a dictionary's values", named},
        {"512 deep", chains(511)},
        {"513 deep", chains(512)},
        {"a value outside the set", refused},
        {"small", QVariantMap{{QStringLiteral("k"), 1}}},
    };
    for (const auto &c : cases) {
        QString serialError, parallelError;
        const QByteArray serial = RBPlist::writeBinary(c.value, &serialError);
        EXPECT_EQ(serial.isEmpty(), QByteArrayView(c.name) == "513 deep" || QByteArrayView(c.name) == "a value outside the set")
            << c.name;
        for (const int threads : {2, 5}) {
            const QByteArray parallel = RBPlist::writeBinaryParallel(c.value, threads, &parallelError);
            EXPECT_EQ(parallel.size(), serial.size()) << c.name;
            EXPECT_TRUE(parallel == serial) << c.name << ", " << threads << " threads";
            EXPECT_EQ(parallelError, serialError) << c.name;
        }
    }
}

namespace {

QVariant deferred(const QVariantList &list)
{
    return QVariant::fromValue(
        RBPlistDeferredList{std::make_shared<const std::function<QVariantList()>>([list] { return list; }), list.size()});
}

} // namespace

// Lists made only when written: inside the values written side by side, in
// the containers above them, nested, and alone in a small tree; the bytes are
// those of the lists they make. The other writers refuse them.
TEST(PlistParallel, DeferredListsAreWrittenAsTheListsTheyMake)
{
    QVariantMap plain = snapshotTree(200).toMap();
    QVariantMap late = plain;
    QVariantList connections = plain.value(QStringLiteral("connections")).toList();
    for (QVariant &connection : connections) {
        QVariantMap map = connection.toMap();
        QVariantList channels = map.value(QStringLiteral("channels")).toList();
        for (QVariant &channel : channels) {
            QVariantMap fields = channel.toMap();
            fields.insert(QStringLiteral("members"), deferred(fields.value(QStringLiteral("members")).toList()));
            channel = fields;
        }
        map.insert(QStringLiteral("channels"), channels);
        connection = map;
    }
    late.insert(QStringLiteral("connections"), connections);
    // Above the split, holding a string written inside it and a deferred list.
    plain.insert(QStringLiteral("defaults"), QVariantList{QStringLiteral("user1_1"), QVariantList{qint64(3)}});
    late.insert(QStringLiteral("defaults"), deferred({QStringLiteral("user1_1"), deferred({qint64(3)})}));

    const struct
    {
        const char *name;
        QVariant late, plain;
    } cases[] = {
        {"snapshot-shaped", late, plain},
        {"small", QVariantMap{{QStringLiteral("k"), deferred({true, QStringLiteral("x")})}},
         QVariantMap{{QStringLiteral("k"), QVariantList{true, QStringLiteral("x")}}}},
        {"empty", deferred({}), QVariantList()},
    };
    for (const auto &c : cases) {
        const QByteArray expected = RBPlist::writeBinary(c.plain);
        ASSERT_FALSE(expected.isEmpty()) << c.name;
        for (const int threads : {1, 2, 5})
            EXPECT_TRUE(RBPlist::writeBinaryParallel(c.late, threads) == expected) << c.name << ", " << threads;
        QString error;
        EXPECT_TRUE(RBPlist::writeBinary(c.late, &error).isEmpty()) << c.name;
        EXPECT_TRUE(error.contains(QStringLiteral("RBPlistDeferredList"))) << c.name << ": " << error.toStdString();
    }
}

namespace {

// A list `levels` deep with a number at its bottom.
QVariant nested(int levels)
{
    QVariant value = qint64(1);
    for (int i = 0; i < levels; ++i)
        value = QVariantList{value};
    return value;
}

} // namespace

// The one-walk writer of values taken as they are gives the serial writer's
// bytes, whatever size it is told to expect, and nothing for a tree holding a
// value the link converts first (which then goes the usual way).
TEST(PlistParallel, AsIsWritingGivesTheSameBytesOrNothing)
{
    QVariantList batch;
    for (int i = 0; i < 300; ++i)
        batch << QVariantMap{{QStringLiteral("msgDescription"), QStringLiteral("line %1").arg(i)},
                             {QStringLiteral("msgNickname"), QStringLiteral("nick%1").arg(i % 7)},
                             {QStringLiteral("msgColor"), i % 20},
                             {QStringLiteral("msgNoisy"), i % 2 == 0},
                             {QStringLiteral("date"), QDateTime::fromMSecsSinceEpoch(1700000000000 + i, Qt::UTC)},
                             {QStringLiteral("raw"), QByteArray("x\0y", 3)},
                             {QStringLiteral("list"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
                             {QStringLiteral("real"), 0.5 * i}};
    const QVariant record = QVariant::fromValue(RBPlistRecord{{{QStringLiteral("a"), batch.first()}}});
    const struct
    {
        const char *name;
        QVariant value;
        bool asIs;
    } cases[] = {
        {"a batch of records", batch, true},
        {"an empty list", QVariantList(), true},
        {"a record", QVariantList{record}, true},
        {"512 deep", nested(512), true},
        {"513 deep", nested(513), false},
        {"a UID", QVariantList{QVariant::fromValue(RBUid{3})}, false},
        {"a UID array", QVariantList{QVariant::fromValue(RBUidArray{{1, 2}})}, false},
        {"a hash", QVariantList{QVariantHash{{QStringLiteral("k"), 1}}}, false},
        {"a point", QVariantList{QVariantMap{{QStringLiteral("p"), QPoint(1, 2)}}}, false},
        {"an invalid date", QVariantList{QDateTime()}, false},
        // The list a deferred one makes is the codec's: written as made.
        {"a UID in a made list", QVariantList{deferred({QVariant::fromValue(RBUid{3})})}, true},
    };
    for (const auto &c : cases) {
        const QByteArray serial = RBPlist::writeBinaryParallel(c.value, 1);
        for (const qsizetype expected : {qsizetype(0), qsizetype(100), qsizetype(200000), qsizetype(8 << 20)}) {
            const QByteArray asIs = RBPlist::writeBinaryAsIs(c.value, expected);
            if (c.asIs) {
                ASSERT_FALSE(serial.isEmpty()) << c.name;
                EXPECT_TRUE(asIs == serial) << c.name << ", expecting " << expected;
            } else {
                EXPECT_TRUE(asIs.isEmpty()) << c.name << ", expecting " << expected;
            }
        }
    }
}

} // namespace plist_parallel_test
