/*
 * Runs the front end from launch to quit and holds its general preferences. Construction imports
 * old settings and registers the shared controllers; awakeFromNib then goes on through the splash
 * page or straight to processAfterSplash, which builds the interface, loads the preferences and
 * only then starts the link to the agent. readyForMainWindow is the second half of the start-up
 * and runs again on later links, so m_hasRestored separates the first link from the rest. Requests
 * that come too early wait in members: steps for after the splash, URLs for the agent, and the
 * wish to open the support chat. requestQuit walks the other way: ask the user, tell the agent,
 * flush the link, end the event loop.
 */
#include "gui/core/controllers/ZCController.h"

#include "core/interface/lists/RBExpansionAwareOutlineView.h"

#include "core/interface/windows/RBAlert.h"
#include "core/interface/drawing/RBKitImages.h"
#include "core/interface/drawing/RBProgressBadge.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/mirroring/ZVDirectory.h"
#include "core/utilities/storage/RBPlist.h"
#include "core/shell/HMBundleInfo.h"
#include "core/utilities/observing/RBNotificationCenter.h"
#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/observing/RBValueTransformer.h"
#include "core/utilities/observing/TQImageTransformers.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/chatview/TQAllInOneController.h"
#include "gui/chatview/ZVSplashWindow.h"
#include "gui/core/base/ZVWebModule.h"
#include "gui/chatview/ZVStyle.h"
#include "gui/chatview/ZVTimestampController.h"
#include "gui/core/controllers/ZCConnectionController.h"
#include "gui/core/controllers/ZCHSController.h"
#include "gui/core/people/ZVBuddyListUI.h"
#include "gui/core/people/ZVFilterListUI.h"
#include "gui/core/controllers/ZCIdentityController.h"
#include "gui/core/base/ZCMainWindowActions.h"
#include "gui/core/base/ZVApplication.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/controllers/ZVGroupController.h"
#include "gui/core/controllers/ZCNetworkDirectory.h"
#include "gui/core/controllers/ZCPersonController.h"
#include "gui/core/controllers/ZCWindowServices.h"
#include "gui/core/link/ZVClientController.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/core/base/ZVPreferencesImporter.h"
#include "gui/core/base/ZVStartupTrace.h"
#include "gui/core/base/ZVUIGlobals.h"
#include "gui/core/people/ZVUserInfoController.h"
#include "gui/core/people/ZVUserListView.h"

#include <map>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QUrl>

#include <utility>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDelegate, "zerovan.gui.delegate")

ZCController::ZCController()
    : m_terminate([] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); })
{
    RBApplicationDelegate::setCurrent(this);
    performInit();
}

// Clears the current delegate only when it is still this object, so a delegate set in the meantime
// is not dropped.
ZCController::~ZCController()
{
    if (RBApplicationDelegate::current() == this)
        RBApplicationDelegate::setCurrent(nullptr);
}

ZCController *ZCController::shared()
{
    return sharedInstance<ZCController>();
}

// Runs inside the constructor. A controller that is already registered is kept; one is made here,
// as a child of this object, only where the global slot is empty.
void ZCController::performInit()
{
    // The import comes before the controllers are made. Its result is kept for the whole run:
    // after an import, readyForMainWindow opens no new-connection editor and requestQuit skips the
    // one-time question about staying connected.
    m_imported = ZVPreferencesImporter().runIfNeeded();
    if (!ZVUIGlobals::hsController())
        ZVUIGlobals::setHSController(new ZCHSController(this));
    if (!ZVUIGlobals::networkDirectory())
        ZVUIGlobals::setNetworkDirectory(new ZCNetworkDirectory(this));
    if (!ZVUIGlobals::identityController())
        ZVUIGlobals::setIdentityController(new ZCIdentityController(this));
    // The connection list stands in for the connection list controller's.
    if (!ZVUIGlobals::connectionController())
        ZVUIGlobals::setConnectionController(new ZCConnectionController(this));
    m_clientID = QStringLiteral("TODO");
}

// Both branches lead to processAfterSplash. With a splash page it is reached later, from
// stopSplash, when the page reports that it is done.
void ZCController::awakeFromNib()
{
    if (ZVSplashWindow::isDue())
        showSplash();
    else
        processAfterSplash();
}

