/*
 * Finds and keeps a nickname's NickServ password, looking in the object first and then in the
 * credential store under description().
 */
#include "agent/engine/people/ZVNickCandidate.h"

#include "agent/engine/people/ZVSelfIdentity.h"
#include "core/utilities/storage/RBCredentialStore.h"

namespace {
const QString kNickserv = QStringLiteral("nickserv");
} // namespace

ZVNickCandidate::ZVNickCandidate(QObject *parent) : ZVAbstractNickCandidate(parent) {}

ZVNickCandidate::~ZVNickCandidate() = default;

ZVNickCandidate *ZVNickCandidate::defaultCandidate()
{
    // Made without a parent, so the caller has to take ownership.
    auto *candidate = new ZVNickCandidate();
    candidate->setNickname(ZVSelfIdentity::loginName());
    return candidate;
}

QString ZVNickCandidate::password() const
{
    // Tests null, not empty: a null value means unset and goes on to the store, while an empty one
    // is returned as it is.
    if (!nickserv().isNull())
        return nickserv();
    if (description().isEmpty())
        return QString();
    return RBCredentialStore::shared()->secret(description(), kNickserv).value_or(QString());
}

void ZVNickCandidate::storePassword(const QString &password)
{
    setNickserv(password);
    // Without an identifier the password stays in the object alone.
    if (!description().isEmpty())
        RBCredentialStore::shared()->setSecret(description(), kNickserv, password);
}

ZV_CODING_CLASS(ZVNickCandidate);
