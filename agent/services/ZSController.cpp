/*
 * Brings the agent up, answers questions about its state and takes it down again. start()
 * registers this object as application delegate and agent, builds the controllers and ties
 * applicationWillTerminate() to the application's aboutToQuit signal. In between, requests are
 * passed on to the controllers found through ZVAgentGlobals or their shared instances. Whether a
 * front end is attached is read from the client pointer there, and it decides what the displayed
 * chats, the selected chat and the active state report. The simple on/off preferences go through
 * one table that supplies both their defaults and their loading.
 */
#include "agent/services/ZSController.h"

#include "agent/engine/TQMatcher.h"
#include "agent/services/TQConnectionController.h"
#include "agent/services/ZSIdentityController.h"
#include "agent/services/ZSPreferencesController.h"
#include "agent/services/ZVAgentGlobals.h"
#include "agent/services/ZVBuddyList.h"
#include "agent/services/ZVFilterList.h"
#include "agent/services/ZVFloodController.h"
#include "agent/services/ZVNetworkController.h"
#include "agent/services/ZVServerController.h"
#include "agent/services/ZVStyleFormatController.h"
#include "core/model/ZVAbstractChannel.h"
#include "core/model/ZVAbstractConnection.h"
#include "core/model/ZVAbstractPseudoPerson.h"
#include "core/model/ZVCoreBridge.h"
#include "core/model/ZVDirectory.h"
#include "core/utilities/RBUserDefaults.h"
#include "core/utilities/ZVStyleExtensions.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLoggingCategory>
#include <QThread>

Q_LOGGING_CATEGORY(lcAgent, "zerovan.agent")

namespace {
// Compared with a connection's status() to pass over connections that are already down, and to
// find those that may be reconnected.
constexpr qint16 StatusDisconnected = 3;
constexpr qint32 ReasonDisconnectAll = 8;
} // namespace

ZSController::ZSController() : RBNibLoadedSharedObject(staticMetaObject) {}

// Each registration is cleared just if it still points here, so another object that has taken over
// the role keeps it.
ZSController::~ZSController()
{
    if (RBApplicationDelegate::current() == this)
        RBApplicationDelegate::setCurrent(nullptr);
    if (ZVCoreBridge::agent() == this)
        ZVCoreBridge::setAgent(nullptr);
}

ZSController *ZSController::shared()
{
    return sharedInstance<ZSController>();
}

QStringList ZSController::dataSubfolders()
{
    return {QStringLiteral("Emoticons"), QStringLiteral("Styles"), QStringLiteral("Scripts"),
            QStringLiteral("Plug-ins"),  QStringLiteral("Sounds"), QStringLiteral("Logs")};
}

bool ZSController::start()
{
    // Registered ahead of everything else, so the controllers built below already find the agent
    // through the bridge.
    RBApplicationDelegate::setCurrent(this);
    ZVCoreBridge::setAgent(this);
    m_isActive = true;
    m_isTerminating = false;

    // A failed listen does not cut the set-up short. The result is returned at the end, and main()
    // enters its event loop only when it is true.
    const bool listening = ZVServerController::shared()->start();

    setupFolders();
    ZSPreferencesController::shared()->setup();

    // Made before the connection list, which is handed this object below. The stored connections
    // are read on a later event-loop pass, when the identities, the network directory and the
    // connection controller are all in place.
    auto *identities = new ZSIdentityController(this);
    ZVAgentGlobals::setIdentityController(identities);
    ZVAgentGlobals::setNetworkDirectory(new ZVNetworkController(this));
    ZVBuddyList::sharedBuddyList();
    ZVFilterList::sharedFilterList();
    // Restores the stored connections on the next event-loop pass and saves
    // the list every 60 s.
    auto *connections = new TQConnectionController(this);
    connections->setIdentityController(identities);
    ZVAgentGlobals::setConnectionController(connections);

    connect(qApp, &QCoreApplication::aboutToQuit, this, &ZSController::applicationWillTerminate);
    qCInfo(lcAgent) << "Agent is ready";
    return listening;
}

void ZSController::setupFolders()
{
    const QString data = ZVStyleExtensions::resourcePath(QString()); // makes the folder (0700)
    QDir folder(ZVStyleExtensions::dataFolder());
    // mkpath() also succeeds for a folder that already exists, so this can run at each start. A
    // failure is logged and the remaining folders are still tried.
    for (const QString &name : dataSubfolders())
        if (!folder.mkpath(name))
            qCWarning(lcAgent).noquote() << "cannot create folder" << folder.filePath(name);
    Q_UNUSED(data);
}