void ZCController::showSplash()
{
    if (m_splashWindow)
        return;
    ZVWebKit *kit = ZVWebModule::kit();
    if (!kit) {
        // No pages: nothing to show, the start-up goes on.
        processAfterSplash();
        return;
    }
    // A page button that could reach no chat would skip the first-run step for nothing.
    m_splashWindow = kit->showSplashWindow(
        [this](bool goToChat) {
            // The wish for the chat must be noted before stopSplash runs, since stopSplash already
            // uses it up when the first link has been made.
            if (goToChat)
                goToZerovanChannel();
            stopSplash();
        },
        !supportChatURL().isEmpty());
    // Its page goes before the web engine's profile does.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { delete m_splashWindow.data(); });
}

// Decided here, not by the splash window's module: a relaunch must not load
// the web views to learn that it shows no splash.
bool ZVSplashWindow::isDue()
{
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // FirstRun holds true once the first run is over, not while it lasts. So the splash is due
    // while FirstRun is false, and afterwards only if WantsWelcome is on: true and true gives
    // !(true && false), which is true.
    return !(defaults->boolValue(QStringLiteral("FirstRun")) && !defaults->boolValue(QStringLiteral("WantsWelcome")));
}

// Only notes the wish. stopSplash or readyForMainWindow takes it with std::exchange, which resets
// the flag, so one click opens the chat once.
void ZCController::goToZerovanChannel()
{
    m_gotoZerovan = true;
}

void ZCController::stopSplash()
{
    if (m_splashWindow)
        m_splashWindow->deleteLater();
    // Before the first link the start-up goes on from here and m_gotoZerovan stays set for
    // readyForMainWindow to find. After it, nobody else would look at the flag, so the chat is
    // opened right here.
    if (!m_hasRestored)
        processAfterSplash();
    else if (std::exchange(m_gotoZerovan, false))
        chatWithUs();
}

// Runs a step once the start-up is past the splash. Earlier steps are collected and posted at the
// end of processAfterSplash; later ones are posted at once. Either way the step runs from the
// event loop, not inside the caller, and is dropped if this controller is destroyed first. An
// empty function is refused because calling one would throw.
void ZCController::runAfterSplash(std::function<void()> step)
{
    if (!step)
        return;
    if (m_pastSplash)
        QTimer::singleShot(0, this, std::move(step));
    else
        m_afterSplash.push_back(std::move(step));
}

void ZCController::processAfterSplash()
{
    // Several paths lead here (no splash due, no web kit, splash closed), and a second pass would
    // connect the state signal and set up the preferences twice. The flag is set on entry, so even
    // a nested call returns at once.
    if (std::exchange(m_pastSplash, true))
        return;
    ZVStartupTrace::mark("past the splash");
    initDescriptors();
    initTransformers();
    initStyles();
    ZVStartupTrace::mark("styles");
    TQAllInOneController::shared()->setUserListView(ZCPersonController::shared()->tableView());
    ZVStartupTrace::mark("main window controller");
    // The result is not used: the call makes sure the instance is there before
    // preferenceObservers, below, asks existing() for it. Without it the user card would be left
    // out of the preferences.
    ZVUserInfoController::shared();
    ZVGroupController::shared()->awakeFromNib();
    // Only the active and inactive states matter here; a hidden or suspended application triggers
    // neither handler.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            applicationDidBecomeActive();
        else if (state == Qt::ApplicationInactive)
            applicationDidResignActive();
    });
    ZVStartupTrace::mark("groups");
    // Has to follow the creation of the controllers above, because preferenceObservers lists some
    // of them only if they exist, and precedes the link, so that the agent's data meets loaded
    // settings.
    ZVPreferencesController::shared()->setup(preferenceObservers());
    ZVStartupTrace::mark("preferences");
    if (ZCHSController::wasOpenAtQuit())
        ZVUIGlobals::hsController()->awakeFromNib();
    // The list windows that were open at the last quit open again.
    for (ZVPersonListControllerUI *list : {static_cast<ZVPersonListControllerUI *>(ZVBuddyListUI::sharedBuddyList()),
                                           static_cast<ZVPersonListControllerUI *>(ZVFilterListUI::sharedFilterList())})
        if (RBUserDefaults::standardUserDefaults()->boolValue(list->stateKey()))
            list->awakeFromNib();
    ZVStartupTrace::mark("main window made");
    ZVClientController::shared()->start();
    // A relaunch shows its window at once, while the agent's data comes in;
    // the first launch keeps it for the link (its first-run step follows).
    if (RBUserDefaults::standardUserDefaults()->boolValue(QStringLiteral("FirstRun"))) {
        // readyForMainWindow shows the window again on the first link, so this early call only
        // changes how soon it appears.
        showMainWindow();
        ZVStartupTrace::mark("main window shown before the link");
    }
    // std::exchange empties the member before the first step is posted; the loop walks the old
    // list, which lives until the loop ends.
    for (auto &step : std::exchange(m_afterSplash, {}))
        QTimer::singleShot(0, this, std::move(step));
}

