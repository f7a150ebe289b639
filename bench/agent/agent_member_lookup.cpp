// personWithName in a 10,000-member agent channel (members from a NAMES
// list): look-ups of present nicknames in mixed letter case and of absent
// ones. Prints look-ups per second (wall and thread processor time).
#include "bench/BenchSupport.h"
#include "agent/engine/chats/TQChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <cstdio>

// Times nickname look-ups that must ignore letter case in one large channel. The members are
// collected from a single NAMES reply and completed by validateNames, which has to run before the
// look-ups. The probes are built before the clock starts, so the timed loop does little besides
// calling personWithName.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    auto *connection = new ZVAbstractConnection();
    TQChannel *channel = TQChannel::channelWithName(QStringLiteral("#big"), QString(), connection);
    connection->addChannel(channel);
    QString reply;
    for (int i = 0; i < 10000; ++i)
        reply += QStringLiteral("@Nick%1 ").arg(i);
    channel->handleNamesReply(reply);
    channel->validateNames();

    QStringList probes;
    // The fixed seed gives the same probes on each run, so runs can be compared.
    QRandomGenerator random(7);
    for (int i = 0; i < 4096; ++i) {
        const int n = int(random.bounded(12000)); // about 1 in 6 absent
        // Members are spelled Nick0 to Nick9999, so neither spelling matches exactly: nick42 is
        // found only if letter case is ignored, and nick10500 is absent.
        probes.append(i % 2 ? QStringLiteral("NICK%1").arg(n) : QStringLiteral("nick%1").arg(n));
    }
    const qint64 rounds = 1000;
    qint64 found = 0;
    QElapsedTimer timer;
    timer.start();
    const double cpu0 = cpuSeconds();
    for (qint64 r = 0; r < rounds; ++r)
        for (const QString &probe : std::as_const(probes))
            found += channel->personWithName(probe) ? 1 : 0;
    const double wall = timer.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    // 1,000 rounds of 4,096 probes make 4,096,000 look-ups.
    const double lookups = double(rounds) * probes.size();
    std::printf("member_lookup: %lld members, %.0f look-ups (%lld found)\n", (long long)channel->users().size(),
                lookups, (long long)found);
    std::printf("member_lookup: %.2f M look-ups/s wall, %.2f M/s thread CPU (target >= 2 M/s)\n",
                lookups / wall / 1e6, lookups / cpu / 1e6);
    delete connection;
    return 0;
}
