// ctest-labels: untrusted
#include "core/utilities/storage/RBPlist.h"
#include "support/PythonOracle.h"
#include "support/SameVariant.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPoint>
#include <QTemporaryDir>
#include <QUrl>
#include <QtEndian>
#include <gtest/gtest.h>

#include <vector>

namespace plist_test {

namespace {

// What a python3 script (plistlib is the independent reference) writes, on
// stdout then stderr; `input` goes to its standard input.
QByteArray runPython(const QString &script, const QStringList &args, const QByteArray &input = {})
{
    const PythonOracle::Result result = PythonOracle::run(script, input, args, 60000);
    // Both streams are joined, so a script that dies leaves its error text in the result; a caller
    // comparing with "same" or counting lines then fails and shows that text.
    return result.output + result.errors;
}

// The date is fixed to UTC, so the expected values and the bytes written do not shift with the
// time zone of the machine running the tests.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

// One value in both languages. The python text is held as a bare pointer, so whatever it points to
// must outlive the vector of cases: string literals do, and text built at run time needs static
// storage.
struct Case
{
    const char *name;
    QVariant value;
    const char *python; // the same value as a python expression
};

std::vector<Case> roundTripCases()
{
    // Twenty elements, whatever the name says. A count of 15 or more does not fit in the low half
    // of an object's marker byte, so it is written as a separate integer after the marker; the
    // sixteen keys below exercise the same form for dictionaries.
    QVariantList fifteen;
    QString fifteenPy = QStringLiteral("[");
    for (int i = 0; i < 20; ++i) {
        fifteen << QVariant(qint64(i * 1000));
        // The comma after the last number is harmless, since Python accepts one before the closing
        // bracket.
        fifteenPy += QString::number(i * 1000) + QLatin1Char(',');
    }
    fifteenPy += QLatin1Char(']');
    // Static because the case keeps only the pointer from constData(); a local array would be gone
    // when the function returns. It is filled on the first call, and later calls build the same
    // text, so the two never differ.
    static QByteArray fifteenPyUtf8 = fifteenPy.toUtf8();
    QVariantMap manyKeys;
    // Two-digit padding gives key00 to key15, matching the 'key%02d' of the python expression.
    for (int i = 0; i < 16; ++i)
        manyKeys.insert(QStringLiteral("key%1").arg(i, 2, 10, QLatin1Char('0')), QVariant(i % 2 == 0));
    QVariantMap nested{{QStringLiteral("name"), QStringLiteral("Libera")},
                       {QStringLiteral("ports"), QVariantList{qint64(6667), qint64(6697)}},
                       {QStringLiteral("empty"), QVariantMap()},
                       {QStringLiteral("none"), QVariantList()},
                       {QStringLiteral("seen"), utc(2024, 2, 29, 12, 0, 0, 250)},
                       {QStringLiteral("uid"), QVariant::fromValue(RBUid{300})}};

    // Each value and its expression must mean exactly the same, type included. The integers sit at
    // the edges of the stored widths, and 2^63 and 2^64-1 lie beyond a signed 64-bit number. The
    // fractions of a second (.125, .25, .5) are exact in binary, so dates compare without
    // rounding. The data case gives its length, 17, because its first byte is zero. The last case
    // puts 1 beside True, which are equal in Python, so a writer sharing objects by value alone
    // would merge them.
    return {
        {"ascii", QStringLiteral("abc"), "'abc'"},
        {"empty string", QString(""), "''"},
        {"latin", QStringLiteral("café"), "'café'"},
        {"astral", QStringLiteral("clef \U0001D11E and \U0001F600"), "'clef \\U0001D11E and \\U0001F600'"},
        {"long string", QStringLiteral("a string longer than fifteen characters"),
         "'a string longer than fifteen characters'"},
        {"true", true, "True"},
        {"false", false, "False"},
        {"zero", qint64(0), "0"},
        {"minus one", qint64(-1), "-1"},
        {"255", qint64(255), "255"},
        {"65536", qint64(65536), "65536"},
        {"2^32", qint64(1) << 32, "2**32"},
        {"INT64_MIN", std::numeric_limits<qint64>::min(), "-2**63"},
        {"INT64_MAX", std::numeric_limits<qint64>::max(), "2**63-1"},
        {"2^63", quint64(1) << 63, "2**63"},
        {"2^64-1", std::numeric_limits<quint64>::max(), "2**64-1"},
        {"0.1", 0.1, "0.1"},
        {"-2.5e300", -2.5e300, "-2.5e300"},
        {"data", QByteArray("\x00\xff\x10 bytes of data", 17), "b'\\x00\\xff\\x10 bytes of data'"},
        {"empty data", QByteArray(""), "b''"},
        {"date with fraction", utc(2023, 1, 2, 3, 4, 5, 125), "datetime.datetime(2023,1,2,3,4,5,125000)"},
        {"date before 2001", utc(1990, 5, 17, 3, 4, 5, 250), "datetime.datetime(1990,5,17,3,4,5,250000)"},
        {"date second before 2001", utc(2000, 12, 31, 23, 59, 59, 500),
         "datetime.datetime(2000,12,31,23,59,59,500000)"},
        {"date 1900", utc(1900, 1, 1, 0, 0, 0), "datetime.datetime(1900,1,1)"},
        {"date 4001", utc(4001, 1, 1, 0, 0, 0), "datetime.datetime(4001,1,1)"},
        {"uid", QVariant::fromValue(RBUid{70000}), "plistlib.UID(70000)"},
        {"empty list", QVariantList(), "[]"},
        {"empty map", QVariantMap(), "{}"},
        {"20 elements", fifteen, fifteenPyUtf8.constData()},
        {"16 keys", manyKeys,
         "{('key%02d' % i): (i % 2 == 0) for i in range(16)}"},
        {"nested", nested,
         "{'name':'Libera','ports':[6667,6697],'empty':{},'none':[],"
         "'seen':datetime.datetime(2024,2,29,12,0,0,250000),'uid':plistlib.UID(300)}"},
        {"shared strings", QVariantList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("x"), qint64(1), true},
         "['x','y','x',1,True]"},
    };
}

// Takes a JSON list of expressions on standard input and the folder as its argument. For case i it
// writes py{i}.bin from the evaluated expression, reads ours{i}.bin and prints one line, "i ok" or
// what went wrong. The types are compared before the values because Python holds 1, 1.0 and True
// equal. Only the reading of our file is inside the try: a failure before it ends the script, and
// the report comes out too short.
const char *kOracle = R"PY(
import datetime, json, plistlib, sys
def same(a, b):
    if type(a) is not type(b): return False
    if isinstance(a, list): return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict): return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    return a == b
