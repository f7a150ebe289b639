// The connection list's file at scale: 200 connections of 50 channels with
// 50 history lines each, saved through the connection list and read back.
//
//   bench_agent_stored_lists [connections] [channels] [lines]
//
// Figures: save (archive + atomic write) and read (decode + install) times
// and the file size, and the longest the event loop went without running
// a 5 ms ticker while the save ran.
#include "core/model/ZVAbstractNetwork.h"

#include "agent/engine/TQChannel.h"
#include "agent/services/TQConnectionController.h"
#include "agent/services/ZSIdentityController.h"
#include "agent/services/ZVNetworkController.h"
#include "core/model/ZVAbstractConnection.h"
#include "core/model/ZVAbstractServer.h"
#include "core/utilities/RBCredentialStore.h"
#include "core/utilities/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// The engine's connection stores its chats; until it is linked here the
// shared base carries them (same records, same volume).
namespace {
class BenchConnection : public ZVAbstractConnection
{
public:
    // The base's fields go first, then the chats in list order. They are wrapped as RBCoding
    // pointers because initWithCoder takes them out of the QVariant by that same type. The key
    // must stay the same in both methods.
    void encodeWithCoder(RBCoder &coder) const override
    {
        ZVAbstractConnection::encodeWithCoder(coder);
        QVariantList chats;
        for (ZVAbstractChannel *chat : channels())
            chats.append(QVariant::fromValue<RBCoding *>(dynamic_cast<RBCoding *>(chat)));
        coder.encodeValue(chats, QStringLiteral("channels"));
    }
    // Entries that are not chats fail the cast and are left out, so the list set here can be
    // shorter than the stored one. A value that is not a list leaves the connection without chats.
    void initWithCoder(RBCoder &coder) override
    {
        ZVAbstractConnection::initWithCoder(coder);
        QList<ZVAbstractChannel *> chats;
        for (const QVariant &v : coder.decodeValue(QStringLiteral("channels")).toList())
            if (auto *chat = dynamic_cast<ZVAbstractChannel *>(v.value<RBCoding *>()))
                chats.append(chat);
        setChannels(chats);
    }
    QString className() const override { return QStringLiteral("BenchConnection"); }
};
} // namespace

// Registers the class under the same string that className() returns. Change the two together, or
// a stored connection no longer matches its class.
RB_CODING_CLASS_NAMED(BenchConnection, "BenchConnection");

int main(int argc, char **argv)
{
    // Declared first, so the folder is removed after the other locals are gone. Both paths are set
    // before the library and the controllers start, which keeps the run away from the user's own
    // lists.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("QT_LOGGING_RULES", "*.info=false;*.debug=false");
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    QCoreApplication app(argc, argv);
    RBCredentialStore::setShared(std::make_unique<RBMemoryCredentialStore>());
    const int connections = argc > 1 ? std::atoi(argv[1]) : 200;
    const int channels = argc > 2 ? std::atoi(argv[2]) : 50;
    const int lines = argc > 3 ? std::atoi(argv[3]) : 50;

    ZSIdentityController identities;
    auto *directory = new ZVNetworkController();
    auto *controller = new TQConnectionController(nullptr, 3600000);
    controller->setIdentityController(&identities);
    controller->restoreConnections();

    QList<ZVAbstractConnection *> list;
    for (int c = 0; c < connections; ++c) {
        auto *connection = new BenchConnection();
        connection->setIndex(quint64(c));
        // Only 20 host names are in use: connections 0, 20, 40 and so on all ask the directory for
        // irc0.bench.example. With 200 connections, ten share each name.
        connection->setServer(directory->serverWithHostname(QStringLiteral("irc%1.bench.example").arg(c % 20), 6667));
        QList<ZVAbstractChannel *> chats;
        for (int h = 0; h < channels; ++h) {
            auto *chat = TQChannel::channelWithName(QStringLiteral("#channel-%1").arg(h), QString(), connection);
            // Each chat gets records of its own with fresh identifiers. The default sizes make 200
            // x 50 x 50 = 500,000 lines, which account for most of the file.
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
            chat->restoreLinesAsHistory(history);
            chats.append(chat);
        }
        connection->setChannels(chats);
        list.append(connection);
    }
    controller->setConnections(list);

    // The save runs from the event loop as the timer runs it, while a 5 ms
    // ticker records the longest gap between two of its ticks.
    QElapsedTimer timer;
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    QTimer ticker;
    ticker.setInterval(5);
    // restart() returns the milliseconds since the previous tick and begins the next gap in one
    // step. An idle loop gives about 5; a save that blocks the loop for 300 ms shows up as a gap
    // of at least 300.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestStall = std::max(longestStall, sinceTick.restart());
    });
    bool saved = false;
    qint64 saveMs = 0;
    QEventLoop loop;
    // The first 50 ms let the ticker settle before the save. The second 50 ms keep the loop alive
    // for the tick after it: the stall is only recorded when that tick arrives, so quitting at
    // once would lose it.
    QTimer::singleShot(50, [&] {
        timer.start();
        saved = controller->save();
        saveMs = timer.elapsed();
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
    });
    // Started before the ticker, because the first tick already reads it.
    sinceTick.start();
    ticker.start();
    loop.exec();
    ticker.stop();
    const qint64 size = QFileInfo(controller->filePath()).size();

    // Takes the list out of the controller before deleting it. No event loop is running any more,
    // so deferred deletions have to be delivered by hand: once for the emptied list, and once more
    // for whatever the controller's own destruction queued. The timed read then starts without
    // them.
    controller->setConnections({});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete controller;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // A new controller starts with an empty list, so whatever it holds after restoreConnections
    // came from the file.
    auto *again = new TQConnectionController(nullptr, 3600000);
    timer.restart();
    again->restoreConnections();
    const qint64 readMs = timer.elapsed();
    // Together with the connection count this shows whether the whole list came back: the default
    // sizes should print 200 connections and 10,000 chats.
    qsizetype chatsRead = 0;
    for (ZVAbstractConnection *connection : again->connections())
        chatsRead += connection->channels().size();

    std::printf("connections %d x channels %d x lines %d\n", connections, channels, lines);
    std::printf("save: %s, %lld ms, file %.1f MB\n", saved ? "ok" : "FAILED", static_cast<long long>(saveMs),
                double(size) / 1e6);
    std::printf("longest event-loop stall during the save: %lld ms\n", static_cast<long long>(longestStall));
    std::printf("read back: %lld ms, %lld connections, %lld chats\n", static_cast<long long>(readMs),
                static_cast<long long>(again->connections().size()), static_cast<long long>(chatsRead));
    return 0;
}