void ZCController::initTransformers()
{
    RBValueTransformer::setValueTransformer(new TQStatusToImageTransformer, QStringLiteral("TQStatusToImageTransformer"));
    RBValueTransformer::setValueTransformer(new TQSecureToImageTransformer, QStringLiteral("TQSecureToImageTransformer"));
}

void ZCController::initStyles()
{
    ZVStyleSetup::initStyles();
}

namespace {
std::map<int, std::function<RBPreferencesObserver *()>> &lateObservers()
{
    // Built at the first call, so a module may register its observer during static initialisation,
    // whatever the order in which the modules are initialised.
    static std::map<int, std::function<RBPreferencesObserver *()>> providers;
    return providers;
}
} // namespace

// The provider is stored, not called; it runs when preferenceObservers builds its list. A second
// provider for the same place replaces the first, and one registered after processAfterSplash has
// passed its list to the preferences is not in that list.
void ZCController::registerPreferenceObserver(int place, std::function<RBPreferencesObserver *()> provider)
{
    lateObservers()[place] = std::move(provider);
}

QList<RBPreferencesObserver *> ZCController::preferenceObservers()
{
    // In the preferences' fixed order: the main window's settings (once it
    // exists), the timestamps, the attention requests, then this one's;
    // later layers' observers slot in at their places.
    std::map<int, RBPreferencesObserver *> placed;
    if (auto *main = TQAllInOneController::existing())
        placed[1] = main;
    placed[4] = ZVTimestampController::shared();
    placed[5] = ZVApplication::bouncePreferences();
    if (auto *users = ZCPersonController::existing())
        placed[6] = users;
    if (auto *card = ZVUserInfoController::existing())
        placed[7] = card;
    if (ZCHSController *hs = ZVUIGlobals::hsController())
        placed[9] = hs;
    placed[10] = this;
    // The map sorts by place, so the order comes from the keys and not from the order of
    // insertion. A provider at 8 lands between the user card (7) and the HS controller (9), while
    // one at 7 replaces the user card. An empty provider, or one that returns null, leaves its
    // place as it was.
    for (const auto &[place, provider] : lateObservers()) {
        if (RBPreferencesObserver *observer = provider ? provider() : nullptr)
            placed[place] = observer;
    }
    QList<RBPreferencesObserver *> observers;
    for (const auto &entry : placed)
        observers.append(entry.second);
    return observers;
}

