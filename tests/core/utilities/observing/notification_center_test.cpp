/*
 * Checks that a notification center calls observers in the order they were added, that one added
 * with a null name hears each post, and that dropping a token ends delivery, even during a post.
 */
#include "core/utilities/observing/RBNotificationCenter.h"

#include <gtest/gtest.h>

namespace notification_center_test {

TEST(NotificationCenter, DeliversByNameInOrderUntilTokenDropped)
{
    RBNotificationCenter center;
    QStringList seen;
    auto a = center.addObserver("A", [&](const RBNotification &n) { seen << "a:" + n.userInfo["k"].toString(); });
    auto all = center.addObserver(QString(), [&](const RBNotification &n) { seen << "all:" + n.name; });
    center.post("A", {}, {{"k", "1"}});
    center.post("B");
    a.reset();
    center.post("A", {}, {{"k", "2"}});
    EXPECT_EQ(seen, QStringList({"a:1", "all:A", "all:B", "all:A"}));
}

TEST(NotificationCenter, ObserverMayDropAnotherDuringPost)
{
    RBNotificationCenter center;
    std::unique_ptr<RBNotificationCenter::Token> second;
    int secondCalls = 0;
    // This observer runs first and drops the other's token before its turn in the same post, so
    // the count stays 0.
    auto first = center.addObserver("X", [&](const RBNotification &) { second.reset(); });
    second = center.addObserver("X", [&](const RBNotification &) { ++secondCalls; });
    center.post("X");
    EXPECT_EQ(secondCalls, 0);
}

} // namespace notification_center_test
