#pragma once
// A front end for tests: connects to a running zerovan-agent over the real
// authenticated link, registers, answers the handshake with a chosen number
// and records what the agent sends. Also a few raw-socket peers that misbehave.

#include "core/link/SDConnection.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/utilities/system/RBApplicationDelegate.h"
#include "support/AgentProgram.h"

#include <QHash>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <map>
#include <memory>
#include <optional>

class LinkTestFrontLink : public ZVLinkDispatcher
{
    Q_OBJECT
public:
    QVariant handshakeFromAgent(const QVariant &snapshot);
    void agentDidFinishSendingData();
    QVariant promptSSLFailure(const QString &address);
    // The plug-in and script lists, each call recorded.
    void setAvailablePlugins(const QVariant &plugins) { pluginLists.append(plugins.toMap()); }
    void setAvailablePluginPaths(const QVariant &paths) { pluginPathLists.append(paths.toList()); }
    void setAvailableScripts(const QVariant &scripts) { scriptLists.append(scripts.toList()); }
    QVariant promptDCCChat(const QString &nickname);
    // The chats the agent asked to show.
    void makeViewVisibleAndOrderFront(const QString &identifier) { shownViews.append(identifier); }
    QStringList shownViews;

    // Calls the agent routes to front-end twins ("toClient_<class>_<id>_<selector>")
    // are recorded here, since this front end builds no twins.
    SDDispatch linkDispatch(QByteArrayView selector) override;
    struct RoutedCall
    {
        QString className, objectID, selector;
        QVariantList arguments;
    };
    QList<RoutedCall> routed;

    int handshakeAnswer = 1;
    QVariantMap snapshot;
    int handshakes = 0;
    int finished = 0;
    QStringList sslPrompts;
    QList<QVariantMap> pluginLists;
    QList<QVariantList> pluginPathLists;
    QList<QVariantList> scriptLists;
    int sslAnswer = 0;
    QStringList chatPrompts;
    int chatAnswer = 0;

private:
    std::map<QByteArray, SDMethod> m_routedMethods;
};

class LinkTestClient : public SDSocketDelegate
{
public:
    LinkTestClient();
    ~LinkTestClient() override;

    // Connects and waits for authentication; false on failure or time-out.
    bool connectToAgent(quint16 port);
    bool isConnected() const { return m_connection && !m_disconnected; }
    bool waitForDisconnect(int ms = 10000);
    // registerClient, then waits for the handshake call.
    bool registerAndWaitForHandshake(int answer);
    bool waitForFinish(int ms = 10000);
    // A call on the agent's link object, waiting for the answer.
    std::optional<QVariant> call(const char *selector, const QVariantList &args = {}, int ms = 10000);
    void send(const char *selector, const QVariantList &args = {});

    LinkTestFrontLink link;
    SDConnection *connection() const { return m_connection.get(); }

private:
    void onConnectionDidAuthenticate(SDConnection *) override { m_authenticated = true; }
    void onSocketDidDisconnect(SDConnection *) override { m_disconnected = true; }

    std::unique_ptr<SDConnection> m_connection;
    bool m_authenticated = false;
    bool m_disconnected = false;
};

// Every text of every line the agent mirrored to this front end (didAddLines).
inline QStringList mirroredLineStrings(const LinkTestFrontLink &link)
{
    QStringList out;
    for (const auto &call : link.routed) {
        if (call.selector != QLatin1String("didAddLines:"))
            continue;
        for (const QVariant &line : call.arguments.value(0).toList())
            for (const QVariant &value : line.toMap())
                if (value.typeId() == QMetaType::QString)
                    out.append(value.toString());
    }
    return out;
}
