#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <iterator>

namespace heap_test {

namespace {

// Runs the helper with GLIBC_TUNABLES set to `tunables` (unset when null) and
// gives its line: "<pid at start> <pid after> <tunables> <argument>".
QStringList runHelper(const char *tunables)
{
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("GLIBC_TUNABLES"));
    env.remove(QStringLiteral("ZV_HEAP_HELPER_PID"));
    if (tunables)
        env.insert(QStringLiteral("GLIBC_TUNABLES"), QString::fromLatin1(tunables));
    helper.setProcessEnvironment(env);
    helper.start(QStringLiteral(ZV_HEAP_HELPER), {QStringLiteral("argument kept")});
    if (!helper.waitForFinished(10000) || helper.exitCode() != 0)
        return {};
    const QString line = QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed();
    const QStringList parts = line.split(QLatin1Char(' '));
    return parts.size() >= 3 ? QStringList{parts[0], parts[1], parts[2], parts.mid(3).join(QLatin1Char(' '))}
                             : QStringList{};
}

// Runs a helper mode (with jemalloc's options `mallocConf`, when given) and
// gives the words it printed; none when it failed or ran past `timeoutMs`.
QStringList helperWords(const char *program, const QStringList &arguments, int timeoutMs = 30000,
                        const char *mallocConf = nullptr)
{
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("MALLOC_CONF"));
    if (mallocConf)
        env.insert(QStringLiteral("MALLOC_CONF"), QString::fromLatin1(mallocConf));
    helper.setProcessEnvironment(env);
    helper.start(QString::fromLocal8Bit(program), arguments);
    if (!helper.waitForFinished(timeoutMs) || helper.exitStatus() != QProcess::NormalExit || helper.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(helper.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
}

} // namespace

// The program restarts itself once, as the same process, with the huge-page
// setting added to the tunables it had; a setting already there is left as
// the user chose it.
TEST(Heap, RestartsOnceWithTheSettingAdded)
{
    const struct
    {
        const char *given;
        const char *expected;
    } cases[] = {
        {nullptr, "glibc.malloc.hugetlb=1"},
        {"glibc.malloc.tcache_count=7", "glibc.malloc.tcache_count=7:glibc.malloc.hugetlb=1"},
        {"glibc.malloc.hugetlb=0", "glibc.malloc.hugetlb=0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given ? c.given : "(unset)");
        const QStringList out = runHelper(c.given);
        ASSERT_EQ(out.size(), 4);
        EXPECT_EQ(out[0], out[1]) << "the restart keeps the process";
        EXPECT_EQ(out[2], QString::fromLatin1(c.expected));
        EXPECT_EQ(out[3], QStringLiteral("argument kept"));
    }
}

// After a flood the freed blocks lie between live ones, where neither
// allocator returns them by itself; the release gives most of them back, on
// the C library's heap (the front end) and on jemalloc's (the agent).
TEST(Heap, ReleaseGivesBackWhatWasFreedBetweenLiveBlocks)
{
    const struct
    {
        const char *helper;
        const char *allocator;
    } cases[] = {
        {ZV_HEAP_HELPER, "libc"},
#ifdef ZV_HEAP_HELPER_JEMALLOC
        {ZV_HEAP_HELPER_JEMALLOC, "jemalloc"},
#endif
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.allocator);
        const QStringList out = helperWords(c.helper, {QStringLiteral("release")});
        ASSERT_EQ(out.size(), 3);
        EXPECT_EQ(out[0], QLatin1String(c.allocator));
        const long before = out[1].toLong();
        const long after = out[2].toLong();
        // About 50 MB were freed; a heap that kept them shows no drop.
        EXPECT_GT(before - after, 30 * 1024) << before << " kB before, " << after << " kB after";
    }
}

#ifdef ZV_HEAP_HELPER_JEMALLOC
// On jemalloc the blocks sit on huge pages, its metadata does not, and the
// release gives back the parts of huge pages it holds unused (with huge pages
// for all of it, 5 MB of zeros stayed resident); what it gives back is never
// a block in use, nor does the heap lose track of the space it reuses then.
TEST(Heap, ReleaseLeavesNoZeroPagesAndNoBlockLost)
{
    const QStringList out = helperWords(ZV_HEAP_HELPER_JEMALLOC, {QStringLiteral("blocks")}, 60000);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0], QLatin1String("intact"));
    const long zero = out[1].toLong();
    EXPECT_GE(zero, 0);
    EXPECT_LT(zero, 1024) << zero << " kB of resident zeros after the release";
}
#endif

#ifdef ZV_HEAP_HELPER_JEMALLOC
// With the agent's options only the threads that ask for one keep a cache of
// free blocks (the main thread does): a thread that takes a few blocks and
// then waits, as socket loops, D-Bus and pooled workers do, held its cache's
// stacks and blocks for good, some 100 KB each.
TEST(Heap, OnlyTheThreadsThatAskKeepACacheOfFreeBlocks)
{
    const struct
    {
        const char *options;
        int threadsCached;
    } cases[] = {
        {nullptr, 12},                    // jemalloc's own default: every thread
        {"narenas:1,tcache:false", 0},    // the agent's (agent/main.cpp)
    };
    long added[2] = {};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].options ? cases[i].options : "default");
        const QStringList out = helperWords(ZV_HEAP_HELPER_JEMALLOC, {QStringLiteral("caches")}, 30000, cases[i].options);
        ASSERT_EQ(out.size(), 3);
        EXPECT_EQ(out[0], QLatin1String("1")) << "the main thread asked for a cache";
        EXPECT_EQ(out[1].toInt(), cases[i].threadsCached);
        added[i] = out[2].toLong();
    }
    EXPECT_LT(added[1] * 2, added[0]) << added[0] << " kB with a cache per thread, " << added[1] << " kB without";
}
#endif

// Threads that ended leave what they freed in the heap's one arena, where
// the release reaches it (with an arena per thread about 14 MB stayed).
TEST(Heap, WhatEndedThreadsFreedGoesWithTheRelease)
{
    const QStringList out = helperWords(ZV_HEAP_HELPER, {QStringLiteral("threads"), QStringLiteral("one")});
    ASSERT_EQ(out.size(), 2);
    const long before = out[0].toLong();
    const long after = out[1].toLong();
    EXPECT_LT(after - before, 4 * 1024) << before << " kB before the threads, " << after << " kB after the release";
}

// The web view's frame images, made anew at every resize, are given back
// when freed: the C library's own thresholds, raised by the first such block
// freed, took the later ones from the heap, where each freed image stayed
// resident under the small blocks made after it.
TEST(Heap, FrameImagesOfPastSizesAreGivenBack)
{
    const QStringList out = helperWords(ZV_HEAP_HELPER, {QStringLiteral("resizes"), QStringLiteral("apart")});
    ASSERT_EQ(out.size(), 2);
    const long before = out[0].toLong();
    const long after = out[1].toLong();
    // Six images of about 3 MB each were made and freed.
    EXPECT_LT(after - before, 1024) << before << " kB before, " << after << " kB after";
}

} // namespace heap_test
