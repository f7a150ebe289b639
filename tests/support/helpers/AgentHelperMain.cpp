/*
 * Serves a model to a single front end over a local link until that link or the parent process
 * goes away. The listener hands an accepted connection to the Agent delegate, which attaches the
 * model's link object and allows writing once the link is authenticated. The event loop then
 * drives everything, and teardown runs in reverse: the connections go first, then the model, then
 * the application.
 */
#include "AgentHelperMain.h"

#include "core/link/SDConnection.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/system/RBApplicationDelegate.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

class Agent : public RBApplicationDelegate, public SDSocketDelegate
{
public:
    Agent(ZVLinkDispatcher *link, const char *clientProtocol) : m_link(link), m_clientProtocol(clientProtocol) {}

    SDConnectionRemoteProxy *counterpart() override { return m_client ? m_client->proxyForRemoteObject() : nullptr; }

    void onSocketDidAcceptNewSocket(SDConnection *, std::unique_ptr<SDConnection> connection) override
    {
        if (m_client)
            return; // one front end at a time: the new link is closed
        m_client = std::move(connection);
        m_client->setDelegate(this);
        m_client->setLocalObject(m_link);
        m_client->setProtocolForRemoteObject(m_clientProtocol);
    }
    void onConnectionDidAuthenticate(SDConnection *connection) override { connection->setAllowWriting(true); }
    void onSocketDidDisconnect(SDConnection *connection) override
    {
        // A refused second link does not end the program, since it is not m_client. The zero timer
        // lets the disconnect handling return before the quit.
        if (connection == m_client.get())
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

private:
    ZVLinkDispatcher *m_link;
    const char *m_clientProtocol;
    std::unique_ptr<SDConnection> m_client;
};

} // namespace

int runAgentHelper(int argc, char **argv, const char *clientProtocol,
                   const std::function<std::unique_ptr<AgentHelperModel>()> &makeModel)
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    QCoreApplication app(argc, argv);

    std::unique_ptr<AgentHelperModel> model = makeModel();
    int status = 0;
    {
        // This scope destroys the delegate and its connection before the model, whose link object
        // they point to.
        Agent agent(model->linkObject(), clientProtocol);
        RBApplicationDelegate::setCurrent(&agent);

        // Declared after its delegate, so it is destroyed before it.
        SDConnection listener(&agent);
        QString error;
        if (!listener.listen(0, &error)) {
            std::fprintf(stderr, "cannot listen: %s\n", qPrintable(error));
            RBApplicationDelegate::setCurrent(nullptr);
            return 2;
        }
        // Port 0 let the system choose, so the starter can learn the port only from this line.
        // Without the flush it could sit in the buffer of a piped stdout while the test waits.
        std::printf("PORT %u\n", unsigned(listener.socket()->localPort()));
        std::fflush(stdout);

        const pid_t parent = getppid();
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [parent] {
            // An orphaned process gets a new parent, so a changed pid means the starter is gone;
            // this is noticed within about 200 ms.
            if (getppid() != parent)
                QCoreApplication::quit();
        });
        watch.start(200);
        status = app.exec();
        RBApplicationDelegate::setCurrent(nullptr);
    }
    // Destroyed while the application object still exists, so events posted by the destructors can
    // be delivered below.
    model.reset();
    QCoreApplication::sendPostedEvents(); // objects that left the model
    return status;
}
