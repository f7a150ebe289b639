// An archive written to its file as it is made (streamed) has the bytes of
// the one made in memory, and a failed write leaves the old file alone.
#include "core/utilities/storage/RBAtomicFile.h"
#include "core/utilities/storage/RBKeyedArchiver.h"
#include "core/utilities/storage/RBPlist.h"
#include "support/FileProbe.h"
#include "support/PythonOracle.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace keyed_archive_file_test {

namespace {

// An archivable class with several kinds of field: text, integer, double, plain value and
// reference. Both coder methods use the same keys, so a key changed in one must change in the
// other.
class Note : public RBCoding
{
public:
    QString text;
    qint64 count = 0;
    double ratio = 0;
    QVariant info;
    // Not owned: it points at VariedArchive::shared, and after decoding at an object the test
    // deletes through decodedObjects().
    Note *shared = nullptr;

    QString className() const override { return QStringLiteral("ZVNote"); }
    void encodeWithCoder(RBCoder &coder) const override
    {
        coder.encodeValue(text, QStringLiteral("text"));
        coder.encodeInteger(count, QStringLiteral("count"));
        coder.encodeDouble(ratio, QStringLiteral("ratio"));
        coder.encodeValue(info, QStringLiteral("info"));
        coder.encodeObject(shared, QStringLiteral("shared"));
    }
    void initWithCoder(RBCoder &coder) override
    {
        text = coder.decodeString(QStringLiteral("text"));
        count = coder.decodeInteger(QStringLiteral("count"));
        ratio = coder.decodeDouble(QStringLiteral("ratio"));
        info = coder.decodeValue(QStringLiteral("info"));
        shared = coder.decodeObjectOfClass<Note>(QStringLiteral("shared"));
    }
};
RB_CODING_CLASS_NAMED(Note, "ZVNote");

// Large enough to stream (past 65,536 objects and a few megabytes): distinct
// and repeated strings, numbers and dates that come again long after the
// first went out, data, nested containers, and objects sharing one.
struct VariedArchive
{
    // The root holds bare pointers into "notes", and the notes point at "shared", so a
    // VariedArchive must stay alive and in place while it is archived.
    Note shared;
    std::vector<std::unique_ptr<Note>> notes;
    QVariantList root;

    explicit VariedArchive(int count = 6000)
    {
        shared.text = QStringLiteral("shared by every note");
        const QDateTime base(QDate(2024, 2, 29), QTime(12, 0), Qt::UTC);
        for (int i = 0; i < count; ++i) {
            QVariantMap line{
                {QStringLiteral("msgDescription"),
                 QStringLiteral("line %1 of a conversation, long enough to fill the file a little faster").arg(i)},
                {QStringLiteral("msgNickname"), QStringLiteral("nick%1").arg(i % 7)},
                {QStringLiteral("repeated"), qint64(1000 + i % 50)},
                {QStringLiteral("distinct"), qint64(i) * 100003},
                {QStringLiteral("ratio"), 0.5 * (i % 7)},
                {QStringLiteral("date"), base.addSecs(i % 13)},
                {QStringLiteral("data"), QByteArray(i % 5, char('a' + i % 3))},
                {QStringLiteral("caf\u00e9"), QStringList{QStringLiteral("\u00e9t\u00e9 %1").arg(i % 3), QString()}},
                {QStringLiteral("$nested"), QVariantList{true, -i, QVariantMap{}}},
            };
            if (i % 10 == 0) {
                auto note = std::make_unique<Note>();
                note->text = QStringLiteral("note %1").arg(i);
                // When i is a multiple of 3 the count comes from the same range as "repeated", so
                // equal numbers turn up both in notes and in lines. For i = 5970 it is 1000 + 20 =
                // 1020.
                note->count = i % 3 ? i : 1000 + i % 50;
                note->ratio = 0.5 * (i % 7);
                note->info = line;
                note->shared = &shared;
                // The pointer is taken before the unique_ptr is moved; moving passes on ownership
                // and leaves the note at its address.
                root.append(QVariant::fromValue<RBCoding *>(note.get()));
                notes.push_back(std::move(note));
            } else {
                root.append(line);
            }
        }
    }
};

// A binary property list ends in a 32-byte trailer with the object count, big-endian, 8 bytes into
// it, so 24 bytes from the end. Less than the 8-byte header and the trailer together counts as no
// objects.
quint64 objectCountOf(const QByteArray &plist)
{
    return plist.size() < 40 ? 0 : qFromBigEndian<quint64>(plist.constData() + plist.size() - 24);
}

} // namespace

