/*
 * Checks how resource lookups resolve against a root folder that can be set by call or through the
 * environment. The fixture points the root at a new temporary directory before each test and
 * clears both sources afterwards, because the setting is shared by the whole process and would
 * otherwise carry over into the next test. The lookups are compared with paths built from that
 * same directory.
 */
#include "core/utilities/system/RBResources.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace resources_test {

namespace {
struct ResourcesFixture : ::testing::Test
{
    QTemporaryDir dir;
    void SetUp() override
    {
        qunsetenv("ZEROVAN_RESOURCES");
        RBResources::setResourcesPath(dir.path());
    }
    void TearDown() override
    {
        RBResources::setResourcesPath(QString());
        qunsetenv("ZEROVAN_RESOURCES");
    }
    void mkdir(const QString &rel) { QDir().mkpath(dir.filePath(rel)); }
};
} // namespace

TEST_F(ResourcesFixture, LooksUpFilesInsideTheFolderOnly)
{
    mkdir("Styles/Plain.zvr2Style");
    mkdir("inner");
    EXPECT_EQ(RBResources::resourcesPath(), QDir::cleanPath(dir.path()));
    EXPECT_EQ(RBResources::pathForResource("Styles"), dir.filePath("Styles"));
    EXPECT_EQ(RBResources::pathForResource("Plain", "zvr2Style", "Styles"), dir.filePath("Styles/Plain.zvr2Style"));
    EXPECT_TRUE(RBResources::pathForResource("Plain", "zvr2Style").isEmpty());
    EXPECT_TRUE(RBResources::pathForResource("missing", "txt").isEmpty());
    // From inner/.. this climbs to the parent of the root, which does exist, so the empty result
    // comes from the folder limit and not from a missing entry.
    EXPECT_TRUE(RBResources::pathForResource("..", QString(), "inner/..").isEmpty());
    EXPECT_TRUE(RBResources::pathForResource("etc", QString(), "../../../..").isEmpty());
}

TEST_F(ResourcesFixture, SetterBeatsEnvironmentWhichBeatsDefault)
{
    QTemporaryDir other;
    qputenv("ZEROVAN_RESOURCES", other.path().toLocal8Bit());
    EXPECT_EQ(RBResources::resourcesPath(), QDir::cleanPath(dir.path()));
    // An empty path withdraws the set root, which lets the environment variable take effect.
    RBResources::setResourcesPath(QString());
    EXPECT_EQ(RBResources::resourcesPath(), QDir::cleanPath(other.path()));
}

TEST_F(ResourcesFixture, PlainBundleIsFoundOnceItExists)
{
    EXPECT_TRUE(HashExtensions::plainBundle().isEmpty());
    mkdir("Styles/Plain.zvr2Style");
    const QString plain = HashExtensions::plainBundle();
    EXPECT_EQ(plain, dir.filePath("Styles/Plain.zvr2Style"));
    EXPECT_EQ(HashExtensions::uniqueHash(plain), "Plain.zvr2Style");
    EXPECT_EQ(HashExtensions::uniqueHash("/x/Other.zvr2Style/"), "Other.zvr2Style");
}

} // namespace resources_test
