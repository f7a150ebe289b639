// ctest-labels: threads
#include "core/utilities/system/RBHardware.h"

#include <QDir>
#include <QFile>
#include <QRunnable>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace hardware_test {

namespace {

// Opening with WriteOnly empties an existing file, so a test can replace the online list again and
// again. The file is closed on return, so its content is there for the next reader. A failed
// ASSERT leaves only this function, not the calling test.
void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A fake cpu folder: cpu N has the given package and core.
void addCpu(const QString &root, int cpu, int package, int core)
{
    const QString dir = QStringLiteral("%1/cpu%2/topology/").arg(root).arg(cpu);
    writeFile(dir + QStringLiteral("physical_package_id"), QByteArray::number(package) + '\n');
    writeFile(dir + QStringLiteral("core_id"), QByteArray::number(core) + '\n');
}

} // namespace

TEST(RBHardware, CountsOfThisMachine)
{
    EXPECT_GE(RBHardware::logicalCount(), 1);
    EXPECT_GE(RBHardware::physicalCount(), 1);
    // Cores can run several threads each, so the logical count may be larger but not smaller.
    EXPECT_LE(RBHardware::physicalCount(), RBHardware::logicalCount());
    EXPECT_EQ(RBHardware::logicalQueue()->maxThreadCount(), RBHardware::logicalCount());
    EXPECT_EQ(RBHardware::physicalQueue()->maxThreadCount(), RBHardware::physicalCount());
}

TEST(RBHardware, PhysicalCountFromTopology)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    // Two packages of two cores with two threads each; cpu 7 offline.
    int cpu = 0;
    // The core changes fastest, then the thread: cpus 0 to 3 are cores 0, 1, 0, 1 of package 0,
    // and cpus 4 to 7 the same in package 1.
    for (int package = 0; package < 2; ++package)
        for (int thread = 0; thread < 2; ++thread)
            for (int core = 0; core < 2; ++core)
                addCpu(root, cpu++, package, core);
    writeFile(root + QStringLiteral("/online"), "0-6\n");
    EXPECT_EQ(RBHardware::physicalCountFromSysfs(root), 4);
    // Cpus 0 and 2 are two threads of one core, so they count once.
    writeFile(root + QStringLiteral("/online"), "0,2\n");
    EXPECT_EQ(RBHardware::physicalCountFromSysfs(root), 1);
    // Cpu 4 has core id 0 like cpu 0 but sits in the other package, so the pair of package and
    // core is what counts: 3 in all.
    writeFile(root + QStringLiteral("/online"), "0-1,4\n");
    EXPECT_EQ(RBHardware::physicalCountFromSysfs(root), 3);
    // One cpu that can't be read makes the whole answer 0, not a partial count of 1.
    writeFile(root + QStringLiteral("/online"), "1,9\n"); // cpu 9 has no topology
    EXPECT_EQ(RBHardware::physicalCountFromSysfs(root), 0);
    EXPECT_EQ(RBHardware::physicalCountFromSysfs(root + QStringLiteral("/missing")), 0);
}

TEST(RBHardware, SerialQueueRunsOneAtATime)
{
    auto pool = RBHardware::serialQueue();
    EXPECT_EQ(pool->maxThreadCount(), 1);
    std::atomic<int> running{0}, peak{0}, done{0};
    for (int i = 0; i < 8; ++i) {
        pool->start([&] {
            const int now = ++running;
            int seen = peak.load();
            // Raises `peak` to `now` unless another task has set it higher; a failed exchange
            // reloads `seen`, so the loop ends either way.
            while (now > seen && !peak.compare_exchange_weak(seen, now)) {
            }
            // Gives another task the chance to overlap, were the pool to allow it.
            std::this_thread::yield();
            --running;
            ++done;
        });
    }
    // The tasks hold references to the counters on this stack, so they must end before the
    // counters are read or go away.
    pool->waitForDone();
    EXPECT_EQ(done.load(), 8);
    EXPECT_EQ(peak.load(), 1);
}

} // namespace hardware_test
