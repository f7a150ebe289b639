/*
 * Runs the operations that a chat page or the splash page asks for. JSON calls enter through call
 * and links through invokeFromLink; both end in the virtual invoke, which emits a signal on the
 * shared ZVPageRequests, acts on the chat or its connection, or tells the page to initialise. The
 * chat and the page may be null, so the branches that use them test first. A true result means
 * that the operation was recognised and its argument had the right type, not that something
 * happened.
 */
#include "gui/core/counterparts/ZVChannelJSBridge.h"

#include "core/model/chats/ZVAbstractConnection.h"
#include "core/model/mirroring/ZVIPCProxy.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/counterparts/ZVChannelUI.h"
#include "gui/core/counterparts/ZVChatPageSink.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTimer>

#include <exception>

Q_LOGGING_CATEGORY(lcBridge, "zerovan.gui.bridge")

// ---- ZVPageBridge -------------------------------------------------------------------------------

bool ZVPageBridge::invokeFromLink(const QString &host)
{
    // The exported spelling is passed on instead of the host, because invoke compares names
    // case-sensitively: the host "showuserlist" runs as "showUserList".
    for (const QString &name : argumentFreeNames()) {
        if (name.compare(host, Qt::CaseInsensitive) == 0)
            return invoke(name, QVariant());
    }
    return false;
}

void ZVPageBridge::call(const QString &json)
{
    // Page text: bounded, and exactly [name, argument].
    if (json.size() > 4096)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    const QJsonArray array = document.array();
    // Text that does not parse gives an empty array and is dropped here. An operation without an
    // argument still needs a second element: ["focus", null] passes, ["focus"] does not.
    if (!document.isArray() || array.size() != 2 || !array.at(0).isString())
        return;
    const QString name = array.at(0).toString();
    if (!exportedNames().contains(name))
        return;
    // The result is dropped, so the page does not learn of a refusal. toVariant turns a JSON
    // string into a QString and true or false into a bool, the types invoke tests for.
    invoke(name, array.at(1).toVariant());
}

ZVPageRequests *ZVPageRequests::shared()
{
    static ZVPageRequests *requests = new ZVPageRequests;
    return requests;
}

// ---- ZVChannelJSBridge --------------------------------------------------------------------------

ZVChannelJSBridge::ZVChannelJSBridge(ZVChannelUI *channel, QObject *parent) : ZVPageBridge(parent), m_channel(channel) {}

QStringList ZVChannelJSBridge::exportedNames() const
{
    // A trailing underscore marks a name that takes an argument, and argumentFreeNames relies on
    // it. A name added here also needs a branch in invoke, or the call ends in its final false.
    return {QStringLiteral("showUserList"),   QStringLiteral("hideUserList"),
            QStringLiteral("showServerList"), QStringLiteral("hideServerList"),
            QStringLiteral("showStylePreferences"), QStringLiteral("setDisableConnectionHintBox_"),
            QStringLiteral("displayJoinDialog"), QStringLiteral("displayChannelList"),
            QStringLiteral("focus"), QStringLiteral("showInspector"),
            QStringLiteral("styleDidFinishLoading"), QStringLiteral("joinChannel_"),
            QStringLiteral("starPosts_"), QStringLiteral("unstarPosts_")};
}

QStringList ZVChannelJSBridge::argumentFreeNames() const
{
    QStringList names = exportedNames();
    // Leaves ten of the fourteen names; the four that need an argument cannot be reached by a
    // link.
    names.removeIf([](const QString &name) { return name.endsWith(QLatin1Char('_')); });
    return names;
}

bool ZVChannelJSBridge::isJoinableName(const QString &name)
{
    // In an IRC JOIN a comma separates channels, a blank starts the next parameter and CR or LF
    // ends the command, so "#a,#b" and "#a key" are both refused. The length is counted in UTF-16
    // units.
    if (name.isEmpty() || name.size() > 200)
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char('\r') || c == QLatin1Char('\n')
            || c == QChar(0) || c == QChar(7))
            return false;
    }
    return true;
}