// Called when the link to the agent is ready, on the first link and on later ones. The remote
// defaults, the attach notification and the pending URLs are dealt with each time; showing the
// window and announcing the end of the launch belong to the first link only.
void ZCController::readyForMainWindow()
{
    // Must be read before m_hasRestored is set a few lines below, or no link would count as the
    // first.
    const bool firstLink = !m_hasRestored;
    ZVStartupTrace::mark("ready for the main window");
    ZVPreferencesController::shared()->setupRemoteDefaults();
    ZVStartupTrace::mark("remote defaults set up");
    // From here on handleStringURL sends to the agent instead of queueing, provided there is one,
    // and changes of activation reach the chats and the window's opacity.
    m_hasRestored = true;
    RBNotificationCenter::defaultCenter().post(AgentDidAttachNotification);
    // Sent again although loadPreferences sends it too: the preferences are set up before the link
    // is started, so that message can come before there is an agent to receive it.
    ZVUIGlobals::sendToAgent("setCanDetach:", {!m_disableDetach});
    // A later link leaves the user's arrangement of windows as it is.
    if (firstLink) {
        showMainWindow();
        ZVStartupTrace::mark("main window shown");
        // Launching is done once the first link filled the lists: the
        // source list restores the last run's expansion and selection then.
        QTimer::singleShot(0, this, [] {
            RBNotificationCenter::defaultCenter().post(RBApplicationDidFinishLaunchingNotification);
        });
    }
    // The agent's chat to show, else (first link) the last run's arrangement.
    QTimer::singleShot(0, ZVGroupController::shared(), &ZVGroupController::restoreGroupFromDisk);
    // After the restored chats, when none is shown: the welcome page.
    QTimer::singleShot(0, this, [] {
        if (TQAllInOneController *main = TQAllInOneController::existing())
            main->allowWelcomePage();
    });
    // No dock: the window icon is the application icon, badged.
    RBBadgeCanvas::setWindowIcon(RBKitImages::applicationIcon());
    if (ZCConnectionController *connections = ZVUIGlobals::connectionController())
        connections->badgeDockIcon();
    // A link the program was opened with makes its own connection.
    const bool openedWithURL = !m_pendingURLs.isEmpty();
    // The exchange empties the list, so a later link does not send the same URLs again. That is
    // also why openedWithURL is worked out before the loop.
    for (const QString &url : std::exchange(m_pendingURLs, {}))
        ZVUIGlobals::sendToAgent("handleURL:", {url});

    // First run: the support chat the splash page asked for, else (a new
    // user with nothing imported, no connection and no link to open) the
    // new-connection editor.
    if (std::exchange(m_gotoZerovan, false)) {
        chatWithUs();
        return;
    }
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    if (m_baseVersion != 0 || defaults->boolValue(QStringLiteral("FirstRun")))
        return;
    // Marks the first run as done and writes it out before the editor opens. From the next launch
    // on, isDue and processAfterSplash read it to leave out the splash and to show the window
    // before the link.
    defaults->setValue(QStringLiteral("FirstRun"), true);
    defaults->synchronize();
    ZCConnectionController *connections = ZVUIGlobals::connectionController();
    // The editor is for a user with nothing to start from: an import, a URL or an existing
    // connection each suppresses it. A missing connection controller counts as having no
    // connections.
    if (!m_imported && !openedWithURL && (!connections || connections->connections().isEmpty()))
        editNewConnection();
}

QString ZCController::applicationSupportFolder()
{
    // The path is returned after mkpath has made any missing folders; for a folder that exists
    // already, mkpath changes nothing.
    const QString folder = ZVStyleExtensions::dataFolder();
    QDir().mkpath(folder);
    return folder;
}

// Null until the main window's controller exists. Asking does not create it, so the transparency
// and shortcut code can call this early and simply do nothing.
ZVWindow *ZCController::mainWindow() const
{
    auto *main = TQAllInOneController::existing();
    return main ? main->window() : nullptr;
}

void ZCController::showMainWindow()
{
    TQAllInOneController::shared()->showMainWindow();
}

// An identifier that is unknown, or that belongs to something other than a chat (a connection, for
// example), is ignored, since the cast then gives null.
void ZCController::makeViewVisible(const QString &identifier)
{
    auto *chat = qobject_cast<ZVAbstractChannel *>(ZVDirectory::sharedInstance()->objectWithID(identifier));
    if (chat)
        ZCWindowServices::shared()->selectChat(chat);
}

void ZCController::bringToFront()
{
    for (int i = 0; i < 2; ++i) {
        showMainWindow();
        if (ZVWindow *window = mainWindow())
            window->activateWindow();
    }
}

void ZCController::setAvailableScripts(const QVariantList &scripts)
{
    // Stored before the notification is posted, so that observers who read the list in answer to
    // it find the new one.
    m_availableScripts = scripts;
    RBNotificationCenter::defaultCenter().post(ListOfScriptsChangedNotification);
}

void ZCController::setAvailablePlugins(const QVariantMap &plugins)
{
    m_availablePlugins = plugins;
    RBNotificationCenter::defaultCenter().post(ListOfPluginsChangedNotification);
}

void ZCController::setAvailablePluginPaths(const QVariantList &paths)
{
    // A plug-in is a folder (bundle); other paths are skipped. Nothing is loaded.
    QStringList bundles;
    for (const QVariant &path : paths)
        if (QFileInfo(path.toString()).isDir())
            bundles.append(path.toString());
    m_availablePluginInstances = bundles;
    RBNotificationCenter::defaultCenter().post(ListOfPluginsChangedNotification);
}

SDConnectionRemoteProxy *ZCController::counterpart()
{
    return ZVUIGlobals::sharedAgent();
}

