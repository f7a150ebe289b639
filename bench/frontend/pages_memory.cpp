// Many chat pages at once: 60 pages of the shipped style with 100 lines each,
// held as the main window holds them: each chat shown in turn in the main
// window's chat area, which takes the page shown before out (hidden, no
// parent), the last one left on screen. Reports the engine's processes and
// the memory (PSS) of them and of this process. Targets: at most 4 engine
// processes, at most 600 MB in all.

#include "bench/PageBenchSupport.h"

#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/chatview/ZVMagicSplitView.h"
#include "gui/core/counterparts/ZVChannelUI.h"

#include <QApplication>
#include <QHash>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    ZVCoreLibrary::setRole(ZVProcessRole::FrontEnd);
    preparePageBench();
    QTemporaryDir home;
    usePrivateFolders(home);
    QApplication app(argc, argv);
    ZVStyleSetup::initStyles();

    const int pages = 60, lines = 100;
    QWidget window;
    window.resize(800, 600);
    auto *column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto *chatArea = new ZVMagicSplitView;
    column->addWidget(chatArea);
    window.show();
    // The chats, each with its page (the area asks the chat for it).
    std::vector<std::unique_ptr<ZVChannelUI>> chats;
    std::vector<std::unique_ptr<ZVWebView>> views;
    QHash<ZVChannelUI *, ZVWebView *> pageOf;
    chatArea->setPageProvider([&pageOf](ZVChannelUI *chat) { return pageOf.value(chat); });
    QRandomGenerator random(11);
    for (int p = 0; p < pages; ++p) {
        chats.emplace_back(
            ZVAbstractIPC::createWithUUID<ZVChannelUI>(QStringLiteral("bench-chat-%1").arg(p)));
        views.push_back(std::make_unique<ZVWebView>());
        ZVWebView *view = views.back().get();
        pageOf.insert(chats.back().get(), view);
        // Selecting the chat shows its page and takes the one before out.
        chatArea->setChannels({chats.back().get()});
        bool ready = false;
        QObject::connect(view, &ZVBaseWebView::pageReady, [&ready] { ready = true; });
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