bool ZVChannelJSBridge::invoke(const QString &name, const QVariant &argument)
{
    ZVPageRequests *requests = ZVPageRequests::shared();
    if (name == QLatin1String("showUserList") || name == QLatin1String("hideUserList")) {
        emit requests->userListRequested(name.startsWith(QLatin1String("show")));
    } else if (name == QLatin1String("showServerList") || name == QLatin1String("hideServerList")) {
        emit requests->connectionListRequested(name.startsWith(QLatin1String("show")));
    } else if (name == QLatin1String("showStylePreferences")) {
        emit requests->stylePreferencesRequested();
    } else if (name == QLatin1String("setDisableConnectionHintBox_")) {
        // Only a real JSON boolean is stored; 1 or "true" is refused instead of being converted.
        if (argument.typeId() != QMetaType::Bool)
            return false;
        RBUserDefaults::standardUserDefaults()->setValue(QStringLiteral("disableHintBox"), argument.toBool());
    } else if (name == QLatin1String("displayJoinDialog")) {
        if (m_channel)
            emit requests->joinDialogRequested(m_channel);
    } else if (name == QLatin1String("displayChannelList")) {
        if (m_channel && m_channel->connection())
            m_channel->connection()->fetchConnectionList();
    } else if (name == QLatin1String("focus")) {
        if (m_channel)
            emit requests->chatFocusRequested(m_channel);
    } else if (name == QLatin1String("showInspector")) {
        emit requests->inspectorRequested();
    } else if (name == QLatin1String("styleDidFinishLoading")) {
        if (m_page)
            m_page->initWebView();
    } else if (name == QLatin1String("joinChannel_")) {
        if (argument.typeId() != QMetaType::QString)
            return false;
        joinChannel(argument.toString());
    } else if (name == QLatin1String("starPosts_") || name == QLatin1String("unstarPosts_")) {
        if (argument.typeId() != QMetaType::QString)
            return false;
        starPosts(argument.toString(), name == QLatin1String("starPosts_"));
    } else {
        return false;
    }
    return true;
}

void ZVChannelJSBridge::joinChannel(const QString &name)
{
    if (name.isEmpty())
        return;
    if (!isJoinableName(name)) {
        qCWarning(lcBridge) << "a page asked to join a name that is no channel name; nothing sent";
        return;
    }
    // On the next pass, as a menu command would.
    QTimer::singleShot(0, this, [this, name] {
        // Both are tested again because the chat or its connection may have gone since the
        // request. The bridge is the timer's context object, so nothing runs once the bridge is
        // destroyed.
        if (m_channel && m_channel->connection())
            m_channel->connection()->processOutgoingLine(QStringLiteral("JOIN %1").arg(name));
    });
}

void ZVChannelJSBridge::starPosts(const QString &identifier, bool star)
{
    if (!m_channel || identifier.isEmpty())
        return;
    // Only a line of this chat.
    if (!m_channel->messageWithUUID(identifier) && !m_channel->starredMessageWithUUID(identifier))
        return;
    try {
        // Without a twin nothing is sent. An exception from the call is logged and stops here, so
        // it does not travel up through invoke to the page's call.
        if (ZVIPCProxy *twin = m_channel->counterpart())
            twin->call(star ? "addStarOccurenceWithUUID:" : "removeStarOccurenceWithUUID:", {identifier});
    } catch (const std::exception &e) {
        qCWarning(lcBridge) << "star request not sent:" << e.what();
    }
}

// ---- ZVSplashBridge -----------------------------------------------------------------------------

bool ZVSplashBridge::invoke(const QString &name, const QVariant &)
{
    if (name != QLatin1String("goToZerovanChannel"))
        return false;
    emit ZVPageRequests::shared()->supportChatRequested();
    return true;
}
