// ctest-labels: untrusted
// Link frames: the bytes the writer makes, what it refuses, and what the
// reader makes of valid, refused and damaged bodies.
#include "LinkTestUtil.h"

#include "core/link/RBIndexSet.h"
#include "core/link/RBNull.h"
#include "core/link/SDFrame.h"
#include "core/link/SDWire.h"
#include "core/utilities/storage/RBPlist.h"

#include <QDateTime>
#include <QJsonArray>
#include <QPoint>
#include <QUrl>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryFile>
#include <QtEndian>
#include <gtest/gtest.h>

// Lets a QSet hold index sets (a set that passes the wire test); found
// through the argument's namespace, so it stays outside the test's own.
inline size_t qHash(const RBIndexSet &set, size_t seed = 0)
{
    return qHashRange(set.indexes().begin(), set.indexes().end(), seed);
}

namespace frame_test {

namespace {

// The body of a frame (without its first 8 bytes).
QByteArray bodyOf(const QByteArray &frame) { return frame.mid(8); }

// Signatures of a pretend receiver, by selector.
struct Receiver
{
    QHash<QByteArray, SDMethod> methods;
    Receiver()
    {
        for (auto [sel, codes] : std::initializer_list<std::pair<const char *, const char *>>{
                 {"noArgs", ""}, {"one:", "@"}, {"two:and:", "@@"}, {"s:", "s"}, {"i:", "i"}, {"q:", "q"},
                 {"c:", "c"}, {"I:", "I"}, {"Q:", "Q"}, {"mixed:s:c:Q:", "@scQ"}}) {
            SDMethod m;
            m.selector = sel;
            m.argumentCodes = codes;
            methods.insert(sel, m);
        }
    }
    SDFrame::SignatureLookup lookup() const
    {
        return [this](QByteArrayView selector) -> const SDMethod * {
            auto it = methods.constFind(selector.toByteArray());
            return it == methods.constEnd() ? nullptr : &it.value();
        };
    }
    std::optional<SDFrame::Call> read(const QByteArray &frame) const
    {
        return SDFrame::read(bodyOf(frame), lookup(), QStringLiteral("Receiver"));
    }
};

QByteArray be64(quint64 v)
{
    QByteArray out(8, Qt::Uninitialized);
    qToBigEndian<quint64>(v, out.data());
    return out;
}

} // namespace

TEST(LinkFrame, WorkedExampleComesOutByteForByte)
{
    const QByteArray frame = SDFrame::write("makeViewVisible:", {}, "@", {QString("abc")});
    const QByteArray expected = QByteArray::fromHex(
        "000000000000005D"
        "0000000000000010"
        "6D616B655669657756697369626C653A"
        "0000000000000000"
        "0000000000000001"
        "000000000000002D"
        "62706C6973743030"
        "53616263"
        "08"
        "0000000000000101"
        "0000000000000001"
        "0000000000000000"
        "000000000000000C");
    EXPECT_EQ(frame.size(), 101);
    EXPECT_EQ(frame.toHex(), expected.toHex());
}

TEST(LinkFrame, WriterAndReaderAgreeOnEachKindOfArgument)
{
    Receiver receiver;
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    struct Case
    {
        const char *what;
        const char *selector;
        QVariantList sent;
        QVariantList expected;
    } cases[] = {
        // A list argument is wrapped in QVariant: a braced list holding only a list copies it with some compilers.
        {"nil arrives as nil", "one:", {QVariant()}, {QVariant()}},
        {"RBNull arrives as nil", "one:", {RBNull::variant()}, {QVariant()}},
        {"BOOL 2 arrives as 1", "c:", {2}, {true}},
        {"BOOL 0", "c:", {0}, {false}},
        {"negative s", "s:", {-1234}, {qint64(-1234)}},
        {"s cut to 16 bits", "s:", {70000}, {qint64(int16_t(70000))}},
        {"negative i", "i:", {-2000000000}, {qint64(-2000000000)}},
        {"q", "q:", {QVariant(qint64(INT64_MIN))}, {QVariant(qint64(INT64_MIN))}},
        {"I", "I:", {QVariant(quint32(4000000000u))}, {QVariant(quint64(4000000000u))}},
        {"UINT64_MAX Q", "Q:", {QVariant(quint64(UINT64_MAX))}, {QVariant(quint64(UINT64_MAX))}},
        {"string", "one:", {QString("h\u00e9llo")}, {QString("h\u00e9llo")}},
        {"data", "one:", {QByteArray("\x00\x01\xff", 3)}, {QByteArray("\x00\x01\xff", 3)}},
        {"date", "one:", {date}, {date}},
        {"nested", "one:",
         {QVariantMap{{"list", QVariantList{1, "two", 3.5, false}}, {"map", QVariantMap{{"k", QByteArray("v")}}}}},
         {QVariantMap{{"list", QVariantList{qint64(1), "two", 3.5, false}},
                      {"map", QVariantMap{{"k", QByteArray("v")}}}}}},
        {"string list", "one:", {QStringList{"a", "b"}}, {QVariant(QVariantList{"a", "b"})}},
        {"index set", "one:", {RBIndexSet{3, 1, 9}.toVariant()}, {RBIndexSet{1, 3, 9}.toVariant()}},
        {"empty index set", "one:", {RBIndexSet().toVariant()}, {RBIndexSet().toVariant()}},
        {"mixed", "mixed:s:c:Q:", {QString("x"), -2, 5, QVariant(quint64(1) << 63)},
         {QString("x"), qint64(-2), true, QVariant(quint64(1) << 63)}},
    };
    for (const Case &c : cases) {
        const SDMethod &m = receiver.methods[c.selector];
        const QByteArray frame = SDFrame::write(m, "H1", c.sent);
        EXPECT_EQ(qFromBigEndian<quint64>(frame.constData()), quint64(frame.size() - 8)) << c.what;
        auto call = receiver.read(frame);
        ASSERT_TRUE(call) << c.what;
        EXPECT_EQ(call->selector, QByteArray(c.selector)) << c.what;
        EXPECT_EQ(call->handlerID, "H1") << c.what;
        ASSERT_EQ(call->arguments.size(), c.expected.size()) << c.what;
        for (qsizetype i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(call->arguments[i].metaType(), c.expected[i].metaType()) << c.what;
            EXPECT_EQ(call->arguments[i], c.expected[i]) << c.what;
        }
    }
}

TEST(LinkFrame, ArgumentBytesAreThoseOfTheNormalisedValue)
{
    // The writer hands most values to the codec as they stand and rebuilds
    // the rest; either way the field must be the codec's bytes for the
    // normalised value, and read back as the normalised value.
    const QVariantList asIs{
        QVariant::fromValue<qint16>(-7),          QVariant::fromValue<quint16>(65535),
        QVariant::fromValue<qint32>(-70000),      QVariant::fromValue<quint32>(4000000000u),
        QVariant::fromValue<long>(-5),            QVariant::fromValue<quint64>(12),
        QVariant::fromValue<quint64>(UINT64_MAX), QVariant::fromValue<float>(1.25f),
        QStringList{"a", "b"},
    };
    const QVariantList rebuilt{
        QVariant::fromValue<uchar>(200),
        QVariant::fromValue<signed char>(-3),
        QVariantHash{{"h", QVariant::fromValue<qint16>(3)}},
    };
    const QVariantMap map{{"list", asIs}, {"plain", QVariantMap{{"s", "x"}, {"n", qint64(1)}}}};
    QVariantList values = asIs + rebuilt;
    values += {
        asIs,
        map,
        QVariantMap{{"nested", QVariantList{map, QVariantMap{{"deep", rebuilt}}}}},
        QVariantHash{{"m", map}},
        QVariantList{QVariantMap{{"ok", true}}, QVariantMap{{"inner hash", QVariantHash{{"k", asIs}}}}},
        // Compact records (sorted keys) stand for their maps.
        QVariantMap{{"records", QVariantList{
                                    QVariant::fromValue(RBPlistRecord{{{"a", asIs}, {"b", map}}}),
                                    QVariant::fromValue(RBPlistRecord{{{"c", QVariant::fromValue<uchar>(7)}}}),
                                }}},
    };
    // Batches of lines, the later ones written into room sized by the ones
    // before: shorter, longer and one to rebuild.
    for (const int count : {150, 400, 120, 1000}) {
        QVariantList batch;
        for (int i = 0; i < count; ++i)
            batch << QVariantMap{{"msgDescription", QString(i % 90, QLatin1Char('x'))}, {"n", qint64(i)}};
        if (count == 120)
            batch << QVariant::fromValue<uchar>(1);
        values << QVariant(batch);
    }
    for (const QVariant &value : values) {
        const auto normalised = SDWire::propertyListValue(value);
        ASSERT_TRUE(normalised) << value.typeName();
        const QByteArray field = SDWire::encodeArgument('@', value, "sel");
        EXPECT_EQ(field.toHex(), RBPlist::writeBinary(*normalised).toHex()) << value.typeName();
        const auto read = SDWire::decodeField(field);
        ASSERT_TRUE(read) << value.typeName();
        EXPECT_EQ(*read, *normalised) << value.typeName();
    }
}

TEST(LinkFrame, PiecesJoinToTheFrame)
{
    // Large encoded fields stand alone; the pieces always join to write()'s
    // frame, and the reader takes it.
    Receiver receiver;
    const QString big(300 * 1024, u'b');
    QVariantList members;
    for (int i = 0; i < 3000; ++i)
        members.append(QVariantMap{{"description", QString(100, u'm') + QString::number(i)}, {"authenticated", i % 2 == 0}});
    struct Case
    {
        const char *what;
        const char *selector;
        QVariantList arguments;
        qsizetype pieces;
    } cases[] = {
        {"small", "two:and:", {QString("a"), QVariantMap{{"k", 1}}}, 1},
        {"large string last", "two:and:", {QString("a"), big}, 2},
        {"large list first", "two:and:", {members, QString("tail")}, 3},
        {"large data stays in the frame", "one:", {QByteArray(400 * 1024, 'd')}, 1},
        {"scalars", "mixed:s:c:Q:", {big, -2, 5, QVariant(quint64(7))}, 3},
    };
    for (const Case &c : cases) {
        const SDMethod &m = receiver.methods[c.selector];
        const QList<QByteArray> pieces = SDFrame::writeParts(m, "RH3", c.arguments);
        const QByteArray frame = SDFrame::write(m, "RH3", c.arguments);
        EXPECT_EQ(pieces.size(), c.pieces) << c.what;
        EXPECT_TRUE(pieces.join() == frame) << c.what;
        auto call = receiver.read(pieces.join());
        ASSERT_TRUE(call) << c.what;
        EXPECT_EQ(call->arguments.size(), c.arguments.size()) << c.what;
    }
}

TEST(LinkFrame, FieldSizes)
{
    // No arguments: 8 + 8 + N + 8 + H + 8.
    EXPECT_EQ(SDFrame::write("noArgs", {}, "", {}).size(), 8 + 8 + 6 + 8 + 0 + 8);
    EXPECT_EQ(SDFrame::write("noArgs", "abc", "", {}).size(), 8 + 8 + 6 + 8 + 3 + 8);
    // nil and RBNull travel as empty fields; the empty index set is 16 bytes.
    const qsizetype head = 8 + 8 + 4 + 8 + 8;
    EXPECT_EQ(SDFrame::write("one:", {}, "@", {QVariant()}).size(), head + 8);
    EXPECT_EQ(SDFrame::write("one:", {}, "@", {RBNull::variant()}).size(), head + 8);
    const QByteArray empty = SDFrame::write("one:", {}, "@", {RBIndexSet().toVariant()});
    EXPECT_EQ(empty.size(), head + 8 + 16);
    EXPECT_EQ(empty.mid(head + 8).toHex(), QByteArray("00000000feedface0000000000000000"));
    EXPECT_EQ(SDFrame::write("one:", {}, "@", {RBIndexSet{1, 2}.toVariant()}).mid(head + 8).toHex(),
              QByteArray("00000000feedface0000000000000010"
                         "0100000000000000"
                         "0200000000000000"));
    // A reply has two fields whatever it carries; nil travels empty.
    const QByteArray reply = SDFrame::writeReply(QVariant(), "RH7");
    auto call = SDFrame::read(bodyOf(reply), {});
    ASSERT_TRUE(call);
    EXPECT_EQ(call->selector, SDFrame::ReplySelector);
    EXPECT_TRUE(call->handlerID.isEmpty());
    EXPECT_EQ(call->arguments, (QVariantList{QVariant(), QString("RH7")}));
}

TEST(LinkFrame, IndexSetFormIsRecognisedOnlyWhenLongerThanItsMagic)
{
    const QByteArray magic = be64(RBIndexSet::Magic);
    EXPECT_FALSE(RBIndexSet::isIndexSetData(magic)); // exactly 8 bytes
    EXPECT_TRUE(RBIndexSet::isIndexSetData(magic + QByteArray(1, 0)));
    // An 8-byte field holding the magic is read as a property list, fails,
    // and drops the frame.
    QByteArray frame = SDFrame::write("one:", {}, "@", {QVariant()});
    frame.chop(8);
    frame += be64(8) + magic;
    qToBigEndian<quint64>(quint64(frame.size() - 8), frame.data());
    LogCapture log;
    EXPECT_FALSE(Receiver().read(frame));
    EXPECT_TRUE(log.contains("Could not deserialize"));
    // Indexes out of order or repeated in the form still make a set.
    QByteArray form = magic + be64(24);
    for (quint64 i : {9, 2, 9}) {
        QByteArray le(8, Qt::Uninitialized);
        qToLittleEndian<quint64>(i, le.data());
        form += le;
    }
    auto set = RBIndexSet::fromData(form);
    ASSERT_TRUE(set);
    EXPECT_EQ(*set, (RBIndexSet{2, 9}));
    // A byte length that runs past the data is refused.
    EXPECT_FALSE(RBIndexSet::fromData(magic + be64(16) + QByteArray(8, 0)));
}

TEST(LinkFrame, WriterRefusesWhatCannotCross)
{
    const QVariant indexSet = RBIndexSet{1}.toVariant();
    struct Case
    {
        const char *what;
        QByteArray codes;
        QVariantList arguments;
        const char *exception;
    } cases[] = {
        {"index set inside a list", "@", {QVariant(QVariantList{indexSet})}, "Not a property list"},
        {"index set inside a map", "@", {QVariantMap{{"k", indexSet}}}, "Not a property list"},
        {"RBNull inside a list", "@", {QVariant(QVariantList{RBNull::variant()})}, "Not a property list"},
        {"a set", "@", {QVariant::fromValue(QSet<QString>{"a"})}, "Not a property list"},
        {"index set inside a set", "@", {QVariant::fromValue(QSet<RBIndexSet>{RBIndexSet{1}})}, "Not a property list"},
        {"number-keyed map with an index set", "@",
         {QVariant::fromValue(QMap<int, QVariant>{{1, indexSet}})}, "Not a property list"},
        {"object of another kind", "@", {QPoint(1, 2)}, "Unknown object type"},
        {"empty list of objects is wireable but no plist", "@", {QVariant::fromValue(QObjectList())}, "Not a property list"},
        {"url", "@", {QUrl("http://example.org")}, "Unknown object type"},
        {"list holding a url", "@", {QVariant(QVariantList{QUrl("x")})}, "Unknown object type"},
        {"lists nested past 512 levels", "@", {[] {
             QVariant v = 1;
             for (int i = 0; i < 513; ++i)
                 v = QVariantList{v};
             return v;
         }()},
         "Not a property list"},
        {"double argument", "d", {1.5}, "Unknown argument format"},
        {"unsigned short argument", "S", {1}, "Unknown argument format"},
        {"string for an integer code", "i", {QString("1")}, "Unknown argument format"},
        {"count differs from the codes", "@@", {QString("x")}, "Wrong number of arguments"},
    };
    for (const Case &c : cases) {
        LogCapture log;
        try {
            SDFrame::write("sel", {}, c.codes, c.arguments);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const SDLinkException &e) {
            EXPECT_EQ(e.name().toStdString(), c.exception) << c.what << ": " << e.what();
        }
    }
    // A map of string keys is wireable whatever its values hold (the writer
    // refuses it later); a url is not.
    EXPECT_TRUE(SDWire::canWireValue(QVariantMap{{"k", QUrl("x")}}));
    EXPECT_TRUE(SDWire::canWireValue(QVariant::fromValue(QMap<int, QVariant>{{1, indexSet}})));
    EXPECT_TRUE(SDWire::canWireValue(QVariant::fromValue(QSet<QString>{"a"})));
    EXPECT_TRUE(SDWire::canWireValue(QVariantList()));
    EXPECT_FALSE(SDWire::canWireValue(QUrl("x")));
    EXPECT_FALSE(SDWire::canWireValues(QVariantList{1, QUrl("x")}));
}

TEST(LinkFrame, WriterLogsNeverTheValue)
{
    LogCapture log;
    EXPECT_THROW(SDFrame::write("setPassword:", {}, "@",
                                {QVariantMap{{"password", "hunter2"}, {"bad", QVariantList{RBNull::variant()}}}}),
                 SDLinkException);
    ASSERT_FALSE(log.lines().isEmpty());
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains("hunter2")) << line.toStdString();
}

