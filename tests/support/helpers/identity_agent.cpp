// The agent side of the two-process identity tests. Runs in the agent role
// over ZerovanCoreAgent, listens on an ephemeral 127.0.0.1 port (printed as
// "PORT <n>" on stdout) and serves one front end with an identity list of two
// self identities. It ends when that link closes or when the process that
// started it goes away.
#include "IdentityModel.h"

#include "AgentHelperMain.h"
#include "core/link/ZVLinkDispatcher.h"

namespace {

class AgentLink : public ZVLinkDispatcher
{
    Q_OBJECT
public:
    TestIdentityList *list = nullptr;

    SDDispatch linkDispatch(QByteArrayView selector) override
    {
        const QString name = QString::fromLatin1(selector.data(), selector.size());
        m_counts[name] = m_counts.value(name).toInt() + 1;
        return ZVLinkDispatcher::linkDispatch(selector);
    }
    QVariantMap snapshot() const { return {{QStringLiteral("identities"), list->identityDictionaries()}}; }
    // The list as the agent holds it now.
    QVariantMap state() const { return snapshot(); }
    QVariantMap received() const { return {{QStringLiteral("counts"), m_counts}}; }

private:
    QVariantMap m_counts;
};

TestSelfIdentity *makeIdentity(const QString &username, const QList<std::pair<QString, QString>> &candidates)
{
    auto *identity = new TestSelfIdentity;
    identity->setUsername(username);
    identity->setRealname(username.toUpper());
    for (const auto &[nickname, password] : candidates) {
        auto *candidate = new ZVAbstractNickCandidate;
        candidate->setNickname(nickname);
        candidate->setNickserv(password);
        identity->addCandidate(candidate);
    }
    return identity;
}

} // namespace

SD_LINK_METHODS(AgentLink)
{
    SD_REGISTER(AgentLink, "snapshot", snapshot);
    SD_REGISTER(AgentLink, "state", state);
    SD_REGISTER(AgentLink, "received", received);
}

namespace {

struct Model : AgentHelperModel
{
    std::unique_ptr<TestIdentityList> list = std::make_unique<TestIdentityList>();
    AgentLink link;

    Model()
    {
        list->addIdentity(makeIdentity(QStringLiteral("me"), {{QStringLiteral("alice"), QStringLiteral("s3cret-pw")},
                                                              {QStringLiteral("bob"), QString()}}));
        list->addIdentity(makeIdentity(QStringLiteral("work"), {{QStringLiteral("carol"), QString()}}));
        link.list = list.get();
    }
    ZVLinkDispatcher *linkObject() override { return &link; }
};

} // namespace

int main(int argc, char **argv)
{
    return runAgentHelper(argc, argv, "IdentityClientProto", [] { return std::make_unique<Model>(); });
}

#include "identity_agent.moc"
