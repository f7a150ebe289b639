// The status menu's periodic and on-demand work over a large model: the
// unread check that runs every 0.5 s (and the blink it starts), and the
// build of the whole menu (snapshot of the live objects, then the tree).
//
//   bench_agent_status_menu [connections] [chats per connection] [rounds]
//
// Prints the processor time per check and per build, and the heap
// allocations made by the checks after the first (the goal: none).
#include "bench/BenchSupport.h"
#include "agent/engine/threads/ZVEngineClock.h"
#include "agent/services/control/ZVStatusController.h"
#include "agent/services/control/ZVStatusMenuModel.h"
#include "core/model/chats/ZVAbstractAdvancedSettings.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractConnection.h"
#include "core/utilities/session/ZVCoreLibrary.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

// Every heap allocation of the process passes here (glibc's own allocator
// underneath), so the checks can be seen to allocate nothing.
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
}

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};
} // namespace

extern "C" void *malloc(size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

extern "C" void *calloc(size_t count, size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

extern "C" void *realloc(void *pointer, size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

int main(int argc, char **argv)
{
    QTemporaryDir home;
    usePrivateFolders(home);
    QCoreApplication app(argc, argv);
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    const int connectionCount = argc > 1 ? std::atoi(argv[1]) : 50;
    const int chatCount = argc > 2 ? std::atoi(argv[2]) : 200;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 20;

    // The model: every chat shows counts; only the last chat of the last
    // connection has unread lines, so a check walks every chat.
    std::vector<std::unique_ptr<ZVAbstractConnection>> owned;
    QList<ZVAbstractConnection *> connections;
    for (int c = 0; c < connectionCount; ++c) {
        auto connection = std::make_unique<ZVAbstractConnection>();
        connection->setIndex(quint64(c));
        connection->setStatus(5);
        connection->setNickname(QStringLiteral("nick%1").arg(c));
        for (int i = 0; i < chatCount; ++i) {
            auto *chat = new ZVAbstractChannel;
            chat->setName(QStringLiteral("#chat%1").arg(i));
            chat->setIsChannel(true);
            chat->setIndex(quint64(i));
            chat->setAdvancedSettings(new ZVAbstractAdvancedSettings);
            connection->addChannel(chat);
        }
        connections.append(connection.get());
        owned.push_back(std::move(connection));
    }
    connections.constLast()->channels().constLast()->setUnreadLines(7);

    auto clock = std::make_shared<ZVManualEngineClock>();
    ZVStatusController controller;
    controller.setClock(clock);
    controller.setConnectionsSource([&connections] { return connections; });
    controller.loadPreferences(controller.defaults());
    // The checks run while something shows the image, as the tray view does.
    QObject viewer;
    QObject::connect(&controller, &ZVStatusController::imageChanged, &viewer, [](bool) {});

    // The unread check: the first one starts the blink.
    controller.checkShouldBlink();
    const int checks = rounds * 50;
    g_allocations = 0;
    g_counting = true;
    double start = cpuSeconds();
    for (int i = 0; i < checks; ++i)
        controller.checkShouldBlink();
    const double checkSeconds = (cpuSeconds() - start) / checks;
    g_counting = false;
    const long checkAllocations = g_allocations.load();

    // The menu build, as the tray view makes it before the menu opens.
    double snapshotTotal = 0;
    start = cpuSeconds();
    qsizetype items = 0;
    for (int i = 0; i < rounds; ++i) {
        const double before = cpuSeconds();
        ZVStatusMenuSnapshot snapshot;
        snapshot.connections = ZVStatusMenuModel::snapshotOf(connections);
        snapshotTotal += cpuSeconds() - before;
        items += ZVStatusMenuModel::build(snapshot).size();
    }
    const double buildSeconds = (cpuSeconds() - start) / rounds;

    std::printf("status menu: %d connections x %d chats\n", connectionCount, chatCount);
    std::printf("  unread check: %.3f ms per check (goal <= 1 ms), %ld allocations in %d checks after the first (goal 0)\n",
                checkSeconds * 1e3, checkAllocations, checks);
    std::printf("  menu build:   %.3f ms per build (goal <= 20 ms; %.3f ms of it the snapshot), %lld top-level items\n",
                buildSeconds * 1e3, snapshotTotal / rounds * 1e3, static_cast<long long>(items / rounds));
    return checkSeconds <= 1e-3 && checkAllocations == 0 && buildSeconds <= 20e-3 ? 0 : 1;
}
