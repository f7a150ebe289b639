/*
 * Lets the two ends of a link prove to each other that they hold the same key file, without the
 * key ever going into a frame. start() loads the key and handle() then takes each received call;
 * the state decides which single selector is acceptable next. The client sends a nonce, the agent
 * answers with its own nonce and an HMAC-SHA256 proof, and the client checks that before it sends
 * its proof. Any deviation leads through fail() to a state that no later call leaves. The caller
 * writes the frame in each returned Step and acts on its done and failed flags.
 */
#include "core/link/SDLinkAuthenticator.h"

#include "core/link/SDWire.h"
#include "core/utilities/storage/RBAtomicFile.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "core/utilities/storage/RBCredentialStore.h"

#include <QFile>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An empty array means failure, so callers compare the size with what they asked for before they
// use the bytes.
QByteArray randomBytes(qsizetype n)
{
    QByteArray out(n, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), int(n)) != 1)
        return QByteArray();
    return out;
}

// Gives the 32-byte SHA-256 digest, or an empty array on failure, which sameBytes() never accepts
// as a match.
QByteArray hmac(const QByteArray &key, const QByteArray &message)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()),
              reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()), digest, &length))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

// Two empty arrays do not match: otherwise a failed hmac() would equal a proof missing from the
// call. CRYPTO_memcmp takes the same time wherever the bytes differ, and the size test before it
// keeps it within both buffers.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && !a.isEmpty() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace

bool SDLinkAuthenticator::isAuthenticationSelector(QByteArrayView selector)
{
    return selector == QByteArrayView(HelloSelector) || selector == QByteArrayView(ChallengeSelector)
        || selector == QByteArrayView(ProofSelector);
}

// The first call registers all three signatures. start() and handle() dereference the result
// untested, which relies on their passing only these selectors; any other gives null.
const SDMethod *SDLinkAuthenticator::signature(QByteArrayView selector)
{
    static const bool registered = [] {
        SDMethodRegistry::addSignature(Protocol, HelloSelector, 'v', "@");
        SDMethodRegistry::addSignature(Protocol, ChallengeSelector, 'v', "@@");
        SDMethodRegistry::addSignature(Protocol, ProofSelector, 'v', "@");
        return true;
    }();
    Q_UNUSED(registered);
    if (!isAuthenticationSelector(selector))
        return nullptr;
    return SDMethodRegistry::find(QByteArrayView(Protocol), selector);
}

QString SDLinkAuthenticator::keyPath() { return ZVStyleExtensions::resourcePath(QStringLiteral("link.key")); }

