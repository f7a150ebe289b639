// Writes the log viewer's benchmark store through the agent's own log
// writer (the log controller's logLineInChat) into the data folder given as
// the first argument: 20 networks x 50 chats x 100 sessions of 10 lines
// (1,000,000 lines; each chat's session is ended after its 10 lines, as
// closing the chat does), then, straight through the store (the writer
// ends a session at 1,200 lines), one session of 50,000 lines and one of
// 10,000 lines in a chat of their own. bench_log_viewer runs it.
// Usage: bench_agent_log_viewer_store <data folder> [sessions per chat]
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
#include <QTcpServer>

#include <cstdio>

namespace {

QVariantMap makeRecord(qint64 i, const QString &chat, const QDateTime &date)
{
    const QString text = QStringLiteral("line %1: the quick brown fox jumps over the lazy dog").arg(i);
    return {{QStringLiteral("date"), date},
            {QStringLiteral("msgID"), QStringLiteral("L%1-BENCH").arg(i)},
            {QStringLiteral("msgType"), QStringLiteral("msgMessage")},
            {QStringLiteral("msgNickname"), QStringLiteral("alice")},
            {QStringLiteral("msgUsername"), QStringLiteral("~alice")},
            {QStringLiteral("msgHostname"), QStringLiteral("host.example.net")},
            {QStringLiteral("msgChat"), chat},
            {QStringLiteral("msgDescription"), text},
            {QStringLiteral("msgRaw"), QStringLiteral(":alice!~alice@host.example.net PRIVMSG ") + chat +
                                           QStringLiteral(" :") + text}};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <data folder> [sessions per chat]\n", argv[0]);
        return 2;
    }
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    qputenv("XDG_DATA_HOME", QByteArray(argv[1]) + "/data");
    qputenv("XDG_CONFIG_HOME", QByteArray(argv[1]) + "/config");
    qputenv("QT_LOGGING_RULES", "*.info=false;*.debug=false");
    QCoreApplication app(argc, argv);
    const int sessions = argc > 2 ? QByteArray(argv[2]).toInt() : 100;
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    qputenv("ZEROVAN_LINK_PORT", QByteArray::number(probe.serverPort()));
    probe.close();
    ZSController::shared()->start();
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("plainLogsEnabled"), false);
    ZSLogController *logs = ZSLogController::shared();

    const QList<TQChannel *> chats = makeBenchChats(20, 50, 40);
    QElapsedTimer timer;
    timer.start();
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-20);
    qint64 written = 0;
    for (int s = 0; s < sessions; ++s) {
        for (TQChannel *chat : chats) {
            for (int l = 0; l < 10; ++l, ++written)
                logs->logLineInChat(makeRecord(written, chat->name(), start.addSecs(written)), chat);
            chat->endSession();
        }
    }
    if (!logs->saveLogs())
        qFatal("the writer's save failed");
    std::printf("the writer logged %lld lines in %.1f s\n", qlonglong(written), timer.nsecsElapsed() / 1e9);

    RBLogStore *store = ZSController::shared()->logStore();
    const ZVLogNetwork network = store->insertNetwork(QStringLiteral("Long sessions"));
    const ZVLogChat chat = store->insertChat(QStringLiteral("#long"), 1, network);
    for (int size : {50000, 10000}) {
        const ZVLogSession session = store->insertSession(chat);
        session.setName(QStringLiteral("%1 lines").arg(size));
        for (int l = 0; l < size; ++l, ++written)
            store->insertLine(ZSLogController::storedRecord(makeRecord(written, QStringLiteral("#long"), start.addSecs(written))),
                              start.addSecs(written),
                              QStringLiteral("L%1-BENCH").arg(written), session);
    }
    if (!store->save())
        qFatal("the long sessions could not be saved");
    std::printf("store: %lld lines, %.1f MB\n", qlonglong(written),
                QFileInfo(store->path()).size() / 1e6 + QFileInfo(store->path() + QStringLiteral("-wal")).size() / 1e6);
    return 0;
}
