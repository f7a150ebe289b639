// Channel groups: the arrangement of the last run back at launch (a saved
// group through "groupID", an unsaved one through "tmpGroup"), the agent's
// one-shot "Misc.zvrData" first, the current group following the screen,
// and the groups file written at every change (read back by python3's
// plistlib after the program was killed).

#include "support/PythonOracle.h"

#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBKeyedArchiver.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/base/ZVDelayScheduler.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/controllers/ZVGroup.h"
#include "gui/core/controllers/ZVGroupController.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVConnectionUI.h"

#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace channel_groups_test {

namespace {

// Plays runs of the program against ZVGroupController, with the shared ZCWindowServices standing
// for the screen. A run loads its groups with awakeFromNib(), show() sets the arrangement,
// makeNewGroup() turns it into a group and saveGroupsToDisk() records what to bring back;
// relaunch() then starts a second controller from those traces. Files, defaults and window
// services outlive a single test, so the fixture clears them each time. The last two tests work as
// a pair: one is killed in a child process, the other reads the file it left.
QList<QObject *> objects(const QList<ZVChannelUI *> &chats)
{
    return QList<QObject *>(chats.cbegin(), chats.cend());
}

// Gives each test one connection with the chats #a, #b and #c, an empty screen and no saved
// groups. The tests refer to the chats by position: chats[0] is #a, chats[2] is #c.
class ChannelGroups : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd); }

    void SetUp() override
    {
        // Called only so that the shared controller exists; the result is not needed.
        ZCController::shared();
        ZVUIGlobals::resetForTesting();
        controller = new ZCConnectionController();
        ZVUIGlobals::setConnectionController(controller);
        // The serial gives each test fresh ids, so no object of an earlier test is met again: the
        // first test gets "groups-conn-1" and chats such as "groups-chat-#a-1".
        connection = ZVAbstractIPC::createWithUUID<ZVConnectionUI>(QStringLiteral("groups-conn-%1").arg(++serial));
        controller->setConnections({connection});
        for (const char *name : {"#a", "#b", "#c"})
            chats.append(chat(QLatin1String(name)));
        // Both defaults and both files steer what a launch restores, so leftovers from an earlier
        // test would change the outcome of this one.
        RBUserDefaults::standardUserDefaults()->removeValue(QStringLiteral("groupID"));
        RBUserDefaults::standardUserDefaults()->removeValue(QStringLiteral("tmpGroup"));
        QFile::remove(ZVGroupController::groupsPath());
        QFile::remove(ZVGroupController::miscPath());
        show({}, nullptr);
    }

    void TearDown() override
    {
        // The screen is emptied before the chats are invalidated, so the window services do not go
        // on listing chats that are gone.
        show({}, nullptr);
        for (ZVChannelUI *made : chats)
            made->invalidate();
        controller->setConnections({});
        ZVUIGlobals::resetForTesting();
        // Runs the work still waiting while the fixture's members exist; the scheduler itself goes
        // away right after.
        scheduler.runAll();
    }

    // The id goes in "description" and the visible name in "name". Group identifiers are made from
    // the names, the archive stores the ids.
    ZVChannelUI *chat(const QString &name)
    {
        return ZVChannelUI::createCounterpartFromDictionary(
            {{QStringLiteral("description"), QStringLiteral("groups-chat-%1-%2").arg(name).arg(serial)},
             {QStringLiteral("name"), name},
             {QStringLiteral("isChannel"), true}},
            connection);
    }

    // Sets the shown chats and the selected one together, since a group is made from both.
    static void show(const QList<ZVChannelUI *> &displayed, ZVChannelUI *selected)
    {
        ZCWindowServices::shared()->setDisplayedChannels(objects(displayed));
        ZCWindowServices::shared()->setSelectedChannel(selected);
    }
    static QList<QObject *> shown() { return ZCWindowServices::shared()->displayedChannels(); }

    // A new run's controller: loads the file, then restores.
    static std::unique_ptr<ZVGroupController> relaunch()
    {
        // The screen must be empty first: a restore leaves an arrangement that is already shown
        // alone, and nothing would come back.
        show({}, nullptr);
        auto next = std::make_unique<ZVGroupController>();
        next->awakeFromNib();
        next->restoreGroupFromDisk();
        return next;
    }

    // Being a member, it is the shared scheduler before SetUp() runs, so delayed work waits until
    // a test or TearDown() runs it.
    ZVManualScheduler scheduler;
    ZCConnectionController *controller = nullptr;
    ZVConnectionUI *connection = nullptr;
    QList<ZVChannelUI *> chats;
    // Static because each test gets a new fixture object; a plain member would start at 0 every
    // time and repeat the ids.
    static inline int serial = 0;
};