QVariantMap ZCController::defaults() const
{
    // Default values for the preference keys. The number fallbacks in loadPreferences (0.9 and
    // 0.6) repeat two of them, so change both places together. The buffer is text here;
    // loadPreferences turns it into a number with toInt().
    return {
        {QStringLiteral("enableGroup"), true},
        {QStringLiteral("fontSize"), QStringLiteral("12")},
        {QStringLiteral("buffer"), QStringLiteral("100")},
        {QStringLiteral("currentStyle"), QString()},
        {QStringLiteral("currentVariant"), QString()},
        {QStringLiteral("currentEmoticons"), QString()},
        {QStringLiteral("emoticonsEnabled"), true},
        {QStringLiteral("spotlightEnabled"), false},
        {QStringLiteral("nickColoringEnabled"), true},
        {QStringLiteral("closeChannel"), true},
        {QStringLiteral("disableDetach"), false},
        {QStringLiteral("embedMedia"), true},
        {QStringLiteral("shouldChangeTransparency"), false},
        {QStringLiteral("inactiveTransparency"), 0.6},
        {QStringLiteral("foregroundTransparencyEnabled"), false},
        {QStringLiteral("foregroundTransparency"), 0.9},
        {QStringLiteral("skipConnections"), false},
        {QStringLiteral("confirmQuit"), false},
        {QStringLiteral("prefersListsForNetworks"), 0},
        {QStringLiteral("prefersListsForChannels"), 1},
        {QStringLiteral("globalHistory"), true},
        {QStringLiteral("showBreaks"), true},
    };
}

void ZCController::loadPreferences(const QVariantMap &values)
{
    const auto flag = [&values](const char *key) { return RBBoolValue(values.value(QLatin1String(key))); };
    // The fallback applies when the key is missing or its value is no number. A stored 0 converts
    // well and is kept, so it is not mistaken for a missing value.
    const auto number = [&values](const char *key, double fallback) {
        bool ok = false;
        const double value = values.value(QLatin1String(key)).toDouble(&ok);
        return ok ? value : fallback;
    };
    m_showBreaks = flag("showBreaks");
    m_nickColoringEnabled = flag("nickColoringEnabled");
    m_embedMedia = flag("embedMedia");
    m_globalHistory = flag("globalHistory");
    m_confirmQuit = flag("confirmQuit");
    m_disableDetach = flag("disableDetach");
    ZVUIGlobals::sendToAgent("setCanDetach:", {!m_disableDetach});
    m_foregroundAlphaEnabled = flag("foregroundTransparencyEnabled");
    m_foregroundAlphaValue = number("foregroundTransparency", 0.9);
    m_backgroundAlphaEnabled = flag("shouldChangeTransparency");
    m_backgroundAlphaValue = number("inactiveTransparency", 0.6);
    applyTransparencySettings();
    m_skipConnections = flag("skipConnections");
    // The buffer is never below 50, and chats are told only when it shrinks. Going from 500 to a
    // stored 20 gives 50, and 50 < 500 calls didChangeBuffer on each ZVChannelUI; going from 100
    // to 200 calls nothing.
    const int previousBuffer = std::exchange(m_buffer, qMax(50, values.value(QStringLiteral("buffer")).toInt()));
    if (m_buffer < previousBuffer)
        if (ZCConnectionController *controller = ZVUIGlobals::connectionController())
            for (ZVAbstractChannel *chat : controller->allChannels())
                if (auto *chatUI = qobject_cast<ZVChannelUI *>(chat))
                    chatUI->didChangeBuffer();
    m_closeChannel = flag("closeChannel");
    // Reads m_closeChannel, so it has to come after the line that sets it.
    applyCloseShortcut();
}

int ZCController::buffer() const
{
    // Until loadPreferences has filled m_buffer, the stored setting is read directly, with the
    // same lower limit: nothing stored gives 100, a stored 20 gives 50.
    if (m_buffer > 0)
        return m_buffer;
    const QVariant stored = RBUserDefaults::standardUserDefaults()->value(QStringLiteral("buffer"));
    return qMax(50, stored.isValid() ? stored.toInt() : 100);
}

QWidget *ZCController::transparentWindow() const
{
    return mainWindow();
}

