// ctest-labels: untrusted
// The application shell: the text-to-Boolean rule, the build facts of the
// information property list, the version notice and the single-instance
// guard (real probe processes).

#include "core/shell/HMApplication.h"
#include "core/shell/HMBundleInfo.h"
#include "core/shell/HMInstanceGuard.h"
#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/system/RBApplicationDelegate.h"

#include <QDir>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace application_test {

namespace {

// The type of the variant decides the rule. Text, QByteArray included, must match as a whole: it
// is not trimmed and not parsed as a number, so "2" and "01" are false although qint64(2) is true.
// An invalid variant and a list are false, even a list that holds true.
TEST(RBBoolValue, OnlyTrueYesAndOneInAnyCase)
{
    const struct
    {
        QVariant value;
        bool expected;
    } cases[] = {
        {QStringLiteral("TRUE"), true},  {QStringLiteral("Yes"), true},   {QStringLiteral("1"), true},
        {QStringLiteral("true"), true},  {QByteArray("yes"), true},       {QStringLiteral("Y"), false},
        {QStringLiteral("t"), false},    {QStringLiteral("2"), false},    {QStringLiteral(" yes"), false},
        {QStringLiteral("yes "), false}, {QStringLiteral(""), false},     {QStringLiteral("01"), false},
        {QVariant(), false},             {true, true},                    {false, false},
        {qint64(2), true},               {0.0, false},                    {QVariantList{true}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RBBoolValue(c.value), c.expected) << qPrintable(c.value.toString()) << " " << c.value.typeName();
}

// Passes only if the defaults keep the type of what was set: the string "2" reads as false while
// the number 3 reads as true.
TEST(RBBoolValue, UserDefaultsReadStringsByTheSameRule)
{
    RBUserDefaults defaults(QTemporaryDir().filePath(QStringLiteral("x.plist")));
    defaults.setValue(QStringLiteral("a"), QStringLiteral("2"));
    defaults.setValue(QStringLiteral("b"), QStringLiteral(" yes"));
    defaults.setValue(QStringLiteral("c"), QStringLiteral("Yes"));
    defaults.setValue(QStringLiteral("d"), qint64(3));
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("a")));
    EXPECT_FALSE(defaults.boolValue(QStringLiteral("b")));
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("c")));
    EXPECT_TRUE(defaults.boolValue(QStringLiteral("d")));
}

// Takes part in both interfaces, so that the version notice can reach it through the current
// application delegate.
class Delegate : public RBApplicationDelegate, public HMApplicationDelegate
{
public:
    void updateFromVersion(quint64 previous) override { received << previous; }
    // An empty list means no notice at all, while {0} means one notice with no earlier build
    // known; a single number could not tell the two apart.
    QList<quint64> received;
};

// Lacks HMApplicationDelegate, so there is nobody to tell about a new build.
class PlainDelegate : public RBApplicationDelegate
{
};

class VersionNotice : public ::testing::Test
{
protected:
    // The current delegate, the information dictionary and the standard defaults are shared by the
    // whole process. They are reset here, and so also after a failed assertion, to keep a later
    // test from seeing them.
    void TearDown() override
    {
        RBApplicationDelegate::setCurrent(nullptr);
        HMBundleInfo::setInfoDictionary({});
        RBUserDefaults::standardUserDefaults()->removeValue(HMLastVersionNumberKey);
    }
};

// Only a bundle number above the stored one moves the stored one: with 110 stored and build 120
// the delegate gets 110 and 120 is stored, while 130 stays 130 and nothing is sent. Without the
// delegate interface the number still moves to 120.
TEST_F(VersionNotice, SentOncePerNewerBuild)
{
    const struct
    {
        const char *name;
        QVariant stored; // invalid: none
        QVariant bundle; // invalid: none
        bool adopts;
        qint64 storedAfter;
        QList<quint64> sent;
    } cases[] = {
        {"first run", QVariant(), QStringLiteral("120"), true, 120, {0}},
        {"update", qint64(110), QStringLiteral("120"), true, 120, {110}},
        {"same build", qint64(120), QStringLiteral("120"), true, 120, {}},
        {"downgrade", qint64(130), QStringLiteral("120"), true, 130, {}},
        {"no delegate interface", QVariant(), QStringLiteral("120"), false, 120, {}},
        {"no build number", qint64(5), QVariant(), true, 5, {}},
        {"build number not a number", QVariant(), QStringLiteral("abc"), true, 0, {}},
    };
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // New in each pass, so received holds the notices of this row alone. In the row that
        // adopts the plain delegate it stays empty by itself, and the stored number is the real
        // check.
        Delegate delegate;
        PlainDelegate plain;
        // The two delegate classes are siblings, so the conditional has no common pointer type
        // until one side is cast to the base.
        RBApplicationDelegate::setCurrent(c.adopts ? static_cast<RBApplicationDelegate *>(&delegate) : &plain);
        // The name keeps the map from being empty in the row without a build number; an empty map
        // is how the tests go back to the embedded property list.
        QVariantMap info{{QStringLiteral("CFBundleName"), QStringLiteral("Test")}};
        if (c.bundle.isValid())
            info.insert(QStringLiteral("CFBundleVersion"), c.bundle);
        HMBundleInfo::setInfoDictionary(info);
        // Written in each pass, with an invalid variant for "none", because the row before leaves
        // its number behind: the 130 kept by "downgrade" would spoil the next row, which expects
        // 120.
        defaults->setValue(HMLastVersionNumberKey, c.stored);
        HMApplication::notifyUpdated();
        EXPECT_EQ(defaults->integerValue(HMLastVersionNumberKey), c.storedAfter);
        EXPECT_EQ(delegate.received, c.sent);
        // The delegates die at the end of this pass, so the shared pointer must let go of them
        // first.
        RBApplicationDelegate::setCurrent(nullptr);
    }
}

