// test-program: own (the bundle information built into the program is this test's own)
// The build's bundle information (zv_info_plist, as tests/core/shell/extra.cmake
// calls it for this program): a key given an empty value is kept with it, and
// every later key keeps its own value.
#include "core/shell/HMBundleInfo.h"

#include <gtest/gtest.h>

namespace bundle_info_test {

TEST(BundleInfo, EmptyValuesKeepTheirKeysAndLaterKeysTheirValues)
{
    HMBundleInfo::setInfoDictionary({});
    const QVariantMap info = HMBundleInfo::infoDictionary();
    ASSERT_FALSE(info.isEmpty()) << "no :/Info.plist embedded";
    EXPECT_EQ(HMBundleInfo::bundleName(), QStringLiteral("Bundle Probe"));
    EXPECT_EQ(HMBundleInfo::bundleIdentifier(), QStringLiteral("zerovan-bundle-probe"));
    struct
    {
        const char *key, *value;
    } const cases[] = {
        {"HMWebsiteURL", ""},       {"HMTicketURL", ""},        {"ZVSDKURL", ""},
        {"ZVHelpURL", ""},          {"ZVSupportChatURL", ""},   {"HMFileExtensions", "zvr2Style scpt"},
        {"ZVProbeMiddle", ""},      {"ZVProbeLast", "last value"}, {"ZVProbeEmptyEnd", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const QString key = QString::fromLatin1(c.key);
        ASSERT_TRUE(info.contains(key));
        EXPECT_EQ(HMBundleInfo::stringForKey(key), QString::fromUtf8(c.value));
    }
    // No value ever turns into a key.
    EXPECT_FALSE(info.contains(QStringLiteral("zvr2Style scpt")));
    EXPECT_FALSE(info.contains(QStringLiteral("last value")));
}

} // namespace bundle_info_test
