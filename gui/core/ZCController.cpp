/*
 * Starts the front end and holds its application-wide state. Construction imports old preferences
 * and fills the global controllers; processAfterSplash() then sets up styles, the main window and
 * preferences before it starts the client. With the agent linked, readyForMainWindow() announces
 * the link, shows the window the first time and selects the chat left in a one-shot file.
 * Preference values and the script and plug-in lists are kept here, and changes to those lists are
 * posted as notifications.
 */
#include "gui/core/ZCController.h"

#include "core/utilities/RBNotificationCenter.h"
#include "core/utilities/RBUserDefaults.h"
#include "core/utilities/RBValueTransformer.h"
#include "core/utilities/TQImageTransformers.h"
#include "core/utilities/ZVStyleExtensions.h"
#include "gui/core/ZCConnectionController.h"
#include "gui/core/ZCHSController.h"
#include "gui/core/ZCIdentityController.h"
#include "gui/core/ZCMainWindowHost.h"
#include "gui/core/ZCNetworkDirectory.h"
#include "gui/core/ZVClientController.h"
#include "gui/core/ZVPreferencesController.h"
#include "gui/core/ZVPreferencesImporter.h"
#include "gui/core/ZVUIGlobals.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcDelegate, "zerovan.gui.delegate")

ZCController::ZCController()
{
    RBApplicationDelegate::setCurrent(this);
    performInit();
}

ZCController::~ZCController()
{
    // Cleared only while it still points here, so a delegate set in the meantime stays in place.
    if (RBApplicationDelegate::current() == this)
        RBApplicationDelegate::setCurrent(nullptr);
}

ZCController *ZCController::shared()
{
    return sharedInstance<ZCController>();
}

