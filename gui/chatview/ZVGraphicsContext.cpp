// The graphics context that GL surfaces and web pages share, and the engine's
// switches that must be set before the application object: the part of the
// web engine's set-up that the program does itself, before the web views'
// module is loaded.
#include "gui/chatview/ZVWebEngine.h"

#include "gui/core/base/ZVStartupTrace.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QThread>

#include <thread>

// QtGui's own setter of the context that QOpenGLContext::globalShareContext()
// returns (exported, declared only in its private headers).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

struct SharedContextState
{
    bool inBackground = false;
    bool started = false;
    bool installed = false;
    // Stands in as the shared context until the real one is made: while one
    // is set, neither the web engine's start-up nor QApplication makes one.
    QOpenGLContext *placeholder = nullptr;
    std::thread worker;
    QOpenGLContext *made = nullptr; // by the worker, handed to the main thread
    QOpenGLContext *owned = nullptr;
    ~SharedContextState()
    {
        if (worker.joinable())
            worker.join();
    }
};

SharedContextState &sharedContextState()
{
    static SharedContextState state;
    return state;
}

QOpenGLContext *makeSharedContext()
{
    auto *context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    return context;
}

// In the placeholder's stead, kept even when it could not be made (the
// engine then renders without GL), and deleted after the engine's teardown,
// as QApplication deletes one of its own.
void installSharedContext(QOpenGLContext *context)
{
    SharedContextState &state = sharedContextState();
    state.installed = true;
    state.owned = context;
    qt_gl_set_global_share_context(context);
    delete std::exchange(state.placeholder, nullptr);
    qAddPostRoutine([] {
        SharedContextState &state = sharedContextState();
        if (state.owned && QOpenGLContext::globalShareContext() == state.owned) {
            qt_gl_set_global_share_context(nullptr);
            delete std::exchange(state.owned, nullptr);
        }
    });
}

} // namespace

namespace ZVWebEngine {

void prepareApplication(SharedContext sharedContext)
{
    SharedContextState &state = sharedContextState();
    if (sharedContext == SharedContext::InBackground && !state.inBackground && !QOpenGLContext::globalShareContext()) {
        state.inBackground = true;
        state.placeholder = new QOpenGLContext;
        qt_gl_set_global_share_context(state.placeholder);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // One render process per site: all chat pages share a few processes.
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--process-per-site")) {
        flags += flags.isEmpty() ? "--process-per-site" : " --process-per-site";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

void startSharedContext()
{
    SharedContextState &state = sharedContextState();
    if (!state.inBackground || state.started || state.installed)
        return;
    state.started = true;
    // Off the main thread only on X11, where Qt makes contexts on its render
    // threads too; elsewhere now, as QApplication would have.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        installSharedContext(makeSharedContext());
        return;
    }
    QThread *mainThread = QThread::currentThread();
    state.worker = std::thread([&state, mainThread] {
        QOpenGLContext *context = makeSharedContext();
        context->moveToThread(mainThread);
        state.made = context;
    });
}

void waitForSharedContext()
{
    SharedContextState &state = sharedContextState();
    if (!state.inBackground || state.installed)
        return;
    if (state.worker.joinable()) {
        state.worker.join();
        installSharedContext(std::exchange(state.made, nullptr));
        ZVStartupTrace::mark("shared graphics context");
        return;
    }
    state.started = true;
    installSharedContext(makeSharedContext());
}

void finishSharedContext()
{
    // A quit before any window needed it: the thread ends while the
    // application object (its platform) stands.
    SharedContextState &state = sharedContextState();
    if (state.worker.joinable()) {
        state.worker.join();
        installSharedContext(std::exchange(state.made, nullptr));
    }
}

} // namespace ZVWebEngine
