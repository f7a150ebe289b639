// Member-list throughput of the chat model, in the agent role: a names reply
// turned into persons and set as a chat's member list in one batch (as the
// agent's chat does at the end of a NAMES list), then nickname look-ups
// through personWithName. Prints members per second for 10,000 and 50,000
// members, the ratio of their times, and look-ups per second, each also in
// processor time of the thread (the machine may be busy with other work),
// and the heap bytes each member of a fresh chat of 10,000 holds.
#include "bench/BenchSupport.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <malloc.h>

#include <cstdio>
#include <memory>

namespace {

class BenchPerson : public ZVAbstractPerson
{
public:
    BenchPerson() { setIdentity(new ZVAbstractIdentity()); }
};

// Processor time of this thread: the machine may be busy with other work.
struct Timing
{
    double wall = 1e9;
    double cpu = 1e9;
};

QString nickname(int i) { return QStringLiteral("Nick%1_x").arg(i); }

// Seconds for one names batch of `count` members into a fresh chat, with the
// deferred work it posts; the chat is dropped afterwards (not timed).
Timing namesBatch(ZVAbstractConnection *connection, int count)
{
    auto *channel = new ZVAbstractChannel();
    channel->setName(QStringLiteral("#bench"));
    channel->setConnection(connection);
    connection->addChannel(channel);
    QStringList names;
    names.reserve(count);
    for (int i = 0; i < count; ++i)
        names.append(nickname(i));

    QElapsedTimer timer;
    timer.start();
    const double cpu = cpuSeconds();
    QList<ZVAbstractPerson *> persons;
    persons.reserve(count);
    for (const QString &name : names)
        persons.append(ZVAbstractPerson::personWithNicknameOnChannel<BenchPerson>(name, channel));
    channel->setUsers(persons);
    QCoreApplication::sendPostedEvents();
    const Timing timing{double(timer.nsecsElapsed()) / 1e9, cpuSeconds() - cpu};

    connection->removeChannel(channel);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    return timing;
}

// Heap bytes (the C library's) that one member of a fresh chat of `count`
// holds: its person, identity and nickname, and its share of the chat's and
// the directory's indexes. First in the process, so that no table has grown
// before.
double heapPerMember(ZVAbstractConnection *connection, int count)
{
    const auto heapInUse = [] {
        const struct mallinfo2 info = mallinfo2();
        return double(info.uordblks + info.hblkhd);
    };
    auto *channel = new ZVAbstractChannel();
    channel->setConnection(connection);
    connection->addChannel(channel);
    QList<ZVAbstractPerson *> persons;
    persons.reserve(count);
    const double before = heapInUse();
    for (int i = 0; i < count; ++i)
        persons.append(ZVAbstractPerson::personWithNicknameOnChannel<BenchPerson>(nickname(i), channel));
    channel->setUsers(persons);
    QCoreApplication::sendPostedEvents();
    const double held = heapInUse() - before;
    connection->removeChannel(channel);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    return held / count;
}

Timing best(ZVAbstractConnection *connection, int count, int runs)
{
    Timing result;
    for (int i = 0; i < runs; ++i) {
        const Timing run = namesBatch(connection, count);
        result.wall = std::min(result.wall, run.wall);
        result.cpu = std::min(result.cpu, run.cpu);
    }
    return result;
}

void report(const char *what, int count, const Timing &t)
{
    std::printf("%s, %d members: %.1f ms (%.0f members/s); processor time %.1f ms (%.0f members/s)\n", what, count,
                t.wall * 1e3, count / t.wall, t.cpu * 1e3, count / t.cpu);
}

} // namespace

int main(int argc, char **argv)
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    QCoreApplication app(argc, argv);
    // Every new model object posts one deferred call; how much a post costs
    // depends on the event dispatcher (QT_NO_GLIB=1 selects Qt's own).
    std::printf("event dispatcher: %s\n", QAbstractEventDispatcher::instance()->metaObject()->className());
    auto connection = std::make_unique<ZVAbstractConnection>();
    connection->setNickname(QStringLiteral("me"));

    const double perMember = heapPerMember(connection.get(), 10000);
    namesBatch(connection.get(), 2000); // warm-up
    const Timing small = best(connection.get(), 10000, 3);
    const Timing large = best(connection.get(), 50000, 3);
    report("names batch", 10000, small);
    report("names batch", 50000, large);
    std::printf("time ratio 50000/10000: %.2f, processor time %.2f (linear: 5)\n", large.wall / small.wall,
                large.cpu / small.cpu);
    std::printf("heap held per member of a fresh chat of 10000: %.0f bytes\n", perMember);

    // Look-ups in a chat of 50,000 members: present names in other letter
    // cases and absent ones.
    auto *channel = new ZVAbstractChannel();
    channel->setConnection(connection.get());
    connection->addChannel(channel);
    QList<ZVAbstractPerson *> persons;
    for (int i = 0; i < 50000; ++i)
        persons.append(ZVAbstractPerson::personWithNicknameOnChannel<BenchPerson>(nickname(i), channel));
    channel->setUsers(persons);
    QCoreApplication::sendPostedEvents();
    QStringList queries;
    QRandomGenerator random(42);
    for (int i = 0; i < 4096; ++i) {
        const int n = int(random.bounded(100000)); // half of them absent
        queries.append(i % 2 ? nickname(n).toUpper() : nickname(n).toLower());
    }
    constexpr int lookups = 2000000;
    int found = 0;
    QElapsedTimer timer;
    timer.start();
    const double cpu = cpuSeconds();
    for (int i = 0; i < lookups; ++i)
        found += channel->personWithName(queries.at(i & 4095)) != nullptr;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const double cpuUsed = cpuSeconds() - cpu;
    std::printf("personWithName, 50000 members: %.0f look-ups/s; processor time %.0f look-ups/s (%d found)\n",
                lookups / seconds, lookups / cpuUsed, found);
    return 0;
}
