// Whether pages and windows draw with GL or in software, the graphics context
// that GL surfaces and web pages share, and the engine's switches that must be
// set before the application object: the part of the web engine's set-up that
// the program does itself, before the web views' module is loaded.
#include "gui/chatview/ZVWebEngine.h"

#include "gui/core/base/ZVStartupTrace.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QThread>

#include <algorithm>
#include <thread>

#include <sys/socket.h>
#include <xcb/xcb.h>

// QtGui's own setter of the context that QOpenGLContext::globalShareContext()
// returns (exported, declared only in its private headers).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);

namespace {

struct SharedContextState
{
    ZVWebEngine::Graphics graphics = ZVWebEngine::Graphics::GL;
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

bool mesaTrue(const QByteArray &value)
{
    const QByteArray v = value.trimmed().toLower();
    return v == "1" || v == "true" || v == "y" || v == "yes";
}

// The X server's extension names, and whether the link to it is a local
// socket; nothing when the program is not on X.
void readX11Facts(ZVWebEngine::GraphicsFacts &facts)
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr *>(&address), &length) == 0)
        facts.x11Local = address.ss_family == AF_UNIX;
    xcb_list_extensions_reply_t *reply = xcb_list_extensions_reply(connection, xcb_list_extensions(connection), nullptr);
    if (!reply)
        return;
    // Counted strings, one after the other.
    for (xcb_str_iterator_t it = xcb_list_extensions_names_iterator(reply); it.rem; xcb_str_next(&it))
        facts.x11Extensions.append(QString::fromLatin1(xcb_str_name(it.data), xcb_str_name_length(it.data)));
    ::free(reply);
}

} // namespace

namespace ZVWebEngine {

Graphics chooseGraphics(const GraphicsFacts &facts)
{
    // The user's own choice of renderer holds.
    if (!facts.quickBackend.isEmpty())
        return facts.quickBackend == "software" ? Graphics::Software : Graphics::GL;
    if (!facts.rhiBackend.isEmpty())
        return Graphics::GL;
    if (mesaTrue(facts.alwaysSoftware))
        return Graphics::Software;
    if (facts.platform == QLatin1String("xcb")) {
        if (!facts.x11Local)
            return Graphics::Software;
        // Mesa drives a GPU through DRI3 or DRI2; NVIDIA's driver has its own
        // extension. Without any of them GL is Mesa's software renderer.
        for (const char *hardware : {"DRI3", "DRI2", "NV-GLX"})
            if (facts.x11Extensions.contains(QLatin1String(hardware)))
                return Graphics::GL;
        return Graphics::Software;
    }
    if (facts.platform.startsWith(QLatin1String("wayland")))
        return facts.renderNode ? Graphics::GL : Graphics::Software;
    // Elsewhere (offscreen, EGL on a device) as the platform has it.
    return Graphics::GL;
}

Graphics chooseGraphicsForDisplay()
{
    GraphicsFacts facts;
    facts.platform = QGuiApplication::platformName();
    facts.quickBackend = qgetenv("QT_QUICK_BACKEND");
    facts.rhiBackend = qgetenv("QSG_RHI_BACKEND");
    facts.alwaysSoftware = qgetenv("LIBGL_ALWAYS_SOFTWARE");
    if (facts.platform == QLatin1String("xcb"))
        readX11Facts(facts);
    else if (facts.platform.startsWith(QLatin1String("wayland")))
        facts.renderNode = !QDir(QStringLiteral("/dev/dri"))
                                .entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files)
                                .isEmpty();
    SharedContextState &state = sharedContextState();
    state.graphics = chooseGraphics(facts);
    if (state.graphics == Graphics::Software && facts.platform == QLatin1String("xcb")
        && !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        // The web engine still asks the platform's GLX side for its client
        // strings, which loads the whole software GL driver: the platform goes
        // without GL. It reads the switch once, when first asked about GL;
        // programs started from here get the environment as it was.
        qputenv("QT_XCB_GL_INTEGRATION", "none");
        QOpenGLContext::supportsThreadedOpenGL();
        qunsetenv("QT_XCB_GL_INTEGRATION");
    }
    if (state.graphics == Graphics::Software && state.placeholder) {
        // Stays as the shared context, never made: nothing reaches for GL.
        qAddPostRoutine([] {
            SharedContextState &state = sharedContextState();
            if (state.placeholder && QOpenGLContext::globalShareContext() == state.placeholder) {
                qt_gl_set_global_share_context(nullptr);
                delete std::exchange(state.placeholder, nullptr);
            }
        });
    }
    ZVStartupTrace::mark(state.graphics == Graphics::Software ? "graphics chosen: software" : "graphics chosen: GL");
    return state.graphics;
}

Graphics graphics()
{
    return sharedContextState().graphics;
}