// May run ahead of applicationWillTerminate(), which calls it again. The server controller is told
// each time; the flag behind isTerminating() is set once and stays set.
void ZSController::prepareTermination()
{
    ZVServerController::shared()->prepareTermination();
    if (m_isTerminating)
        return;
    m_isTerminating = true;
}

void ZSController::applicationWillTerminate()
{
    if (m_terminated)
        return;
    // Set first, because the event processing further down could otherwise start the sequence a
    // second time.
    m_terminated = true;
    prepareTermination();
    // The connection list is saved before the QUIT lines go out, so what is stored does not
    // reflect the disconnects they cause.
    if (TQConnectionController *list = ZVAgentGlobals::connectionController())
        list->willTerminate();

    // The status texts do not exist in this agent yet: a plain quit sends no text.
    const QString text = m_updating ? QStringLiteral("Zerovan is updating...") : QString();
    quitAllWithMessage(text);

    // Let the QUIT lines leave before the sockets go away (bounded).
    QDeadlineTimer deadline(QuitFlushMs);
    // Uses up the whole 750 ms even if the lines leave sooner. The 10 ms sleep keeps it from
    // spinning and limits it to about 75 passes. The socket threads still run at this point, since
    // main() stops them after exec() has returned.
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }

    // Saved after the wait, so changes made by events handled during it are included. The defaults
    // were already synchronized by the connection list's willTerminate(); doing it again writes
    // what has changed since.
    if (ZVNetworkController *networks = ZVAgentGlobals::networkDirectory())
        networks->saveData();
    ZVBuddyList::sharedBuddyList()->save();
    ZVFilterList::sharedFilterList()->save();
    RBUserDefaults::standardUserDefaults()->synchronize();
    qCInfo(lcAgent) << "Agent terminated";
}

void ZSController::save()
{
    qCInfo(lcAgent) << "In [ZSController save]";
    if (TQConnectionController *list = ZVAgentGlobals::connectionController())
        list->save();
}

SDConnectionRemoteProxy *ZSController::counterpart()
{
    return ZVAgentGlobals::client();
}

// Each row ties a preference key to the member it fills and to its default. The fallbacks match
// the initial values in the class, and should stay so when one is changed. The array size in the
// header has to equal the number of rows: a spare slot would hold a null key and a null member
// pointer, which both loops below would use.
const ZSController::Setting ZSController::s_settings[9] = {
    {"persistHighlights", &ZSController::m_persistHighlights, false},
    {"trustInvalidCertificates", &ZSController::m_trustInvalidCertificates, false},
    {"autoCycle", &ZSController::m_autoCycle, true},
    {"awayAll", &ZSController::m_awayAll, true},
    {"showMOTD", &ZSController::m_showMOTD, true},
    {"autoInvite", &ZSController::m_autoInvite, false},
    {"nickAll", &ZSController::m_nickAll, false},
    {"ircColors", &ZSController::m_ircColorsEnabled, true},
    {"clearQueriesOnQuit", &ZSController::m_clearQueriesOnQuit, false},
};

QVariantMap ZSController::defaults() const
{
    QVariantMap out;
    for (const Setting &s : s_settings)
        out.insert(QLatin1String(s.key), qint64(s.fallback ? 1 : 0));
    // Has a default here but no row in the table, so loadPreferences() does not read it.
    out.insert(QStringLiteral("autoAutoJoin"), qint64(1));
    return out;
}

// A key absent from the map reads as false, not as the row's fallback: without "autoCycle" that
// setting is switched off although its default is on. The map must therefore already include the
// defaults.
void ZSController::loadPreferences(const QVariantMap &values)
{
    for (const Setting &s : s_settings)
        this->*s.field = values.value(QLatin1String(s.key)).toBool();
}

// An empty identifier, an unknown one and an object of another class all end the same way: the
// line is dropped, and its text is left out of the log.
void ZSController::processOutgoingLine(const QString &line, const QString &connectionID)
{
    ZVAbstractConnection *connection = nullptr;
    if (!connectionID.isEmpty())
        connection = qobject_cast<ZVAbstractConnection *>(ZVDirectory::sharedInstance()->connectionWithID(connectionID));
    if (!connection) {
        qCInfo(lcAgent) << "typed line for no connection dropped";
        return;
    }
    TQMatcher::shared()->processOutgoingLine(line, connection);
}

