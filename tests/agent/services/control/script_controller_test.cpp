// ctest-labels: untrusted
// The script controller on its own: which files of the Scripts folder are
// commands, how a run ends (output, failure reasons, the time-out, the
// output cap) and that at most two runs go at once, the rest in order.

#include "agent/services/control/ZVScriptController.h"

#include "tests/agent/services/plugins/AddOnFiles.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <optional>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace script_controller_test {

namespace {

class ScriptControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(ZVStyleExtensions::scriptsFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(ZVStyleExtensions::scriptsFolder()));
    }

    struct Ended
    {
        QString result, failure;
    };
    // Runs one task to its end (the controller deletes the task afterwards).
    std::optional<Ended> run(ZVScriptController &controller, const QString &name, const QStringList &arguments = {})
    {
        std::optional<Ended> ended;
        auto *task = new ZVScriptTask(scriptPath(name), arguments, nullptr);
        QObject::connect(&controller, &ZVScriptController::taskFinished, task, [&ended, task](ZVScriptTask *finished) {
            if (finished == task)
                ended = Ended{finished->result(), finished->failure()};
        });
        controller.addTask(task);
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended.has_value(); }, 20000)) << qPrintable(name);
        return ended;
    }
};

TEST_F(ScriptControllerTest, CommandNamesComeFromFileNames)
{
    const struct
    {
        const char *file, *command;
    } cases[] = {{"Now Playing.sh", "NowPlaying"}, {"My Script.scpt", "MyScript"}, {"plain", "plain"},
                 {"two.dots.sh", "two"},           {" spaced out ", "spacedout"}};
    for (const auto &c : cases)
        EXPECT_EQ(ZVScriptController::commandName(QLatin1String(c.file)), QLatin1String(c.command)) << c.file;
}

TEST_F(ScriptControllerTest, OnlyTheUsersOwnExecutableFilesAreCommands)
{
    const struct
    {
        const char *file;
        mode_t mode;
        const char *listed; // nullptr: not listed at all
    } cases[] = {{"Run.sh", 0755, "1"},      {"Private.sh", 0700, "1"},  {"GroupWritable.sh", 0775, "0"},
                 {"WorldWritable.sh", 0757, "0"}, {"NoExec.sh", 0644, "0"}, {"Compiled.scpt", 0755, "0"},
                 {".Hidden.sh", 0755, nullptr}};
    for (const auto &c : cases)
        ASSERT_NO_FATAL_FAILURE(writeScript(QLatin1String(c.file), "echo hi\n", c.mode));
    ASSERT_TRUE(QDir(ZVStyleExtensions::scriptsFolder()).mkdir(QStringLiteral("Folder")));

    ZVScriptController controller;
    QVariantList expected;
    for (const auto &c : cases)
        if (c.listed)
            expected.append(QVariant(QVariantList{ZVScriptController::commandName(QLatin1String(c.file)),
                                                  QLatin1String(c.listed)}));
    expected.append(QVariant(QVariantList{QStringLiteral("Folder"), QStringLiteral("0")}));
    const auto sorted = [](QVariantList list) {
        std::sort(list.begin(), list.end(),
                  [](const QVariant &a, const QVariant &b) { return a.toStringList() < b.toStringList(); });
        return list;
    };
    EXPECT_EQ(sorted(controller.app()), sorted(expected));
    for (const auto &c : cases) {
        const QString command = ZVScriptController::commandName(QLatin1String(c.file)).toUpper();
        const bool runnable = c.listed && QLatin1String(c.listed) == QLatin1String("1");
        EXPECT_EQ(controller.respondsToString(command + QStringLiteral(" some words")), runnable) << c.file;
    }
    QStringList mnemonics = controller.mnemonics();
    mnemonics.sort();
    EXPECT_EQ(mnemonics, (QStringList{QStringLiteral("private"), QStringLiteral("run")}));
}