void ZCController::applyTransparencySettings()
{
    QWidget *window = transparentWindow();
    if (!window)
        return;
    // Above 0.98 the window stays opaque.
    const bool translucent = m_foregroundAlphaEnabled && m_foregroundAlphaValue <= 0.98;
    // Both results are set explicitly, so this also undoes the inactive opacity that
    // applicationDidResignActive put on the window. With the setting on, 0.9 is used as it is,
    // while 0.99 gives 1.0.
    window->setWindowOpacity(translucent ? m_foregroundAlphaValue : 1.0);
}

void ZCController::applicationDidBecomeActive()
{
    // The agent is told in any case; the rest waits for the first link, before which the chats and
    // the window are not yet restored.
    ZVUIGlobals::sendToAgent("clientDidActivate");
    if (!m_hasRestored)
        return;
    applyTransparencySettings();
    for (ZVChannelUI *chat : displayedChannels())
        chat->didBecomeMain();
    if (ZCMainWindowActions *window = ZCMainWindowActions::shared()) {
        window->setInSearch(false);
        window->focus();
    }
}

void ZCController::applicationDidResignActive()
{
    ZVUIGlobals::sendToAgent("clientDidDeactivate");
    // This opacity lasts until applicationDidBecomeActive brings back the foreground value. The
    // first-link check covers the opacity only: the message to the agent and the break in the
    // selected chat do not depend on it.
    if (m_hasRestored && m_backgroundAlphaEnabled)
        if (QWidget *window = transparentWindow())
            // Exactly 1.0 only makes the window opaque: its opacity stays.
            if (m_backgroundAlphaValue != 1.0)
                window->setWindowOpacity(m_backgroundAlphaValue);
    if (ZVChannelUI *chat = selectedChannel())
        chat->insertBreakNext();
}

// Swaps Ctrl+W and Ctrl+Shift+W between the two close items of the File menu, according to
// m_closeChannel. The menu is found by its object name, "fileMenu"; without a main window or that
// menu nothing changes.
void ZCController::applyCloseShortcut()
{
    QWidget *window = transparentWindow();
    auto *mainWindow = qobject_cast<QMainWindow *>(window ? window->window() : nullptr);
    QMenu *fileMenu = nullptr;
    if (mainWindow && mainWindow->menuBar())
        for (QAction *action : mainWindow->menuBar()->actions())
            if (action->menu() && action->menu()->objectName() == QLatin1String("fileMenu"))
                fileMenu = action->menu();
    if (!fileMenu)
        return;
    QList<QAction *> items;
    // The items are known only by position: the first two entries that are not separators. An
    // entry added above them in the menu would get one of the shortcuts instead.
    for (QAction *action : fileMenu->actions())
        if (!action->isSeparator() && items.size() < 2)
            items.append(action);
    if (items.size() < 2)
        return;
    // Both are cleared first, so that at no point do two actions hold the same shortcut, which Qt
    // would treat as ambiguous and trigger neither.
    for (QAction *item : items)
        item->setShortcut(QKeySequence());
    const QKeySequence close(Qt::CTRL | Qt::Key_W);
    const QKeySequence closeOther(Qt::CTRL | Qt::SHIFT | Qt::Key_W);
    // With m_closeChannel on, the second item gets Ctrl+W and the first Ctrl+Shift+W; with it off,
    // the other way round.
    items[m_closeChannel ? 1 : 0]->setShortcut(close);
    items[m_closeChannel ? 0 : 1]->setShortcut(closeOther);
}

void ZCController::showLogViewer()
{
    // The questions are nested: rich-text logging is asked about only when logging is on at all,
    // so the user sees at most one of the two alerts. The return value tells whether the question
    // could be sent, not what the answer was.
    const bool asked = ZVUIGlobals::sendToAgent("logsEnabled", {}, [](const QVariant &logs) {
        if (!RBBoolValue(logs)) {
            RBAlert alert;
            alert.messageText = QStringLiteral("Logging is disabled");
            alert.informativeText = QStringLiteral("IRC data is not currently being recorded. To enable logs, please go "
                                                   "to Zerovan > Preferences > General.");
            alert.buttons = {QStringLiteral("OK")};
            alert.runModal();
            return;
        }
        ZVUIGlobals::sendToAgent("richLogsEnabled", {}, [](const QVariant &rich) {
            if (RBBoolValue(rich))
                return;
            RBAlert alert;
            alert.messageText = QStringLiteral("Rich-text logging is disabled");
            alert.informativeText =
                QStringLiteral("Plain text logs are available in the Logs folder of %1. To enable rich-text logs, please "
                               "go to Zerovan > Preferences > General.")
                    .arg(QDir::toNativeSeparators(applicationSupportFolder()));
            alert.buttons = {QStringLiteral("OK")};
            alert.runModal();
        });
    });
    // The viewer opens at once; the answers come later.
    ZVWebModule::load();
    ZCWindowServices::shared()->openEditor(QStringLiteral("ZVLogViewer"), nullptr);
    if (!asked)
        qCInfo(lcDelegate) << "log viewer opened without the agent";
}