void prepareApplication(SharedContext sharedContext)
{
    SharedContextState &state = sharedContextState();
    if (sharedContext == SharedContext::InBackground && !state.inBackground && !QOpenGLContext::globalShareContext()) {
        state.inBackground = true;
        state.placeholder = new QOpenGLContext;
        qt_gl_set_global_share_context(state.placeholder);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", engineSwitches(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
}

// The engine reads one list of features per switch: `features` go into the
// user's list (each once), or make one.
static void addFeatures(QByteArray &flags, const QByteArray &switchName, std::initializer_list<const char *> features)
{
    QList<QByteArray> parts = flags.split(' ');
    auto list = std::find_if(parts.begin(), parts.end(),
                             [&switchName](const QByteArray &part) { return part.startsWith(switchName); });
    if (list == parts.end()) {
        if (!flags.isEmpty())
            parts.append(QByteArray());
        parts.last() = switchName;
        list = parts.end() - 1;
    }
    for (const char *feature : features) {
        if (!list->mid(switchName.size()).split(',').contains(feature))
            *list += (list->size() > switchName.size() ? "," : "") + QByteArray(feature);
    }
    flags = parts.join(' ');
}

QByteArray engineSwitches(QByteArray flags)
{
    const auto add = [&flags](const char *flag) {
        if (!flags.contains(flag))
            flags += flags.isEmpty() ? QByteArray(flag) : QByteArray(" ") + flag;
    };
    // One render process per site: all chat pages share a few processes.
    add("--process-per-site");
    // The engine keeps a second, unsandboxed zygote for helpers that run
    // outside the sandbox; pages never do, and the rare helper that does is
    // started directly. The idle zygote held its own relocated copy of the
    // engine (about 10 MB).
    add("--no-unsandboxed-zygote");
    // The script engine sizes a page's first heap for large web applications.
    // Chat pages keep a few MB alive, so a flood's garbage (tens of MB, mostly
    // the document's) was never collected while it lasted: the memory reducer
    // collected and returned it all in one go some 10 s after the flood, a
    // third of a second of the renderer's CPU. From a small first heap the
    // flood's own collections keep it small.
    // Lite mode: no optimizing compilers and no code made at run time. A chat
    // page's scripts are short and run a few times per line; the compilers'
    // own code and what they made held the render process some 6 MB and saved
    // the flood no time. It has no WebAssembly, which pages cannot compile
    // under their content security policy anyway; said outright, the engine
    // does not warn of it at each start of a render process.
    // No memory reducer: with the heap that small its only work was one or two
    // full collections some 8 s after each burst of lines: 50-70 ms of the
    // renderer's CPU, most of what all the programs did in the quiet after a
    // flood. The garbage it would return (a few MB of removed lines) goes at
    // the next collection that new lines bring.
    // The engine honours only one --js-flags, so the user's own one holds, and
    // ours carries them all in one switch: the environment's switches split
    // at spaces outside double quotes.
    if (!flags.contains("--js-flags"))
        add("--js-flags=\"--initial-heap-size=4 --lite-mode --no-expose-wasm --no-memory-reducer\"");
    // Pages make no peer connections (the profile takes the interfaces away
    // from every frame); should one be made all the same, it sends no UDP
    // (no STUN, no peer-to-peer) and gathers no candidates of its own.
    if (!flags.contains("--force-webrtc-ip-handling-policy"))
        add("--force-webrtc-ip-handling-policy=disable_non_proxied_udp");
    // The engine compresses a page's large texts a few seconds after their
    // last use. Ours are the scripts that feed the page, garbage once run:
    // each was deflated before the next collection dropped it, during a flood
    // and again some 3 s after it, a fifth of what the renderer did in the
    // quiet. The engine reads one feature switch, so a user's list gets ours.
    addFeatures(flags, "--disable-features=", {"CompressParkableStrings"});
    // A page's requests never reach this machine or its local networks, by
    // any name and after any redirect: the engine checks the address of each
    // connection it makes for a page (the program's pages are not from any
    // network). The request filter, which never sees a redirect nor where a
    // name leads, lets through the lines' own media links only.
    addFeatures(flags, "--enable-features=",
                {"BlockInsecurePrivateNetworkRequests", "BlockInsecurePrivateNetworkRequestsFromUnknown",
                 "BlockInsecurePrivateNetworkRequestsFromPrivate", "BlockInsecurePrivateNetworkRequestsForNavigations"});
    return flags;
}

void startSharedContext()
{
    SharedContextState &state = sharedContextState();
    if (!state.inBackground || state.started || state.installed || state.graphics == Graphics::Software)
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
    if (!state.inBackground || state.installed || state.graphics == Graphics::Software)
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

void makeWindowGLBacked(QWidget *window)
{
    const QString platform = QGuiApplication::platformName();
    if (!window || platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")
        || graphics() == Graphics::Software
        || window->findChild<QOpenGLWidget *>(QStringLiteral("glSurface"), Qt::FindDirectChildrenOnly))
        return;
    waitForSharedContext();
    auto *surface = new QOpenGLWidget(window);
    surface->setObjectName(QStringLiteral("glSurface"));
    surface->setFixedSize(1, 1);
    surface->hide();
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