TEST_F(ScriptControllerTest, ARunEndsWithItsOutputOrWithTheReasonItFailed)
{
    ASSERT_NO_FATAL_FAILURE(writeScript(QStringLiteral("args"), "printf '%s|' \"$@\"; pwd\n"));
    ASSERT_NO_FATAL_FAILURE(writeScript(QStringLiteral("stdin"), "cat; echo read\n"));
    ASSERT_NO_FATAL_FAILURE(writeScript(QStringLiteral("boom"), "echo partial\necho boom >&2\necho more >&2\nexit 1\n"));
    ASSERT_NO_FATAL_FAILURE(writeScript(QStringLiteral("silent"), "exit 3\n"));
    ASSERT_NO_FATAL_FAILURE(writeScript(QStringLiteral("crash"), "kill -SEGV $$\n"));
    ASSERT_NO_FATAL_FAILURE(writeScript(QStringLiteral("flood"), "head -c 200000 /dev/zero | tr '\\0' a\n"));
    ASSERT_NO_FATAL_FAILURE(writeScript(QStringLiteral("sleeper"), "exec sleep 60\n"));
    ZVScriptController controller;

    auto task = run(controller, QStringLiteral("args"), {QStringLiteral("a"), QStringLiteral("b")});
    ASSERT_TRUE(task.has_value());
    EXPECT_EQ(task->failure, QString());
    EXPECT_EQ(task->result,
              QStringLiteral("zerovancmd|a b|") + QDir(ZVStyleExtensions::scriptsFolder()).canonicalPath() + "\n");
    task = run(controller, QStringLiteral("args"));
    ASSERT_TRUE(task.has_value());
    EXPECT_TRUE(task->result.startsWith(QStringLiteral("zerovancmd|/")));
    // Standard input is closed: reading it ends at once.
    task = run(controller, QStringLiteral("stdin"));
    ASSERT_TRUE(task.has_value());
    EXPECT_EQ(task->result, QStringLiteral("read\n"));

    // Only the sleeper gets the short time-out: a loaded machine may take longer than that to start a shell.
    const struct
    {
        const char *script, *reason;
        int timeoutMs;
    } failures[] = {{"boom", "boom", ZVScriptController::DefaultTimeoutMs},
                    {"silent", "the script exited with status 3", ZVScriptController::DefaultTimeoutMs},
                    {"crash", "the script crashed", ZVScriptController::DefaultTimeoutMs},
                    {"sleeper", "the script did not finish within 0.3 s", 300},
                    {"missing", "the script is missing", ZVScriptController::DefaultTimeoutMs}};
    for (const auto &f : failures) {
        controller.setTimeoutMs(f.timeoutMs);
        task = run(controller, QLatin1String(f.script));
        ASSERT_TRUE(task.has_value()) << f.script;
        EXPECT_EQ(task->failure, QLatin1String(f.reason)) << f.script;
        EXPECT_EQ(task->result, QString()) << f.script;
    }

    controller.setTimeoutMs(ZVScriptController::DefaultTimeoutMs);
    task = run(controller, QStringLiteral("flood"));
    ASSERT_TRUE(task.has_value());
    EXPECT_EQ(task->result.size(), ZVScriptTask::OutputLimit);
}

TEST_F(ScriptControllerTest, AtMostTwoRunAtOnceAndTheRestWaitInOrder)
{
    // Each script waits until its ".go" file appears.
    for (const char *name : {"first", "second", "third"})
        ASSERT_NO_FATAL_FAILURE(writeScript(QLatin1String(name),
                                            "while [ ! -e \"$0.go\" ]; do sleep 0.02; done\necho \"$0\"\n"));
    ZVScriptController controller;
    QStringList events;
    QObject::connect(&controller, &ZVScriptController::taskStarted, [&](ZVScriptTask *task) {
        events.append(QStringLiteral("start ") + QFileInfo(task->script()).fileName());
    });
    QObject::connect(&controller, &ZVScriptController::taskFinished, [&](ZVScriptTask *task) {
        events.append(QStringLiteral("end ") + QFileInfo(task->script()).fileName());
    });
    for (const char *name : {"first", "second", "third"})
        controller.addTask(new ZVScriptTask(scriptPath(QLatin1String(name)), {}, nullptr));
    EXPECT_EQ(controller.runningCount(), 2);
    EXPECT_EQ(controller.waitingCount(), 1);

    const auto release = [](const char *name) {
        QFile go(scriptPath(QLatin1String(name)) + QStringLiteral(".go"));
        ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    };
    release("second");
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.contains(QStringLiteral("start third")); }, 20000));
    release("first");
    release("third");
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller.runningCount() == 0; }, 20000));
    EXPECT_EQ(events.mid(0, 4), (QStringList{QStringLiteral("start first"), QStringLiteral("start second"),
                                             QStringLiteral("end second"), QStringLiteral("start third")}));
    EXPECT_EQ(events.size(), 6);
}

} // namespace

} // namespace script_controller_test
