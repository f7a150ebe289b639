// The chunked list behind the user list's rows: every edit leaves it equal
// to a plain list given the same edits, across chunks that split and empty.
#include "gui/core/people/ZVChunkedList_p.h"

#include <QList>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace chunked_rows_test {

namespace {

QList<int> contents(const ZVChunkedList<int> &list)
{
    QList<int> out;
    list.forEach([&out](int value) { out.append(value); });
    return out;
}

} // namespace

TEST(ChunkedRows, EditsMatchAPlainList)
{
    // Growth at the end, at the front and in the middle; removals that
    // empty chunks; moves both ways; a whole new list.
    QRandomGenerator random(93);
    ZVChunkedList<int> list;
    QList<int> plain;
    int next = 0;
    const auto check = [&](const char *step) {
        ASSERT_EQ(list.size(), plain.size()) << step;
        ASSERT_EQ(contents(list), plain) << step;
        for (qsizetype at = 0; at < plain.size(); at += 97)
            ASSERT_EQ(list.at(at), plain.at(at)) << step << " at " << at;
    };
    for (int i = 0; i < 3000; ++i) {
        list.append(next);
        plain.append(next++);
    }
    check("appended");
    for (int i = 0; i < 700; ++i) {
        const qsizetype at = i % 3 == 0 ? 0 : qsizetype(random.bounded(int(plain.size()) + 1));
        list.insert(at, next);
        plain.insert(at, next++);
    }
    check("inserted");
    for (int i = 0; i < 600; ++i) {
        const qsizetype from = random.bounded(int(plain.size())), to = random.bounded(int(plain.size()));
        list.move(from, to);
        plain.move(from, to);
    }
    check("moved");
    // A whole region goes, emptying the chunks it spanned.
    for (int i = 0; i < 1500; ++i) {
        ASSERT_EQ(list.takeAt(1000), plain.takeAt(1000));
    }
    check("a region taken");
    while (plain.size() > 1) {
        const qsizetype at = random.bounded(int(plain.size()));
        list.removeAt(at);
        plain.removeAt(at);
    }
    check("nearly emptied");
    list[0] = -1;
    plain[0] = -1;
    list.removeAt(0);
    plain.removeAt(0);
    check("emptied");
    list.insert(0, 5);
    plain.insert(0, 5);
    check("refilled");
    plain.clear();
    for (int i = 0; i < 1000; ++i)
        plain.append(i * 2);
    list.assign(plain);
    check("assigned");
    EXPECT_EQ(list.partitionPoint([](int value) { return value < 777; }), 389);
    EXPECT_EQ(list.partitionPoint([](int) { return true; }), 1000);
    EXPECT_EQ(list.partitionPoint([](int) { return false; }), 0);
}

} // namespace chunked_rows_test
