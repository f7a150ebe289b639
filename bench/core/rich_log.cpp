// The rich log store on a temporary file.
//  1. Inserted lines per second: message records of a busy channel stored one
//     by one, saved in batches as the agent's save timer does (once at the
//     end, and every 50,000 lines); plain inserts, then the agent's path that
//     counts the session's lines before each insert and rolls over at 1201.
//  2. Pruning 30 of 60 days from 1,000,000 lines: 50 chats with one session a
//     day, pruned the agent's way (sessions before the cutoff, at most 200
//     a pass, then childless chats and networks) until a pass finds nothing,
//     then saved.
#include "core/model/logs/RBLogStore.h"
#include "core/model/logs/ZVLogEntities.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <cstdio>

namespace {

QVariantMap makeRecord(int i)
{
    const QString text =
        QStringLiteral("line %1: the quick brown fox jumps over the lazy dog, again and again").arg(i);
    return {{QStringLiteral("msgType"), QStringLiteral("msgMessage")},
            {QStringLiteral("msgNickname"), QStringLiteral("alice")},
            {QStringLiteral("msgUsername"), QStringLiteral("~alice")},
            {QStringLiteral("msgHostname"), QStringLiteral("host-203-0-113-7.example.net")},
            {QStringLiteral("msgChat"), QStringLiteral("#zerovan")},
            {QStringLiteral("msgDescription"), text},
            {QStringLiteral("msgRaw"),
             QStringLiteral(":alice!~alice@host-203-0-113-7.example.net PRIVMSG #zerovan :") + text},
            {QStringLiteral("msgColor"), qint64(i % 16)}};
}

// Distinct for each i, but both insert runs count from 0, so the same ids occur in each of them,
// under different networks and chats of one store.
QString msgID(int i)
{
    return QStringLiteral("L%1-ABCDEF01-2345-6789").arg(i);
}

// Returns lines per second. The network, chat and first session are created before the timer
// starts, while the rollovers and saves count towards the time.
double insertPlain(RBLogStore &store, int count)
{
    ZVLogNetwork network = store.insertNetwork(QStringLiteral("Libera.Chat"));
    ZVLogChat chat = store.insertChat(QStringLiteral("#zerovan"), 1, network);
    ZVLogSession session = store.insertSession(chat);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        if (i % 1201 == 0 && i > 0) {
            session.end();
            session = store.insertSession(chat);
        }
        store.insertLine(makeRecord(i), QDateTime::currentDateTimeUtc(), msgID(i), session);
        // True after the 50,000th, 100,000th line and so on. With 200,000 lines the last of these
        // saves falls on the final line, and the save after the loop then follows it with no
        // insert in between.
        if (i % 50000 == 49999)
            store.save();
    }
    store.save();
    return count / (timer.nsecsElapsed() / 1e9);
}

// As the agent stores a line: count the session's lines, roll over past 1200.
double insertAgentPath(RBLogStore &store, int count)
{
    ZVLogNetwork network = store.insertNetwork(QStringLiteral("OFTC"));
    ZVLogChat chat = store.insertChat(QStringLiteral("#agent"), 1, network);
    ZVLogSession session = store.insertSession(chat);
    session.setName(QStringLiteral("alice"));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        // The count is taken before the insert, so it first exceeds 1200 with 1201 lines stored.
        // Sessions therefore get the same length as in insertPlain, and the two rates differ by
        // the counting and the session names.
        if (session.lineCount() > 1200) {
            session.end();
            session = store.insertSession(chat);
            session.setName(QStringLiteral("alice"));
        }
        store.insertLine(makeRecord(i), QDateTime::currentDateTimeUtc(), msgID(i), session);
        if (i % 50000 == 49999)
            store.save();
    }
    store.save();
    return count / (timer.nsecsElapsed() / 1e9);
}

// Results of one prune run. The total in seconds includes saveSeconds, longestPass leaves the save
// out, and passes includes the last pass, which finds nothing.
struct PruneFigures
{
    double seconds = 0, longestPass = 0, saveSeconds = 0;
    qsizetype sessions = 0, chats = 0, networks = 0, passes = 0;
};