TEST_F(ChannelGroups, ASavedArrangementComesBackAtLaunchThroughItsID)
{
    auto run = std::make_unique<ZVGroupController>();
    run->awakeFromNib();
    run->makeNewGroup(); // nothing shown: nothing made
    EXPECT_TRUE(run->groups().isEmpty());
    show({chats[0], chats[1]}, chats[1]);
    run->makeNewGroup();
    ASSERT_EQ(run->groups().size(), 1);
    ZVGroup *group = run->groups().first();
    EXPECT_EQ(run->currentGroup(), group);
    // The identifier joins the names in shown order with a comma and a space; the description puts
    // that in brackets and adds the selected chat.
    EXPECT_EQ(group->identifier(), QStringLiteral("#a, #b"));
    EXPECT_EQ(group->description(), QStringLiteral("[#a, #b] #b"));
    const QString uuid = group->UUID();
    run->saveGroupsToDisk();
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // The two keys exclude each other: a current group is stored by its UUID under "groupID", and
    // "tmpGroup" stays unset.
    EXPECT_EQ(defaults->value(QStringLiteral("groupID")).toString(), uuid);
    EXPECT_FALSE(defaults->value(QStringLiteral("tmpGroup")).isValid());
    // The first controller is gone before the next one starts, so the group can only come from
    // what was stored.
    run.reset();

    auto next = relaunch();
    ASSERT_EQ(next->groups().size(), 1);
    EXPECT_EQ(shown(), objects({chats[0], chats[1]}));
    EXPECT_EQ(ZCWindowServices::shared()->selectedChannel(), chats[1]);
    ASSERT_TRUE(next->currentGroup());
    EXPECT_EQ(next->currentGroup()->UUID(), uuid);

    // A later link keeps what the user has on screen now.
    show({chats[2]}, chats[2]);
    // "groupID" was saved for #a and #b, yet #c stays on screen because it was already shown when
    // the restore ran.
    next->restoreGroupFromDisk();
    EXPECT_EQ(shown(), objects({chats[2]}));
}

TEST_F(ChannelGroups, AnUnsavedArrangementComesBackWithoutBecomingAGroup)
{
    auto run = std::make_unique<ZVGroupController>();
    run->awakeFromNib();
    show({chats[0]}, chats[0]);
    run->makeNewGroup();
    // The screen moves on to chats no group holds.
    show({chats[1], chats[2]}, chats[2]);
    // The only group holds #a, the screen now shows #b and #c, so no group matches and the current
    // one is dropped.
    run->followArrangement();
    EXPECT_FALSE(run->currentGroup());
    run->saveGroupsToDisk();
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    EXPECT_FALSE(defaults->value(QStringLiteral("groupID")).isValid());
    // With no current group the arrangement itself is stored as data, which lets it return without
    // a group to point to.
    EXPECT_FALSE(defaults->dataValue(QStringLiteral("tmpGroup")).isEmpty());
    run.reset();

    auto next = relaunch();
    EXPECT_EQ(shown(), objects({chats[1], chats[2]}));
    EXPECT_EQ(ZCWindowServices::shared()->selectedChannel(), chats[2]);
    EXPECT_FALSE(next->currentGroup());
    // Still just the group made from #a: the restored arrangement is shown but not added to the
    // list.
    EXPECT_EQ(next->groups().size(), 1);
}