// Uses the keys held down at the moment of the call; the other overload takes them from the
// caller.
std::optional<QVariantList> ZCController::demoLines() const
{
    return demoLines(QGuiApplication::queryKeyboardModifiers());
}

std::optional<QVariantList> ZCController::demoLines(Qt::KeyboardModifiers modifiers) const
{
    // Registers the compiled-in preview files on the first call only, through the static's
    // initialiser. Resources linked from a static library are not registered by themselves, and
    // the paths below would then not be found.
    static const bool registered = [] {
        Q_INIT_RESOURCE(preview);
        return true;
    }();
    Q_UNUSED(registered);
    const bool option = modifiers & Qt::AltModifier;
    const bool command = modifiers & Qt::ControlModifier;
    QFile file(option ? QStringLiteral(":/zerovan/preview/test.plist") : QStringLiteral(":/zerovan/preview/demo.plist"));
    QVariantList records;
    if (file.open(QIODevice::ReadOnly))
        records = RBPlist::read(file.readAll()).toList();
    // Without Ctrl an unreadable or empty file gives nullopt. With Ctrl a list always comes back,
    // even an empty one: three records become 114 (38 times), or six with Alt held as well
    // (twice).
    if (!command)
        return records.isEmpty() ? std::nullopt : std::optional<QVariantList>(records);
    QVariantList repeated;
    const int times = option ? 2 : 38;
    for (int i = 0; i < times; ++i)
        repeated += records;
    return repeated;
}

void ZCController::setProgress(float progress)
{
    RBProgressBadge().badgeApplicationDockIconWithProgress(progress, 2, 3);
}

void ZCController::saveAgent()
{
    ZVUIGlobals::sendToAgent("save");
}

void ZCController::editNewConnection()
{
    ZCWindowServices::shared()->openEditor(QStringLiteral("ZVNewConnectionEditor"), nullptr);
}

// ---- quit, detach and URLs ------------------------------------------------------------------

bool ZCController::requestQuit(QuitSource source)
{
    // Once quitting has begun, further requests agree without asking or sending again. False is
    // returned only when the user cancels the confirmation below.
    if (m_quitting)
        return true;
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // A quit by signal asks nothing. With confirmQuit on, this question takes the place of the
    // one-time one below, which then is not shown.
    if (source != QuitSource::Signal && m_confirmQuit) {
        RBAlert alert;
        alert.messageText = QStringLiteral("Do you want to %1 Zerovan?")
                                .arg(m_disableDetach ? QStringLiteral("quit") : QStringLiteral("detach"));
        alert.informativeText =
            m_disableDetach ? QStringLiteral("Quitting will disconnect you from all IRC networks until you restart Zerovan.")
                            : QStringLiteral("You will remain connected to all IRC networks until you quit the Zerovan Agent.");
        alert.buttons = {m_disableDetach ? QStringLiteral("Quit") : QStringLiteral("Detach"), QStringLiteral("Cancel")};
        if (alert.runModal() != 0)
            return false;
    } else if (source == QuitSource::User && !m_imported
               && !RBBoolValue(defaults->value(QStringLiteral("DetachOrQuitDialogWasShown")))) {
        RBAlert alert;
        alert.messageText = QStringLiteral("Do you want to remain connected to IRC?");
        alert.informativeText = QStringLiteral("Zerovan Agent can run in the background and keep you online.\n"
                                               "You can change your mind later in Preferences > Status.");
        alert.buttons = {QStringLiteral("Quit & Stay Connected"), QStringLiteral("Quit & Disconnect")};
        // Button 0 keeps the connection; any other answer counts as disconnecting.
        const bool disable = alert.runModal() != 0;
        // Through the settings, so that their observers (and this one) follow.
        defaults->setValue(QStringLiteral("disableDetach"), disable);
        // Set directly as well, because the value decides a few lines below whether the agent is
        // told to stop, and that must not depend on when the observers run.
        m_disableDetach = disable;
        defaults->setValue(QStringLiteral("DetachOrQuitDialogWasShown"), true);
        defaults->synchronize();
    }
    m_quitting = true;
    ZVUIGlobals::sendToAgent("unregisterClient");
    qCInfo(lcDelegate).noquote() << QStringLiteral("Should terminate. Disable detach: %1").arg(m_disableDetach ? 1 : 0);
    // Only with detaching disabled is the agent told to end; otherwise it goes on running and
    // keeps the user online. The text differs when the quit is part of an update.
    if (m_disableDetach)
        postTerminateNotification(m_updating ? QStringLiteral("2") : QStringLiteral("1"));
    // Comes after the last messages to the agent and before the program ends, so that what is
    // still queued can go out.
    ZVClientController::shared()->flushLink();
    if (auto *main = TQAllInOneController::existing())
        main->prepareForTermination();
    // The default action only queues the application's quit, so this method still returns true to
    // its caller before the event loop ends.
    if (m_terminate)
        m_terminate();
    return true;
}

