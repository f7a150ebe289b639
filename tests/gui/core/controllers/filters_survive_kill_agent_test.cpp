// ctest-labels: network
// A steady stream of filter changes from the front end never keeps the
// agent's filter list unsaved: killed at any moment, the agent loses at most
// the last two seconds of acknowledged filters.

#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/core/controllers/ZCController.h"
#include "core/model/directory/ZVAbstractNetwork.h"
#include "gui/core/controllers/ZCNetworkDirectory.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/core/people/ZVFilterListUI.h"
#include "gui/core/people/ZVFilterUI.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "support/AgentProgram.h"
#include "support/PythonOracle.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>

namespace filters_survive_kill_agent_test {

namespace {

// The contents of every filter record of a stored list, one per line.
const char *kContents = R"PY(
import plistlib, sys
a = plistlib.loads(sys.stdin.buffer.read())
objs = a['$objects']
for o in objs:
    if isinstance(o, dict) and '$class' in o and objs[o['$class'].data]['$classname'] == 'ZVFilter':
        print(objs[o['content'].data])
)PY";

} // namespace

TEST(FiltersSurviveKill, EveryFilterAcknowledgedTwoSecondsBeforeAKillIsStored)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    ZCController::shared();
    QDir(ZVStyleExtensions::dataFolder()).removeRecursively();

    AgentProgram agent;
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    ZVClientController client;
    client.setAgentPort(agent.port());
    client.setLauncher([](const QString &) { return true; });
    client.setAgentProgram(QCoreApplication::applicationFilePath());
    client.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.isLinked() && ZCController::shared()->hasRestored(); }, 30000))
        << qPrintable(agent.output());
    ASSERT_FALSE(ZVUIGlobals::networkDirectory()->networks().isEmpty());
    const QString network = ZVUIGlobals::networkDirectory()->networks().first()->description();

    // One filter every 1.5 s for 12 s; each acknowledged when its twin came back.
    QElapsedTimer clock;
    clock.start();
    QList<std::pair<QString, qint64>> acknowledged; // content, when
    for (int i = 0; clock.elapsed() < 12000; ++i) {
        QVariantMap values = ZVFilterListUI::newTempFilter();
        const QString content = QStringLiteral("*!*@spam%1.example").arg(i);
        values.insert(QStringLiteral("content"), content);
        ZVFilterListUI::sharedFilterList()->addFilter(values, network, [&, content](ZVFilterUI *) {
            acknowledged.append({content, clock.elapsed()});
        });
        QTest::qWait(1500);
    }
    const qint64 killedAt = clock.elapsed();
    agent.process().kill();
    ASSERT_TRUE(agent.waitForExit());
    ASSERT_GE(acknowledged.size(), 6);

    const QString path = ZVStyleExtensions::dataFolder() + QStringLiteral("/Filters.zvrData");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "nothing saved in 12 s of changes";
    const PythonOracle::Result read = PythonOracle::run(QString::fromLatin1(kContents), file.readAll());
    file.close();
    ASSERT_TRUE(read.ok()) << qPrintable(read.describe());
    const QStringList stored = QString::fromUtf8(read.output).split(u'\n', Qt::SkipEmptyParts);
    for (const auto &[content, when] : acknowledged)
        if (killedAt - when > 2000) {
            EXPECT_TRUE(stored.contains(content)) << qPrintable(content) << " acknowledged " << killedAt - when
                                                  << " ms before the kill";
        }

    // The restarted agent reads that file as it is (nothing set aside).
    ASSERT_TRUE(agent.start()) << qPrintable(agent.output());
    EXPECT_EQ(agent.terminate(), 0);
    EXPECT_TRUE(QDir(ZVStyleExtensions::dataFolder()).entryList({QStringLiteral("Filters.zvrData.corrupt-*")}).isEmpty());
}

} // namespace filters_survive_kill_agent_test