// Schemes keep their order and are only lowered, "IRC" to "irc". Flags given as text follow the
// RBBoolValue rule, which is why "Y" does not switch HMBeta on.
TEST(BundleInfo, TestsSetTheirOwnAndSchemesComeLowerCase)
{
    HMBundleInfo::setInfoDictionary(
        {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("x")},
         {QStringLiteral("HMSingleton"), QStringLiteral("YES")},
         {QStringLiteral("HMBeta"), QStringLiteral("Y")},
         {QStringLiteral("CFBundleURLTypes"),
          QVariantList{QVariantMap{{QStringLiteral("CFBundleURLSchemes"), QVariantList{QStringLiteral("IRC"), QStringLiteral("ircs")}}}}}});
    EXPECT_EQ(HMBundleInfo::bundleIdentifier(), QStringLiteral("x"));
    EXPECT_TRUE(HMBundleInfo::boolForKey(HMSingleton));
    EXPECT_FALSE(HMBundleInfo::boolForKey(QStringLiteral("HMBeta")));
    EXPECT_EQ(HMBundleInfo::urlSchemes(), (QStringList{QStringLiteral("irc"), QStringLiteral("ircs")}));
    HMBundleInfo::setInfoDictionary({});
    // The test program embeds no Info.plist.
    EXPECT_TRUE(HMBundleInfo::infoDictionary().isEmpty());
}

// The feed is the endpoint, "/feed@" and the product code, and an empty code leaves the "@" at the
// end. Any endpoint here that is not https gives an empty URL, which prints as "".
TEST(UpdateFeed, HttpsEndpointThenFeedAtProductCode)
{
    const struct
    {
        const char *endpoint;
        const char *code;
        const char *expected; // "": none
    } cases[] = {
        {"https://updates.zerovan.invalid/v2", "ZV-PRO", "https://updates.zerovan.invalid/v2/feed@ZV-PRO"},
        {"https://updates.zerovan.invalid", "", "https://updates.zerovan.invalid/feed@"},
        {"http://updates.zerovan.invalid", "ZV", ""},
        {"", "ZV", ""},
        {"file:///etc", "ZV", ""},
    };
    for (const auto &c : cases) {
        HMBundleInfo::setInfoDictionary({{QStringLiteral("HMUpdateFeedURL"), QString::fromLatin1(c.endpoint)}});
        EXPECT_EQ(HMApplication::feedURLForProductCode(QString::fromLatin1(c.code)).toString(), QString::fromLatin1(c.expected))
            << c.endpoint;
    }
    HMBundleInfo::setInfoDictionary({});
}

// One probe process; lines it printed are collected as they come.
class Probe
{
public:
    // XDG_DATA_HOME decides which probes compete: those given the same folder meet the same lock,
    // others run side by side. The UI element variable is set both ways so that an inherited value
    // cannot leak in. start() does not wait, so a probe that fails to start shows up later as a
    // missing line.
    explicit Probe(const QString &dataHome, bool uiElement, const QStringList &arguments = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        env.insert(QStringLiteral("ZV_PROBE_UI_ELEMENT"), uiElement ? QStringLiteral("1") : QStringLiteral("0"));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(ZV_SHELL_PROBE), arguments);
    }
    // Waits for the killed process too, so that no probe outlives its test and still uses the data
    // folder when the fixture removes it.
    ~Probe()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
    // Returns everything printed so far, not just what is new, so tests can count repeated lines.
    // The last entry may be an unfinished line until its newline arrives.
    QStringList lines()
    {
        m_out += m_process.readAllStandardOutput();
        QStringList out = QString::fromUtf8(m_out).split(u'\n');
        out.removeAll(QString());
        return out;
    }
    // Also true at once when the line came earlier; to wait for a repeat, count the lines instead.
    bool waitForLine(const QString &line) { return QTest::qWaitFor([&] { return lines().contains(line); }, 20000); }
    // Exit code, or -1 when it did not end in time.
    int waitForExit()
    {
        if (!QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, 20000))
            return -1;
        // A crash or a kill gives -1 as well, so it cannot pass for one of the exit codes 0 and 1
        // that the tests expect.
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    // Reading empties the buffer: a second call returns only what was written since, so keep the
    // result if it is needed twice.
    QString errors() { return QString::fromUtf8(m_process.readAllStandardError()); }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    // Kept as bytes, because one read may end in the middle of a UTF-8 character.
    QByteArray m_out;
};