folder = sys.argv[1]
for i, expr in enumerate(json.load(sys.stdin)):
    want = eval(expr)
    with open(f'{folder}/py{i}.bin', 'wb') as f:
        f.write(plistlib.dumps(want, fmt=plistlib.FMT_BINARY, sort_keys=True))
    try:
        with open(f'{folder}/ours{i}.bin', 'rb') as f:
            got = plistlib.loads(f.read())
        print(i, 'ok' if same(got, want) else 'differs: %r' % (got,))
    except Exception as e:
        print(i, 'unreadable: %r' % (e,))
)PY";

// Bytes given as spaced hex text, so zero bytes can stand in the middle without ending the string
// or needing a length.
QByteArray hex(const char *spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

// A binary property list from raw object bytes, for malformed input.
struct Raw
{
    // An object's position here is the number that references and `top` use for it.
    std::vector<QByteArray> objects;
    // Goes into the trailer only. The references inside `objects` are already bytes, so the caller
    // must have written them at this width.
    int refSize = 1;
    int offsetSize = 0; // 0: smallest that fits
    quint64 top = 0;
    // Negative means the true number of objects; zero or more is written in its place, while the
    // offset table keeps its real length.
    qint64 objectCountOverride = -1;

    // Lays out the header, the objects, the offset table and the 32-byte trailer (six zero bytes,
    // the two widths, then object count, top object and table offset in eight bytes each). Nothing
    // is checked, which is what lets a test build a list that contradicts itself.
    QByteArray bytes() const
    {
        QByteArray out("bplist00");
        std::vector<quint64> offsets;
        for (const QByteArray &o : objects) {
            // Offsets count from the start of the file, header included, so the first object is at
            // 8. The offset has to be taken before the object is appended.
            offsets.push_back(quint64(out.size()));
            out += o;
        }
        // Taken after the last object and before the first offset, so it is where the table
        // starts.
        const quint64 table = quint64(out.size());
        // Every object starts before the table, so a width that holds the table's position holds
        // all the offsets. With the table at 30,006, for example, each offset takes two bytes.
        const int osz = offsetSize ? offsetSize : (table < 256 ? 1 : table < 65536 ? 2 : 4);
        // Highest byte first, as the format wants. A width of 3 works here too, giving 00 00 08
        // for an object at 8.
        for (quint64 off : offsets)
            for (int i = osz - 1; i >= 0; --i)
                out.append(char((off >> (8 * i)) & 0xFF));
        out += QByteArray(6, '\0');
        out.append(char(osz)).append(char(refSize));
        auto be64 = [&](quint64 v) {
            for (int i = 7; i >= 0; --i)
                out.append(char((v >> (8 * i)) & 0xFF));
        };
        be64(objectCountOverride >= 0 ? quint64(objectCountOverride) : objects.size());
        be64(top);
        be64(table);
        return out;
    }
};

// A reference of `size` bytes, highest byte first: 300 in two bytes is 01 2C. Higher bytes that do
// not fit are dropped without notice, so the caller picks a size wide enough for the index.
QByteArray ref(quint64 v, int size)
{
    QByteArray out;
    for (int i = size - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xFF));
    return out;
}

// Arrays of one element each, `depth` deep, around an empty array.
QByteArray nestedArrays(int depth)
{
    Raw raw;
    // One byte would reach only object 255, and the callers go down to 10,000 levels.
    raw.refSize = 2;
    // Object i holds object i + 1, so a depth of 3 gives 0 holding 1 holding 2, with 2 the empty
    // array. The empty one counts as a level, hence depth - 1 arrays from the loop.
    for (int i = 0; i < depth - 1; ++i)
        raw.objects.push_back(QByteArray("\xA1", 1) + ref(quint64(i + 1), 2));
    raw.objects.push_back(QByteArray("\xA0", 1));
    return raw.bytes();
}

} // namespace

TEST(Plist, StringAbcIsTheFortyFiveByteList)
{
    // Eight bytes of header, the object 53 61 62 63 (an ASCII string of length 3, then its
    // characters), one offset (08) and the 32-byte trailer make 45. The trailer ends with the
    // table's position, 0C, which is 8 + 4.
    const QByteArray expected = hex("62 70 6C 69 73 74 30 30 53 61 62 63 08 00 00 00 00 00 00 01 01"
                                    " 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00"
                                    " 00 00 00 00 00 00 00 0C");
    ASSERT_EQ(expected.size(), 45);
    // Compared as hex text so that a failure prints bytes that can be read.
    EXPECT_EQ(RBPlist::writeBinary(QStringLiteral("abc")).toHex(' '), expected.toHex(' '));
    EXPECT_EQ(RBPlist::read(expected), QVariant(QStringLiteral("abc")));
}

