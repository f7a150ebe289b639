// ctest-labels: threads
#include "core/utilities/storage/RBRandomUuid.h"

#include <gtest/gtest.h>

#include <QSet>

#include <thread>
#include <vector>

namespace random_uuid_test {

TEST(RandomUuid, VersionFourWithTheStandardVariantAndNoRepeatsAcrossThreads)
{
    // 4 threads of 5000 make 20000 ids, enough for generators with equal seeds to show up as
    // repeats.
    constexpr int kThreads = 4;
    constexpr int kEach = 5000;
    // All inner vectors exist before a thread starts, and thread t appends only to made[t]. The
    // outer vector therefore never moves while threads run, and no lock is needed.
    std::vector<std::vector<QUuid>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kEach; ++i)
                made[t].push_back(RBRandomUuid::create());
        });
    // Reading `made` is only sound once every writer has ended.
    for (std::thread &thread : threads)
        thread.join();

    QSet<QUuid> seen;
    for (const auto &list : made)
        for (const QUuid &uuid : list) {
            ASSERT_EQ(uuid.version(), QUuid::Random) << uuid.toString().toStdString();
            ASSERT_EQ(uuid.variant(), QUuid::DCE) << uuid.toString().toStdString();
            seen.insert(uuid);
        }
    // Threads seeded alike would repeat each other's sequence.
    EXPECT_EQ(seen.size(), kThreads * kEach);

    const QString text = RBRandomUuid::createString();
    // 32 hex digits and 4 hyphens give 36; braces would make it 38.
    EXPECT_EQ(text.size(), 36);
    EXPECT_EQ(QUuid::fromString(text).version(), QUuid::Random);
}

} // namespace random_uuid_test