class InstanceGuard : public ::testing::Test
{
protected:
    QTemporaryDir data;
    QTemporaryDir otherData;
};

TEST_F(InstanceGuard, BackgroundProgramLogsTheLineAndEndsLeavingTheFirstAlone)
{
    Probe first(data.path(), true);
    ASSERT_TRUE(first.waitForLine(QStringLiteral("running"))) << qPrintable(first.errors());
    EXPECT_TRUE(first.waitForLine(QStringLiteral("updated 0")));

    Probe second(data.path(), true, {QStringLiteral("irc://h/#c")});
    EXPECT_EQ(second.waitForExit(), 1);
    const QString errors = second.errors();
    EXPECT_EQ(errors.count(QStringLiteral(
                  "*** Only one instance of Shell Probe can be running at a time - terminating...")),
              1)
        << qPrintable(errors);
    // The second probe leaves main before it prints "running", and a background program raises no
    // alert either.
    EXPECT_TRUE(second.lines().isEmpty()) << qPrintable(second.lines().join(u'\n'));

    // That nothing arrives cannot be waited for, so a wrongly forwarded URL or show request gets
    // 200 ms to turn up.
    QTest::qWait(200);
    EXPECT_EQ(first.process().state(), QProcess::Running);
    EXPECT_EQ(first.lines(), (QStringList{QStringLiteral("running"), QStringLiteral("updated 0")}));
}

TEST_F(InstanceGuard, WindowProgramHandsOverItsURLsOrAShowRequest)
{
    Probe first(data.path(), false);
    ASSERT_TRUE(first.waitForLine(QStringLiteral("running"))) << qPrintable(first.errors());

    {
        Probe second(data.path(), false,
                     {QStringLiteral("http://h/x"), QStringLiteral("irc://h/#c"), QStringLiteral("--flag")});
        // Exit code 0 means the running instance took over the request; the background program
        // above ends with 1.
        EXPECT_EQ(second.waitForExit(), 0) << qPrintable(second.errors());
        EXPECT_TRUE(first.waitForLine(QStringLiteral("urls irc://h/#c")));
    }
    {
        Probe third(data.path(), false);
        EXPECT_EQ(third.waitForExit(), 0) << qPrintable(third.errors());
        EXPECT_TRUE(first.waitForLine(QStringLiteral("show")));
    }
    {
        // A foreign scheme alone is dropped: what is left is a show request.
        Probe fourth(data.path(), false, {QStringLiteral("file:///etc/passwd")});
        EXPECT_EQ(fourth.waitForExit(), 0);
        // The "show" of the third probe is still in the list, so waitForLine would succeed at
        // once; only the count proves a second request.
        EXPECT_TRUE(QTest::qWaitFor([&] { return first.lines().count(QStringLiteral("show")) == 2; }, 20000));
    }
    EXPECT_EQ(first.lines().filter(QStringLiteral("urls")), QStringList{QStringLiteral("urls irc://h/#c")});
    EXPECT_EQ(first.process().state(), QProcess::Running);
}

TEST_F(InstanceGuard, WindowProgramHandsOverTheFilesItOpensAsAbsolutePaths)
{
    Probe first(data.path(), false);
    ASSERT_TRUE(first.waitForLine(QStringLiteral("running"))) << qPrintable(first.errors());

    // Relative paths are resolved where they were given; other files stay behind.
    Probe second(data.path(), false,
                 {QStringLiteral("Tide.zvr2Style/"), QStringLiteral("notes.txt"), QStringLiteral("/x/Now Playing.SCPT"),
                  QStringLiteral("irc://h/#c")});
    EXPECT_EQ(second.waitForExit(), 0) << qPrintable(second.errors());
    EXPECT_TRUE(first.waitForLine(QStringLiteral("urls irc://h/#c")));
    // The probe inherits this process's working directory, so the relative path resolves against
    // the same folder here. The trailing slash is gone, and "SCPT" matches the extension "scpt"
    // but keeps its spelling.
    EXPECT_TRUE(first.waitForLine(QStringLiteral("paths %1/Tide.zvr2Style /x/Now Playing.SCPT").arg(QDir::currentPath())))
        << qPrintable(first.lines().join(u'\n'));
    EXPECT_TRUE(first.lines().filter(QStringLiteral("show")).isEmpty());
}

