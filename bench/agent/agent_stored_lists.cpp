// The connection list's file at scale: 200 connections of 50 channels with
// 50 history lines each, saved through the connection list and read back.
//
//   bench_agent_stored_lists [connections] [channels] [lines]
//   bench_agent_stored_lists --read FILE [runs]
//   bench_agent_stored_lists --lines
//
// The second form only reads a kept connection list (for profiling the read;
// with ZV_BENCH_PHASES=1 the file's mapping and the decode are timed apart), the third
// decodes the history lines alone. ZV_BENCH_KEEP=FILE keeps a copy of the
// file the first form saved.
//
// Figures: the periodic save (sliced archive on the event loop, encoding and
// atomic write on a worker) from its timer to didSave, the longest the event
// loop went without running a 2 ms ticker meanwhile (and, for comparison,
// the longest it went while idle for a second before: other processes on
// the core), the synchronous save of termination, the read (decode +
// install) and the file size.
#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/services/lists/TQConnectionController.h"
#include "agent/services/lists/ZSIdentityController.h"
#include "agent/services/lists/ZVNetworkController.h"
#include "agent/services/lists/ZVStoredList.h"
#include "bench/BenchSupport.h"
#include "core/utilities/system/RBHeap.h"
#include "core/utilities/storage/RBKeyedArchiver.h"
#include "core/utilities/storage/RBMappedFile.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <malloc.h>
#include <cstdio>
#include <cstdlib>

namespace {

QVariantList historyLines(int lines)
{
    QVariantList history;
    for (int l = 0; l < lines; ++l)
        history.append(QVariantMap{
            {QStringLiteral("msgID"), QStringLiteral("L") + QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {QStringLiteral("date"), QDateTime::currentDateTimeUtc()},
            {QStringLiteral("msgType"), QStringLiteral("msgMessage")},
            {QStringLiteral("msgNickname"), QStringLiteral("someone%1").arg(l % 7)},
            {QStringLiteral("msgDescription"),
             QStringLiteral("line %1 of a conversation about nothing in particular, eighty-ish chars").arg(l)},
        });
    return history;
}

} // namespace

int main(int argc, char **argv)
{
    RBHeap::preferLargePages(argv); // as the programs do
    QTemporaryDir home;
    usePrivateFolders(home);
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    QCoreApplication app(argc, argv);
    RBCredentialStore::setShared(std::make_unique<RBMemoryCredentialStore>());
    if (argc > 1 && qstrcmp(argv[1], "--lines") == 0) {
        // The history alone (10,000 lists of 50 lines, no chats): what
        // decoding the lines costs, and the memory they take as maps.
        QVariantList all;
        for (int h = 0; h < 10000; ++h)
            all.append(QVariant(historyLines(50)));
        const QByteArray data = RBKeyedArchiver::archivedData(all);
        all.clear();
        if (const QByteArray keep = qgetenv("ZV_BENCH_KEEP"); !keep.isEmpty()) {
            QFile file(QString::fromLocal8Bit(keep));
            if (file.open(QIODevice::WriteOnly))
                file.write(data);
        }
        for (int run = 0; run < 3; ++run) {
            const size_t inUse = mallinfo2().uordblks;
            QElapsedTimer timer;
            timer.start();
            RBKeyedUnarchiver unarchiver;
            const bool ok = unarchiver.decodeData(data);
            std::printf("history lines alone: decode %s %lld ms, %.0f MB allocated\n", ok ? "ok" : "FAILED",
                        static_cast<long long>(timer.elapsed()), double(mallinfo2().uordblks - inUse) / 1e6);
        }
        return 0;
    }
    if (argc > 2 && qstrcmp(argv[1], "--read") == 0) {
        const QString path = TQConnectionController(nullptr, 3600000).filePath();
        QDir().mkpath(QFileInfo(path).path());
        for (int run = 0, runs = argc > 3 ? std::atoi(argv[3]) : 1; run < runs; ++run) {
            QFile::remove(path);
            if (!QFile::copy(QString::fromLocal8Bit(argv[2]), path))
                return 1;
            QElapsedTimer timer;
            timer.start();
            if (qEnvironmentVariableIsSet("ZV_BENCH_PHASES")) {
                // The read's parts: the file mapped (as the read does), then the decode alone.
                RBMappedFile file;
                file.open(path);
                const qint64 fileMs = timer.restart();
                const double cpu = cpuSeconds();
                const size_t inUse = mallinfo2().uordblks;
                RBKeyedUnarchiver unarchiver;
                const bool ok = unarchiver.decodeMapped(file);
                const qint64 decodeMs = timer.restart();
                std::printf("file %lld ms, decode %lld ms (%s), processor %.0f ms, %.0f MB allocated\n",
                            static_cast<long long>(fileMs), static_cast<long long>(decodeMs), ok ? "ok" : "FAILED",
                            (cpuSeconds() - cpu) * 1000, double(mallinfo2().uordblks - inUse) / 1e6);
                continue;
            }
            auto *reader = new TQConnectionController(nullptr, 3600000);
            const double cpu = cpuSeconds();
            reader->restoreConnections();
            std::printf("read back: %lld ms (processor %.0f ms), %lld connections\n",
                        static_cast<long long>(timer.elapsed()), (cpuSeconds() - cpu) * 1000,
                        static_cast<long long>(reader->connections().size()));
            reader->setConnections({});
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            delete reader;
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return 0;
    }
    const int connections = argc > 1 ? std::atoi(argv[1]) : 200;
    const int channels = argc > 2 ? std::atoi(argv[2]) : 50;
    const int lines = argc > 3 ? std::atoi(argv[3]) : 50;

    ZSIdentityController identities;
    auto *directory = new ZVNetworkController();
    QList<ZVAbstractConnection *> list;
    for (int c = 0; c < connections; ++c) {
        auto *connection = new TQConnection();
        connection->setIndex(quint64(c));
        if (ZVAbstractAdvancedSettings *settings = connection->advancedSettings())
            settings->setAutoJoin(false); // read back without connecting
        connection->setServer(directory->serverWithHostname(QStringLiteral("irc%1.bench.example").arg(c % 20), 6667));
        QList<ZVAbstractChannel *> chats;
        for (int h = 0; h < channels; ++h) {
            auto *chat = TQChannel::channelWithName(QStringLiteral("#channel-%1").arg(h), QString(), connection);
            chat->restoreLinesAsHistory(historyLines(lines));
            chats.append(chat);
        }
        connection->setChannels(chats);
        list.append(connection);
    }
    qint64 idleStall = 0;
    {
        QElapsedTimer sinceTick;
        QTimer ticker;
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            idleStall = std::max(idleStall, sinceTick.restart());
        });
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        sinceTick.start();
        ticker.start();
        loop.exec();
    }

