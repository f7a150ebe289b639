// ctest-labels: network
// Plug-ins in the agent program: the test plug-ins Hello (commands Hello,
// shared) and Echo (shared) load once from the Plug-ins folder, libraries
// that could have been planted or tampered with are refused one by one, the
// front end learns the lists, typed commands reach the plug-ins of their
// first word, and the events of a channel's messages pass through them
// (until they are switched off).

#include "plugins/AddOnScene.h"

#include "tests/support/SharedNgircdTest.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <functional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plugins_program_test {

namespace {

// Tests copy from this path, link to it or hash it, and leave the built file itself unchanged.
QString builtPlugin(const QString &name)
{
    return zvBinaryDir() + QStringLiteral("/tests/plugins/") + name + QStringLiteral(".so");
}

// The front end is sent these same folder paths, so the first test also builds its expected path
// list with this helper.
QString pluginFolder(const QString &name)
{
    return ZVStyleExtensions::pluginFolder() + QLatin1Char('/') + name + QStringLiteral(".zvr2Plugin");
}

// The library takes the name of its folder, whatever it was built from: install("Hello",
// "OpenFolder") ends up as OpenFolder.zvr2Plugin/OpenFolder.so.
QString pluginLibrary(const QString &name)
{
    return pluginFolder(name) + QLatin1Char('/') + name + QStringLiteral(".so");
}

// The built library `library` installed as plug-in `name`.
void install(const QString &library, const QString &name, mode_t folderMode = 0755, mode_t fileMode = 0644)
{
    // mkpath creates missing parents as well, so this works on a data folder that was just
    // removed.
    ASSERT_TRUE(QDir().mkpath(pluginFolder(name)));
    // QFile::copy does not overwrite, so a name can be installed only once after each
    // clearAgentData().
    ASSERT_TRUE(QFile::copy(builtPlugin(library), pluginLibrary(name))) << qPrintable(builtPlugin(library));
    // Modes are set explicitly because the umask could strip the write bits that some cases depend
    // on, and a copied file starts with the permissions of its source.
    ASSERT_EQ(::chmod(QFile::encodeName(pluginFolder(name)).constData(), folderMode), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(pluginLibrary(name)).constData(), fileMode), 0);
}