// Empty until start() has set the connection controller, so the loops over it below then do
// nothing.
QList<ZVAbstractConnection *> ZSController::connections() const
{
    TQConnectionController *list = ZVAgentGlobals::connectionController();
    return list ? list->connections() : QList<ZVAbstractConnection *>();
}

QList<ZVAbstractChannel *> ZSController::displayedChannels() const
{
    // With no front end attached no chat is displayed (unread counts and
    // alerts keep working while detached).
    QList<ZVAbstractChannel *> out;
    if (!isAttached())
        return out;
    // The entries are guarded pointers that turn null when a chat is deleted; those are left out.
    for (const auto &chat : m_displayedChannels)
        if (chat)
            out.append(chat.data());
    return out;
}

// Replaces the whole set and resets the line count of each chat in it. The set is stored even
// while detached, and displayedChannels() reports it once a front end is attached.
void ZSController::setDisplayedChannels(const QList<ZVAbstractChannel *> &channels)
{
    m_displayedChannels.clear();
    for (ZVAbstractChannel *chat : channels) {
        m_displayedChannels.append(chat);
        if (chat)
            chat->resetLineCount();
    }
}

ZVAbstractChannel *ZSController::selectedChannel() const
{
    // The selection is kept while detached and is reported again after a front end returns,
    // provided the chat still exists.
    return isAttached() ? m_selectedChannel.data() : nullptr;
}

QObject *ZSController::floodController() const
{
    return ZVFloodController::shared();
}

ZVFloodSettings ZSController::floodSettings() const
{
    // Any thread: the holder exists from start-up on and its values are atomics.
    auto *holder = qobject_cast<ZVFloodController *>(
        RBSharedObjectController::instanceForClassName(QLatin1StringView("ZVFloodController")));
    // Without a holder the callers get default-constructed settings instead of a null to check
    // for.
    return holder ? holder->settings() : ZVFloodSettings();
}

QObject *ZSController::clientController() const
{
    return ZVServerController::shared()->tempClientController();
}

void ZSController::addBuddyWithName(const QString &name, ZVAbstractNetwork *network)
{
    ZVBuddyList::sharedBuddyList()->addPersonWithName(name, network);
}

void ZSController::removeBuddy(QObject *buddy)
{
    // A null or an object of another class is ignored.
    if (auto *entry = qobject_cast<ZVAbstractPseudoPerson *>(buddy))
        ZVBuddyList::sharedBuddyList()->removePseudoPerson(entry);
}

void ZSController::removeFilter(QObject *filter)
{
    if (auto *entry = qobject_cast<ZVAbstractPseudoPerson *>(filter))
        ZVFilterList::sharedFilterList()->removePseudoPerson(entry);
}

void ZSController::processPersonDidDisappear(ZVAbstractPerson *person)
{
    ZVBuddyList::sharedBuddyList()->processPersonDidDisappear(person);
}

bool ZSController::isActive() const
{
    // With no front end attached, the front end counts as inactive.
    return m_isActive && isAttached();
}

void ZSController::disconnectAll()
{
    // connections() returns a list of its own, so a connection leaving the controller's list
    // during the loop does not disturb the iteration. The same holds for the two methods below.
    for (ZVAbstractConnection *c : connections())
        if (c && c->status() != StatusDisconnected)
            c->disconnectWithReason(ReasonDisconnectAll);
}

void ZSController::quitAllWithMessage(const QString &message)
{
    // Connections already down are skipped. With the updating text, the others process the line
    // "QUIT Zerovan is updating...".
    for (ZVAbstractConnection *c : connections())
        if (c && c->status() != StatusDisconnected)
            c->processOutgoingLine(QStringLiteral("QUIT %1").arg(message));
}

// Reconnects the connections that are down for exactly this reason; those down for another reason
// are left alone.
void ZSController::doReconnectIfMatchesReason(int reason)
{
    for (ZVAbstractConnection *c : connections())
        if (c && c->status() == StatusDisconnected && c->disconnectReason() == reason)
            c->connect();
}

bool ZSController::isAttached() const
{
    return ZVAgentGlobals::client() != nullptr;
}

int ZSController::whoLimit() const
{
    return ZVFloodController::shared()->whoLimit();
}

bool ZSController::displayPrefix() const
{
    return ZVStyleFormatController::shared()->displayPrefix();
}

bool ZSController::displayBlank() const
{
    return ZVStyleFormatController::shared()->displayBlank();
}