TEST_F(InstanceGuard, KilledInstanceDoesNotBlockAndOtherDataFolderRunsBeside)
{
    auto first = std::make_unique<Probe>(data.path(), false);
    ASSERT_TRUE(first->waitForLine(QStringLiteral("running"))) << qPrintable(first->errors());
    Probe beside(otherData.path(), false);
    ASSERT_TRUE(beside.waitForLine(QStringLiteral("running"))) << qPrintable(beside.errors());

    first->process().kill(); // SIGKILL: lock file and socket stay behind
    // The process must really be gone before the next probe starts, or its lock would still have a
    // living holder.
    ASSERT_TRUE(first->process().waitForFinished(10000));
    first.reset();

    Probe again(data.path(), false);
    ASSERT_TRUE(again.waitForLine(QStringLiteral("running"))) << qPrintable(again.errors());
    EXPECT_EQ(beside.process().state(), QProcess::Running);
}

TEST_F(InstanceGuard, NoAnswerFromTheHolderShowsTheAlert)
{
    // The lock is held by someone who does not listen.
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    // The path is asked for after XDG_DATA_HOME is set, so that it lies in the folder the probe
    // will use. This test process stays alive, so the lock does not count as left behind.
    QLockFile lock(HMInstanceGuard::lockPath(QStringLiteral("zerovan-shell-probe")));
    ASSERT_TRUE(lock.tryLock(0));

    Probe second(data.path(), false, {QStringLiteral("irc://h/#c")});
    EXPECT_EQ(second.waitForExit(), 1);
    EXPECT_EQ(second.lines(), QStringList{QStringLiteral("alert Shell Probe is already running")});
}

// The newline, the overlong URL and "ircs" are refused, while "IRC" matches "irc" and keeps its
// spelling. That leaves #upper and then #0 to #14, sixteen in all, so #15 to #19 are cut off.
TEST(InstanceGuardMessages, AtMostSixteenShortURLsOfTheHostSchemes)
{
    HMInstanceGuard guard(QStringLiteral("unused"));
    guard.setAcceptedSchemes({QStringLiteral("irc")});
    QStringList arguments{QStringLiteral("irc://h/#a\nPRIVMSG"), QStringLiteral("IRC://h/#upper"),
                          QStringLiteral("irc://h/#") + QString(2048, u'x'), QStringLiteral("ircs://h/#c")};
    for (int i = 0; i < 20; ++i)
        arguments << QStringLiteral("irc://h/#%1").arg(i);
    const QStringList urls = guard.acceptableURLs(arguments);
    ASSERT_EQ(urls.size(), HMInstanceGuard::kMaxURLs);
    EXPECT_EQ(urls.first(), QStringLiteral("IRC://h/#upper"));
    EXPECT_EQ(urls.last(), QStringLiteral("irc://h/#14"));
}

// Paths are cleaned as text, "/a/../c/b.zvr2Style/" to "/c/b.zvr2Style", and the test creates none
// of these files. "/a/zvr2Style" has no dot and so no extension; options, URLs, line breaks and
// overlong paths are refused even when they end in ".scpt".
TEST(InstanceGuardMessages, OnlyFilesOfTheOpenedKindsAsPlainAbsolutePaths)
{
    HMInstanceGuard guard(QStringLiteral("unused"));
    guard.setAcceptedExtensions({QStringLiteral("zvr2Style"), QStringLiteral("scpt")});
    struct Case
    {
        QString argument;
        QString path; // empty: refused
    };
    const QList<Case> cases = {
        {QStringLiteral("/a/b.zvr2Style"), QStringLiteral("/a/b.zvr2Style")},
        {QStringLiteral("/a/../c/b.zvr2Style/"), QStringLiteral("/c/b.zvr2Style")},
        {QStringLiteral("b.zvr2style"), QDir::currentPath() + QStringLiteral("/b.zvr2style")},
        {QStringLiteral("/a/b.zvr2Plugin"), QString()},
        {QStringLiteral("/a/zvr2Style"), QString()},
        {QStringLiteral("--style=x.scpt"), QString()},
        {QStringLiteral("file:///a/b.scpt"), QString()},
        {QStringLiteral("/a/b\n.scpt"), QString()},
        {QStringLiteral("/") + QString(2048, u'x') + QStringLiteral(".scpt"), QString()},
    };
    for (const Case &c : cases) {
        const QStringList paths = guard.acceptablePaths({c.argument});
        EXPECT_EQ(paths, c.path.isEmpty() ? QStringList() : QStringList{c.path}) << qPrintable(c.argument);
    }
}

} // namespace

} // namespace application_test