// The notice goes out twice, as a signal on the session bus and over the link. Without a session
// bus the link alone carries it.
void ZCController::postTerminateNotification(const QString &object)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage notice = QDBusMessage::createSignal(QStringLiteral("/org/zerovan/Agent"),
                                                         QStringLiteral("org.zerovan.Agent"),
                                                         QStringLiteral("TerminateZerovanServerNotification"));
        notice << object;
        bus.send(notice);
    }
    ZVUIGlobals::sendToAgent("terminateZerovanServer:", {object});
}

void ZCController::handleStringURL(const QString &url)
{
    if (url.isEmpty())
        return;
    // Kept until readyForMainWindow sends the list. The second test covers the time after the
    // first link when no agent is there; such a URL waits for the next link.
    if (!m_hasRestored || !ZVUIGlobals::sharedAgent()) {
        m_pendingURLs.append(url);
        return;
    }
    ZVUIGlobals::sendToAgent("handleURL:", {url});
}

// Like the help and website addresses below, this comes from the bundle's information. Empty means
// there is none: the matching action then does nothing, and the splash page is told that it has no
// chat to offer.
QString ZCController::supportChatURL()
{
    return HMBundleInfo::stringForKey(QStringLiteral("ZVSupportChatURL"));
}

QString ZCController::helpURL()
{
    return HMBundleInfo::stringForKey(QStringLiteral("ZVHelpURL"));
}

QString ZCController::websiteURL()
{
    return HMBundleInfo::stringForKey(QStringLiteral("HMWebsiteURL"));
}

void ZCController::chatWithUs()
{
    if (!supportChatURL().isEmpty())
        handleStringURL(supportChatURL());
}

void ZCController::help()
{
    if (!helpURL().isEmpty())
        QDesktopServices::openUrl(QUrl(helpURL()));
}

void ZCController::visit()
{
    if (!websiteURL().isEmpty())
        QDesktopServices::openUrl(QUrl(websiteURL()));
}

int ZCController::promptDCCChat(const QString &nickname)
{
    RBAlert alert;
    alert.messageText = QStringLiteral("%1 wants to chat with you directly.").arg(nickname);
    alert.informativeText = QStringLiteral("Would you like to accept this direct client-to-client chat invitation?");
    alert.buttons = {QStringLiteral("Accept"), QStringLiteral("Ignore"), QStringLiteral("Decline")};
    // Turns button positions into the answer: Accept (0) gives 1, Decline (2) gives -1. Ignore (1)
    // and any other result give 0, so only a clear choice accepts or declines.
    switch (alert.runModal()) {
    case 0:
        return 1;
    case 2:
        return -1;
    default:
        return 0;
    }
}

int ZCController::promptSSLFailure(const QString &server)
{
    RBAlert alert;
    alert.messageText = QStringLiteral("Zerovan can't verify the identity of the IRC server \"%1\".").arg(server);
    alert.informativeText = QStringLiteral("You might be connecting to a server that is pretending to be \"%1\", which "
                                           "could put your confidential information at risk. Would you like to "
                                           "connect to this server anyway?")
                                .arg(server);
    alert.buttons = {QStringLiteral("Trust this server"), QStringLiteral("Cancel")};
    // Only the first button gives 1; every other result counts as a refusal to connect.
    return alert.runModal() == 0 ? 1 : 0;
}