TEST_F(ChannelGroups, TheAgentsChatToShowWinsAndIsReadOnce)
{
    auto run = std::make_unique<ZVGroupController>();
    run->awakeFromNib();
    show({chats[0], chats[1]}, chats[0]);
    run->makeNewGroup();
    run->saveGroupsToDisk();
    run.reset();
    // One name belongs to a chat and one to none; in both cases the file keeps the saved group
    // from being applied, and it must not survive to the next launch.
    for (const QString &named : {chats[2]->description(), QStringLiteral("no-such-chat")}) {
        SCOPED_TRACE(named.toStdString());
        QFile misc(ZVGroupController::miscPath());
        ASSERT_TRUE(misc.open(QIODevice::WriteOnly));
        misc.write(named.toUtf8());
        // Closing writes the buffered name out, so the controller made next finds it in the file.
        misc.close();
        auto next = relaunch();
        // The saved group is not applied; the file is gone.
        EXPECT_TRUE(shown().isEmpty());
        EXPECT_FALSE(QFile::exists(ZVGroupController::miscPath()));
    }
}

TEST_F(ChannelGroups, TheCurrentGroupIsTheFirstOfTheArrangementsSet)
{
    ZVGroupController run;
    run.awakeFromNib();
    show({chats[0], chats[1]}, chats[0]);
    run.makeNewGroup();
    // The same two chats in the other order and with the other one selected make a second group,
    // not a repeat of the first.
    show({chats[1], chats[0]}, chats[1]);
    run.makeNewGroup();
    ASSERT_EQ(run.groups().size(), 2);
    EXPECT_FALSE(run.groups()[0]->isEqual(run.groups()[1])); // other selected chat
    run.followArrangement();
    // Matching ignores order and selection: the screen shows #b, #a exactly as the second group
    // has it, but the first group holds the same set and comes earlier.
    EXPECT_EQ(run.currentGroup(), run.groups()[0]);
    show({chats[2]}, chats[2]);
    run.followArrangement();
    EXPECT_FALSE(run.currentGroup());
    // Picking the second one shows it and makes it current.
    run.doSelectGroup(run.groups()[1]);
    EXPECT_EQ(ZCWindowServices::shared()->selectedChannel(), chats[1]);
    EXPECT_EQ(run.currentGroup(), run.groups()[1]);
    // A null choice is ignored and leaves the current group as it was.
    run.doSelectGroup(nullptr);
    EXPECT_EQ(run.currentGroup(), run.groups()[1]);
    // A group outlives its chats and shows what is left of them.
    chats[0]->invalidate();
    EXPECT_EQ(run.groups()[1]->displayedChannels(), QList<ZVChannelUI *>{chats[1]});
    // #a is already invalidated, so it leaves the list to keep TearDown() from invalidating it a
    // second time.
    chats.removeFirst();
}

// Run by MakingAGroupIsOnDiskBeforeTheProgramIsKilled in a child process.
TEST_F(ChannelGroups, ChildMakesAGroupAndIsKilled)
{
    // The variable is set only by the parent test; in an ordinary run this test would kill the
    // whole test program.
    if (qEnvironmentVariableIsEmpty("ZV_GROUPS_CHILD"))
        GTEST_SKIP() << "run by the parent test";
    ZVGroupController run;
    run.awakeFromNib();
    show({chats[0], chats[2]}, chats[2]);
    // No save call follows: the file has to be written by makeNewGroup() itself.
    run.makeNewGroup();
    ASSERT_EQ(run.groups().size(), 1);
    // This program's data folder is its own: the parent reads the file there.
    fprintf(stdout, "UUID=%s\nFILE=%s\n", qPrintable(run.groups().first()->UUID()),
            qPrintable(ZVGroupController::groupsPath()));
    // Output to a pipe is buffered and SIGKILL flushes nothing, so without this the parent would
    // not see the two lines.
    fflush(stdout);
    // SIGKILL cannot be caught, so no destructor, TearDown() or exit handler gets a chance to
    // write the file late.
    raise(SIGKILL);
}

