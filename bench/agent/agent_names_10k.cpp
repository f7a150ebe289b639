// A NAMES burst of 10,000 prefixed nicknames (353 replies of about 400
// bytes each) collected by the agent's channel and validated at the end of
// the list: members made with their levels, sorted, set in one "users"
// change. Prints the time per burst (best of several, wall and thread
// processor time) and the number of "users" changes.
#include "bench/BenchSupport.h"
#include "agent/engine/chats/TQChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>

namespace {

QStringList namesReplies(int count)
{
    static const char *prefixes[] = {"", "", "", "", "+", "@", "@+", "%", "~"};
    QRandomGenerator random(14);
    QStringList replies;
    QString reply;
    for (int i = 0; i < count; ++i) {
        const QString entry = QString::fromLatin1(prefixes[random.bounded(9)]) + QStringLiteral("user%1_%2").arg(i).arg(random.bounded(1000));
        if (reply.size() + entry.size() > 400) {
            replies.append(reply.trimmed());
            reply.clear();
        }
        reply += entry + QLatin1Char(' ');
    }
    if (!reply.isEmpty())
        replies.append(reply.trimmed());
    return replies;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    const QStringList replies = namesReplies(10000);
    double bestWall = 1e9, bestCpu = 1e9;
    int changes = 0;
    qsizetype members = 0;
    for (int round = 0; round < 5; ++round) {
        auto *connection = new ZVAbstractConnection();
        TQChannel *channel = TQChannel::channelWithName(QStringLiteral("#big"), QString(), connection);
        connection->addChannel(channel);
        int usersChanges = 0;
        QObject::connect(channel, &ZVAbstractChannel::usersChanged, [&] { ++usersChanges; });
        QElapsedTimer timer;
        timer.start();
        const double cpu0 = cpuSeconds();
        for (const QString &reply : replies)
            channel->handleNamesReply(reply);
        channel->validateNames();
        const double wall = timer.nsecsElapsed() / 1e9;
        const double cpu = cpuSeconds() - cpu0;
        bestWall = std::min(bestWall, wall);
        bestCpu = std::min(bestCpu, cpu);
        changes = usersChanges;
        members = channel->users().size();
        delete connection;
        QCoreApplication::processEvents();
    }
    std::printf("names_10k: %lld members from %lld replies, %d \"users\" change(s)\n", (long long)members,
                (long long)replies.size(), changes);
    std::printf("names_10k: best %.1f ms wall, %.1f ms thread CPU (target <= 100 ms)\n", bestWall * 1e3, bestCpu * 1e3);
    return 0;
}