// Each value is written by us and read by plistlib, and written by plistlib
// and read by us; both writers must produce the same bytes.
TEST(Plist, RoundTripsBothWaysAgainstPlistlib)
{
    const std::vector<Case> cases = roundTripCases();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QJsonArray exprs;
    // All of our files have to be on disk before the script starts, because a single run covers
    // every case. Each QFile goes out of scope at the end of its turn, which flushes and closes
    // it.
    for (size_t i = 0; i < cases.size(); ++i) {
        QString error;
        const QByteArray ours = RBPlist::writeBinary(cases[i].value, &error);
        ASSERT_FALSE(ours.isEmpty()) << cases[i].name << ": " << error.toStdString();
        QFile f(dir.filePath(QStringLiteral("ours%1.bin").arg(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(ours);
        exprs.append(QString::fromUtf8(cases[i].python));
    }
    const QByteArray report = runPython(QString::fromUtf8(kOracle), {dir.path()},
                                        QJsonDocument(exprs).toJson(QJsonDocument::Compact));
    // Trimming drops the last newline, which would otherwise add an empty element and upset the
    // count below.
    const QList<QByteArray> lines = report.trimmed().split('\n');
    // The lines are indexed by case from here on, so a short report must stop the test; the
    // message then carries whatever the script printed, its error included.
    ASSERT_EQ(size_t(lines.size()), cases.size()) << report.toStdString();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(lines[qsizetype(i)], QByteArray::number(qulonglong(i)) + " ok") << "plistlib reading ours";
        QFile f(dir.filePath(QStringLiteral("py%1.bin").arg(i)));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray theirs = f.readAll();
        // The other direction: the file plistlib wrote from the python expression has to give back
        // our value.
        const QVariant back = RBPlist::readBinary(theirs);
        EXPECT_TRUE(same(back, cases[i].value))
            << "we read " << back.typeName() << " " << back.toString().toStdString();
        // The same bytes, not just the same meaning: object order, sharing and widths must all
        // agree. The script sorts its keys because a QVariantMap keeps its own sorted.
        EXPECT_EQ(RBPlist::writeBinary(cases[i].value).toHex(' ').toStdString(),
                  theirs.toHex(' ').toStdString());
    }
}

TEST(Plist, ContainersSharedByTheWriterAreReadAsCopies)
{
    // plistlib stores a list referenced three times once; it reads back as three equal lists.
    Raw raw;
    // Object 0 is an array of three references, all to object 1; object 1 is an array of objects 2
    // and 3, the one-byte integers 1 and 2.
    raw.objects = {hex("A3 01 01 01"), hex("A2 02 03"), hex("10 01"), hex("10 02")};
    const QVariantList pair{qint64(1), qint64(2)};
    EXPECT_TRUE(same(RBPlist::readBinary(raw.bytes()), QVariantList{pair, pair, pair}));
}

// Depth counts containers, with an empty one at the bottom included: 512 levels are accepted and
// 513 refused, by the reader and the writer alike.
TEST(Plist, NestingCapIs512BothWays)
{
    EXPECT_TRUE(RBPlist::readBinary(nestedArrays(512)).isValid());
    EXPECT_FALSE(RBPlist::readBinary(nestedArrays(513)).isValid());

    QVariant deep = QVariantList();
    // The empty list is the first level, so 511 turns bring it to 512.
    for (int i = 1; i < 512; ++i)
        deep = QVariantList{deep};
    EXPECT_FALSE(RBPlist::writeBinary(deep).isEmpty());
    QString error;
    // The dictionary around the 512 lists is the level too many, which also shows that both kinds
    // of container count towards the same cap.
    EXPECT_TRUE(RBPlist::writeBinary(QVariantMap{{QStringLiteral("k"), deep}}, &error).isEmpty());
    EXPECT_TRUE(error.contains(QLatin1String("512"))) << error.toStdString();
}

TEST(Plist, MalformedBinaryGivesNothing)
{
    // These 45 bytes are the base for damaged copies: the object is at 8 to 11, the single offset
    // at 12 and the trailer from 13 on.
    const QByteArray abc = RBPlist::writeBinary(QStringLiteral("abc"));
    QByteArray offsetPastEnd = abc;
    // 240 in a file of 45 bytes.
    offsetPastEnd[12] = char(0xF0);
    QByteArray offsetIntoTable = abc;
    // 12 is the offset table's own position, so the offset is inside the file but past the last
    // byte that can belong to an object.
    offsetIntoTable[12] = char(0x0C);

    auto raw = [](std::vector<QByteArray> objects, int refSize = 1) {
        Raw r;
        r.objects = std::move(objects);
        r.refSize = refSize;
        return r;
    };
    Raw topOutOfRange = raw({hex("53 61 62 63")});
    // With one object, 0 is the only index there is.
    topOutOfRange.top = 1;
    Raw hugeObjectCount = raw({hex("53 61 62 63")});
    // The table would need 2^60 entries in a file of 45 bytes, so the count has to be held against
    // the file's size before anything is allocated or looped over.
    hugeObjectCount.objectCountOverride = qint64(1) << 60;
    Raw offsetSize3 = raw({hex("53 61 62 63")});
    // The table really is written with three-byte offsets, so the file agrees with itself and the
    // width alone is the reason to refuse it.
    offsetSize3.offsetSize = 3;

    // 64 arrays, each holding the next one twice: 2^64 values once expanded.
    Raw doubling;
    // 63 arrays here and the empty one after them. Nothing refers back to itself and the depth is
    // 64, far below the cap of 512, so neither a check for cycles nor the nesting limit would stop
    // this list; the amount of expanded values has to be limited as well.
    for (int i = 0; i < 63; ++i)
        doubling.objects.push_back(QByteArray("\xA2", 1) + ref(quint64(i + 1), 1) + ref(quint64(i + 1), 1));
    doubling.objects.push_back(hex("A0"));

    // Several counts are picked to defeat careless arithmetic. 2^60 dictionary entries need two
    // references of 8 bytes each, 2^64 bytes in all, which wraps to 0 in 64 bits; 2^63 UTF-16
    // characters of two bytes wrap to 0 as well; and 2^64-1 is -1 when taken as signed. A bounds
    // check that multiplies first, or uses a signed count, would let them pass.
    const struct
    {
        const char *name;
        // In the cycles an object is reached again while it is still being read: A1 00 holds
        // itself, and D1 01 00 has object 1 as its key and itself as its value. The integer wider
        // than 64 bits has a 1 in its upper eight bytes, making it 2^64; sixteen bytes with an
        // empty upper half are fine, as 2^63 is stored that way. A NaN date compares false with
        // any bound, so it slips past a test that only asks whether a date is too early or too
        // late.
        QByteArray data;
    } cases[] = {
        {"empty", QByteArray()},
        {"header only", QByteArray("bplist00")},
        {"truncated trailer", abc.left(abc.size() - 5)},
        {"trailer only", abc.right(32)},
        {"wrong version", QByteArray(abc).replace(6, 2, "01")},
        {"offset past the end", offsetPastEnd},
        {"offset into the offset table", offsetIntoTable},
        {"top object out of range", topOutOfRange.bytes()},
        {"object count 2^60", hugeObjectCount.bytes()},
        {"offset size 3", offsetSize3.bytes()},
        {"string longer than the file", raw({hex("5F 10 FF 61 62 63")}).bytes()},
        {"reference out of range", raw({hex("A1 05"), hex("53 61 62 63")}).bytes()},
        {"self-referencing array", raw({hex("A1 00")}).bytes()},
        {"two arrays holding each other", raw({hex("A1 01"), hex("A1 00")}).bytes()},
        {"dictionary holding itself", raw({hex("D1 01 00"), hex("51 6B")}).bytes()},
        {"10,000-deep nesting", nestedArrays(10000)},
        {"array count 2^60", raw({hex("AF 13 10 00 00 00 00 00 00 00")}).bytes()},
        {"dictionary count 2^60, 8-byte refs", raw({hex("DF 13 10 00 00 00 00 00 00 00")}, 8).bytes()},
        {"UTF-16 count 2^63", raw({hex("6F 13 80 00 00 00 00 00 00 00")}).bytes()},
        {"data count 2^64-1", raw({hex("4F 13 FF FF FF FF FF FF FF FF")}).bytes()},
        {"count with a bad integer marker", raw({hex("AF 23 00 00 00 00 00 00 00 03")}).bytes()},
        {"exponential sharing", doubling.bytes()},
        {"number key", raw({hex("D1 01 02"), hex("10 01"), hex("10 02")}).bytes()},
        {"integer wider than 64 bits", raw({hex("14 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00 00")}).bytes()},
        {"integer of 32 bytes", raw({QByteArray("\x15", 1) + QByteArray(32, '\0')}).bytes()},
        {"NaN date", raw({hex("33 7F F8 00 00 00 00 00 00")}).bytes()},
        {"date 10^20 seconds away", raw({hex("33 44 15 AF 1D 78 B5 8C 40")}).bytes()},
        {"null object", raw({hex("00")}).bytes()},
        {"set", raw({hex("C1 01"), hex("10 01")}).bytes()},
        {"UID wider than 8 bytes", raw({QByteArray("\x8F", 1) + QByteArray(16, '\1')}).bytes()},
    };
    for (const auto &c : cases) {
        // Both ways in are tried, since read() also takes XML and must not find a meaning in what
        // readBinary() refuses.
        EXPECT_FALSE(RBPlist::readBinary(c.data).isValid()) << c.name;
        EXPECT_FALSE(RBPlist::read(c.data).isValid()) << c.name;
    }
}

TEST(Plist, XmlInfoPlistAndItsLimits)
{
    // The comment inside the dictionary holds closing tags, so a reader that searched for tags in
    // the text would end the dictionary there and lose the keys after it.
    const QByteArray info = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>CFBundleName</key>
	<string>Zerovan</string>
	<!-- </dict></dict> in a comment changes nothing -->
	<key>CFBundleVersion</key>
	<string>2.1.3</string>
	<key>LSMinimumSystemVersion</key>
	<integer>-1</integer>
	<key>Flags</key>
	<array><true/><false/><real>0.5</real><data>AP8=</data><date>1999-12-31T23:59:59Z</date></array>
</dict>
</plist>
)";
    const QVariantMap map = RBPlist::read(info).toMap();
    EXPECT_EQ(map.value(QStringLiteral("CFBundleVersion")), QVariant(QStringLiteral("2.1.3")));
    // Integers come back as qint64, also when small or negative.
    EXPECT_TRUE(same(map.value(QStringLiteral("LSMinimumSystemVersion")), QVariant(qint64(-1))));
    // AP8= is base64 for the two bytes 00 FF; the explicit length keeps the leading zero from
    // ending the expected data at once.
    EXPECT_TRUE(same(map.value(QStringLiteral("Flags")),
                     QVariantList{true, false, 0.5, QByteArray("\x00\xff", 2), utc(1999, 12, 31, 23, 59, 59)}));

    // Well formed, with each array closed, so depth is the only ground for refusing it.
    QByteArray deep = "<plist version=\"1.0\">";
    for (int i = 0; i < 10000; ++i)
        deep += "<array>";
    for (int i = 0; i < 10000; ++i)
        deep += "</array>";
    deep += "</plist>";
    EXPECT_FALSE(RBPlist::readXml(deep).isValid());
    EXPECT_FALSE(RBPlist::read("<plist><dict><key>x</key>").isValid());
    EXPECT_FALSE(RBPlist::read("not a property list at all").isValid());
}

// One value outside the set makes the whole write come back empty, even when it is nested beside
// good ones as the QUrl is here. The error only has to contain the type's name; the wording around
// it is free.
TEST(Plist, WriterRefusesValuesOutsideTheSetNamingTheType)
{
    const struct
    {
        QVariant value;
        const char *typeName;
    } cases[] = {
        {QVariant::fromValue(QPoint(1, 2)), "QPoint"},
        {QVariantList{QStringLiteral("ok"), QVariant::fromValue(QUrl(QStringLiteral("https://x")))}, "QUrl"},
        {QVariantMap{{QStringLiteral("k"), QVariant()}}, "invalid"},
        {QVariant(QDateTime()), "invalid QDateTime"},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_TRUE(RBPlist::writeBinary(c.value, &error).isEmpty()) << c.typeName;
        EXPECT_TRUE(error.contains(QLatin1String(c.typeName))) << error.toStdString();
    }
    // Qt's other integer and list types are taken as their property-list kind.
    EXPECT_TRUE(same(RBPlist::readBinary(RBPlist::writeBinary(QVariantList{int(-5), uint(7), QStringList{"a"}})),
                     QVariantList{qint64(-5), qint64(7), QVariantList{QStringLiteral("a")}}));
}

namespace {

// Every kind of value the program writes, with the repetition archives and
// link frames have: shared keys, names, numbers and UIDs (of all widths),
// records and UID arrays, UTF-16 and long strings, 16-byte integers, dates,
// data and Qt's other list and integer types. `textLength` sets the size of
// the unique strings (for wider offsets), `uidCount` adds a UID array of that
// many distinct UIDs (for wider references).
QVariant representativeTree(int items, int textLength, int uidCount)
{
    // Ten values on both sides of the one-, two- and four-byte limits, the negative ones and the
    // two extremes. The item's number modulo 10 picks one, so ten items are enough to use them
    // all.
    const qint64 integers[] = {0, 1, 255, 256, 65535, 65536, qint64(1) << 32, -1,
                               std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
    const quint64 uids[] = {0, 1, 255, 256, 70000, quint64(1) << 33};
    const QDateTime start = utc(2023, 4, 5, 6, 7, 8, 9);
    QVariantList objects;
    for (int i = 0; i < items; ++i) {
        // The number in front makes each text unique, so none is shared and the size of the file
        // grows with `items` times `textLength`.
        QString text = QStringLiteral("%1: ").arg(i);
        // Whole pieces are added until the length is reached, so a text may run over by part of a
        // piece. Every third text has characters outside ASCII and is therefore stored as UTF-16.
        while (text.size() < textLength)
            text += i % 3 == 0 ? QStringLiteral(" caf\u00e9 \u263a") : QStringLiteral(" plain words");
        // The fields are listed in ascending key order, the order plistlib sorts them into when it
        // rewrites the list; the byte comparison depends on it.
        objects << QVariant::fromValue(RBPlistRecord{{
            {QStringLiteral("$class"), QVariant::fromValue(RBUid{uids[i % 6]})},
            {QStringLiteral("NS.keys"), QVariant::fromValue(RBUidArray{{quint64(i), quint64(i % 40), 300}})},
            {QStringLiteral("NS.objects"), QVariant::fromValue(RBUidArray{{quint64(i + 1), uids[(i + 1) % 6]}})},
            {QStringLiteral("NS.time"), 8.1e8 + i * 0.125},
        }});
        // The remainders set how often values repeat: names come round after 50 items, dates after
        // 9, tags after 3. The blob is empty for every twentieth item and up to 19 bytes long
        // otherwise, crossing the length of 15 where the count moves out of the marker.
        QVariantMap map{
            {QStringLiteral("name"), QStringLiteral("item %1").arg(i % 50)},
            {QStringLiteral("text"), text},
            {QStringLiteral("count"), integers[i % 10]},
            {QStringLiteral("ratio"), i % 4 == 0 ? 0.5 : i / 7.0},
            {QStringLiteral("when"), start.addMSecs(qint64(i % 9) * 86400123)},
            {QStringLiteral("flag"), i % 3 == 0},
            {QStringLiteral("blob"), QByteArray::number(i % 5).repeated(i % 20)},
            {QStringLiteral("tags"), QStringList{QStringLiteral("a"), QStringLiteral("t%1").arg(i % 3)}},
            {QStringLiteral("small"), QVariantList{int(i % 300), uint(i % 70000), short(-(i % 3)), float(0.25)}},
            {QStringLiteral("\u00e9t\u00e9"), QVariantMap{{QStringLiteral("uid"), QVariant::fromValue(RBUid{quint64(i % 7)})}}},
        };
        // 2^63 for even items and 2^63 + 1 for odd ones, both beyond a signed 64-bit integer.
        if (i % 25 == 0)
            map.insert(QStringLiteral("big"), (quint64(1) << 63) + quint64(i % 2));
        objects << map;
    }
    // Counts down from uidCount to 1, so the UIDs are distinct and each needs an object of its own
    // unless an equal one was already written.
    RBUidArray many;
    for (int i = 0; i < uidCount; ++i)
        many.uids.append(quint64(uidCount - i));
    objects << QVariant::fromValue(many);
    return QVariantMap{{QStringLiteral("$objects"), objects},
                       {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), QVariant::fromValue(RBUid{1})}}},
                       {QStringLiteral("$version"), qint64(100000)}};
}

} // namespace

