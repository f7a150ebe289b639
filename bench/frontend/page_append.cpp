// Appending to a chat page: 100,000 records in batches of 100 with a buffer
// of 100 into the shipped style. Reports lines per second, the most messages
// the page held, this process's memory after 10,000 and 100,000 lines, and
// the processor time this process and the engine's processes spent on it.
// Targets: at least 15,000 lines/s, never more than 100 messages, and at
// most 20 MB more memory at the end than after 10,000 lines.

#include "bench/PageBenchSupport.h"

#include "core/utilities/storage/RBUserDefaults.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    preparePageBench();
    QTemporaryDir home;
    usePrivateFolders(home);
    QApplication app(argc, argv);
    RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("buffer"), QStringLiteral("100"));
    ZVStyleSetup::initStyles();

    ZVWebView view;
    view.resize(900, 700);
    view.show();
    bool ready = false;
    QObject::connect(&view, &ZVBaseWebView::pageReady, [&] { ready = true; });
    view.loadStyleWithName(QStringLiteral("Whisper"));
    if (!waitIdly([&] { return ready; }, 120000)) {
        std::fprintf(stderr, "the page never became ready\n");
        return 2;
    }
    view.initWebView();

    QRandomGenerator random(7);
    QList<QVariantList> batches;
    for (int b = 0; b < 50; ++b) { // recycled: building records is not what is measured
        QVariantList batch;
        for (int i = 0; i < 100; ++i)
            batch.append(benchRecord(b * 100 + i, randomLine(random, 60)));
        batches.append(batch);
    }

    const QString count = QStringLiteral("document.querySelectorAll('#lines .message').length");
    const int total = 100000, batchSize = 100;
    int most = 0;
    qint64 rssAt10k = 0;
    const double ownCpuBefore = processCpuSeconds(getpid()), engineCpuBefore = engineCpuSeconds();
    QElapsedTimer timer;
    timer.start();
    for (int sent = 0; sent < total; sent += batchSize) {
        view.appendMessages(batches.at((sent / batchSize) % batches.size()));
        // Every 20 batches: wait until the page has run them all.
        if ((sent / batchSize) % 20 == 19) {
            most = qMax(most, pageValue(&view, count).toInt());
            if (sent + batchSize == 10000)
                rssAt10k = ownRSSKB();
        }
    }
    most = qMax(most, pageValue(&view, count).toInt());
    const double seconds = timer.elapsed() / 1000.0;
    const double ownCpu = processCpuSeconds(getpid()) - ownCpuBefore;
    const double engineCpu = engineCpuSeconds() - engineCpuBefore;
    const qint64 rssAtEnd = ownRSSKB();
    const double rate = total / seconds;
    const double growthMB = (rssAtEnd - rssAt10k) / 1024.0;
    std::printf("page_append: %d lines in %.2f s = %.0f lines/s (target >= 15000)\n", total, seconds, rate);
    std::printf("page_append: most messages in the page %d (limit 100)\n", most);
    std::printf("page_append: front-end RSS %.1f MB after 10,000, %.1f MB after 100,000: %+.1f MB (limit 20)\n",
                rssAt10k / 1024.0, rssAtEnd / 1024.0, growthMB);
    std::printf("page_append: processor time: front end %.2f s, engine processes %.2f s\n", ownCpu, engineCpu);
    return rate >= 15000 && most <= 100 && growthMB <= 20 ? 0 : 1;
}
