/*
 * Records what the engine asks of its agent and gives back answers a test has set. Calls append to
 * public lists that the test reads afterwards, and where a callback is set, the record is made
 * first and the callback runs next. FakeAgentScope puts a fake behind ZVCoreBridge and brings the
 * earlier agent back when it ends. Flood settings go through a mutex, since other threads may read
 * them while a test changes them.
 */
#include "FakeAgent.h"

#include "core/model/buddies/ZVAbstractPseudoPerson.h"
#include "core/model/chats/ZVAbstractChannel.h"
#include "core/model/chats/ZVAbstractPerson.h"
#include "core/model/mirroring/ZVCoreBridge.h"

QObject *FakeAgent::processLineOfKind(const QString &kind, const QVariantList &data,
                                      ZVAbstractConnection *connection)
{
    lineEvents.append(LineEvent{kind, data, connection});
    // lineFactory wins when both are set; lineMaker is asked only without it and doesn't get the
    // connection. With neither, the caller gets null.
    if (lineFactory)
        return lineFactory(kind, data, connection);
    return lineMaker ? lineMaker(kind, data) : nullptr;
}

void FakeAgent::processOutgoingLine(const QString &line, const QString &connectionID)
{
    outgoingLines.append(connectionID + QLatin1Char('|') + line);
    if (outgoingHandler)
        outgoingHandler(line, connectionID);
}

bool FakeAgent::scriptRespondsToString(const QString &line) const
{
    // Only the line is lower-cased, so scriptWords must hold lower-case words: "Foo bar" matches
    // "foo". A line that starts with a space has an empty first word.
    return scriptWords.contains(line.section(QLatin1Char(' '), 0, 0).toLower());
}

bool FakeAgent::pluginRespondsToString(const QString &line) const
{
    return pluginWords.contains(line.section(QLatin1Char(' '), 0, 0).toLower());
}

void FakeAgent::notifyWithTitle(const QString &title, const QString &description, QObject *target)
{
    alerts.append(Alert{title, description, target});
}

void FakeAgent::addPersonToFriends(ZVAbstractPerson *person)
{
    // Stores the nickname as text, so the record stays readable after the person is gone; person
    // must not be null.
    listRequests.append(QStringLiteral("addPersonToFriends:") + person->nickname());
}

void FakeAgent::removePersonFromFriends(ZVAbstractPerson *person)
{
    listRequests.append(QStringLiteral("removePersonFromFriends:") + person->nickname());
}

void FakeAgent::addPersonToFilters(ZVAbstractPerson *person)
{
    listRequests.append(QStringLiteral("addPersonToFilters:") + person->nickname());
}

void FakeAgent::removePersonFromFilters(ZVAbstractPerson *person)
{
    listRequests.append(QStringLiteral("removePersonFromFilters:") + person->nickname());
}

void FakeAgent::addPseudoPersonToFriends(ZVAbstractPseudoPerson *entry)
{
    listRequests.append(QStringLiteral("addPseudoPersonToFriends:") + entry->content());
}

void FakeAgent::removePseudoPersonFromFriends(ZVAbstractPseudoPerson *entry)
{
    listRequests.append(QStringLiteral("removePseudoPersonFromFriends:") + entry->content());
}

void FakeAgent::addPseudoPersonToFilters(ZVAbstractPseudoPerson *entry)
{
    listRequests.append(QStringLiteral("addPseudoPersonToFilters:") + entry->content());
}

void FakeAgent::removePseudoPersonFromFilters(ZVAbstractPseudoPerson *entry)
{
    listRequests.append(QStringLiteral("removePseudoPersonFromFilters:") + entry->content());
}

void FakeAgent::sendFileToPerson(const QString &path, ZVAbstractPerson *person)
{
    fileSends.append({path, person});
}

QList<ZVAbstractConnection *> FakeAgent::onlineConnectionsOnNetwork(ZVAbstractNetwork *) const
{
    return onlineConnections;
}

void FakeAgent::setFloodSettings(const ZVFloodSettings &settings)
{
    std::lock_guard<std::mutex> locker(m_lock);
    m_flood = settings;
}

ZVFloodSettings FakeAgent::floodSettings() const
{
    // The copy to return is made before the lock is released, so a reader can't get half-changed
    // settings.
    std::lock_guard<std::mutex> locker(m_lock);
    return m_flood;
}

void FakeAgent::notifyPluginsWithSelector(const QString &selector, QVariantMap &info)
{
    // Keeps a copy of info from before the plugin callback runs. The callback works on the
    // caller's own map, so its changes reach the caller, and the call stays recorded even if it
    // throws.
    pluginCalls.append(PluginCall{selector, info});
    if (plugin)
        plugin(selector, info);
}

void FakeAgent::playSoundForType(int type, ZVAbstractConnection *connection)
{
    sounds.append(Sound{type, connection});
}

void FakeAgent::notify(const QString &title, const QString &text, ZVAbstractChannel *chat)
{
    notifications.append(Notification{title, text, chat});
}

void FakeAgent::dccRequestReceived(const QString &word, const QString &argument, const QString &to,
                                   const QString &from, ZVAbstractConnection *connection)
{
    dccRequests.append(DccRequest{word, argument, to, from, connection});
}

bool FakeAgent::disconnectAllRemote()
{
    ++disconnectAllRemoteCalls;
    return false;
}

bool FakeAgent::promptSSLFailure(const QString &serverAddress, const QByteArray &certificateSha256,
                                 std::function<void(const QVariant &answer)> answer)
{
    // With no front end, nothing is recorded and answer is dropped without being called. Otherwise
    // answer is kept in sslPrompts for the test to call when it likes, and true says only that the
    // question was put.
    if (!frontEndAttached)
        return false;
    sslPrompts.append(SSLPrompt{serverAddress, certificateSha256, std::move(answer)});
    return true;
}

// The current agent is read before the body replaces it, so nested scopes unwind in reverse order.
// The scope doesn't own the agent, which must outlive it.
FakeAgentScope::FakeAgentScope(FakeAgent *agent) : m_previous(ZVCoreBridge::agent())
{
    ZVCoreBridge::setAgent(agent);
}

FakeAgentScope::~FakeAgentScope()
{
    ZVCoreBridge::setAgent(m_previous);
}

bool FakeAgent::editNewConnection()
{
    // Depends on attached, not on the separate frontEndAttached flag that promptSSLFailure checks.
    if (!attached)
        return false;
    toolRequests.append(QStringLiteral("editNewConnection"));
    return true;
}

void FakeAgent::performUIDebugCommand(int command, const QStringList &arguments)
{
    // Command 3 with arguments a and b gives "performUIDebugCommand:3:a|b". The arguments go in
    // last, so a "%1" inside them stays as it is.
    toolRequests.append(QStringLiteral("performUIDebugCommand:%1:%2").arg(command).arg(arguments.join(QLatin1Char('|'))));
}

void FakeAgent::toggleStressTester(ZVAbstractChannel *chat)
{
    // A null chat is allowed and leaves nothing after the colon.
    toolRequests.append(QStringLiteral("toggleStressTester:") + (chat ? chat->name() : QString()));
}
