// The agent side of the two-process highlights-and-stars test. Runs in the
// agent role over ZerovanCoreAgent, listens on an ephemeral 127.0.0.1 port
// (printed as "PORT <n>" on stdout) and serves one front end with a
// highlights-and-stars list that passes every change on to its twin, as the
// agent's own list does. It ends when that link closes or when the process
// that started it goes away.
#include "core/link/SDMethodRegistry.h"
#include "AgentHelperMain.h"
#include "core/link/ZVLinkDispatcher.h"
#include "core/model/directory/ZVAbstractHSController.h"
#include "core/model/mirroring/ZVIPCProxy.h"

namespace {

// Runs each operation here, then the same one with the same records on the twin.
class ForwardingHSController : public ZVAbstractHSController
{
    Q_OBJECT
public:
    void addStars(const QVariantList &records) override
    {
        ZVAbstractHSController::addStars(records);
        forward("addStars:", records);
    }
    void removeStars(const QVariantList &records) override
    {
        ZVAbstractHSController::removeStars(records);
        forward("removeStars:", records);
    }
    void addHighlights(const QVariantList &records) override
    {
        ZVAbstractHSController::addHighlights(records);
        forward("addHighlights:", records);
    }
    void removeHighlights(const QVariantList &records) override
    {
        ZVAbstractHSController::removeHighlights(records);
        forward("removeHighlights:", records);
    }
    void sendAllGlobalMessagesToClient()
    {
        if (ZVIPCProxy *proxy = counterpart()) {
            proxy->call("setHighlights:", {QVariant(highlights())});
            proxy->call("setStars:", {QVariant(stars())});
        }
    }

private:
    void forward(const char *selector, const QVariantList &records)
    {
        if (ZVIPCProxy *proxy = counterpart())
            proxy->call(selector, {QVariant(records)});
    }
};

class AgentLink : public ZVLinkDispatcher
{
    Q_OBJECT
public:
    ForwardingHSController *list = nullptr;

    SDDispatch linkDispatch(QByteArrayView selector) override
    {
        const QString name = QString::fromLatin1(selector.data(), selector.size());
        m_counts[name] = m_counts.value(name).toInt() + 1;
        return ZVLinkDispatcher::linkDispatch(selector);
    }
    // The agent's lists (and what arrived so far), answered after everything
    // sent before the request has been handled.
    QVariantMap lists() const
    {
        return {{QStringLiteral("stars"), list->stars()},
                {QStringLiteral("highlights"), list->highlights()},
                {QStringLiteral("counts"), m_counts}};
    }
    // Agent-side edits, as the chats report them.
    void addStarsHere(const QVariantList &records) { list->addStars(records); }
    void removeStarsHere(const QVariantList &records) { list->removeStars(records); }
    void sendAll() { list->sendAllGlobalMessagesToClient(); }

private:
    QVariantMap m_counts;
};

} // namespace

SD_LINK_METHODS(AgentLink)
{
    SD_REGISTER(AgentLink, "lists", lists);
    SD_REGISTER(AgentLink, "addStarsHere:", addStarsHere);
    SD_REGISTER(AgentLink, "removeStarsHere:", removeStarsHere);
    SD_REGISTER(AgentLink, "sendAll", sendAll);
}

namespace {

struct Model : AgentHelperModel
{
    ForwardingHSController list;
    AgentLink link;

    Model() { link.list = &list; }
    ZVLinkDispatcher *linkObject() override { return &link; }
};

} // namespace

int main(int argc, char **argv)
{
    return runAgentHelper(argc, argv, "HSClientProto", [] { return std::make_unique<Model>(); });
}

#include "hs_agent.moc"
