// The agent side of the two-process mirroring test and benchmark. Runs in the
// agent role over ZerovanCoreAgent, listens on an ephemeral 127.0.0.1 port
// (printed as "PORT <n>" on stdout) and serves one front end with a
// MirrorThing and a MirrorSettings. It ends when that link closes or when
// the process that started it goes away.
#include "MirrorModel.h"

#include "AgentHelperMain.h"
#include "core/link/ZVLinkDispatcher.h"

namespace {

// Counts what arrives; routed names are kept whole.
class AgentLink : public ZVLinkDispatcher
{
    Q_OBJECT
public:
    MirrorThing *thing = nullptr;
    MirrorSettings *settings = nullptr;

    SDDispatch linkDispatch(QByteArrayView selector) override
    {
        const QByteArray name(selector.data(), selector.size());
        m_counts[QString::fromLatin1(name)] = m_counts.value(QString::fromLatin1(name)).toInt() + 1;
        if (name.startsWith("to"))
            m_routed.append(QString::fromLatin1(name));
        return ZVLinkDispatcher::linkDispatch(selector);
    }
    QVariantMap snapshot() const
    {
        return {{QStringLiteral("thing"), thing->dictionary()}, {QStringLiteral("settings"), settings->dictionary()}};
    }
    QVariantMap received() const
    {
        return {{QStringLiteral("counts"), m_counts}, {QStringLiteral("routed"), m_routed}};
    }

private:
    QVariantMap m_counts;
    QStringList m_routed;
};

} // namespace

SD_LINK_METHODS(AgentLink)
{
    SD_REGISTER(AgentLink, "snapshot", snapshot);
    SD_REGISTER(AgentLink, "received", received);
}

namespace {

struct Model : AgentHelperModel
{
    MirrorThing thing;
    MirrorSettings settings;
    AgentLink link;

    Model()
    {
        thing.setName(QStringLiteral("agent"));
        link.thing = &thing;
        link.settings = &settings;
    }
    ZVLinkDispatcher *linkObject() override { return &link; }
};

} // namespace

int main(int argc, char **argv)
{
    return runAgentHelper(argc, argv, "MirrorClientProto", [] { return std::make_unique<Model>(); });
}

#include "mirror_agent.moc"