// Repeats passes of three limited fetches, deleting what each returns, until one whole pass comes
// back empty. The deletions are saved once, after the loop.
PruneFigures prune(RBLogStore &store, const QDateTime &cutoff)
{
    PruneFigures figures;
    QElapsedTimer total;
    total.start();
    for (;;) {
        QElapsedTimer pass;
        pass.start();
        qsizetype found = 0;
        // The order matters: deleting sessions can leave a chat childless, and deleting chats can
        // leave a network childless, so the later steps can pick these up in the same pass. Each
        // step adds to its own total through the count pointer.
        const struct
        {
            QString entity;
            RBFetchCondition condition;
            quint32 limit;
            qsizetype *count;
        } steps[] = {
            {ZVLogSession::entity(), RBFetchCondition::before(QStringLiteral("startDate"), cutoff), 200,
             &figures.sessions},
            {ZVLogChat::entity(), RBFetchCondition::childless(QStringLiteral("sessions")), 50,
             &figures.chats},
            {ZVLogNetwork::entity(), RBFetchCondition::childless(QStringLiteral("chats")), 5,
             &figures.networks},
        };
        for (const auto &step : steps) {
            // A fetch without a result counts as zero objects, so it neither stops the other steps
            // nor keeps the loop going.
            const auto objects =
                store.objectsWithEntityName(step.entity, {step.condition}, true, true, step.limit);
            for (const RBFetchedObject &object : objects.value_or(QList<RBFetchedObject>()))
                ZVLogObject(object).propagateDelete();
            *step.count += objects ? objects->size() : 0;
            found += objects ? objects->size() : 0;
        }
        figures.longestPass = qMax(figures.longestPass, pass.nsecsElapsed() / 1e9);
        ++figures.passes;
        // Ends only when all three steps found nothing; a pass that deleted just chats still needs
        // another one to look for networks.
        if (found == 0)
            break;
    }
    QElapsedTimer save;
    save.start();
    store.save();
    figures.saveSeconds = save.nsecsElapsed() / 1e9;
    figures.seconds = total.nsecsElapsed() / 1e9;
    return figures;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Keeps the store's info messages out of the output and out of the measured time.
    QLoggingCategory::setFilterRules(QStringLiteral("zerovan.logstore.info=false"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Rich-text Logs.zvr2Log"));

    {
        // The enclosing block destroys this store before the pruning part opens its own file. The
        // temporary directory outlives both stores.
        RBLogStore store(path);
        if (!store.open())
            return 1;
        const int count = 200000;
        std::printf("insert, plain:       %9.0f lines/s (%d lines, saved every 50,000)\n",
                    insertPlain(store, count), count);
        std::printf("insert, agent's path:%9.0f lines/s (%d lines, line count checked before each)\n",
                    insertAgentPath(store, count), count);
    }

    const QString prunePath = dir.filePath(QStringLiteral("prune.zvr2Log"));
    const int days = 60, chatsPerNetwork = 10, networks = 5, totalLines = 1000000;
    const int chats = networks * chatsPerNetwork;
    // Integer division: 1,000,000 / (60 * 50) gives 333, so the loops below build 3,000 sessions
    // with 999,000 lines. The set-up message prints the number really inserted.
    const int linesPerSession = totalLines / (days * chats);
    {
        RBLogStore store(prunePath);
        if (!store.open())
            return 1;
        QElapsedTimer build;
        build.start();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        int line = 0;
        for (int n = 0; n < networks; ++n) {
            ZVLogNetwork network = store.insertNetwork(QStringLiteral("Network %1").arg(n));
            for (int c = 0; c < chatsPerNetwork; ++c) {
                ZVLogChat chat = store.insertChat(QStringLiteral("#chat%1").arg(c), 1, network);
                for (int d = 0; d < days; ++d) {
                    ZVLogSession session = store.insertSession(chat);
                    // Day d starts d days and one hour before now. Day 30 thus lies an hour beyond
                    // a 30-day cutoff and day 29 is 23 hours inside it, which leaves room for the
                    // time the build takes.
                    const QDateTime start = now.addSecs(-qint64(d) * 86400 - 3600);
                    session.setStartDate(start);
                    // The line number runs on across sessions and chats, so ids stay unique in
                    // this store. Lines are one second apart, and the session ends one second
                    // after its last line.
                    for (int l = 0; l < linesPerSession; ++l, ++line)
                        store.insertLine(makeRecord(line), start.addSecs(l), msgID(line), session);
                    session.setEndDate(start.addSecs(linesPerSession));
                }
                // One save per chat, that is after 60 * 333 = 19,980 lines.
                store.save();
            }
        }
        std::printf("prune set-up:        %d lines in %d sessions, built in %.1f s, file %.0f MB\n", line,
                    chats * days, build.nsecsElapsed() / 1e9, QFileInfo(prunePath).size() / 1e6);
    }
    {
        RBLogStore store(prunePath);
        if (!store.open())
            return 1;
        // Of each chat's 60 sessions 30 start before the cutoff, 1,500 in all. At 200 a pass that
        // takes eight passes, plus one that finds nothing. Every chat keeps its newer sessions.
        const PruneFigures figures = prune(store, QDateTime::currentDateTimeUtc().addDays(-30));
        const auto left = store.objectsWithEntityName(ZVLogLine::entity());
        // A count of -1 lines left means the fetch gave no result, as opposed to an empty store.
        std::printf("prune 30 of 60 days: %.2f s in %lld passes (longest pass %.2f s, save %.2f s): "
                    "%lld sessions, %lld chats, %lld networks deleted, %lld lines left\n",
                    figures.seconds, qint64(figures.passes), figures.longestPass, figures.saveSeconds,
                    qint64(figures.sessions), qint64(figures.chats), qint64(figures.networks),
                    qint64(left ? left->size() : -1));
    }
    return 0;
}
