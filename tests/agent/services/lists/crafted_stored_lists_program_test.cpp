// ctest-labels: untrusted
// Stored lists that decode but could never be saved again, and archives of
// another list in a list's place: the agent sets the file aside byte for
// byte, starts with an empty list, saves a new one beside it, and a front
// end still completes the handshake.

#include "LinkTestClient.h"
#include "support/AgentProgram.h"
#include "support/PythonOracle.h"

#include "agent/services/lists/TQConnectionController.h"
#include "agent/services/lists/ZSIdentityController.h"
#include "agent/services/lists/ZVBuddyList.h"
#include "agent/services/lists/ZVFilterList.h"
#include "agent/services/lists/ZVNetworkController.h"
#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBCredentialStore.h"
#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <gtest/gtest.h>

namespace crafted_stored_lists_program_test {

namespace {

// Damages the first record of the root list (or the root itself when the
// list is empty): its first field holding a reference gets that reference
// wrapped in an array, wrapped in a dictionary, or pointed past the table.
const char *kCraft = R"PY(
import plistlib, sys
mode = sys.argv[1]
a = plistlib.loads(sys.stdin.buffer.read())
objs = a['$objects']
root = objs[a['$top']['root'].data]
entries = root.get('NS.objects', [])
record = objs[entries[0].data] if entries else root
key = sorted(k for k, v in record.items() if k != '$class' and isinstance(v, plistlib.UID))[0]
if mode == 'array':
    record[key] = [record[key]]
elif mode == 'dictionary':
    record[key] = {'x': record[key]}
else:
    record[key] = plistlib.UID(len(objs) + 7)
sys.stdout.buffer.write(plistlib.dumps(a, fmt=plistlib.FMT_BINARY))
)PY";

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QString dataPath(const QString &name) { return ZVStyleExtensions::resourcePath(name); }

// A buddy and a filter list of one entry each, written by the agent's own
// classes in this process.
struct Buddies : ZVBuddyList
{
    Buddies() { setSaveDelay(0); }
};
struct Filters : ZVFilterList
{
    Filters() { setSaveDelay(0); }
};

bool linkCompletes(AgentProgram &agent)
{
    LinkTestClient front;
    return front.connectToAgent(agent.port()) && front.registerAndWaitForHandshake(1) && front.waitForFinish();
}

} // namespace

TEST(CraftedStoredLists, DamagedOrForeignListsAreSetAsideAndTheAgentStillServes)
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    ZVAbstractIPC::enableRegistration();
    auto previousStore = RBCredentialStore::setShared(std::make_unique<RBMemoryCredentialStore>());
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();
    QDir().mkpath(ZVStyleExtensions::dataFolder());
    {
        auto *network = new ZVAbstractNetwork();
        Buddies buddies;
        buddies.addPersonWithName(QStringLiteral("alice"), network);
        Filters filters;
        filters.addPersonWithMaskOnNetwork(QStringLiteral("bad!*@*"), network);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !buddies.hasPendingSave() && !filters.hasPendingSave(); }, 10000));
        network->invalidate();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    RBCredentialStore::setShared(std::move(previousStore));
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd); // this process is the agent's front end from here on

    // The agent's first run writes the networks and identities, a URL adds
    // a connection (to a closed port): no list is empty.
    AgentProgram agent;
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    {
        LinkTestClient front;
        ASSERT_TRUE(front.connectToAgent(agent.port()));
        ASSERT_TRUE(front.registerAndWaitForHandshake(1));
        ASSERT_TRUE(front.waitForFinish());
        front.send("handleURL:", {QStringLiteral("irc://127.0.0.1:%1/%23x").arg(AgentProgram::freePort())});
        // The connection exists once it has tried the closed port.
        ASSERT_TRUE(agent.waitForOutput(QStringLiteral("Disconnected with error"), 30000)) << qPrintable(agent.output());
    }
    ASSERT_EQ(agent.terminate(), 0) << qPrintable(agent.output());

    const QStringList lists = {ZVNetworkController::FileName, ZSIdentityController::FileName,
                               TQConnectionController::FileName, ZVBuddyList::FileName, ZVFilterList::FileName};
    QHash<QString, QByteArray> good;
    for (const QString &name : lists) {
        good.insert(name, fileBytes(dataPath(name)));
        ASSERT_FALSE(good.value(name).isEmpty()) << name.toStdString();
    }

    // Every list meets every damage once: four starts, the damage rotating.
    const QStringList damages = {"array", "dictionary", "past", "foreign"};
    for (int round = 0; round < damages.size(); ++round) {
        QHash<QString, QByteArray> crafted;
        for (int i = 0; i < lists.size(); ++i) {
            const QString &name = lists.at(i);
            const QString damage = damages.at((i + round) % damages.size());
            QByteArray bytes;
            if (damage == QLatin1String("foreign")) {
                bytes = good.value(lists.at((i + 1) % lists.size())); // the next list's archive
            } else {
                const PythonOracle::Result made = PythonOracle::run(QString::fromLatin1(kCraft), good.value(name), {damage});
                ASSERT_TRUE(made.ok()) << qPrintable(made.describe());
                bytes = made.output;
            }
            crafted.insert(name, bytes);
            ASSERT_TRUE(writeBytes(dataPath(name), bytes));
        }

        SCOPED_TRACE(round);
        ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
        EXPECT_TRUE(linkCompletes(agent)) << qPrintable(agent.output());
        ASSERT_EQ(agent.terminate(), 0) << qPrintable(agent.output());

        QDir data(ZVStyleExtensions::dataFolder());
        for (int i = 0; i < lists.size(); ++i) {
            const QString &name = lists.at(i);
            SCOPED_TRACE(qPrintable(name + u' ' + damages.at((i + round) % damages.size())));
            const QStringList aside = data.entryList({name + QStringLiteral(".corrupt-*")});
            ASSERT_EQ(aside.size(), 1) << qPrintable(agent.output());
            EXPECT_EQ(fileBytes(data.filePath(aside.first())), crafted.value(name));
            // A new list was saved beside it.
            EXPECT_TRUE(QFileInfo::exists(dataPath(name)));
            EXPECT_NE(fileBytes(dataPath(name)), crafted.value(name));
            data.remove(aside.first());
        }
    }
}

} // namespace crafted_stored_lists_program_test
