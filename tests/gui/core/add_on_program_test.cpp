// The front-end program as a user runs it: a second `zerovan Tide.zvr2Style`
// (a path relative to where it was typed) hands the file to the running
// front end and ends; the running one installs the style and chooses it.

#include "ProgramRun.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "support/TestPaths.h"

#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

namespace add_on_program_test {

namespace {

TEST(AddOnProgram, ASecondStartHandsTheStyleToTheRunningFrontEnd)
{
    ProgramRun run;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.waitForOutput(QStringLiteral("Agent attached."))) << run.output().toStdString();

    QProcess second;
    second.setProcessEnvironment(run.environment());
    second.setWorkingDirectory(zvSourceDir() + QStringLiteral("/tests/fixtures/addons"));
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(ProgramRun::frontEndPath(), {QStringLiteral("Tide.zvr2Style")});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();

    const QString data = run.environment().value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/Zerovan 2");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo::exists(data + QStringLiteral("/Styles/Tide.zvr2Style/Contents/Resources/index.html")); },
        30000))
        << run.output().toStdString();
    const QString settings = run.environment().value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/zerovan.plist");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return RBUserDefaults(settings).stringValue(QStringLiteral("currentStyle")) == QLatin1String("Tide"); },
        30000));
    EXPECT_EQ(run.process().state(), QProcess::Running);
}

} // namespace

} // namespace add_on_program_test
