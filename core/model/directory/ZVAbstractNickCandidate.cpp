/*
 * Holds a nickname and its password, and turns them into wire dictionaries and archive entries.
 * The setters emit a signal only when the text differs, which stops a change from bouncing between
 * the two programs. The wire dictionary carries the password, whereas archiving passes it to the
 * coder as a secret key and reads it back with decodeSecret.
 */
#include "core/model/directory/ZVAbstractNickCandidate.h"

#include "core/model/mirroring/ZVModelSupport_p.h"

namespace {
const QString kCandidateNicknameKey = QStringLiteral("nickname");
const QString kNickserv = QStringLiteral("nickserv");
} // namespace

ZVAbstractNickCandidate::ZVAbstractNickCandidate(QObject *parent) : ZVAbstractIPC(parent) {}

ZVAbstractNickCandidate::~ZVAbstractNickCandidate() = default;

void ZVAbstractNickCandidate::setNickname(const QString &nickname)
{
    ensureKeyHooks();
    if (ZVModelSupport::sameText(m_nickname, nickname))
        return;
    m_nickname = nickname;
    Q_EMIT nicknameChanged();
}

void ZVAbstractNickCandidate::setNickserv(const QString &nickserv)
{
    ensureKeyHooks();
    if (ZVModelSupport::sameText(m_nickserv, nickserv))
        return;
    m_nickserv = nickserv;
    Q_EMIT nickservChanged();
}

bool ZVAbstractNickCandidate::isEqual(const QObject *other) const
{
    if (other == this)
        return true;
    // The other object must be of this object's own class or below, which also makes the cast that
    // follows valid. The test is one-sided: a base object can accept a subclass object, but not
    // the reverse.
    if (!other || !other->metaObject()->inherits(metaObject()))
        return false;
    const auto *candidate = static_cast<const ZVAbstractNickCandidate *>(other);
    return ZVModelSupport::equalSetTexts(m_nickname, candidate->m_nickname)
        && ZVModelSupport::equalSetTexts(m_nickserv, candidate->m_nickserv);
}

QVariantMap ZVAbstractNickCandidate::dictionary() const
{
    QVariantMap d = ZVAbstractIPC::dictionary();
    if (!m_nickname.isNull())
        d.insert(kCandidateNicknameKey, m_nickname);
    if (!m_nickserv.isNull())
        d.insert(kNickserv, m_nickserv);
    return d;
}

void ZVAbstractNickCandidate::encodeWithCoder(RBCoder &coder) const
{
    ZVAbstractIPC::encodeWithCoder(coder);
    coder.encodeValue(m_nickname, kCandidateNicknameKey);
    // A secret key: the archiver hands it to its secret sink, never to the
    // file. An empty value drops what the store held.
    coder.encodeValue(m_nickserv, kNickserv);
}

void ZVAbstractNickCandidate::initWithCoder(RBCoder &coder)
{
    ZVAbstractIPC::initWithCoder(coder);
    m_nickname = coder.decodeString(kCandidateNicknameKey);
    // From the file when an earlier version wrote it there, else from the store.
    const QString password = coder.decodeSecret(kNickserv);
    // An empty result leaves the field as it was, so a new candidate keeps its unset password.
    if (!password.isEmpty())
        m_nickserv = password;
}

ZV_CODING_CLASS(ZVAbstractNickCandidate);
