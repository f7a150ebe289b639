// The log viewer over a 1,000,000-line store written by the agent's own log
// writer (bench_agent_log_viewer_store, run first into a private folder:
// 20 networks x 50 chats x 100 sessions, plus sessions of 50,000 and 10,000
// lines), wall-clock times:
//  1. opening: the read-only store opened and the networks and chats listed;
//  2. a chat's sessions listed (mean and worst of 200 chats);
//  3. the 50,000 lines fetched and decoded into page records, no page;
//  4. the look-up of one line with its session and chat (mean and worst of 1,000);
//  5. the 10,000-line session on the shipped style's page, offscreen.
// Usage: bench_log_viewer [sessions per chat]
#include "bench/PageBenchSupport.h"

#include "core/model/logs/RBLogStore.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/windows/logs/ZVRichLogWindow.h"
#include "gui/windows/logs/ZVRichLogModels.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTableView>

#include <cstdio>

namespace {

double ms(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    preparePageBench();
    QTemporaryDir home;
    usePrivateFolders(home);
    QApplication app(argc, argv);
    const QString sessions = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("100");

    // The store, written by the agent's log writer in a program of its own.
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedChannels);
    writer.start(QCoreApplication::applicationDirPath() + QStringLiteral("/bench_agent_log_viewer_store"),
                 {home.path(), sessions});
    if (!writer.waitForFinished(-1) || writer.exitCode() != 0) {
        std::fprintf(stderr, "the store could not be written\n");
        return 2;
    }
    ZVStyleSetup::initStyles();

    // 1. Opening: the store and the tree.
    QElapsedTimer timer;
    timer.start();
    RBLogStore store;
    if (!store.openReadOnly()) {
        std::fprintf(stderr, "the store could not be opened: %s\n", qPrintable(store.lastError()));
        return 2;
    }
    ZVLogTreeModel tree;
    tree.reload(&store);
    qsizetype chatCount = 0;
    for (const auto &network : tree.networks())
        chatCount += qsizetype(network->children.size());
    std::printf("networks and chats listed: %.1f ms (%lld networks, %lld chats; aim: 200 ms)\n", ms(timer),
                qlonglong(tree.networks().size()), qlonglong(chatCount));

    // 2. Sessions of chats.
    ZVLogSessionModel sessionModel;
    double worst = 0, total = 0;
    int counted = 0;
    ZVLogChat longChat;
    for (const auto &network : tree.networks())
        for (const auto &chat : network->children) {
            if (chat->name() == QLatin1String("#long"))
                longChat = ZVLogChat(chat->object());
            if (counted >= 200)
                continue;
            timer.restart();
            sessionModel.reload(&store, ZVLogChat(chat->object()));
            const double took = ms(timer);
            worst = qMax(worst, took);
            total += took;
            ++counted;
        }
    std::printf("a chat's sessions listed (%d sessions): mean %.2f ms, worst %.2f ms (aim: 20 ms)\n",
                sessionModel.rowCount(), total / qMax(1, counted), worst);

    // 3. The 50,000 lines.
    sessionModel.reload(&store, longChat);
    ZVLogSession big, tenThousand;
    for (int row = 0; row < sessionModel.rowCount(); ++row) {
        const ZVLogSession session = sessionModel.sessionAt(row);
        (session.name().startsWith(QLatin1String("50000")) ? big : tenThousand) = session;
    }
    timer.restart();
    const double cpuStart = cpuSeconds();
    auto lines = store.readLines(big);
    const double read = ms(timer);
    const QVariantList records = lines ? ZVLogViewerRecords::pageRecords(std::move(*lines)) : QVariantList();
    std::printf("50,000 lines fetched and decoded: %.1f ms (%.1f ms processor time), of which the page records "
                "%.1f ms (%lld records; aim: 1000 ms)\n",
                ms(timer), (cpuSeconds() - cpuStart) * 1e3, ms(timer) - read, qlonglong(records.size()));

    // 4. One line by its identifier.
    QRandomGenerator random(11);
    worst = total = 0;
    int found = 0;
    for (int i = 0; i < 1000; ++i) {
        const QString id = QStringLiteral("L%1-BENCH").arg(random.bounded(1000000));
        timer.restart();
        const RBLogStore::LineLocation location = store.locateLine(id);
        const double took = ms(timer);
        found += !location.chat.isNull();
        worst = qMax(worst, took);
        total += took;
    }
    std::printf("one line looked up: mean %.3f ms, worst %.3f ms (%d of 1000 found; aim: 5 ms)\n", total / 1000, worst,
                found);

    // 5. The 10,000-line session on the page, from its choice to the last line shown.
    const auto tenLines = store.readLines(tenThousand);
    if (!tenLines || tenLines->isEmpty())
        return 2;
    {
        // The page arrays alone, as populating makes them.
        const QVariantList tenRecords = ZVLogViewerRecords::pageRecords(*tenLines);
        timer.restart();
        QJsonArray arrays;
        for (const QVariant &record : tenRecords)
            arrays.append(ZVBaseWebView::arrayForContent(record.toMap()));
        const QString script = ZVBaseWebView::scriptForCalls(QJsonArray{QJsonArray{QStringLiteral("x"), arrays}});
        std::printf("10,000 page arrays and their script made: %.0f ms (%lld characters)\n", ms(timer),
                    qlonglong(script.size()));
    }
    ZVLogViewer viewer;
    int populated = 0;
    QObject::connect(&viewer, &ZVLogViewer::logPopulated, [&] { ++populated; });
    viewer.showLogViewer();
    if (!waitFor([&] { return viewer.isVisible() && populated > 0; }, 120000)) {
        std::fprintf(stderr, "the viewer never showed its page\n");
        return 2;
    }
    // From another chat's session, so the page loads afresh.
    populated = 0;
    viewer.doSelectLogLine(QStringLiteral("L5-BENCH"));
    if (!waitFor([&] { return populated > 0; }, 120000)) {
        std::fprintf(stderr, "the viewer never showed another chat\n");
        return 2;
    }
    populated = 0;
    timer.restart();
    viewer.doSelectLogLine(tenLines->first().uniqueIdentifier);
    int shown = 0;
    double handedOver = 0;
    const bool done = waitFor(
        [&] {
            if (populated == 0)
                return false;
            if (handedOver == 0)
                handedOver = ms(timer);
            bool answered = false;
            viewer.logWebView()->page()->runJavaScript(
                QStringLiteral("document.querySelectorAll('#lines .message').length"),
                [&](const QVariant &v) {
                    shown = v.toInt();
                    answered = true;
                });
            waitFor([&] { return answered; }, 10000);
            return shown >= 10000;
        },
        120000);
    std::printf("10,000-line session on the page: %.0f ms, the lines handed to the page after %.0f ms (%d lines "
                "shown%s; aim: 3000 ms)\n",
                ms(timer), handedOver, shown, done ? "" : ", TIMED OUT");
    return 0;
}
