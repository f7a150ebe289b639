// Many chat pages at once: 60 pages of the shipped style with 100 lines each.
// Reports the engine's processes and the memory (PSS) of them and of this
// process. Targets: at most 4 engine processes, at most 600 MB in all.

#include "PageBenchSupport.h"

#include "core/utilities/RBUserDefaults.h"

#include <QApplication>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    preparePageBench();
    QTemporaryDir home;
    usePrivateFolders(home);
    QApplication app(argc, argv);
    ZVStyleSetup::initStyles();

    const int pages = 60, lines = 100;
    std::vector<std::unique_ptr<ZVWebView>> views;
    int ready = 0;
    for (int p = 0; p < pages; ++p) {
        auto view = std::make_unique<ZVWebView>();
        view->resize(800, 600);
        view->show();
        QObject::connect(view.get(), &ZVBaseWebView::pageReady, [&ready] { ++ready; });
        view->loadStyleWithName(QStringLiteral("Whisper"));
        views.push_back(std::move(view));
    }
    if (!waitIdly([&] { return ready >= pages; }, 600000)) {
        std::fprintf(stderr, "only %d of %d pages became ready\n", ready, pages);
        return 2;
    }
    QRandomGenerator random(11);
    for (auto &view : views) {
        view->initWebView();
        QVariantList batch;
        for (int i = 0; i < lines; ++i)
            batch.append(benchRecord(i, randomLine(random, 60)));
        view->appendMessages(batch);
    }
    int shown = 0;
    for (auto &view : views)
        shown += pageValue(view.get(), QStringLiteral("document.querySelectorAll('#lines .message').length")).toInt();

    const QList<qint64> processes = engineProcesses();
    qint64 enginePss = 0;
    for (qint64 pid : processes)
        enginePss += pssKB(pid);
    const qint64 ownPss = pssKB(getpid());
    const double allMB = (enginePss + ownPss) / 1024.0;
    std::printf("pages_memory: %d pages, %d lines shown\n", pages, shown);
    std::printf("pages_memory: %lld engine processes (limit 4)\n", static_cast<long long>(processes.size()));
    std::printf("pages_memory: PSS engine %.1f MB + front end %.1f MB = %.1f MB (limit 600)\n", enginePss / 1024.0,
                ownPss / 1024.0, allMB);
    return processes.size() <= 4 && allMB <= 600 ? 0 : 1;
}
