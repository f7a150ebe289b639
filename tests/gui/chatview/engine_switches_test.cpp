// The engine's switches: the program's own go in beside the user's, and a
// switch the user gave holds.

#include "gui/chatview/ZVWebEngine.h"

#include <gtest/gtest.h>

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

} // namespace

} // namespace engine_switches_test