void ZCController::performInit()
{
    // The import runs before any controller is made, so none of them can start from the
    // preferences as they were before it.
    m_imported = ZVPreferencesImporter().runIfNeeded();
    // Each global is filled only when it is empty, so a controller set earlier is kept. Those made
    // here are given this object as their parent.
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

void ZCController::processAfterSplash()
{
    initDescriptors();
    initTransformers();
    initStyles();
    // A window that already exists, for example from showMainWindow(), is kept.
    if (!m_mainWindow)
        m_mainWindow = new ZCMainWindowHost;
    ZVPreferencesController::shared()->setup(preferenceObservers());
    // Last, so that the transformers, styles, window and preference observers are in place when
    // the client starts.
    ZVClientController::shared()->start();
}

void ZCController::initTransformers()
{
    RBValueTransformer::setValueTransformer(new TQStatusToImageTransformer, QStringLiteral("TQStatusToImageTransformer"));
    RBValueTransformer::setValueTransformer(new TQSecureToImageTransformer, QStringLiteral("TQSecureToImageTransformer"));
}

// This controller is the only observer in the list.
QList<RBPreferencesObserver *> ZCController::preferenceObservers()
{
    return {this};
}

void ZCController::readyForMainWindow()
{
    // Must be read before m_hasRestored is set below; read afterwards it would be false even on
    // the first link, and the window would not be shown here.
    const bool firstLink = !m_hasRestored;
    ZVPreferencesController::shared()->setupRemoteDefaults();
    // Set before the notification goes out, so observers that run during the post already find it
    // true.
    m_hasRestored = true;
    RBNotificationCenter::defaultCenter().post(AgentDidAttachNotification);
    // loadPreferences() sends the same setting; repeating it on each link gives it to an agent
    // that was linked after the preferences were loaded. The value is inverted: m_disableDetach
    // true sends false.
    ZVUIGlobals::sendToAgent("setCanDetach:", {!m_disableDetach});
    // A later link leaves the user's arrangement of windows as it is.
    if (firstLink)
        showMainWindow();
    // Comes after the window is shown, because makeViewVisible() does nothing without a window.
    restoreViewFromFile();

    // First run.
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // A stored true means that the mark was already made. A non-zero m_baseVersion also returns,
    // and leaves the mark unset.
    if (m_baseVersion != 0 || defaults->boolValue(QStringLiteral("FirstRun")))
        return;
    defaults->setValue(QStringLiteral("FirstRun"), true);
    defaults->synchronize();
    // The new-connection editor opens here for a new user once it exists.
}

void ZCController::restoreViewFromFile()
{
    // The agent leaves the view to show in this one-shot file when it starts
    // the front end.
    const QString path = ZVStyleExtensions::resourcePath(QStringLiteral("Misc.zvrData"));
    QFile file(path);
    if (!file.exists())
        return;
    QString identifier;
    // Reads at most 4096 bytes and trims them, so "abc" followed by a line break gives "abc". A
    // file that cannot be opened leaves the identifier empty.
    if (file.open(QIODevice::ReadOnly))
        identifier = QString::fromUtf8(file.read(4096)).trimmed();
    file.close();
    // Removed before the identifier is used, and also when it is empty, so that the next link does
    // not select the same view again.
    QFile::remove(path);
    if (!identifier.isEmpty())
        makeViewVisible(identifier);
}

QString ZCController::applicationSupportFolder()
{
    // mkpath() makes missing parent folders as well and accepts a folder that exists, so this can
    // be called repeatedly.
    const QString folder = ZVStyleExtensions::dataFolder();
    QDir().mkpath(folder);
    return folder;
}

ZCMainWindowHost *ZCController::mainWindow() const
{
    return m_mainWindow.data();
}

// Makes the window when there is none, so callers need not check first.
void ZCController::showMainWindow()
{
    if (!m_mainWindow)
        m_mainWindow = new ZCMainWindowHost;
    m_mainWindow->show();
    m_mainWindow->raise();
}

// Without a window the request is dropped, not kept for later.
void ZCController::makeViewVisible(const QString &identifier)
{
    if (m_mainWindow)
        m_mainWindow->selectChatWithID(identifier);
}

void ZCController::bringToFront()
{
    for (int i = 0; i < 2; ++i) {
        showMainWindow();
        if (m_mainWindow)
            m_mainWindow->activateWindow();
    }
}

void ZCController::setAvailableScripts(const QVariantList &scripts)
{
    // Stored before the post, so observers that read the list back get the new one.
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
    // isDir() is false for a missing path and true for a link to a folder. Order and duplicates
    // are kept as given.
    for (const QVariant &path : paths)
        if (QFileInfo(path.toString()).isDir())
            bundles.append(path.toString());
    // Replaces the whole list, so an empty argument clears it. The notification is the one
    // setAvailablePlugins() posts, so observers cannot tell from its name which of the two
    // changed.
    m_availablePluginInstances = bundles;
    RBNotificationCenter::defaultCenter().post(ListOfPluginsChangedNotification);
}

SDConnectionRemoteProxy *ZCController::counterpart()
{
    return ZVUIGlobals::sharedAgent();
}

// Font size and buffer are given as text, and their readers convert them: loadPreferences() turns
// "100" into 100.
QVariantMap ZCController::defaults() const
{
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

// A key missing from the map reads as false, not as its entry in defaults(), so the map must
// already hold the defaults. Without "embedMedia", for example, embedding would be off although
// its default is true.
void ZCController::loadPreferences(const QVariantMap &values)
{
    const auto flag = [&values](const char *key) { return values.value(QLatin1String(key)).toBool(); };
    m_showBreaks = flag("showBreaks");
    m_nickColoringEnabled = flag("nickColoringEnabled");
    m_embedMedia = flag("embedMedia");
    m_globalHistory = flag("globalHistory");
    m_confirmQuit = flag("confirmQuit");
    m_disableDetach = flag("disableDetach");
    // Sent after m_disableDetach is updated, so that the agent gets the new value.
    ZVUIGlobals::sendToAgent("setCanDetach:", {!m_disableDetach});
    m_skipConnections = flag("skipConnections");
    // The buffer is never below 50: "100" gives 100, "20" gives 50, and missing or unreadable text
    // converts to 0 and also gives 50.
    m_buffer = qMax(50, values.value(QStringLiteral("buffer")).toInt());
    m_closeChannel = flag("closeChannel");
}
