// The link's frame reader on the agent's side of a link, before and after
// authentication. Input: one byte whose low bit says whether the peer first
// authenticates with the link key and whose other bits give the size of the
// pieces the bytes arrive in (0: all at once), then the bytes the peer sends
// before it closes the link. Unauthenticated bytes never authenticate and
// never reach the local object; after authentication every frame is read or
// refused, and the link sees the close (no frame leaves it stuck).
//
// The peer is played in this process: the agent's connection reads from a
// socket without a stream, so an input costs no connect, no event-loop pass
// and no wait (the socket's own tests cover the stream under it). After
// authentication the input ends before a large frame it cannot complete
// (see withoutUnfinishedLargeFrame).

#include "FuzzSupport.h"

#include "core/link/LinkTestUtil.h"

#include <QCoreApplication>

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

// The one authentication frame the agent wrote since the last look.
std::optional<SDFrame::Call> writtenAuthenticationFrame(RBStreamSocket &socket)
{
    const QByteArray written = socket.takeWritten();
    if (written.size() < 8 || qFromBigEndian<quint64>(written.constData()) != quint64(written.size() - 8))
        return std::nullopt;
    return SDFrame::read(written.sliced(8), [](QByteArrayView selector) {
        return SDLinkAuthenticator::signature(selector);
    });
}

// The front end's side of the authentication.
bool authenticateAsFrontEnd(RBStreamSocket &socket, const QByteArray &key)
{
    const QByteArray nonce(32, 'c');
    socket.receive(
        SDFrame::write(*SDLinkAuthenticator::signature(SDLinkAuthenticator::HelloSelector), {}, {nonce}));
    const auto challenge = writtenAuthenticationFrame(socket);
    if (!challenge || challenge->selector != SDLinkAuthenticator::ChallengeSelector)
        return false;
    const QByteArray agentNonce = challenge->arguments.value(0).toByteArray();
    if (challenge->arguments.value(1).toByteArray() != SDLinkAuthenticator::agentProof(key, nonce, agentNonce))
        return false;
    socket.receive(SDFrame::write(*SDLinkAuthenticator::signature(SDLinkAuthenticator::ProofSelector), {},
                                  {SDLinkAuthenticator::clientProof(key, agentNonce, nonce)}));
    return true;
}

// The bytes before the first frame whose header claims a body of more than
// 64 KiB that the input does not hold. The link sets aside a buffer of the
// claimed size (up to 256 MiB) as soon as it reads a header: for a body that
// never comes that costs more than all the rest of a run, and a smaller
// claim reaches the same code.
QByteArray withoutUnfinishedLargeFrame(const QByteArray &bytes)
{
    constexpr quint64 Large = 64 * 1024;
    qsizetype at = 0;
    while (bytes.size() - at >= 8) {
        const quint64 length = qFromBigEndian<quint64>(bytes.constData() + at);
        const quint64 held = quint64(bytes.size() - at - 8);
        if (length > held) {
            if (length > Large && length <= SDLinkAuthenticator::MaxBodyAfterSuccess)
                return bytes.first(at);
            break;
        }
        at += qsizetype(8 + length);
    }
    return bytes;
}

QByteArray g_key;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    zvfuzz::setUp(argc, argv);
    g_key = freshKey();
    if (g_key.isEmpty())
        zvfuzz::fail(QStringLiteral("no link key"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool authenticate = data[0] & 1;
    QByteArray bytes = zvfuzz::bytes(data + 1, size - 1);
    if (authenticate)
        bytes = withoutUnfinishedLargeFrame(bytes);
    const qsizetype piece = data[0] >> 1 ? data[0] >> 1 : std::max<qsizetype>(bytes.size(), 1);
    {
        Recorder events;
        Target target;
        // As the listener hands over an accepted link.
        auto accepted = std::make_unique<RBStreamSocket>();
        accepted->openInProcess();
        SDConnection link(std::move(accepted), &events);
        link.setLocalObject(&target);
        RBStreamSocket &socket = *link.socket();
        if (authenticate) {
            zvfuzz::check(authenticateAsFrontEnd(socket, g_key), "the agent proves the key");
            zvfuzz::check(link.isAuthenticated() && events.authenticated.contains(&link),
                          "the peer's proof is taken");
            link.setAllowWriting(true);
        }
        for (qsizetype at = 0; at < bytes.size() && socket.isConnected(); at += piece)
            socket.receive(bytes.sliced(at, std::min(piece, bytes.size() - at)));
        if (!authenticate) {
            zvfuzz::check(events.authenticated.isEmpty() && !link.isAuthenticated(),
                          "bytes never authenticate");
            zvfuzz::check(target.calls == 0, "nothing reaches the local object before authentication");
        }
        socket.disconnectWithError({}); // the peer closes
        QCoreApplication::sendPostedEvents(); // the close is told on the next pass
        zvfuzz::check(events.didDisconnect.contains(&link), "the link sees the close after the input");
    }
    // What the link handed to the event loop to free goes now, not with the
    // next input.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

#include "link_frames_fuzz.moc"