// plistlib, given back what it reads from our bytes (with one object per UID
// value, as we share equal UIDs), writes the very same bytes: object order,
// sharing of equal scalars, reference and offset sizes and trailer all agree.
namespace {

// Prints "same" when plistlib, given back what it reads from the list on its
// standard input (one object per UID value, as we share equal UIDs), writes
// the very same bytes.
const char *kPlistlibRewritesTheSame = R"PY(
import plistlib, sys
data = sys.stdin.buffer.read()
uids = {}
def canon(v):
    if isinstance(v, plistlib.UID): return uids.setdefault(v.data, v)
    if isinstance(v, list): return [canon(x) for x in v]
    if isinstance(v, dict): return {k: canon(x) for k, x in v.items()}
    return v
again = plistlib.dumps(canon(plistlib.loads(data)), fmt=plistlib.FMT_BINARY, sort_keys=True)
if again == data:
    print('same')
else:
    at = next((i for i, (a, b) in enumerate(zip(again, data)) if a != b), min(len(again), len(data)))
    print('differs at byte', at, 'sizes', len(data), len(again))
)PY";

} // namespace

TEST(Plist, WriterLayoutMatchesPlistlibByteForByte)
{
    const char *script = kPlistlibRewritesTheSame;
    // The first three numbers shape the tree and the last two are the widths expected from it. 300
    // texts of at least 300 characters take over 90,000 bytes, past what two-byte offsets reach
    // (65,535); 66,000 distinct UIDs are more objects than two-byte references can number.
    const struct
    {
        const char *name;
        int items;
        int textLength;
        int uidCount;
        int refSize;
        int offsetSize;
    } cases[] = {
        {"one-byte references", 6, 20, 3, 1, 2},
        {"two-byte references, four-byte offsets", 300, 300, 400, 2, 4},
        {"four-byte references", 100, 10, 66000, 4, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const QByteArray ours = RBPlist::writeBinary(representativeTree(c.items, c.textLength, c.uidCount), &error);
        ASSERT_FALSE(ours.isEmpty()) << error.toStdString();
        // The trailer is the last 32 bytes; its byte 6 is the offset width and byte 7 the
        // reference width. Checking them shows that a case really reaches the widths it is named
        // for.
        EXPECT_EQ(int(ours.at(ours.size() - 32 + 6)), c.offsetSize);
        EXPECT_EQ(int(ours.at(ours.size() - 32 + 7)), c.refSize);
        // Anything but the single word means a difference or a script error, and either shows up
        // in the failure message.
        EXPECT_EQ(runPython(QString::fromUtf8(script), {}, ours).trimmed().toStdString(), "same");
    }
}

// Other writers need not sort keys; a key written twice keeps its last value.
TEST(Plist, EveryStringLandsAtItsOwnPlace)
{
    // Records like a names list: ASCII and UTF-16 strings, some shared, some
    // empty, some also used as keys; every reader gives each one back in place.
    QVariantList members;
    // Each nick is a value, part of another value and a key of the same dictionary, and most
    // "privileges" hold the text "nick", which is itself a key. One stored string therefore serves
    // in both roles, and a mix-up between neighbours would show.
    for (int i = 0; i < 3000; ++i) {
        const QString nick = QStringLiteral("u%1").arg(i, 5, 10, QLatin1Char('0'));
        members << QVariantMap{{QStringLiteral("nick"), nick},
                               {QStringLiteral("user"), QLatin1Char('~') + nick},
                               {QStringLiteral("host"), QStringLiteral("host%1.example").arg(i % 700)},
                               {QStringLiteral("realname"), i % 3 ? QStringLiteral("Zoë 😀 %1").arg(i) : QString()},
                               {QStringLiteral("privileges"), i % 50 ? QStringLiteral("nick") : QStringLiteral("@")},
                               {nick, qint64(i)}};
    }
    const QByteArray bytes = RBPlist::writeBinary(members);
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_TRUE(same(RBPlist::read(bytes), members));
    EXPECT_TRUE(same(RBPlist::readBinary(bytes), members));
    EXPECT_TRUE(same(RBPlist::readBinaryParallel(bytes, 4), members));

    // A string read both as a key and as a value, and one that runs past the
    // objects where nothing refers to it: the file reads as before.
    Raw raw;
    raw.objects = {hex("A2 01 02"), hex("D1 03 03"), hex("5F 10 FF 61"), hex("51 61")};
    const QVariantList want{QVariantMap{{QStringLiteral("a"), QStringLiteral("a")}}, QStringLiteral("a")};
    // Now the list holds the dictionary and object 3, the string "a". Object 2, which claims 255
    // characters but has one, is reached by nothing and must not spoil the rest.
    raw.objects[0] = hex("A2 01 03");
    EXPECT_TRUE(same(RBPlist::read(raw.bytes()), want));
    // The same objects, but the list now refers to the overlong string, so the whole file is
    // refused.
    raw.objects[0] = hex("A2 01 02");
    EXPECT_FALSE(RBPlist::read(raw.bytes()).isValid());
}

TEST(Plist, DictionaryKeysInAnyOrderAndRepeated)
{
    Raw raw;
    // D3 is followed by three key references and then three value references: keys 1, 2, 1 are
    // "b", "a", "b" and values 3, 4, 5 are 1, 2, 3. So "b" is first 1 and then 3, and the later
    // one stays.
    raw.objects = {hex("D3 01 02 01 03 04 05"), hex("51 62"), hex("51 61"), hex("10 01"), hex("10 02"), hex("10 03")};
    EXPECT_TRUE(same(RBPlist::readBinary(raw.bytes()),
                     QVariantMap{{QStringLiteral("a"), qint64(2)}, {QStringLiteral("b"), qint64(3)}}));
}

namespace {

// `length` characters 'a' but for `odd` at `at`.
QString stringWith(int length, int at, char16_t odd)
{
    // `at` must lie within the string, from 0 to length - 1.
    QString s(length, QLatin1Char('a'));
    s[at] = QChar(odd);
    return s;
}

// The values a line's record and link frames hold, each with its form as read
// back (records read as dictionaries).
struct WrittenCase
{
    const char *name;
    QVariant value;
    QVariant read;
};

std::vector<WrittenCase> writtenCases()
{
    std::vector<WrittenCase> cases;
    const QString nick = QStringLiteral("alice");
    const QString text = QStringLiteral("caf\u00e9 \u263a: what the build printed, and the tests after it");
    QVariantMap line{{QStringLiteral("msgChat"), QStringLiteral("#zerovan")},
                     {QStringLiteral("msgColor"), qint64(7)},
                     {QStringLiteral("msgCurrent"), true},
                     {QStringLiteral("msgDescription"), text},
                     {QStringLiteral("msgHighlighted"), false},
                     {QStringLiteral("msgNickname"), nick},
                     {QStringLiteral("msgNoisy"), false},
                     {QStringLiteral("msgRaw"), QStringLiteral(":alice!~a@host PRIVMSG #zerovan :") + text},
                     {QStringLiteral("msgType"), QStringLiteral("msgMessage")},
                     {QStringLiteral("msgUsername"), QString(nick)}};
    RBPlistRecord record;
    // Walking the map gives the record its fields in ascending key order, so both hold the same
    // entries in the same order.
    for (auto it = line.cbegin(); it != line.cend(); ++it)
        record.fields.append({it.key(), it.value()});
    cases.push_back({"line record", QVariant::fromValue(record), line});

    const QVariantMap person{{QStringLiteral("nickname"), nick},
                             {QStringLiteral("away"), false},
                             {QStringLiteral("modes"), QVariantList{QStringLiteral("o"), QStringLiteral("v")}},
                             {QStringLiteral("seen"), utc(2024, 2, 29, 12, 0, 0, 250)},
                             {QStringLiteral("avatar"), QByteArray("\x00\x89PNG", 5)},
                             {QStringLiteral("idle"), qint64(-300)},
                             {QStringLiteral("score"), 2.75}};
    // The same person twice. The plistlib script rebuilds each dictionary it meets, so its bytes
    // match ours only if the writer stores the two equal dictionaries apart while sharing the
    // scalars in them.
    const QVariantMap frame{{QStringLiteral("people"), QVariantList{person, person}},
                            {QStringLiteral("channel"), QStringLiteral("#zerovan")},
                            {QStringLiteral("topic"), QStringLiteral("\u65e5\u672c\u8a9e and ASCII")}};
    cases.push_back({"link frame", frame, frame});

    // Over 255 objects in three containers: two-byte references.
    QVariantList names;
    // 280 different names and 20 repeats: even with the repeats shared, the names alone are more
    // than the 256 objects a one-byte reference can number.
    for (int i = 0; i < 300; ++i)
        names << QStringLiteral("member%1").arg(i % 280);
    const QVariantMap roster{{QStringLiteral("names"), names},
                             {QStringLiteral("count"), qint64(names.size())},
                             {QStringLiteral("modes"), QVariantList{qint64(1), qint64(70000), qint64(1) << 40}}};
    cases.push_back({"names", roster, roster});

    // Many containers among the scalars, nested.
    QVariantList lines;
    for (int i = 0; i < 40; ++i)
        lines << QVariantMap{{QStringLiteral("n"), QStringLiteral("nick%1").arg(i % 6)},
                             {QStringLiteral("t"), QStringLiteral("line %1").arg(i)},
                             {QStringLiteral("m"), QVariantList{i % 2 == 0, qint64(i)}}};
    QVariant deep = QStringLiteral("bottom");
    // Each level has a scalar before and one after the inner list, so the order in which objects
    // are numbered around a nested container shows in the bytes.
    for (int i = 0; i < 20; ++i)
        deep = QVariantList{QStringLiteral("level %1").arg(i % 4), deep, qint64(i)};
    const QVariantMap chat{{QStringLiteral("lines"), lines}, {QStringLiteral("deep"), deep}};
    cases.push_back({"nested", chat, chat});
    return cases;
}

} // namespace

// Strings are written as bytes exactly when every character is ASCII,
// whatever their length and wherever the one that is not lies (the writer
// checks and copies them in blocks of characters), else as UTF-16BE.
TEST(Plist, StringsAreBytesExactlyWhenEveryCharacterIsAscii)
{
    // 7F is the last ASCII character and 80 the first beyond it. E9 and FF fit in a byte but still
    // need UTF-16. The low bytes of U+0100 and U+263A are 00 and 3A, which pass for ASCII if the
    // high byte is overlooked.
    const char16_t odd[] = {0x7F, 0x80, 0xE9, 0xFF, 0x100, 0x263A};
    // Lengths just below, at and above multiples of 8 and 16, where a loop over blocks hands the
    // remainder to other code, and at 15 and 256, where the count takes a longer form.
    for (int length : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 47, 100, 256}) {
        // First, middle and last place; in the shortest strings some of these coincide, which only
        // repeats a check.
        for (int at : {0, length / 2, length - 1}) {
            for (const char16_t c : odd) {
                const QString s = stringWith(length, at, c);
                SCOPED_TRACE(testing::Message() << "length " << length << ", U+" << std::hex << int(c) << " at "
                                                << std::dec << at);
                const QByteArray bytes = RBPlist::writeBinary(s);
                ASSERT_FALSE(bytes.isEmpty());
                const bool ascii = c < 0x80;
                QByteArray characters;
                // Builds the expected bytes one character at a time, independent of the writer's
                // blocks: the low byte alone for ASCII, the high byte and then the low one for
                // UTF-16.
                for (const QChar ch : s) {
                    if (!ascii)
                        characters.append(char(ch.unicode() >> 8));
                    characters.append(char(ch.unicode() & 0xFF));
                }
                // Below 15 the count is in the marker. From 15 on an integer follows: its own
                // marker and one byte, or two bytes from 256 on, so 256 ASCII characters start
                // with 5F 11 01 00. The count is in characters, so UTF-16 does not change it.
                const qsizetype header = length < 15 ? 1 : length < 256 ? 3 : 4;
                // The last eight bytes of the trailer. With a single object the table follows it
                // directly, so this also proves the object's length: 16 characters give 8 + 3 + 16
                // = 27 as ASCII and 43 as UTF-16.
                const auto tableOffset = qFromBigEndian<quint64>(bytes.constData() + bytes.size() - 8);
                // The upper half of the marker tells the kind of string, 5 for ASCII and 6 for
                // UTF-16.
                EXPECT_EQ(quint8(bytes.at(8)) & 0xF0, ascii ? 0x50 : 0x60);
                EXPECT_EQ(tableOffset, quint64(8 + header + characters.size()));
                EXPECT_EQ(bytes.mid(8 + header, characters.size()).toHex(), characters.toHex());
                EXPECT_EQ(RBPlist::readBinary(bytes), QVariant(s));
            }
        }
    }
}

