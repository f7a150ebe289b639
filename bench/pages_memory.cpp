// Many chat pages at once: 60 pages of the shipped style with 100 lines each,
// held as the main window holds them: each chat shown in the window in turn,
// its page then taken out (hidden, no parent) when the next one is shown, the
// last one left on screen. Reports the engine's processes and the memory (PSS)
// of them and of this process. Targets: at most 4 engine processes, at most
// 600 MB in all.

#include "PageBenchSupport.h"

#include "core/utilities/RBUserDefaults.h"

#include <QApplication>
#include <QVBoxLayout>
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
    QWidget window;
    window.resize(800, 600);
    auto *chatArea = new QVBoxLayout(&window);
    chatArea->setContentsMargins(0, 0, 0, 0);
    window.show();
    std::vector<std::unique_ptr<ZVWebView>> views;
    QRandomGenerator random(11);
    for (int p = 0; p < pages; ++p) {
        if (!views.empty()) {
            // The chat shown before gives the window up, as the chat area's pages do.
            ZVWebView *previous = views.back().get();
            chatArea->removeWidget(previous);
            previous->hide();
            previous->setParent(nullptr);
        }
        auto view = std::make_unique<ZVWebView>();
        chatArea->addWidget(view.get());
        view->show();
        bool ready = false;
        QObject::connect(view.get(), &ZVBaseWebView::pageReady, [&ready] { ready = true; });
        view->loadStyleWithName(QStringLiteral("Whisper"));
        if (!waitIdly([&] { return ready; }, 120000)) {
            std::fprintf(stderr, "page %d of %d did not become ready\n", p + 1, pages);
            return 2;
        }
        view->initWebView();
        QVariantList batch;
        for (int i = 0; i < lines; ++i)
            batch.append(benchRecord(i, randomLine(random, 60)));
        view->appendMessages(batch);
        views.push_back(std::move(view));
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
