// The keyed unarchiver with the agent's own classes (its stored lists): the
// plain and the mapped reading of the same bytes agree, and whatever decodes
// archives again (no raw reference or foreign value reaches the objects), to
// an archive that decodes and archives to the very same bytes (but for
// connections: they are restored against the running agent).

#include "FuzzSupport.h"

#include "core/model/chats/ZVAbstractConnection.h"
#include "core/utilities/storage/RBKeyedArchiver.h"
#include "core/utilities/storage/RBMappedFile.h"

#include <QFile>

namespace {

QString g_path;

// A connection is restored against the running agent: one that joins at
// start begins to connect (and says so in its console), and one whose server
// the network list does not hold gets a server made afresh. Its archive may
// change from one restore to the next.
bool restoresAgainstTheAgent(const QList<RBCoding *> &objects)
{
    for (RBCoding *object : objects)
        if (dynamic_cast<ZVAbstractConnection *>(object))
            return true;
    return false;
}

// The archive of what `bytes` decode to, read plainly or mapped; nullopt
// when they do not decode (`decoded` says which). `live`: it holds a
// connection.
std::optional<QByteArray> rearchived(const QByteArray &bytes, bool mapped, bool *decoded, bool *live = nullptr)
{
    RBKeyedUnarchiver unarchiver;
    RBMappedFile file;
    if (mapped) {
        QFile out(g_path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size())
            zvfuzz::fail(QStringLiteral("cannot write the input's file"));
        out.close();
        if (!file.open(g_path))
            return std::nullopt; // empty: nothing to map
        *decoded = unarchiver.decodeMapped(file);
        zvfuzz::check(!unarchiver.mappingSpoiled(), "a file nobody shrank reads whole");
    } else {
        *decoded = unarchiver.decodeData(bytes);
    }
    if (!*decoded)
        return std::nullopt;
    if (live)
        *live = restoresAgainstTheAgent(unarchiver.decodedObjects());
    QString error;
    const QByteArray archive = RBKeyedArchiver::archivedData(unarchiver.root(), nullptr, &error);
    unarchiver.discardDecoded();
    if (archive.isEmpty())
        zvfuzz::fail(QStringLiteral("what decoded does not archive: ") + error);
    return archive;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    zvfuzz::setUp(argc, argv);
    // Registers the stored lists' classes, as the agent does at start. With
    // the network down no socket opens: a restored connection that joins at
    // start waits, or fails at once.
    zvfuzz::startAgent(false);
    g_path = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/input.zvrData");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = zvfuzz::bytes(data, size);
    bool plain = false, mapped = false, live = false;
    const std::optional<QByteArray> archive = rearchived(input, false, &plain, &live);
    if (size > 0) {
        rearchived(input, true, &mapped);
        zvfuzz::check(plain == mapped, "the plain and the mapped reading agree");
    }
    if (!archive)
        return 0;
    for (bool fromFile : {false, true}) {
        bool decoded = false;
        const std::optional<QByteArray> again = rearchived(*archive, fromFile, &decoded);
        zvfuzz::check(decoded, "an archive written decodes");
        if (!live)
            zvfuzz::check(again == archive, "an archive written decodes and archives to the same bytes");
    }
    return 0;
}
