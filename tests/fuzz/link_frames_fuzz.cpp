// The link's frame reader on the agent's side of a real loopback link, before
// and after authentication. Input: one byte whose low bit says whether the
// peer first authenticates with the link key, then the bytes the peer sends
// before it closes the link. Unauthenticated bytes never authenticate and
// never reach the local object; after authentication every frame is read or
// refused, and the link sees the close (no frame leaves it stuck).

#include "FuzzSupport.h"

#include "core/link/LinkTestUtil.h"

namespace {

using namespace linktest;

// A local object with one method per kind of argument.
class Target : public QObject
{
    Q_OBJECT
public:
    int calls = 0;
    void note(const QVariant &) { ++calls; }
    QString describe(const QString &name, const QVariantMap &info, const RBIndexSet &rows, int16_t s, bool c,
                     uint64_t q)
    {
        ++calls;
        return name + QString::number(info.size() + rows.count() + s + c + q);
    }
    bool check(int32_t i, uint32_t u, const QStringList &names, const QDateTime &when)
    {
        ++calls;
        return i > 0 && u > 0 && !names.isEmpty() && when.isValid();
    }
};

SD_LINK_METHODS(Target)
{
    SD_REGISTER(Target, "note:", note);
    SD_REGISTER(Target, "describe:info:rows:s:c:q:", describe);
    SD_REGISTER(Target, "check:u:names:when:", check);
}

// The front end's side of the authentication, waiting on events only (the
// tests' helper sleeps between its looks).
bool authenticateAsFrontEnd(RawPeer &peer, const QByteArray &key)
{
    const QByteArray nonce(32, 'c');
    peer.send(SDFrame::write(*SDLinkAuthenticator::signature(SDLinkAuthenticator::HelloSelector), {}, {nonce}));
    if (!zvfuzz::waitFor([&] { return !peer.bodies.isEmpty(); }))
        return false;
    const auto challenge = peer.decode(0);
    if (!challenge || challenge->selector != SDLinkAuthenticator::ChallengeSelector)
        return false;
    const QByteArray agentNonce = challenge->arguments.value(0).toByteArray();
    if (challenge->arguments.value(1).toByteArray() != SDLinkAuthenticator::agentProof(key, nonce, agentNonce))
        return false;
    peer.send(SDFrame::write(*SDLinkAuthenticator::signature(SDLinkAuthenticator::ProofSelector), {},
                             {SDLinkAuthenticator::clientProof(key, agentNonce, nonce)}));
    return true;
}

QByteArray g_key;
Recorder *g_events = nullptr;
Target *g_target = nullptr;
SDConnection *g_listener = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    zvfuzz::setUp(argc, argv);
    g_key = freshKey();
    g_events = new Recorder;
    g_target = new Target;
    g_events->localObjectForAccepted = g_target;
    g_listener = new SDConnection(g_events);
    if (g_key.isEmpty() || !g_listener->listen(0))
        zvfuzz::fail(QStringLiteral("no link to fuzz"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool authenticate = data[0] & 1;
    g_events->accepted.clear();
    g_events->authenticated.clear();
    g_events->didDisconnect.clear();
    g_target->calls = 0;

    RawPeer peer;
    zvfuzz::check(peer.connectTo(g_listener->socket()->localPort()), "the peer connects");
    zvfuzz::check(zvfuzz::waitFor([] { return g_events->last() != nullptr; }), "the link is accepted");
    SDConnection *link = g_events->last();
    if (authenticate) {
        zvfuzz::check(authenticateAsFrontEnd(peer, g_key), "the agent proves the key");
        zvfuzz::check(zvfuzz::waitFor([&] { return link->isAuthenticated(); }), "the peer's proof is taken");
        link->setAllowWriting(true);
    }
    peer.send(zvfuzz::bytes(data + 1, size - 1));
    peer.socket.disconnectFromHost();
    const bool closed = zvfuzz::waitFor([&] { return g_events->didDisconnect.contains(link); }, 30000);
    zvfuzz::check(closed, "the link sees the close after the input");
    if (!authenticate) {
        zvfuzz::check(g_events->authenticated.isEmpty() && !link->isAuthenticated(), "bytes never authenticate");
        zvfuzz::check(g_target->calls == 0, "nothing reaches the local object before authentication");
    }
    return 0;
}

#include "link_frames_fuzz.moc"