TEST(LinkFrame, ReaderDropsWhatDoesNotMakeACall)
{
    Receiver receiver;
    struct Case
    {
        const char *what;
        QByteArray frame;
        const char *logged; // nullptr: passed over without a log line
    } cases[] = {
        {"count mismatch", SDFrame::write("two:and:", {}, "@", {QString("x")}), "Wrong number of arguments"},
        {"unknown selector", SDFrame::write("nope:", {}, "@", {QString("x")}), nullptr},
        {"field that is no property list",
         SDFrame::write("one:", {}, "@", {QVariant()}).chopped(8) + be64(5) + QByteArray("hello"), "Could not deserialize"},
        {"field running past the body", SDFrame::write("one:", {}, "@", {QString("abc")}).chopped(3), "could not be deserialized"},
        {"string for an integer", SDFrame::write("i:", {}, "@", {QString("12")}), "Unknown argument format"},
        {"name length past the body", be64(0) + be64(1000) + QByteArray("abc"), "could not be deserialized"},
    };
    for (Case &c : cases) {
        qToBigEndian<quint64>(quint64(c.frame.size() - 8), c.frame.data());
        LogCapture log;
        EXPECT_FALSE(receiver.read(c.frame)) << c.what;
        if (c.logged)
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.logged))) << c.what << ": " << log.lines().join('|').toStdString();
        else
            EXPECT_TRUE(log.lines().isEmpty()) << c.what;
    }
    // Extra bytes after the last field are ignored.
    auto call = SDFrame::read(bodyOf(SDFrame::write("one:", {}, "@", {QString("x")})) + "trailing", receiver.lookup());
    ASSERT_TRUE(call);
    EXPECT_EQ(call->arguments, QVariantList{QString("x")});
}