// Lower-case hex, 64 digits. An unreadable file gives an empty string, which then fails to match
// the hash in the log.
QString sha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// The pattern is a regular expression, so callers must escape literal parts such as paths. Matches
// do not overlap.
qsizetype countMatches(const QString &text, const QString &pattern)
{
    qsizetype count = 0;
    auto it = QRegularExpression(pattern).globalMatch(text);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// Must stay identical to the text TestPlugin::handleCommand logs. The brackets mark both ends of
// the line, so "[SHARED x]" matches only the whole command, blanks included.
QString received(const char *plugin, const QString &line)
{
    return QStringLiteral("Test plug-in %1 received the command [%2]").arg(QLatin1String(plugin), line);
}

class PluginsProgramTest : public SharedNgircdTest<PluginsProgramTest>
{};

// Everything is planted before the agent starts, and the log is read once the front end has
// finished its handshake. Loads and refusals are then checked against that one text.
TEST_F(PluginsProgramTest, LoadsTheUsersPluginsOnceAndRefusesUnsafeOnes)
{
    clearAgentData();
    ASSERT_NO_FATAL_FAILURE(install(QStringLiteral("Hello"), QStringLiteral("Hello")));
    ASSERT_NO_FATAL_FAILURE(install(QStringLiteral("Echo"), QStringLiteral("Echo")));

    // One bad plug-in: name serves as folder and library name, reason is a literal piece of the
    // expected log line, and plant puts it on disk.
    struct Refusal
    {
        QString name;
        QString reason;
        std::function<void(const QString &name)> plant;
    };
    // The first two cases differ from an accepted install by mode alone: 0664 adds group write to
    // the file's 0644, and 0777 adds group and world write to the folder's 0755.
    const QList<Refusal> refusals = {
        {QStringLiteral("GroupWritable"), QStringLiteral("the library is group-writable"),
         [](const QString &name) { install(QStringLiteral("Hello"), name, 0755, 0664); }},
        {QStringLiteral("OpenFolder"), QStringLiteral("the plug-in folder is world-writable"),
         [](const QString &name) { install(QStringLiteral("Hello"), name, 0777, 0644); }},
        {QStringLiteral("Nobodys"), QStringLiteral("the library is not owned by the user"),
         [](const QString &name) {
             install(QStringLiteral("Hello"), name);
             const passwd *nobody = ::getpwnam("nobody");
             ASSERT_NE(nobody, nullptr);
             ASSERT_EQ(::chown(QFile::encodeName(pluginLibrary(name)).constData(), nobody->pw_uid, nobody->pw_gid), 0);
         }},
        {QStringLiteral("Linked"), QStringLiteral("the library lies outside the Plug-ins folder"),
         [](const QString &name) {
             ASSERT_TRUE(QDir().mkpath(pluginFolder(name)));
             // The folder is real but the library in it is a symlink into the build tree.
             // install() is not used here because its copy would already occupy the link's name.
             ASSERT_TRUE(QFile::link(builtPlugin(QStringLiteral("Hello")), pluginLibrary(name)));
         }},
        {QStringLiteral("LeadsOut"), QStringLiteral("leads outside it"),
         [](const QString &name) {
             install(QStringLiteral("Hello"), name);
             // The library itself is an ordinary copy; only the extra Resources link points
             // elsewhere.
             ASSERT_TRUE(QFile::link(QStringLiteral("/etc"), pluginFolder(name) + QStringLiteral("/Resources")));
         }},
        {QStringLiteral("Foreign"), QStringLiteral("wrong IID"),
         [](const QString &name) { install(QStringLiteral("Foreign"), name); }},
        {QStringLiteral("Plain"), QStringLiteral("no plug-in metadata"),
         [](const QString &name) { install(QStringLiteral("Plain"), name); }},
    };
    // Names really installed. Without root the Nobodys case is left out here, and the check of the
    // log skips it too.
    QStringList planted;
    for (const Refusal &refusal : refusals) {
        // Only root can give a file away.
        if (refusal.name == QLatin1String("Nobodys") && ::geteuid() != 0)
            continue;
        ASSERT_NO_FATAL_FAILURE(refusal.plant(refusal.name)) << qPrintable(refusal.name);
        planted.append(refusal.name);
    }

    AgentProgram agent;
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    LinkTestClient front;
    ASSERT_TRUE(front.connectToAgent(agent.port()));
    ASSERT_TRUE(front.registerAndWaitForHandshake(1));
    ASSERT_TRUE(front.waitForFinish());
    const QString log = agent.output();

    for (const Refusal &refusal : refusals) {
        if (!planted.contains(refusal.name))
            continue;
        // Path and reason are escaped because they are literal text, and the path contains dots.
        // [^\n]* allows other words before the reason but keeps the match on one log line.
        const QString line = QStringLiteral("Plug-in %1 \\(SHA-256 [0-9a-f]{64}\\) refused: [^\\n]*%2")
                                 .arg(QRegularExpression::escape(pluginLibrary(refusal.name)),
                                      QRegularExpression::escape(refusal.reason));
        EXPECT_EQ(countMatches(log, line), 1) << qPrintable(refusal.name) << "\n" << qPrintable(log);
        // The refusal must be the only mention of the path, which rules out a later load or a
        // second attempt being logged.
        EXPECT_EQ(countMatches(log, QRegularExpression::escape(pluginLibrary(refusal.name))), 1)
            << qPrintable(refusal.name);
    }
    for (const char *name : {"Hello", "Echo"}) {
        const QString plugin = QLatin1String(name);
        // The hash is taken from the built file, so a match also shows that the installed copy has
        // the same content.
        const QString loaded = QStringLiteral("Plug-in %1 (SHA-256 %2) loaded")
                                   .arg(pluginLibrary(plugin), sha256(builtPlugin(plugin)));
        EXPECT_EQ(log.count(loaded), 1) << qPrintable(log);
        EXPECT_EQ(log.count(QStringLiteral("Test plug-in %1 initialised with an agent: yes").arg(plugin)), 1);
    }

    // The front end learns both lists, in load order.
    ASSERT_FALSE(front.link.pluginLists.isEmpty());
    const QVariantMap lists = front.link.pluginLists.last();
    // A QVariantMap returns its keys sorted, so load order is checked by the path list below
    // instead.
    EXPECT_EQ(lists.keys(), (QStringList{QStringLiteral("Echo"), QStringLiteral("Hello")}));
    EXPECT_EQ(lists.value(QStringLiteral("Hello")).toStringList(),
              (QStringList{QStringLiteral("Hello"), QStringLiteral("shared")}));
    EXPECT_EQ(lists.value(QStringLiteral("Echo")).toStringList(), QStringList{QStringLiteral("shared")});
    ASSERT_FALSE(front.link.pluginPathLists.isEmpty());
    EXPECT_EQ(front.link.pluginPathLists.last(),
              (QVariantList{pluginFolder(QStringLiteral("Echo")), pluginFolder(QStringLiteral("Hello"))}));

    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
}

// The steps share one agent and one growing log, so each message has its own text and an earlier
// line cannot satisfy a later wait.
TEST_F(PluginsProgramTest, CommandsAndMessageEventsPassThroughThePluginsUntilTheyAreSwitchedOff)
{
    clearAgentData();
    ASSERT_NO_FATAL_FAILURE(install(QStringLiteral("Hello"), QStringLiteral("Hello")));
    ASSERT_NO_FATAL_FAILURE(install(QStringLiteral("Echo"), QStringLiteral("Echo")));
    AddOnScene scene(QStringLiteral("plugpeer"));
    ASSERT_NO_FATAL_FAILURE(startJoinedAgent(scene, s_ngircd->port()));
    LinkTestFrontLink &link = scene.front.link;
    AgentProgram &agent = scene.agent;

    // Hello shows the message in capitals.
    scene.raw.sendLine(QStringLiteral("PRIVMSG #test :hello there"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return mirrored(link, QStringLiteral("HELLO THERE")); }, 15000))
        << qPrintable(agent.output());

    // Echo throws before Hello's turn: logged, the line arrives as it was.
    scene.raw.sendLine(QStringLiteral("PRIVMSG #test :please throw"));
    // This contains() compares whole lines, case included, so a capitalised "PLEASE THROW" would
    // not pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return mirroredTexts(link).contains(QStringLiteral("please throw")); }, 15000))
        << qPrintable(agent.output());
    // The words after the colon are the text of the exception thrown in Echo.
    EXPECT_TRUE(agent.output().contains(
        QStringLiteral("An error occured while notifying plugins: Echo refuses this line")));

    // Echo leaves an object the agent does not know: the line keeps its chat
    // and connection (and Hello still rewrites it).
    scene.raw.sendLine(QStringLiteral("PRIVMSG #test :a foreign pointer"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return mirrored(link, QStringLiteral("A FOREIGN POINTER")); }, 15000))
        << qPrintable(agent.output());
    // Echo puts its stray object under two keys, and each must be reported.
    EXPECT_TRUE(agent.output().contains(QStringLiteral("does not know in ZVChannels")));
    EXPECT_TRUE(agent.output().contains(QStringLiteral("does not know in ZVConnection")));

    // A command word in any case reaches its plug-ins with the whole line.
    type(scene, QStringLiteral("HELLO world"));
    // Both double blanks must appear in the log unchanged, showing that the line is neither split
    // nor tidied on its way.
    type(scene, QStringLiteral("hElLo  two  blanks"));
    // Both plug-ins have this command, so three typed lines give four expected log entries.
    type(scene, QStringLiteral("SHARED x"));
    for (const QString &expected : {received("Hello", QStringLiteral("HELLO world")),
                                    received("Hello", QStringLiteral("hElLo  two  blanks")),
                                    received("Hello", QStringLiteral("SHARED x")),
                                    received("Echo", QStringLiteral("SHARED x"))})
        EXPECT_TRUE(agent.waitForOutput(expected)) << qPrintable(expected) << "\n" << qPrintable(agent.output());
    // Checked after the later SHARED line has reached Echo, so a stray delivery of the earlier
    // HELLO line would already be logged.
    EXPECT_FALSE(agent.output().contains(received("Echo", QStringLiteral("HELLO world"))));

    // Switched off: no events, and a plug-in command goes out as it is.
    scene.front.send("setDefault:forKey:", {false, QStringLiteral("pluginsEnabled")});
    // The raw client's message takes another route to the agent, so the round trip makes sure the
    // setting is handled before that message is sent.
    ASSERT_TRUE(scene.front.call("networkDictionaries").has_value());
    scene.raw.sendLine(QStringLiteral("PRIVMSG #test :quiet now"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return mirroredTexts(link).contains(QStringLiteral("quiet now")); }, 15000))
        << qPrintable(agent.output());
    // The unchanged line has already arrived; this excludes a capitalised copy beside it.
    EXPECT_FALSE(mirrored(link, QStringLiteral("QUIET NOW")));
    type(scene, QStringLiteral("HELLO world"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return mirrored(link, QStringLiteral("does not know the command HELLO")); },
                                15000))
        << qPrintable(agent.output());
    // The same line was typed twice, before and after switching off, and only the first may have
    // reached a plug-in.
    EXPECT_EQ(agent.output().count(QStringLiteral("received the command [HELLO world]")), 1);
    EXPECT_EQ(agent.terminate(), 0) << qPrintable(agent.output());
}

} // namespace

} // namespace plugins_program_test
