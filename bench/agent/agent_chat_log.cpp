// The agent's chat logs through the log controller's one entry, logLineInChat,
// on 200 chats of 20 offline connections (one network each), in a private
// data folder:
//  1. rich log only: 1,000,000 lines, with the controller's own commits
//     (every ZSLogController::CommitEveryLines lines) and a final save; lines per processor second;
//  2. plain and rich logs: the same again, each plain line written at once;
//  3. 15,000 lines that waited while another writer held the store, written
//     at the next commit point (saveLogs);
//  4. pruning a store of 5,000 sessions, half of them expired: the longest
//     prune run and the time until every expired row is gone;
// and the store's size. Usage: bench_agent_chat_log [lines per phase]
#include "bench/AgentBenchChats.h"
#include "bench/BenchSupport.h"

#include "agent/engine/chats/TQChannel.h"
#include "agent/engine/chats/TQQuery.h"
#include "agent/engine/connection/TQConnection.h"
#include "agent/engine/connection/ZVConnectionMaker.h"
#include "agent/services/control/ZSController.h"
#include "agent/services/control/ZSLogController.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/directory/ZVAbstractServer.h"
#include "core/model/logs/RBLogStore.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QTcpServer>
#include <QUuid>

#include <cstdio>

namespace {

// Everything that varies comes from `i`: 20 gives an ID starting "L20-" and, as a multiple of ten,
// an action, while 21 gives an ordinary message. Equal numbers give equal IDs, so IDs are not
// unique across phases.
QVariantMap makeRecord(int i, const QString &chat)
{
    const QString text =
        QStringLiteral("line %1: the quick brown fox jumps over the lazy dog, again and again").arg(i);
    return {{QStringLiteral("date"), QDateTime::currentDateTimeUtc()},
            {QStringLiteral("msgID"), QStringLiteral("L%1-ABCDEF01-2345-6789").arg(i)},
            {QStringLiteral("msgType"), i % 10 == 0 ? QStringLiteral("msgAction") : QStringLiteral("msgMessage")},
            {QStringLiteral("msgNickname"), QStringLiteral("alice")},
            {QStringLiteral("msgUsername"), QStringLiteral("~alice")},
            {QStringLiteral("msgHostname"), QStringLiteral("host-203-0-113-7.example.net")},
            {QStringLiteral("msgChat"), chat},
            {QStringLiteral("msgDescription"), text},
            {QStringLiteral("msgRaw"),
             QStringLiteral(":alice!~alice@host-203-0-113-7.example.net PRIVMSG ") + chat + QStringLiteral(" :") + text},
            {QStringLiteral("msgStarred"), false},
            {QStringLiteral("msgEmbedded"), false},
            {QStringLiteral("msgUnencrypted"), false},
            {QStringLiteral("msgHighlighted"), false},
            {QStringLiteral("msgPlainDescription"), QStringLiteral("[12:00] <alice> ") + text + QLatin1Char('\n')}};
}

QList<TQChannel *> makeChats() { return makeBenchChats(20, 10, 8); }

// Lines per processor second through logLineInChat, the last save included.
double logLines(const QList<TQChannel *> &chats, int count)
{
    ZSLogController *logs = ZSLogController::shared();
    QList<QVariantMap> records;
    for (int i = 0; i < 1000; ++i)
        records.append(makeRecord(i, QStringLiteral("#chan")));
    // The 1,000 records are built before the clock is read, so formatting them is not charged to
    // the logging rate.
    const double start = cpuSeconds();
    for (int i = 0; i < count; ++i)
        logs->logLineInChat(records.at(i % records.size()), chats.at(i % chats.size()));
    // Saving inside the timed span charges the lines still uncommitted to the rate. A failed save
    // is only reported; the rate is still returned.
    if (!logs->saveLogs())
        std::printf("  (the final save failed)\n");
    return count / (cpuSeconds() - start);
}

// Adds up file sizes in bytes through all subfolders. Hidden files are not listed by this filter,
// and a missing folder gives 0.
qint64 folderSize(const QString &path)
{
    qint64 size = 0;
    QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        size += QFileInfo(it.next()).size();
    return size;
}

} // namespace