std::optional<QByteArray> SDLinkAuthenticator::readKey(QString *error)
{
    auto refuse = [error](const QString &why) -> std::optional<QByteArray> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString path = keyPath();
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW makes a symbolic link at the path fail with ELOOP. O_NONBLOCK keeps the open from
    // waiting on a FIFO, so that the file type test below can refuse it.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP)
            return refuse(QStringLiteral("The link key %1 is a symbolic link").arg(path));
        return refuse(QStringLiteral("The link key %1 cannot be opened: %2")
                          .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    struct stat info;
    std::optional<QByteArray> result;
    // Examines the open descriptor and not the path, so the checks hold for the very file that is
    // read, even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0) {
        result = refuse(QStringLiteral("The link key %1 cannot be examined").arg(path));
    } else if (!S_ISREG(info.st_mode)) {
        result = refuse(QStringLiteral("The link key %1 is not a regular file").arg(path));
    } else if (info.st_uid != ::geteuid()) {
        // The mask drops the file type but keeps the set-id and sticky bits. The match is exact:
        // 0100640 becomes 0640 and is refused, and so is the stricter 0400.
        result = refuse(QStringLiteral("The link key %1 belongs to another user").arg(path));
    } else if ((info.st_mode & 07777) != 0600) {
        result = refuse(QStringLiteral("The link key %1 has mode %2, not 0600")
                            .arg(path)
                            .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0')));
    } else if (info.st_size != KeyLength) {
        result = refuse(QStringLiteral("The link key %1 is not %2 bytes long").arg(path).arg(KeyLength));
    } else {
        QByteArray key(KeyLength, Qt::Uninitialized);
        qsizetype got = 0;
        // read() may give fewer bytes than asked or be interrupted by a signal. An end of file
        // before KeyLength, from a file cut short since fstat(), leaves `got` too small and the
        // key is refused.
        while (got < KeyLength) {
            const ssize_t n = ::read(fd, key.data() + got, size_t(KeyLength - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        if (got == KeyLength)
            result = key;
        else
            result = refuse(QStringLiteral("The link key %1 cannot be read").arg(path));
    }
    ::close(fd);
    return result;
}

std::optional<QByteArray> SDLinkAuthenticator::ensureKey(QString *error)
{
    const QString path = keyPath();
    struct stat info;
    bool missing = false;
    // lstat() does not follow links, so a symbolic link counts neither as missing nor as damaged.
    // It stays untouched, as does a file with the wrong owner or mode, and readKey() refuses it at
    // the end.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        missing = errno == ENOENT;
    } else if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && info.st_size != KeyLength) {
        // Damaged (cut short, grown, written over): it holds no key. It is
        // kept aside as it is, and a new key replaces it, which the front
        // ends read at their next link.
        if (RBAtomicFile::moveAside(path).isEmpty()) {
            if (error)
                *error = QStringLiteral("The link key %1 is damaged and cannot be moved aside").arg(path);
            return std::nullopt;
        }
        missing = true;
    }
    if (missing) {
        QByteArray key = randomBytes(KeyLength);
        if (key.size() != KeyLength) {
            if (error)
                *error = QStringLiteral("No random bytes for the link key");
            return std::nullopt;
        }
        QString writeError;
        const bool written = RBAtomicFile::write(path, key, &writeError);
        // Wiped before the result is looked at, so that the failure path clears it too.
        RBCredentials::wipe(key);
        if (!written) {
            if (error)
                *error = QStringLiteral("The link key %1 cannot be written: %2").arg(path, writeError);
            return std::nullopt;
        }
    }
    // A new key is read back from disk as well, so it passes the same checks as an existing one.
    return readKey(error);
}

// The label and the nonce order differ from those of clientProof(), so one side's proof cannot be
// sent back as the other's. Both nonces have a fixed length, checked before this call, so the
// joined bytes can be split in only one way.
QByteArray SDLinkAuthenticator::agentProof(const QByteArray &key, const QByteArray &clientNonce,
                                           const QByteArray &agentNonce)
{
    return hmac(key, QByteArray("zerovan-agent") + clientNonce + agentNonce);
}

QByteArray SDLinkAuthenticator::clientProof(const QByteArray &key, const QByteArray &agentNonce,
                                            const QByteArray &clientNonce)
{
    return hmac(key, QByteArray("zerovan-client") + agentNonce + clientNonce);
}

SDLinkAuthenticator::SDLinkAuthenticator(Role role) : m_role(role) {}

SDLinkAuthenticator::~SDLinkAuthenticator() { RBCredentials::wipe(m_key); }

// Final: with the key wiped and the state Failed, both start() and handle() can only fail again.
SDLinkAuthenticator::Step SDLinkAuthenticator::fail(const QString &reason)
{
    m_state = State::Failed;
    RBCredentials::wipe(m_key);
    Step step;
    step.failed = true;
    step.reason = reason;
    return step;
}

// Works once, from Idle; a second call fails even an authentication that is under way or done. The
// agent's step has no frame, since the client speaks first.
SDLinkAuthenticator::Step SDLinkAuthenticator::start()
{
    if (m_state != State::Idle)
        return fail(QStringLiteral("authentication started twice"));
    QString error;
    // The agent replaces a key damaged while it runs, as at its start.
    auto key = m_role == Role::Agent ? ensureKey(&error) : readKey(&error);
    if (!key)
        return fail(error);
    m_key = *key;
    if (m_role == Role::Agent) {
        m_state = State::AwaitHello;
        return Step();
    }
    m_clientNonce = randomBytes(NonceLength);
    if (m_clientNonce.size() != NonceLength)
        return fail(QStringLiteral("no random bytes for a nonce"));
    Step step;
    step.frame = SDFrame::write(*signature(HelloSelector), QByteArrayView(), {m_clientNonce});
    m_state = State::AwaitChallenge;
    return step;
}

SDLinkAuthenticator::Step SDLinkAuthenticator::handle(const SDFrame::Call &call)
{
    // A missing argument or one of another type becomes an empty array, which the length and proof
    // checks below turn into a failure.
    auto dataArgument = [&call](int i) -> QByteArray {
        if (i >= call.arguments.size() || call.arguments[i].metaType().id() != QMetaType::QByteArray)
            return QByteArray();
        return call.arguments[i].toByteArray();
    };
    switch (m_state) {
    case State::AwaitHello: {
        if (call.selector != QByteArrayView(HelloSelector))
            return fail(QStringLiteral("%1 came before the hello").arg(SDWire::printable(call.selector)));
        m_clientNonce = dataArgument(0);
        if (m_clientNonce.size() != NonceLength)
            return fail(QStringLiteral("the hello carries no nonce"));
        m_agentNonce = randomBytes(NonceLength);
        if (m_agentNonce.size() != NonceLength)
            return fail(QStringLiteral("no random bytes for a nonce"));
        Step step;
        // The proof covers the nonce the client just sent, so one recorded from an earlier link
        // does not fit.
        step.frame = SDFrame::write(*signature(ChallengeSelector), QByteArrayView(),
                                    {m_agentNonce, agentProof(m_key, m_clientNonce, m_agentNonce)});
        m_state = State::AwaitProof;
        return step;
    }
    case State::AwaitChallenge: {
        if (call.selector != QByteArrayView(ChallengeSelector))
            return fail(QStringLiteral("%1 came before the challenge").arg(SDWire::printable(call.selector)));
        m_agentNonce = dataArgument(0);
        const QByteArray proof = dataArgument(1);
        if (m_agentNonce.size() != NonceLength)
            return fail(QStringLiteral("the challenge carries no nonce"));
        // Comes before the client's own proof is made: a peer that has not shown it holds the key
        // gets none.
        if (!sameBytes(proof, agentProof(m_key, m_clientNonce, m_agentNonce)))
            return fail(QStringLiteral("the peer could not prove that it is the agent"));
        Step step;
        step.frame = SDFrame::write(*signature(ProofSelector), QByteArrayView(),
                                    {clientProof(m_key, m_agentNonce, m_clientNonce)});
        // This step carries a frame and is done as well. The proof must go out before any ordinary
        // call, because the agent in AwaitProof fails on every other selector.
        step.done = true;
        m_state = State::Done;
        RBCredentials::wipe(m_key);
        return step;
    }
    case State::AwaitProof: {
        if (call.selector != QByteArrayView(ProofSelector))
            return fail(QStringLiteral("%1 came before the proof").arg(SDWire::printable(call.selector)));
        // The agent's nonce is drawn anew for each hello it accepts, which ties the proof to this
        // exchange.
        if (!sameBytes(dataArgument(0), clientProof(m_key, m_agentNonce, m_clientNonce)))
            return fail(QStringLiteral("the peer could not prove that it is the front end"));
        Step step;
        // No frame goes back: the client counted itself done when it made its proof.
        step.done = true;
        m_state = State::Done;
        RBCredentials::wipe(m_key);
        return step;
    }
    // No call is expected in these states. One that arrives after Done turns the finished
    // authenticator into a failed one.
    case State::Idle:
    case State::Done:
    case State::Failed:
        break;
    }
    return fail(QStringLiteral("unexpected %1").arg(SDWire::printable(call.selector)));
}
