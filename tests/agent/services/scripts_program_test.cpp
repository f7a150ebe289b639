// ctest-labels: network
// Script commands in the agent program: executable files of the Scripts
// folder become typed commands, run without a shell with the typed words as
// one argument; what they print goes into the shown chat as messages and
// commands, a failure is echoed there, and a reload picks up new files.

#include "plugins/AddOnFiles.h"
#include "plugins/AddOnScene.h"

#include "tests/support/SharedNgircdTest.h"

#include <sys/stat.h>

namespace scripts_program_test {

namespace {

QList<QStringList> pairs(const QVariantList &list)
{
    QList<QStringList> out;
    for (const QVariant &entry : list)
        out.append(entry.toStringList());
    std::sort(out.begin(), out.end());
    return out;
}

// The texts of the agent's PRIVMSGs to #test the raw client received.
QStringList messagesFrom(const RawIrcClient &raw, const QString &nick)
{
    QStringList out;
    for (const QString &line : raw.receivedLines()) {
        const RawIrcMessage message = RawIrcMessage::parse(line);
        if (message.command == QLatin1String("PRIVMSG") && message.nick() == nick &&
            message.param(0) == QLatin1String("#test"))
            out.append(message.trailing());
    }
    return out;
}

class ScriptsProgramTest : public SharedNgircdTest<ScriptsProgramTest>
{};

TEST_F(ScriptsProgramTest, ScriptsRunAsCommandsAndTheirOutputGoesToTheShownChat)
{
    clearAgentData();
    const QString record = ZVStyleExtensions::dataFolder() + QStringLiteral("/arguments.txt");
    ASSERT_TRUE(QDir().mkpath(ZVStyleExtensions::scriptsFolder()));
    ASSERT_NO_FATAL_FAILURE(writeScript(QStringLiteral("Now Playing.sh"),
                                        "printf 'hello\\n/me waves\\n<NULL>\\n<null>\\n/nowplaying\\n"
                                        "x\\rPRIVMSG #test :y\\ndone\\n'\n"));
    ASSERT_NO_FATAL_FAILURE(writeScript(QStringLiteral("Record.sh"),
                                        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record.toUtf8() +
                                            "'\n"));
    ASSERT_NO_FATAL_FAILURE(writeScript(QStringLiteral("Fail.sh"), "echo boom >&2\necho second >&2\nexit 1\n"));
    ASSERT_NO_FATAL_FAILURE(writeScript(QStringLiteral("GW.sh"), "echo should not run\n", 0775));
    ASSERT_NO_FATAL_FAILURE(writeScript(QStringLiteral("NoExec.sh"), "echo should not run\n", 0644));
    ASSERT_NO_FATAL_FAILURE(writeScript(QStringLiteral("Old.scpt"), "echo should not run\n"));
    // What "rm -rf x" would remove, were the arguments given to a shell.
    ASSERT_TRUE(QDir(ZVStyleExtensions::scriptsFolder()).mkdir(QStringLiteral("x")));

    AddOnScene scene(QStringLiteral("scriptpeer"));
    ASSERT_NO_FATAL_FAILURE(startJoinedAgent(scene, s_ngircd->port()));
    LinkTestFrontLink &link = scene.front.link;
    AgentProgram &agent = scene.agent;

    ASSERT_FALSE(link.scriptLists.isEmpty());
    const QList<QStringList> listed = {
        {QStringLiteral("Fail"), QStringLiteral("1")},   {QStringLiteral("GW"), QStringLiteral("0")},
        {QStringLiteral("NoExec"), QStringLiteral("0")}, {QStringLiteral("NowPlaying"), QStringLiteral("1")},
        {QStringLiteral("Old"), QStringLiteral("0")},    {QStringLiteral("Record"), QStringLiteral("1")},
        {QStringLiteral("x"), QStringLiteral("0")}};
    EXPECT_EQ(pairs(link.scriptLists.last()), listed);

    // Output lines: a message, a command, nothing for <NULL> and for a line
    // naming a script, one message for a line holding a carriage return.
    type(scene, QStringLiteral("NOWPLAYING"));
    const auto done = [&](int count) {
        return QTest::qWaitFor([&] { return messagesFrom(scene.raw, scene.nick).count(QStringLiteral("done")) >= count; },
                               15000);
    };
    ASSERT_TRUE(done(1)) << scene.raw.recentLines().toStdString() << qPrintable(agent.output());
    const QStringList oneRun = {QStringLiteral("hello"), QStringLiteral("\x01" "ACTION waves\x01"),
                                QStringLiteral("x PRIVMSG #test :y"), QStringLiteral("done")};
    EXPECT_EQ(messagesFrom(scene.raw, scene.nick), oneRun) << scene.raw.recentLines().toStdString();
    type(scene, QStringLiteral("nowplaying"));
    ASSERT_TRUE(done(2)) << qPrintable(agent.output());
    EXPECT_EQ(messagesFrom(scene.raw, scene.nick), oneRun + oneRun);

    // The typed words reach the script as one argument, untouched by any shell.
    type(scene, QStringLiteral("RECORD a  b;rm -rf x $(id)"));
    const auto recorded = [&] {
        QFile file(record);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    const QString arguments = QStringLiteral("zerovancmd\na b;rm -rf x $(id)\n");
    EXPECT_TRUE(QTest::qWaitFor([&] { return recorded() == arguments; }, 15000))
        << qPrintable(recorded()) << qPrintable(agent.output());
    EXPECT_TRUE(QFileInfo(scriptPath(QStringLiteral("x"))).isDir());

    // A failing script: its first line of errors, echoed in the shown chat.
    type(scene, QStringLiteral("FAIL"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return mirrored(link, QStringLiteral("The script failed: boom")); }, 15000))
        << qPrintable(agent.output());
    EXPECT_FALSE(mirrored(link, QStringLiteral("second")));

    // A script that is not runnable is no command: the line goes to the server.
    type(scene, QStringLiteral("GW"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return mirrored(link, QStringLiteral("does not know the command GW")); }, 15000))
        << qPrintable(agent.output());

    // A reload finds a new script and tells the front end again.
    ASSERT_NO_FATAL_FAILURE(writeScript(QStringLiteral("Late.sh"), "echo late result\n"));
    const qsizetype scriptLists = link.scriptLists.size();
    const qsizetype pluginLists = link.pluginLists.size();
    type(scene, QStringLiteral("RELOAD scripts,plugins"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.scriptLists.size() > scriptLists; }, 15000));
    EXPECT_TRUE(pairs(link.scriptLists.last()).contains(QStringList{QStringLiteral("Late"), QStringLiteral("1")}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return link.pluginLists.size() > pluginLists; }, 15000));
    type(scene, QStringLiteral("LATE"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return messagesFrom(scene.raw, scene.nick).contains(QStringLiteral("late result")); }, 15000))
        << qPrintable(agent.output());
    EXPECT_FALSE(messagesFrom(scene.raw, scene.nick).contains(QStringLiteral("should not run")));
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
}

} // namespace

} // namespace scripts_program_test
