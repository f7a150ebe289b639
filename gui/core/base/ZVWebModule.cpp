#include "gui/core/base/ZVWebModule.h"

#include "gui/core/base/ZVStartupTrace.h"
#include "gui/core/counterparts/ZVChatPageSink.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <dlfcn.h>

#include <vector>

// The module's entry: sets it up and hands over its kit. Linked in (weakly
// seen here) where the web views are built into the program itself, as in the
// tests; else looked up in the module file.
extern "C" ZVWebKit *zerovan_web_module_install() __attribute__((weak));

Q_LOGGING_CATEGORY(lcWebModule, "zerovan.gui.webmodule")

namespace {

constexpr char kModuleFile[] = "zerovan-web.so";
constexpr char kEntry[] = "zerovan_web_module_install";

struct ModuleState
{
    ZVWebKit *kit = nullptr;
    bool failed = false;
    bool loadScheduled = false;
    std::vector<std::function<void()>> waiting;
};

ModuleState &moduleState()
{
    static ModuleState state;
    return state;
}

using Entry = ZVWebKit *(*)();

#ifndef ZV_MODULES_FROM_PROGRAM
#define ZV_MODULES_FROM_PROGRAM "../lib/zerovan"
#endif

// Beside the program (a build tree), else where it is installed relative to
// the program: only the program's own folders, never a search path.
QStringList moduleFiles()
{
    const QString folder = QCoreApplication::applicationDirPath();
    QStringList files;
    for (const QString &path : {folder + QLatin1Char('/') + QLatin1String(kModuleFile),
                                folder + QStringLiteral("/" ZV_MODULES_FROM_PROGRAM "/") + QLatin1String(kModuleFile)})
        if (QFileInfo(path).isFile())
            files.append(path);
    return files;
}

Entry entryFromFile()
{
    QString error;
    for (const QString &path : moduleFiles()) {
        void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = QString::fromLocal8Bit(::dlerror());
            continue;
        }
        if (auto entry = reinterpret_cast<Entry>(::dlsym(handle, kEntry)))
            return entry;
        error = QStringLiteral("%1 has no entry").arg(path);
    }
    qCWarning(lcWebModule).noquote() << "The web views cannot be loaded; no pages are shown."
                                     << (error.isEmpty() ? QStringLiteral("%1 not found").arg(QLatin1String(kModuleFile)) : error);
    return nullptr;
}

} // namespace

namespace ZVWebModule {

namespace {

void loadInBackground()
{
    const QStringList files = zerovan_web_module_install ? QStringList() : moduleFiles();
    if (moduleState().kit || files.isEmpty()) {
        load();
        return;
    }
    // The handle stays open: load() opens the same file again, at once.
    QThread *thread = QThread::create([path = QFile::encodeName(files.first())] { ::dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL); });
    QObject::connect(thread, &QThread::finished, qApp, [thread] {
        thread->deleteLater();
        load();
    });
    thread->start();
}

} // namespace

bool load()
{
    ModuleState &state = moduleState();
    if (state.kit)
        return true;
    if (state.failed)
        return false;
    const Entry entry = zerovan_web_module_install ? &zerovan_web_module_install : entryFromFile();
    state.kit = entry ? entry() : nullptr;
    if (!state.kit) {
        state.failed = true;
        state.waiting.clear();
        return false;
    }
    ZVStartupTrace::mark("web views loaded");
    // Steps may add steps.
    while (!state.waiting.empty()) {
        auto steps = std::exchange(state.waiting, {});
        for (auto &step : steps)
            step();
    }
    return true;
}

ZVWebKit *loaded()
{
    return moduleState().kit;
}

ZVWebKit *kit()
{
    return load() ? moduleState().kit : nullptr;
}

void whenLoaded(std::function<void()> step)
{
    ModuleState &state = moduleState();
    if (state.kit)
        step();
    else if (!state.failed)
        state.waiting.push_back(std::move(step));
}

void loadAfterShowing(QWidget *window)
{
    ModuleState &state = moduleState();
    if (state.kit || state.failed || state.loadScheduled || !window)
        return;
    state.loadScheduled = true;
    // On its first expose the window draws and flushes; the load waits for
    // the pass after it. The engine's libraries are mapped and relocated on
    // a thread meanwhile, which takes a few hundred milliseconds the main
    // thread spends on the agent's first data; the entry then runs here.
    class FirstExpose : public QObject
    {
    public:
        using QObject::QObject;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::Expose) {
                auto *window = qobject_cast<QWindow *>(watched);
                if (window && window->isExposed()) {
                    deleteLater();
                    QTimer::singleShot(0, qApp, [] { loadInBackground(); });
                }
            }
            return false;
        }
    };
    QWindow *handle = window->windowHandle();
    if (!handle || (handle->isExposed() && window->isVisible())) {
        QTimer::singleShot(0, qApp, [] { loadInBackground(); });
        return;
    }
    handle->installEventFilter(new FirstExpose(handle));
}

std::unique_ptr<ZVChatPageSink> makeChatPage(ZVChatPageListener *listener)
{
    ZVWebKit *webKit = kit();
    return webKit ? webKit->makeChatPage(listener) : nullptr;
}

} // namespace ZVWebModule