    // The periodic save is the one measured: its timer starts it, 50 ms
    // after the controller is made (it finds no file to read first).
    constexpr int kSaveInterval = 50;
    auto *controller = new TQConnectionController(nullptr, kSaveInterval);
    controller->setIdentityController(&identities);
    controller->restoreConnections();
    controller->setConnections(list);
    QElapsedTimer timer;
    timer.start();

    // Meanwhile a 2 ms ticker records the longest gap between two of its
    // ticks while the save runs.
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (controller->isSaving())
            longestStall = std::max(longestStall, sinceTick.elapsed());
        sinceTick.restart();
    });
    bool saved = false;
    qint64 saveMs = 0;
    QEventLoop loop;
    QObject::connect(controller, &TQConnectionController::didSave, &loop, [&](bool ok) {
        saved = ok;
        saveMs = timer.elapsed() - kSaveInterval;
        longestStall = std::max(longestStall, sinceTick.elapsed());
        loop.quit();
    });
    sinceTick.start();
    ticker.start();
    loop.exec();
    ticker.stop();
    QObject::disconnect(controller, &TQConnectionController::didSave, &loop, nullptr);
    const qint64 size = QFileInfo(controller->filePath()).size();
    if (const QByteArray keep = qgetenv("ZV_BENCH_KEEP"); !keep.isEmpty()) {
        QFile::remove(QString::fromLocal8Bit(keep));
        QFile::copy(controller->filePath(), QString::fromLocal8Bit(keep));
    }

    // ZV_BENCH_SAVES=N: the synchronous save N times (figures of each).
    bool savedNow = true;
    QList<qint64> syncSaveMs;
    QList<double> syncSaveCpuMs;
    for (int run = 0, runs = std::max(1, qEnvironmentVariableIntValue("ZV_BENCH_SAVES")); run < runs; ++run) {
        const double cpu = cpuSeconds();
        timer.restart();
        savedNow = controller->save() && savedNow;
        syncSaveMs.append(timer.elapsed());
        syncSaveCpuMs.append((cpuSeconds() - cpu) * 1000);
    }

    if (qEnvironmentVariableIsSet("ZV_BENCH_PHASES")) {
        // The save's parts, ZV_BENCH_PHASES times: the walk of the
        // connections, then the encoding and the write of the file.
        for (int run = 0, runs = std::max(1, qEnvironmentVariableIntValue("ZV_BENCH_PHASES")); run < runs; ++run) {
            double cpu = cpuSeconds();
            timer.restart();
            RBKeyedArchiver archiver(ZVStoredList::secretSink());
            archiver.beginRootList();
            for (ZVAbstractConnection *connection : controller->connections())
                archiver.encodeRootElement(QVariant::fromValue<RBCoding *>(connection));
            archiver.finishRootList();
            const qint64 walkMs = timer.restart();
            const double walkCpuMs = (cpuSeconds() - cpu) * 1000;
            cpu = cpuSeconds();
            const bool ok = archiver.writeFinishedFile(controller->filePath());
            std::printf("walk %lld ms (processor %.0f ms), encode and write %s %lld ms (processor %.0f ms)\n",
                        static_cast<long long>(walkMs), walkCpuMs, ok ? "ok" : "FAILED",
                        static_cast<long long>(timer.elapsed()), (cpuSeconds() - cpu) * 1000);
        }
    }

    controller->setConnections({});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete controller;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto *again = new TQConnectionController(nullptr, 3600000);
    timer.restart();
    again->restoreConnections();
    const qint64 readMs = timer.elapsed();
    qsizetype chatsRead = 0;
    for (ZVAbstractConnection *connection : again->connections())
        chatsRead += connection->channels().size();

    std::printf("connections %d x channels %d x lines %d\n", connections, channels, lines);
    std::printf("periodic save: %s, %lld ms, file %.1f MB\n", saved ? "ok" : "FAILED",
                static_cast<long long>(saveMs), double(size) / 1e6);
    std::printf("longest event-loop stall during the periodic save: %lld ms (idle: %lld ms)\n",
                static_cast<long long>(longestStall), static_cast<long long>(idleStall));
    for (qsizetype run = 0; run < syncSaveMs.size(); ++run)
        std::printf("synchronous save: %s, %lld ms (processor %.0f ms)\n", savedNow ? "ok" : "FAILED",
                    static_cast<long long>(syncSaveMs.at(run)), syncSaveCpuMs.at(run));
    std::printf("read back: %lld ms, %lld connections, %lld chats\n", static_cast<long long>(readMs),
                static_cast<long long>(again->connections().size()), static_cast<long long>(chatsRead));
    return 0;
}
