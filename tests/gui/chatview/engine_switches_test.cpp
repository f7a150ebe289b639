// The engine's switches: the program's own go in beside the user's, a
// switch the user gave holds, and the engine takes them as meant.

#include "PageHarness.h"

#include "gui/chatview/ZVWebEngine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace engine_switches_test {

namespace {

int count(const QByteArray &flags, const char *what)
{
    return int(flags.count(what));
}

// The switches as the engine takes them from the environment: split at
// spaces, except inside double quotes, which go.
QByteArrayList engineArguments(const QByteArray &flags)
{
    QByteArrayList arguments;
    QByteArray argument;
    bool quoted = false, any = false;
    for (const char c : flags) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any)
                arguments.append(std::exchange(argument, {}));
            any = false;
        } else {
            argument += c;
            any = true;
        }
    }
    if (any)
        arguments.append(argument);
    return arguments;
}

// Several script engine switches in the one the engine honours.
const char kProgramScriptFlags[] = "--js-flags=--initial-heap-size=4 --lite-mode --no-expose-wasm --no-memory-reducer";

TEST(EngineSwitches, AddsTheProgramsOwnBesideTheUsersWhoseOwnHold)
{
    const struct
    {
        const char *what;
        QByteArray user;
        QByteArray kept; // must stay as the user wrote it
        const char *scriptFlags;
    } cases[] = {
        {"none of the user's", "", "", kProgramScriptFlags},
        {"other switches of the user's", "--enable-logging --v=1", "--enable-logging --v=1", kProgramScriptFlags},
        {"the user's own script engine switch", "--js-flags=--trace-gc", "--js-flags=--trace-gc",
         "--js-flags=--trace-gc"},
        {"the user's script engine switch among others", "--v=1 --js-flags=--max-lazy --enable-logging",
         "--v=1 --js-flags=--max-lazy --enable-logging", "--js-flags=--max-lazy"},
        {"the user's quoted script engine switches", "--js-flags=\"--trace-gc --max-lazy\" --v=1",
         "--js-flags=\"--trace-gc --max-lazy\" --v=1", "--js-flags=--trace-gc --max-lazy"},
        {"a switch the program adds too", "--process-per-site", "--process-per-site", kProgramScriptFlags},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray flags = ZVWebEngine::engineSwitches(c.user);
        EXPECT_TRUE(flags.startsWith(c.kept)) << flags.constData();
        EXPECT_EQ(count(flags, "--process-per-site"), 1) << flags.constData();
        EXPECT_EQ(count(flags, "--no-unsandboxed-zygote"), 1) << flags.constData();
        // The engine honours one script engine switch: never a second.
        EXPECT_EQ(count(flags, "--js-flags"), 1) << flags.constData();
        EXPECT_TRUE(engineArguments(flags).contains(c.scriptFlags)) << flags.constData();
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

// Pages reach no local address: the features that make the engine check
// each connection's address go into the one list of features turned on.
TEST(EngineSwitches, TheFeaturesTurnedOnAreOneListHoldingTheUsersAndTheProgramsOwn)
{
    const QByteArray ours = "BlockInsecurePrivateNetworkRequests,BlockInsecurePrivateNetworkRequestsFromUnknown,"
                            "BlockInsecurePrivateNetworkRequestsFromPrivate,BlockInsecurePrivateNetworkRequestsForNavigations";
    const struct
    {
        const char *what;
        QByteArray user;
        QByteArray list;
    } cases[] = {
        {"no list of the user's", "--v=1", "--enable-features=" + ours},
        {"the user's list", "--enable-features=Foo --v=1", "--enable-features=Foo," + ours},
        {"the user's list holding one of ours", "--enable-features=BlockInsecurePrivateNetworkRequests,Foo",
         "--enable-features=BlockInsecurePrivateNetworkRequests,Foo," + ours.mid(ours.indexOf(',') + 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray flags = ZVWebEngine::engineSwitches(c.user);
        const QList<QByteArray> parts = flags.split(' ');
        EXPECT_EQ(std::count_if(parts.begin(), parts.end(),
                                [](const QByteArray &part) { return part.startsWith("--enable-features"); }),
                  1)
            << flags.constData();
        EXPECT_TRUE(parts.contains(c.list)) << flags.constData();
        EXPECT_EQ(ZVWebEngine::engineSwitches(flags), flags);
    }
}

// What the engine made of them: its pages' script engine offers no
// WebAssembly, which only the switches after the first say.
TEST(EngineSwitches, ThePagesScriptEngineTakesAllOfTheProgramsOwn)
{
    PageHarness::writeStyle(QStringLiteral("Switches"),
                            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                            "<body><p>a page long enough to count as one</p></body></html>");
    ZVWebView view;
    view.resize(320, 240);
    view.show();
    QSignalSpy ready(&view, &ZVBaseWebView::pageReady);
    view.loadStyleWithName(QStringLiteral("Switches"));
    ASSERT_TRUE(PageHarness::waitReady(&view, ready));
    EXPECT_EQ(PageHarness::eval(&view, QStringLiteral("typeof WebAssembly")).toString().toStdString(), "undefined");
}

} // namespace

} // namespace engine_switches_test
