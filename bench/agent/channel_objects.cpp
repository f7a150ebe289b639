// The cost of the objects a read of the stored connection list installs:
// connections, then their chats made as the archive reader makes them (the
// class factory, then initWithCoder with the stored keys, 50 history lines
// and decoded advanced settings), handed to their connections, and finally
// all deleted. The stored values come from a small in-memory coder, so the
// figures leave out the property-list parse and the archive walk.
//
//   bench_channel_objects [chats] [connections] [rounds]
//
// Prints per phase and round: wall and thread processor time, microseconds
// per object, page faults and the heap bytes each object added.
#include "bench/BenchSupport.h"
#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/chats/ZVAdvancedSettings.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/storage/RBCoder.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/system/RBHeap.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Serves stored values from a map, as the archive reader serves its record.
class MapCoder final : public RBCoder
{
public:
    explicit MapCoder(QVariantMap values) : m_values(std::move(values)) {}
    bool isEncoding() const override { return false; }
    bool containsValue(const QString &key) const override { return m_values.contains(key); }
    RBCoding *decodeObject(const QString &key) override { return m_values.value(key).value<RBCoding *>(); }
    QVariant decodeValue(const QString &key) override { return m_values.value(key); }
    qint32 decodeInt(const QString &key) override { return m_values.value(key).toInt(); }
    qint64 decodeInteger(const QString &key) override { return m_values.value(key).toLongLong(); }
    bool decodeBool(const QString &key) override { return m_values.value(key).toBool(); }
    QString decodeSecret(const QString &key) override { return m_values.value(key).toString(); }

private:
    QVariantMap m_values;
};

long pageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// Bytes the allocator has handed out and not yet taken back.
qint64 heapInUse() { return qint64(mallinfo2().uordblks); }

struct Phase
{
    const char *name = "";
    QElapsedTimer wall;
    double cpu0 = 0;
    long faults0 = 0;
    qint64 heap0 = 0;
    void start(const char *phaseName)
    {
        name = phaseName;
        wall.start();
        cpu0 = cpuSeconds();
        faults0 = pageFaults();
        heap0 = heapInUse();
    }
    void stop(qsizetype objects)
    {
        const double ms = wall.nsecsElapsed() / 1e6;
        const double cpuMs = (cpuSeconds() - cpu0) * 1e3;
        const long faults = pageFaults() - faults0;
        const double n = double(std::max<qsizetype>(objects, 1));
        std::printf("  %-12s %8.1f ms wall %8.1f ms cpu  %7.2f us/object  %6ld page faults  heap %+8.0f bytes/object\n",
                    name, ms, cpuMs, cpuMs * 1e3 / n, faults, double(heapInUse() - heap0) / n);
    }
};

QString uuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

} // namespace

int main(int argc, char **argv)
{
    RBHeap::preferLargePages(argv); // as the programs do
    QTemporaryDir home;
    usePrivateFolders(home);
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    QCoreApplication app(argc, argv);
    RBCredentialStore::setShared(std::make_unique<RBMemoryCredentialStore>());
    const int chatCount = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int connectionCount = std::max(1, argc > 2 ? std::atoi(argv[2]) : 200);
    const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 3);

    // One list of 50 lines shared by every chat: the cost measured is the
    // chat's, not that of making the records.
    QVariantList lines;
    for (int l = 0; l < TQChannel::HistoryCap; ++l)
        lines.append(QVariantMap{
            {QStringLiteral("msgID"), QStringLiteral("L") + uuid()},
            {QStringLiteral("date"), QDateTime::currentDateTimeUtc()},
            {QStringLiteral("msgType"), QStringLiteral("msgMessage")},
            {QStringLiteral("msgNickname"), QStringLiteral("someone%1").arg(l % 7)},
            {QStringLiteral("msgDescription"), QStringLiteral("line %1 of a conversation").arg(l)},
        });
    // The stored identifiers, made once: an archive brings its own.
    std::vector<QString> chatIds, settingsIds, connectionIds;
    for (int i = 0; i < chatCount; ++i) {
        chatIds.push_back(uuid());
        settingsIds.push_back(uuid());
    }
    for (int i = 0; i < connectionCount; ++i)
        connectionIds.push_back(uuid());

    std::printf("channel_objects: %d chats on %d connections, %lld history lines each\n", chatCount, connectionCount,
                static_cast<long long>(lines.size()));
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d\n", round + 1);
        Phase phase;
        phase.start("connections");
        std::vector<TQConnection *> connections;
        for (int i = 0; i < connectionCount; ++i) {
            TQConnection *connection = ZVAbstractIPC::createForDecoding<TQConnection>();
            MapCoder coder({{QStringLiteral("UUID"), connectionIds[size_t(i)]}});
            connection->ZVAbstractIPC::initWithCoder(coder);
            connections.push_back(connection);
        }
        phase.stop(connectionCount);

        phase.start("chats");
        std::vector<QList<ZVAbstractChannel *>> chats{size_t(connectionCount)};
        for (int i = 0; i < chatCount; ++i) {
            const size_t owner = size_t(i % connectionCount);
            auto *settings = ZVAbstractIPC::createForDecoding<ZVAdvancedSettings>();
            MapCoder settingsCoder({{QStringLiteral("UUID"), settingsIds[size_t(i)]},
                                    {QStringLiteral("Show counts"), true}});
            settings->initWithCoder(settingsCoder);
            TQChannel *chat = ZVAbstractIPC::createForDecoding<TQChannel>();
            MapCoder coder({
                {QStringLiteral("UUID"), chatIds[size_t(i)]},
                {QStringLiteral("Connection"), QVariant::fromValue<RBCoding *>(connections[owner])},
                {QStringLiteral("Name"), QStringLiteral("#channel-%1").arg(i / connectionCount)},
                {QStringLiteral("Index"), i / connectionCount},
                {QStringLiteral("Encoding"), 0},
                {QStringLiteral("Lines"), lines},
                {QStringLiteral("Highlights"), QVariantList()},
                {QStringLiteral("Autoexec"), QVariantList()},
                {QStringLiteral("highlightOccurences"), QVariantList()},
                {QStringLiteral("starOccurences"), QVariantList()},
                {QStringLiteral("Received count"), 0},
                {QStringLiteral("Advanced settings"), QVariant::fromValue<RBCoding *>(settings)},
            });
            chat->initWithCoder(coder);
            chats[owner].append(chat);
        }
        phase.stop(chatCount);

        phase.start("install");
        for (int i = 0; i < connectionCount; ++i)
            connections[size_t(i)]->restoreChannels(chats[size_t(i)]);
        QCoreApplication::sendPostedEvents(nullptr, 0); // the queued hook completions
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        phase.stop(chatCount);
        const qsizetype registered = ZVDirectory::sharedInstance()->count();

        phase.start("delete");
        for (TQConnection *connection : connections)
            delete connection;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        phase.stop(chatCount + connectionCount);
        std::printf("  directory held %lld objects; %lld left after deletion\n", static_cast<long long>(registered),
                    static_cast<long long>(ZVDirectory::sharedInstance()->count()));
    }
    return 0;
}