int main(int argc, char **argv)
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    QTemporaryDir home;
    // Must come before the controller starts, so that its store is created under the temporary
    // folder. `home` is declared before `app` and so is removed after it.
    usePrivateFolders(home);
    QCoreApplication app(argc, argv);
    // Sets the size of the first two phases only; the waiting and pruning phases have fixed sizes.
    // Text that is not a number parses as 0.
    const int lines = argc > 1 ? QByteArray(argv[1]).toInt() : 1000000;
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Its number goes into the environment before the
    // controller starts, and the probe is closed to give the port up again.
    probe.listen(QHostAddress::LocalHost, 0);
    qputenv("ZEROVAN_LINK_PORT", QByteArray::number(probe.serverPort()));
    probe.close();
    ZSController::shared()->start();
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    ZSLogController *logs = ZSLogController::shared();
    const QList<TQChannel *> chats = makeChats();
    RBLogStore *store = ZSController::shared()->logStore();
    if (!store)
        qFatal("no log store");

    // The setting has to be in place before logLines runs, which happens while printf's arguments
    // are evaluated.
    defaults->setValue(QStringLiteral("plainLogsEnabled"), false);
    std::printf("rich log only: %d lines over %lld chats: %.0f lines/s (processor time)\n", lines,
                qlonglong(chats.size()), logLines(chats, lines));
    defaults->setValue(QStringLiteral("plainLogsEnabled"), true);
    std::printf("plain and rich logs: %d lines: %.0f lines/s (processor time)\n", lines, logLines(chats, lines));
    defaults->setValue(QStringLiteral("plainLogsEnabled"), false);

    // Another writer of the file holds it while 15,000 lines arrive.
    {
        RBLogStore other(store->path());
        // With no busy timeout, a store that is already held fails here at once instead of
        // waiting.
        other.setBusyTimeout(0);
        // The inserted network is left uncommitted, which is what keeps the file held while the
        // lines below arrive.
        if (!other.open() || other.insertNetwork(QStringLiteral("holder")).isNull())
            qFatal("the second writer could not take the store");
        for (int i = 0; i < 15000; ++i)
            logs->logLineInChat(makeRecord(i, QStringLiteral("#chan")), chats.at(i % chats.size()));
        std::printf("lines waiting while the store is held: %lld\n", qlonglong(logs->waitingLineCount()));
        // Drops the uncommitted network and lets go of the file; the save timed below needs this
        // to have happened first.
        other.discardChanges();
    }
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = cpuSeconds();
    // Saved before the printf because the evaluation order of arguments is unspecified: a call
    // placed there could run after the clocks were read.
    const bool saved = logs->saveLogs();
    std::printf("15,000 waiting lines written at the commit point: %.1f ms processor time, %.1f ms wall (%s)\n",
                (cpuSeconds() - cpuStart) * 1e3, timer.nsecsElapsed() / 1e6, saved ? "saved" : "FAILED");

    // 5,000 sessions of 10 lines, half of them 60 days old.
    const ZVLogNetwork network = store->insertNetwork(QStringLiteral("Prune network"));
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-60);
    for (int c = 0; c < 50; ++c) {
        const ZVLogChat chat = store->insertChat(QStringLiteral("#prune%1").arg(c), 1, network);
        for (int s = 0; s < 100; ++s) {
            const ZVLogSession session = store->insertSession(chat);
            // Even numbers are backdated, 50 of each chat's 100 sessions, so 2,500 of the 5,000
            // fall before the 30-day cutoff.
            if (s % 2 == 0)
                session.setStartDate(old);
            for (int l = 0; l < 10; ++l)
                store->insertLine(makeRecord(l, QStringLiteral("#prune")), old, QStringLiteral("Lprune"), session);
        }
    }
    // Writes the new rows out before the prune clock starts, so their cost is not counted as
    // pruning.
    logs->saveLogs();
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addDays(-30);
    // Counts sessions by start date alone. A failed fetch counts as 0, which also ends the loop
    // below.
    auto expired = [&] {
        return store
            ->objectsWithEntityName(ZVLogSession::entity(),
                                    {RBFetchCondition::before(QStringLiteral("startDate"), cutoff)}, true, true)
            .value_or(QList<RBFetchedObject>())
            .size();
    };
    std::printf("expired sessions before pruning: %lld\n", qlonglong(expired()));
    QElapsedTimer total;
    total.start();
    double longest = 0;
    int runs = 0;
    // One call need not clear everything, so it repeats until no expired session is found or 60
    // seconds have passed. The counting queries add to the total but not to the longest run.
    while (expired() > 0 && total.elapsed() < 60000) {
        QElapsedTimer run;
        run.start();
        logs->pruneLogsIfNeeded();
        longest = qMax(longest, run.nsecsElapsed() / 1e6);
        ++runs;
    }
    logs->saveLogs();
    std::printf("prune: %d runs, longest %.1f ms, all expired rows gone after %.1f ms (%lld left)\n", runs, longest,
                total.nsecsElapsed() / 1e6, qlonglong(expired()));
    const double storeSize = QFileInfo(store->path()).size() / 1e6;
    const double walSize = QFileInfo(store->path() + QStringLiteral("-wal")).size() / 1e6;
    // The plain log size is what remains of the store's folder after the store and its write-ahead
    // log: 50 MB less 30 and 5 would print 15. Other visible files there are counted too.
    std::printf("store size: %.1f MB, its write-ahead log %.1f MB; plain logs: %.1f MB\n", storeSize, walSize,
                folderSize(QFileInfo(store->path()).path()) / 1e6 - storeSize - walSize);
    return 0;
}