TEST_F(ChannelGroups, MakingAGroupIsOnDiskBeforeTheProgramIsKilled)
{
    if (!qEnvironmentVariableIsEmpty("ZV_GROUPS_CHILD"))
        GTEST_SKIP();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZV_GROUPS_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    // Starts this same test program again, limited to the one child test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=ChannelGroups.ChildMakesAGroupAndIsKilled")});
    ASSERT_TRUE(child.waitForFinished(60000)) << qPrintable(child.errorString());
    // Shows that the child reached its kill; a skipped or failed child test would have ended with
    // a normal exit.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const qsizetype at = out.indexOf(QLatin1String("UUID="));
    ASSERT_GE(at, 0) << qPrintable(out);
    // The test framework prints lines of its own, so the marker is searched for. "UUID=" has five
    // characters, and the value runs from there to the end of that line.
    const QString uuid = out.mid(at + 5).section(QLatin1Char('\n'), 0, 0).trimmed();
    const qsizetype fileAt = out.indexOf(QLatin1String("FILE="));
    ASSERT_GE(fileAt, 0) << qPrintable(out);
    const QString path = out.mid(fileAt + 5).section(QLatin1Char('\n'), 0, 0).trimmed();
    ASSERT_TRUE(path.endsWith(QLatin1String("/Groups.zvrData"))) << qPrintable(path);
    // The killed program left its temporary home behind.
    const QString home = path.section(QLatin1String("/xdg_"), 0, 0);
    // Set up before the remaining checks, so the folder also goes when one of them fails and
    // returns early. The path is cut at "/xdg_", and nothing is removed unless it contains
    // "/zv-test-".
    const auto cleanup = qScopeGuard([&] {
        if (home.contains(QLatin1String("/zv-test-")))
            QDir(home).removeRecursively();
    });

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
    // Reads the archive with a separate plist reader. Its objects lie in one flat list and refer
    // to each other by index, so each field is looked up through ref.data. One line is printed per
    // group: UUID, identifier, selected id, then the shown ids.
    const PythonOracle::Result read = PythonOracle::run(QStringLiteral(R"(
import plistlib, sys
archive = plistlib.loads(sys.stdin.buffer.read())
objects = archive["$objects"]
root = objects[archive["$top"]["root"].data]
for ref in root["NS.objects"]:
    group = objects[ref.data]
    if objects[group["$class"].data]["$classname"] != "ZVGroup":
        continue
    ids = [objects[r.data] for r in objects[group["displayedChannelsIDs"].data]["NS.objects"]]
    print(objects[group["UUID"].data], objects[group["identifier"].data], objects[group["selectedChannelID"].data], *ids)
)"),
                                                       file.readAll());
    ASSERT_TRUE(read.ok()) << qPrintable(read.describe());
    const QStringList words = QString::fromUtf8(read.output).trimmed().split(QLatin1Char(' '));
    // The identifier "#a, #c" holds a space and counts as two words: 1 for the UUID, 2 for the
    // identifier, 1 for the selected id and 2 for the shown ids make 6. A second group would raise
    // the count.
    ASSERT_EQ(words.size(), 6) << read.output.constData();
    EXPECT_EQ(words[0], uuid);
    EXPECT_EQ(words[1] + QLatin1Char(' ') + words[2], QStringLiteral("#a, #c"));
    // The selected chat (#c) and the shown ones in order.
    EXPECT_EQ(words[3], words[5]);
    // Only the name is looked for inside the id, as the child builds its ids from its own serial.
    EXPECT_TRUE(words[4].contains(QLatin1String("#a"))) << qPrintable(words[4]);
    EXPECT_TRUE(words[5].contains(QLatin1String("#c"))) << qPrintable(words[5]);
}

} // namespace

} // namespace channel_groups_test