TEST(LinkFrame, DeserializeFailureLogsNoArgumentBytes)
{
    // A damaged dictionary that carries a password must not reach the log.
    QByteArray frame = SDFrame::write("one:", {}, "@", {QVariantMap{{"password", "hunter2secret"}}});
    frame[frame.size() - 1] = char(0xEE); // break the trailer's offset-table pointer
    LogCapture log;
    EXPECT_FALSE(Receiver().read(frame));
    EXPECT_TRUE(log.contains("Could not deserialize"));
    EXPECT_TRUE(log.contains("one:"));
    for (const QString &line : log.lines()) {
        EXPECT_FALSE(line.contains("hunter2")) << line.toStdString();
        EXPECT_FALSE(line.contains("password")) << line.toStdString();
    }
}

TEST(LinkFrame, PythonPlistlibReadsTheArgumentFields)
{
    // An independent reader: python's plistlib decodes each "@" field.
    const QVariantMap value{{"name", "Zerovan \u00e9\u4e2d"}, {"n", -3}, {"big", QVariant(quint64(UINT64_MAX))},
                            {"ok", true}, {"list", QVariantList{1.25, QByteArray("\x01\x02")}}};
    const QByteArray frame = SDFrame::write("two:and:", "RH1", "@@", {value, QString("abc")});
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(frame);
    file.close();
    const char *script = R"PY(
import sys, struct, plistlib, json, base64
data = open(sys.argv[1], 'rb').read()
pos = 0
def u64():
    global pos
    v = struct.unpack('>Q', data[pos:pos+8])[0]; pos += 8; return v
L = u64(); assert L == len(data) - 8
n = u64(); name = data[pos:pos+n]; pos += n
h = u64(); handler = data[pos:pos+h]; pos += h
count = u64(); fields = []
for i in range(count):
    m = u64(); fields.append(plistlib.loads(data[pos:pos+m])); pos += m
def conv(v):
    if isinstance(v, bytes): return 'b64:' + base64.b64encode(v).decode()
    if isinstance(v, dict): return {k: conv(x) for k, x in v.items()}
    if isinstance(v, list): return [conv(x) for x in v]
    if isinstance(v, int) and not isinstance(v, bool): return str(v)
    return v
print(json.dumps({'name': name.decode(), 'handler': handler.decode(), 'fields': conv(fields)}))
)PY";
    QProcess python;
    python.start("/usr/bin/python3", {"-c", script, file.fileName()});
    ASSERT_TRUE(python.waitForFinished(20000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject out = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    EXPECT_EQ(out["name"].toString(), "two:and:");
    EXPECT_EQ(out["handler"].toString(), "RH1");
    const QVariantList fields = out["fields"].toArray().toVariantList();
    ASSERT_EQ(fields.size(), 2);
    const QVariantMap map = fields[0].toMap();
    EXPECT_EQ(map["name"].toString(), QString("Zerovan \u00e9\u4e2d"));
    EXPECT_EQ(map["n"].toString(), "-3");
    EXPECT_EQ(map["big"].toString(), "18446744073709551615");
    EXPECT_EQ(map["ok"].toBool(), true);
    EXPECT_EQ(map["list"].toList(), (QVariantList{1.25, "b64:AQI="}));
    EXPECT_EQ(fields[1].toString(), "abc");
}

TEST(LinkFrame, DamagedBodiesNeverCrashTheReader)
{
    Receiver receiver;
    const QByteArray seeds[] = {
        SDFrame::write("mixed:s:c:Q:", "RH5", "@scQ",
                       {QVariantMap{{"a", QVariantList{1, "x", QByteArray("y")}}, {"d", QDateTime::currentDateTimeUtc()}},
                        -4, true, QVariant(quint64(9))}),
        SDFrame::write("one:", {}, "@", {RBIndexSet{1, 5, 7}.toVariant()}),
        SDFrame::writeReply(QVariantList{QString("r"), 2.5}, "RH9"),
    };
    QRandomGenerator rng(20240611);
    LogCapture log; // keeps the output quiet
    int decoded = 0;
    for (const QByteArray &seed : seeds) {
        const QByteArray body = bodyOf(seed);
        for (int round = 0; round < 3000; ++round) {
            QByteArray mutated = body;
            switch (rng.bounded(4)) {
            case 0: // flip bytes
                for (int n = rng.bounded(1, 5); n > 0; --n)
                    mutated[rng.bounded(mutated.size())] = char(rng.bounded(256));
                break;
            case 1: // truncate
                mutated.truncate(rng.bounded(mutated.size()));
                break;
            case 2: { // overwrite a length field with an extreme value
                const qsizetype at = rng.bounded(std::max<qsizetype>(1, mutated.size() - 8));
                const quint64 extremes[] = {0, 1, 0x7fffffffffffffffULL, UINT64_MAX, quint64(mutated.size())};
                qToBigEndian<quint64>(extremes[rng.bounded(5)], mutated.data() + at);
                break;
            }
            default: // insert garbage
                mutated.insert(rng.bounded(mutated.size()), QByteArray(rng.bounded(1, 16), char(rng.bounded(256))));
                break;
            }
            if (receiver.read(QByteArray(8, 0) + mutated) || SDFrame::read(mutated, receiver.lookup()))
                ++decoded;
        }
    }
    // A large data block (read without a copy): damage its head and trailer.
    const QByteArray big = bodyOf(SDFrame::write("one:", {}, "@", {QByteArray(70000, 'd')}));
    for (int round = 0; round < 3000; ++round) {
        QByteArray mutated = big;
        for (int n = rng.bounded(1, 4); n > 0; --n) {
            const qsizetype at = rng.bounded(2) ? rng.bounded(60) : mutated.size() - 1 - rng.bounded(48);
            mutated[at] = char(rng.bounded(256));
        }
        if (rng.bounded(8) == 0)
            mutated.chop(rng.bounded(1, 40));
        if (auto call = receiver.read(QByteArray(8, 0) + mutated)) {
            ++decoded;
            const QVariant v = call->arguments.value(0);
            if (v.metaType().id() == QMetaType::QByteArray) {
                EXPECT_LE(v.toByteArray().size(), mutated.size());
            }
        }
    }
    SUCCEED() << decoded << " damaged bodies still made a call";
}

TEST(LinkFrame, DataFieldsAreTheCodecsBytes)
{
    // Data arguments are written straight into the frame; the bytes must be
    // exactly the codec's.
    for (qsizetype n : {0, 1, 14, 15, 16, 200, 255, 256, 65535, 65536, 70000}) {
        QByteArray data(n, Qt::Uninitialized);
        for (qsizetype i = 0; i < n; ++i)
            data[i] = char(i * 7);
        QByteArray field;
        SDWire::appendDataPropertyList(field, data);
        EXPECT_EQ(field.size(), SDWire::dataPropertyListSize(n)) << n;
        EXPECT_EQ(field, RBPlist::writeBinary(data)) << n;
        const QByteArray frame = SDFrame::write("one:", {}, "@", {data});
        EXPECT_TRUE(frame.endsWith(field)) << n;
        EXPECT_EQ(qFromBigEndian<quint64>(frame.constData()), quint64(frame.size() - 8)) << n;
        auto call = Receiver().read(frame);
        ASSERT_TRUE(call) << n;
        EXPECT_EQ(call->arguments.value(0).toByteArray(), data) << n;
    }
}

} // namespace frame_test
