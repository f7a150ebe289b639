// Libraries opened on first use: a table of a present library's functions
// calls into it; a missing library or a missing function gives no table, and
// the reason (the library's or the function's name) is logged once, however
// often the table is asked for.

#include "core/utilities/log_capture.h"
#include "core/utilities/system/RBLazyLibrary.h"

#include <gtest/gtest.h>

#include <zlib.h>

namespace lazy_library_test {

namespace {

struct Zlib
{
    RB_LAZY_FUNCTION(zlibVersion);
    RB_LAZY_FUNCTION(crc32);
};

struct NoSuchLibrary
{
    RB_LAZY_FUNCTION(zlibVersion);
};

struct NoSuchFunction
{
    RB_LAZY_FUNCTION(zlibVersion);
};

} // namespace

TEST(LazyLibrary, APresentLibrarysFunctionsAreCalledAndAMissingOneIsReportedOnce)
{
    const Zlib *zlib = RBLazyLibrary::bind<Zlib>("libz.so.1", [](RBLazyLibrary &lib, Zlib &f) {
        return RB_LAZY_BIND(lib, f, zlibVersion) && RB_LAZY_BIND(lib, f, crc32);
    });
    ASSERT_NE(zlib, nullptr);
    EXPECT_STREQ(zlib->zlibVersion(), ZLIB_VERSION);
    const char text[] = "123456789";
    EXPECT_EQ(zlib->crc32(0, reinterpret_cast<const Bytef *>(text), 9), 0xCBF43926u);

    struct Case
    {
        const char *what;
        bool (*bound)();
        const char *reason;
    };
    LogCapture log;
    const auto missingLibrary = [] {
        return RBLazyLibrary::bind<NoSuchLibrary>("libzerovan-no-such-library.so.9",
                                                  [](RBLazyLibrary &lib, NoSuchLibrary &f) {
                                                      return RB_LAZY_BIND(lib, f, zlibVersion);
                                                  }) != nullptr;
    };
    const auto missingFunction = [] {
        return RBLazyLibrary::bind<NoSuchFunction>("libz.so.1", [](RBLazyLibrary &lib, NoSuchFunction &f) {
                   return RB_LAZY_BIND(lib, f, zlibVersion) && lib.symbol("zerovan_no_such_function");
               }) != nullptr;
    };
    const Case cases[] = {
        {"missing library", +missingLibrary, "libzerovan-no-such-library.so.9"},
        {"missing function", +missingFunction, "zerovan_no_such_function"},
    };
    for (const Case &c : cases) {
        for (int ask = 0; ask < 3; ++ask)
            EXPECT_FALSE(c.bound()) << c.what;
        EXPECT_EQ(log.count(QLatin1String(c.reason)), 1) << c.what << "\n" << log.text().toStdString();
    }
}

} // namespace lazy_library_test
