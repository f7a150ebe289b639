// Feeding chats over the real link: a stand-in agent (FakeAgent) sends one
// displayed channel 10,000 lines/s in 0.1 s batches of 1,000 for 10 s, and
// 20 hidden chats 100 lines/s each; then 200 lines/s to the displayed one.
// The stand-in runs in a thread of its own, as the agent runs in a process
// of its own: making and sending its batches neither delays the front end
// nor is delayed by it.
// Reports the lines per second that reach the page (the last line read back
// from the page), the most messages the page held, this process's memory
// after 10,000 and 100,000 lines, and the 99th percentile of the time from
// sending a batch to its last line in the page at 200 lines/s, and whether the
// page holds the newest lines in the order sent.
// Targets: at least 10,000 lines/s with the last line in the page within
// 0.5 s of the last batch, never more than "buffer" (100) messages, at most
// 20 MB more memory after 100,000 lines than after 10,000, and a p99 of at
// most 100 ms.

#include "bench/PageBenchSupport.h"

#include "FakeAgent.h"

#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/controllers/ZCController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/link/ZVClientController.h"

#include <QApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <type_traits>
#include <cstdio>

namespace {

const QByteArray kDidAddLines = "toClient_ZVChannelUI_chat-1_didAddLines:";
constexpr int kHidden = 20;
constexpr int kBuffer = 100;

QVariantMap hiddenChannel(int i)
{
    return {{QStringLiteral("description"), QStringLiteral("hidden-%1").arg(i)},
            {QStringLiteral("name"), QStringLiteral("#hidden%1").arg(i)},
            {QStringLiteral("isChannel"), true},
            {QStringLiteral("status"), 2},
            {QStringLiteral("importance"), 1}};
}

QVariantList batchOf(const QString &prefix, int first, int count, QRandomGenerator &random)
{
    QVariantList batch;
    batch.reserve(count);
    for (int i = first; i < first + count; ++i) {
        QVariantMap record = benchRecord(i, randomLine(random, 60));
        record.insert(QStringLiteral("msgID"), prefix + QString::number(i));
        record.insert(QStringLiteral("msgNoisy"), true);
        batch.append(record);
    }
    return batch;
}

// The stand-in agent and the thread it lives in; `run` calls into it there
// and waits for the answer.
class AgentThread
{
public:
    AgentThread()
    {
        m_context.moveToThread(&m_thread);
        m_thread.start();
        run([this] { m_agent = std::make_unique<FakeAgent>(); });
    }
    ~AgentThread()
    {
        run([this] { m_agent.reset(); });
        m_thread.quit();
        m_thread.wait();
    }
    template <typename F> std::invoke_result_t<F> run(F f)
    {
        if constexpr (std::is_void_v<decltype(f())>) {
            QMetaObject::invokeMethod(&m_context, f, Qt::BlockingQueuedConnection);
        } else {
            decltype(f()) result{};
            QMetaObject::invokeMethod(&m_context, [&] { result = f(); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }
    // Starts `f` in the agent's thread without waiting for it.
    void post(std::function<void()> f) { QMetaObject::invokeMethod(&m_context, std::move(f), Qt::QueuedConnection); }
    FakeAgent &agent() { return *m_agent; }

private:
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<FakeAgent> m_agent;
};

// Runs the calling thread's event loop until `clock` reaches `dueMs`.
void sleepUntil(const QElapsedTimer &clock, qint64 dueMs)
{
    const qint64 left = dueMs - clock.elapsed();
    if (left <= 0)
        return;
    QEventLoop loop;
    QTimer::singleShot(int(left), Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char **argv)
{
    preparePageBench();
    QTemporaryDir home;
    usePrivateFolders(home);
    QApplication app(argc, argv);
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("buffer"), QString::number(kBuffer));
    ZVStyleSetup::initStyles();
    ZVWebView::registerChatPageFactory();
    ZCController *controller = ZCController::shared();
    controller->loadPreferences({{QStringLiteral("buffer"), QString::number(kBuffer)}});

    AgentThread agentThread;
    FakeAgent &agent = agentThread.agent();
    const quint16 port = agentThread.run([&]() -> quint16 {
        QVariantMap snapshot = agent.snapshot;
        QVariantList connections = snapshot.value(QStringLiteral("connections")).toList();
        QVariantMap connection = connections.value(0).toMap();
        QVariantList chats = connection.value(QStringLiteral("channelDictionaries")).toList();
        for (int i = 0; i < kHidden; ++i)
            chats.append(hiddenChannel(i));
        connection.insert(QStringLiteral("channelDictionaries"), chats);
        connections[0] = connection;
        snapshot.insert(QStringLiteral("connections"), connections);
        agent.snapshot = snapshot;
        return agent.listen() ? agent.port() : 0;
    });
    if (!port) {
        std::fprintf(stderr, "no listening port\n");
        return 2;
    }
    ZVClientController *client = ZVClientController::shared();
    client->setAgentPort(port);
    client->setLauncher([](const QString &) { return false; });
    client->renewAgentLookup();
    if (!waitIdly([&] { return agentThread.run([&] { return agent.count("setCanDetach:") > 0; }); }, 60000)) {
        std::fprintf(stderr, "no link\n");
        return 2;
    }
    auto *chat = qobject_cast<ZVChannelUI *>(ZVDirectory::sharedInstance()->objectWithID(QStringLiteral("chat-1")));
    if (!chat) {
        std::fprintf(stderr, "no chat\n");
        return 2;
    }
    ZCWindowServices::shared()->setDisplayedChannels({chat});
    ZCWindowServices::shared()->setSelectedChannel(chat);
    auto *view = qobject_cast<ZVBaseWebView *>(chat->webView());
    if (!view) {
        std::fprintf(stderr, "no page\n");
        return 2;
    }
    view->resize(900, 700);
    view->show();
    if (!waitIdly([&] { return chat->loaded(); }, 120000)) {
        std::fprintf(stderr, "the page was never filled\n");
        return 2;
    }

    const QString count = QStringLiteral("document.querySelectorAll('#lines .message').length");
    const QString last = QStringLiteral("(function(){var m=document.querySelectorAll('#lines .message');"
                                        "return m.length?m[m.length-1].dataset.id:'';})()");
    QRandomGenerator random(11);

    // --- 10 s at 10,000 lines/s, 20 hidden chats at 100 lines/s each -------------------------------
    const int batches = 100, batchSize = 1000, hiddenBatch = 10;
    int most = 0;
    qint64 rssAt10k = 0;
    std::atomic<int> sent{0};
    std::atomic<qint64> lastSent{0};
    QElapsedTimer clock;
    clock.start();
    agentThread.post([&] {
        for (int b = 0; b < batches; ++b) {
            sleepUntil(clock, qint64(b) * 100);
            agent.sendRouted(kDidAddLines, kDidAddLines,
                             {QVariant(batchOf(QStringLiteral("L"), b * batchSize, batchSize, random))});
            for (int h = 0; h < kHidden; ++h) {
                const QByteArray name = QStringLiteral("toClient_ZVChannelUI_hidden-%1_didAddLines:").arg(h).toLatin1();
                agent.sendRouted(name, kDidAddLines,
                                 {QVariant(batchOf(QStringLiteral("H%1-").arg(h), b * hiddenBatch, hiddenBatch, random))});
            }
            lastSent = clock.elapsed();
            ++sent;
        }
    });
    for (int b = 9; b < batches; b += 10) {
        waitIdly([&] { return sent > b; }, 60000);
        most = qMax(most, pageValue(view, count).toInt());
        if (b == 9)
            rssAt10k = ownRSSKB();
    }
    const QString lastID = QStringLiteral("L%1").arg(batches * batchSize - 1);
    const bool arrived = waitIdly([&] { return pageValue(view, last).toString() == lastID; }, 120000);
    const qint64 lastShown = clock.elapsed();
    most = qMax(most, pageValue(view, count).toInt());
    const qint64 rssAtEnd = ownRSSKB();
    // The page holds the newest lines, each once, in the order sent.
    const QString ids = QStringLiteral("Array.prototype.map.call(document.querySelectorAll('#lines .message'),"
                                       "function(e){return e.dataset.id;}).join(' ')");
    const auto inOrder = [&](const QString &prefix, int total) {
        const QStringList shown = pageValue(view, ids).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < shown.size(); ++i)
            if (shown.at(i) != prefix + QString::number(total - shown.size() + i))
                return false;
        return !shown.isEmpty();
    };
    const bool floodInOrder = inOrder(QStringLiteral("L"), batches * batchSize);
    const double seconds = lastShown / 1000.0;
    const double rate = batches * batchSize / seconds;
    const double lagMs = double(lastShown - lastSent.load());
    const double growthMB = (rssAtEnd - rssAt10k) / 1024.0;

    // --- 200 lines/s: from sending a batch to its last line in the page -----------------------------
    pageValue(view, QStringLiteral("window.__arrivals={};new MutationObserver(function(ms){var t=Date.now();"
                                   "ms.forEach(function(m){m.addedNodes.forEach(function(n){"
                                   "if(n.dataset&&n.dataset.id)window.__arrivals[n.dataset.id]=t;});});})"
                                   ".observe(document.getElementById('lines'),{childList:true});0"));
    QHash<QString, qint64> sentAt;
    const int slowBatches = 100, slowSize = 20;
    std::atomic<bool> slowDone{false};
    clock.restart();
    agentThread.post([&] {
        for (int b = 0; b < slowBatches; ++b) {
            sleepUntil(clock, qint64(b) * 100);
            const QVariantList batch = batchOf(QStringLiteral("S"), b * slowSize, slowSize, random);
            sentAt.insert(batch.last().toMap().value(QStringLiteral("msgID")).toString(),
                          QDateTime::currentMSecsSinceEpoch());
            agent.sendRouted(kDidAddLines, kDidAddLines, {QVariant(batch)});
        }
        slowDone = true;
    });
    waitIdly([&] { return slowDone.load(); }, 60000);
    const QString slowLast = QStringLiteral("S%1").arg(slowBatches * slowSize - 1);
    waitIdly([&] { return pageValue(view, last).toString() == slowLast; }, 60000);
    const QVariantMap arrivals =
        QJsonDocument::fromJson(pageValue(view, QStringLiteral("JSON.stringify(window.__arrivals)")).toString().toUtf8())
            .toVariant()
            .toMap();
    const bool slowInOrder = inOrder(QStringLiteral("S"), slowBatches * slowSize);
    QList<qint64> delays;
    for (auto it = sentAt.cbegin(); it != sentAt.cend(); ++it)
        delays.append(arrivals.contains(it.key()) ? arrivals.value(it.key()).toLongLong() - it.value() : 60000);
    std::sort(delays.begin(), delays.end());
    const qint64 p99 = delays.isEmpty() ? 0 : delays.at(qMin(delays.size() - 1, qsizetype(delays.size() * 0.99)));

    std::printf("chat_feed: %d lines in %.2f s = %.0f lines/s into the page (target >= 10000)\n", batches * batchSize,
                seconds, rate);
    std::printf("chat_feed: last line in the page %.0f ms after the last batch%s (limit 500)\n", lagMs,
                arrived ? "" : " (never arrived)");
    std::printf("chat_feed: most messages in the page %d (limit %d)\n", most, kBuffer);
    std::printf("chat_feed: front-end RSS %.1f MB after 10,000, %.1f MB after 100,000: %+.1f MB (limit 20)\n",
                rssAt10k / 1024.0, rssAtEnd / 1024.0, growthMB);
    std::printf("chat_feed: at 200 lines/s, p99 from sending a batch to its last line in the page %lld ms "
                "(limit 100; includes the link)\n",
                static_cast<long long>(p99));
    std::printf("chat_feed: the page's lines in the order sent: %s after the flood, %s after 200 lines/s\n",
                floodInOrder ? "yes" : "NO", slowInOrder ? "yes" : "NO");
    const bool met = floodInOrder && slowInOrder && arrived && rate >= 10000 && lagMs <= 500 && most <= kBuffer && growthMB <= 20 && p99 <= 100;
    return met ? 0 : 1;
}
