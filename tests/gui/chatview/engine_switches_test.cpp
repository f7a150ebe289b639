// The engine's switches: the program's own go in beside the user's, and a
// switch the user gave holds.

#include "gui/chatview/ZVWebEngine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace engine_switches_test {

namespace {

int count(const QByteArray &flags, const char *what)
{
    return int(flags.count(what));
}

TEST(EngineSwitches, AddsTheProgramsOwnBesideTheUsersWhoseOwnHold)
{
    const struct
    {
        const char *what;
        QByteArray user;
        QByteArray kept; // must stay as the user wrote it
        const char *scriptFlags;
    } cases[] = {
        {"none of the user's", "", "", "--js-flags=--initial-heap-size=4"},
        {"other switches of the user's", "--enable-logging --v=1", "--enable-logging --v=1",
         "--js-flags=--initial-heap-size=4"},
        {"the user's own script engine switch", "--js-flags=--trace-gc", "--js-flags=--trace-gc",
         "--js-flags=--trace-gc"},
        {"the user's script engine switch among others", "--v=1 --js-flags=--max-lazy --enable-logging",
         "--v=1 --js-flags=--max-lazy --enable-logging", "--js-flags=--max-lazy"},
        {"a switch the program adds too", "--process-per-site", "--process-per-site",
         "--js-flags=--initial-heap-size=4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray flags = ZVWebEngine::engineSwitches(c.user);
        EXPECT_TRUE(flags.startsWith(c.kept)) << flags.constData();
        EXPECT_EQ(count(flags, "--process-per-site"), 1) << flags.constData();
        EXPECT_EQ(count(flags, "--no-unsandboxed-zygote"), 1) << flags.constData();
        // The engine honours one script engine switch: never a second.
        EXPECT_EQ(count(flags, "--js-flags"), 1) << flags.constData();
        EXPECT_TRUE(flags.split(' ').contains(c.scriptFlags)) << flags.constData();
        // The program sets them again on each start of the web views.
        EXPECT_EQ(ZVWebEngine::engineSwitches(flags), flags);
    }
}

// The engine reads one list of features to turn off: the program's goes into
// the user's list, once, and the user's own entries stay.
TEST(EngineSwitches, TheFeaturesTurnedOffAreOneListHoldingTheUsersAndTheProgramsOwn)
{
    const struct
    {
        const char *what;
        QByteArray user;
        QByteArray list; // the one list the switches end with
    } cases[] = {
        {"no list of the user's", "--v=1", "--disable-features=CompressParkableStrings"},
        {"the user's list", "--disable-features=Foo,Bar --v=1", "--disable-features=Foo,Bar,CompressParkableStrings"},
        {"the user's list holding ours", "--disable-features=CompressParkableStrings,Foo",
         "--disable-features=CompressParkableStrings,Foo"},
        {"a list of a longer name than ours", "--disable-features=CompressParkableStringsLater",
         "--disable-features=CompressParkableStringsLater,CompressParkableStrings"},
        {"an empty list of the user's", "--disable-features=", "--disable-features=CompressParkableStrings"},
        {"a list of features turned on only", "--enable-features=Foo",
         "--disable-features=CompressParkableStrings"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray flags = ZVWebEngine::engineSwitches(c.user);
        const QList<QByteArray> parts = flags.split(' ');
        EXPECT_EQ(std::count_if(parts.begin(), parts.end(),
                                [](const QByteArray &part) { return part.startsWith("--disable-features"); }),
                  1)
            << flags.constData();
        EXPECT_TRUE(parts.contains(c.list)) << flags.constData();
        EXPECT_EQ(ZVWebEngine::engineSwitches(flags), flags);
    }
}

} // namespace

} // namespace engine_switches_test