TEST(KeyedArchiveFile, StreamedFileHasTheBytesOfTheArchiveInMemory)
{
    VariedArchive varied;
    QTemporaryDir dir;
    const QByteArray inMemory = RBKeyedArchiver::archivedData(varied.root);
    // Without these two checks a sample that shrank could pass the test without having been
    // streamed.
    ASSERT_GT(inMemory.size(), 2 << 20);
    ASSERT_GT(objectCountOf(inMemory), 65536u) << "large enough to stream";

    const QString whole = dir.filePath(QStringLiteral("whole"));
    QString error;
    ASSERT_TRUE(RBKeyedArchiver::archiveToFile(varied.root, whole, nullptr, &error)) << error.toStdString();
    // Compared with == inside EXPECT_TRUE so that a mismatch does not print megabytes of content.
    EXPECT_TRUE(fileBytes(whole) == inMemory);

    // In steps, as the periodic save makes it.
    const QString steps = dir.filePath(QStringLiteral("steps"));
    RBKeyedArchiver archiver;
    archiver.beginRootList();
    for (const QVariant &element : std::as_const(varied.root))
        archiver.encodeRootElement(element);
    ASSERT_TRUE(archiver.finishRootList());
    ASSERT_TRUE(archiver.writeFinishedFile(steps, &error)) << error.toStdString();
    EXPECT_TRUE(fileBytes(steps) == inMemory);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2) << "no temporary file left";

    RBKeyedUnarchiver reader;
    ASSERT_TRUE(reader.decodeFile(steps)) << reader.error().toStdString();
    const QVariantList root = reader.root().toList();
    ASSERT_EQ(root.size(), varied.root.size());
    // Index 5970 is a multiple of 10, so it holds a note, with 5970 % 13 = 3 seconds on its date;
    // 5999 below is a plain line, and 5999 % 7 = 0 gives "nick0".
    auto *note = dynamic_cast<Note *>(root.at(5970).value<RBCoding *>());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text, QStringLiteral("note 5970"));
    EXPECT_EQ(note->count, 1020);
    // Both notes must point at one decoded object, not at copies.
    EXPECT_EQ(note->shared, dynamic_cast<Note *>(root.at(0).value<RBCoding *>())->shared);
    EXPECT_EQ(note->info.toMap().value(QStringLiteral("date")).toDateTime(),
              QDateTime(QDate(2024, 2, 29), QTime(12, 0, 3), Qt::UTC));
    EXPECT_EQ(root.at(5999).toMap().value(QStringLiteral("msgNickname")).toString(), QStringLiteral("nick0"));
    // The root still holds these pointers, so the objects go after the last check on it.
    for (RBCoding *object : reader.decodedObjects())
        delete object;

    // plistlib reads the streamed file alike.
    const PythonOracle::Result python = PythonOracle::run(QStringLiteral(R"PY(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    a = plistlib.load(f)
objs = a['$objects']
top = objs[a['$top']['root'].data]
print(len(objs), len(top['NS.objects']), sum(1 for o in objs if o == 'shared by every note'))
)PY"), {}, {steps}, 60000);
    ASSERT_TRUE(python.ok()) << python.describe().toStdString();
    // The script prints the object count, the root's length and how often the shared text occurs;
    // the first is compared with the in-memory archive's own "$objects".
    const QVariantList objects = RBPlist::read(inMemory).toMap().value(QStringLiteral("$objects")).toList();
    EXPECT_EQ(python.output.trimmed(), QStringLiteral("%1 6000 1").arg(objects.size()).toUtf8());
}

// The file outgrows the size limit while it is written: the write fails
// with a reason, the old file keeps its bytes and no temporary file stays.
TEST(KeyedArchiveFile, WriteFailingMidStreamKeepsTheOldFile)
{
    VariedArchive varied;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Connections.zvrData"));
    ASSERT_TRUE(RBAtomicFile::write(path, "old bytes"));

    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error the archiver can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Just the soft limit is lowered; the hard one stays, so that the old value can be set again.
    rlimit small = previous;
    small.rlim_cur = 3 << 19; // 1.5 MB: the first megabyte goes out, a later part fails
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool ok = RBKeyedArchiver::archiveToFile(varied.root, path, nullptr, &error);
    RBKeyedArchiver steps;
    steps.beginRootList();
    for (const QVariant &element : std::as_const(varied.root))
        steps.encodeRootElement(element);
    steps.finishRootList();
    QString stepsError;
    const bool stepsOk = steps.writeFinishedFile(path, &stepsError);
    // The limit holds for the whole process, so it and the signal handler are put back before the
    // checks, which work on the saved results.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(ok);
    EXPECT_TRUE(error.contains(QLatin1String("Cannot write"))) << error.toStdString();
    EXPECT_FALSE(stepsOk);
    EXPECT_FALSE(stepsError.isEmpty());
    EXPECT_EQ(fileBytes(path), QByteArray("old bytes"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Connections.zvrData")});
}

} // namespace keyed_archive_file_test