// A record as the log stores a line's: the keys, then the values, a value
// equal to a key written once, references and offsets one byte wide.
TEST(Plist, SmallRecordIsTheSeventyByteList)
{
    // D4 has four key references (1 to 4) and then four value references (5, 6, 1, 7); the third
    // value is "a", which is already there as the first key, so it points back to object 1. The
    // dictionary takes 9 bytes from 08, putting object 1 at 11 hex. The table starts at 1E, or 30,
    // and 30 + 8 offsets + 32 bytes of trailer make 70.
    const QByteArray expected = hex("62 70 6C 69 73 74 30 30"               // header
                                    " D4 01 02 03 04 05 06 01 07"           // 0: the dictionary
                                    " 51 61 51 62 51 63 51 64"              // 1-4: "a" "b" "c" "d"
                                    " 51 78 09 10 05"                       // 5-7: "x" true 5
                                    " 08 11 13 15 17 19 1B 1C"              // offsets
                                    " 00 00 00 00 00 00 01 01"              // trailer
                                    " 00 00 00 00 00 00 00 08 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 1E");
    ASSERT_EQ(expected.size(), 70);
    const QVariantMap map{{QStringLiteral("a"), QStringLiteral("x")},
                          {QStringLiteral("b"), true},
                          {QStringLiteral("c"), QStringLiteral("a")},
                          {QStringLiteral("d"), qint64(5)}};
    RBPlistRecord record;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        record.fields.append({it.key(), it.value()});
    // A record and a map with the same entries must give identical bytes, so a reader cannot tell
    // which of the two was written.
    EXPECT_EQ(RBPlist::writeBinary(QVariant::fromValue(record)).toHex(' '), expected.toHex(' '));
    EXPECT_EQ(RBPlist::writeBinary(map).toHex(' '), expected.toHex(' '));
    EXPECT_TRUE(same(RBPlist::read(expected), map));
}

// Each value reads back as written, plistlib lays it out the same, and the
// writer on several threads gives the same bytes.
TEST(Plist, RecordsAndFramesReadBackAndMatchPlistlib)
{
    for (const WrittenCase &c : writtenCases()) {
        SCOPED_TRACE(c.name);
        QString error;
        const QByteArray ours = RBPlist::writeBinary(c.value, &error);
        ASSERT_FALSE(ours.isEmpty()) << error.toStdString();
        EXPECT_TRUE(same(RBPlist::readBinary(ours), c.read));
        EXPECT_EQ(RBPlist::writeBinaryParallel(c.value, 4), ours);
        EXPECT_EQ(runPython(QString::fromUtf8(kPlistlibRewritesTheSame), {}, ours).trimmed().toStdString(), "same");
    }
}

} // namespace plist_test
