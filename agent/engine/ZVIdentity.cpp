/*
 * Observes a fixed set of the identity's own keys with handlers that do nothing, and holds back
 * the propagation of those keys whenever m_isObserving is off.
 */
#include "agent/engine/ZVIdentity.h"

ZVIdentity::ZVIdentity(QObject *parent) : ZVAbstractIdentity(parent)
{
    setNickname(QStringLiteral(""));
    for (const QString &key : watchedKeys())
        observeSelf(key, SDKVO::New | SDKVO::Old, [](RBObservable *, const RBChange &) {});
    m_isObserving = true;
}

ZVIdentity::~ZVIdentity() = default;

const QStringList &ZVIdentity::watchedKeys()
{
    static const QStringList keys{
        QStringLiteral("nickname"), QStringLiteral("username"),    QStringLiteral("hostname"),
        QStringLiteral("realname"), QStringLiteral("status"),      QStringLiteral("awayMessage"),
        QStringLiteral("privileges"),
    };
    return keys;
}

bool ZVIdentity::shouldPropagateValueChangesForKey(const QString &key) const
{
    if (!m_isObserving && watchedKeys().contains(key))
        return false;
    return ZVAbstractIdentity::shouldPropagateValueChangesForKey(key);
}

void ZVIdentity::nilify()
{
    // The flag drops before the fields are emptied, so clearing the nickname, username and
    // realname propagates nothing. The check also keeps a second call from removing the
    // observations again.
    if (m_isObserving) {
        m_isObserving = false;
        removeAllObservations();
    }
    setNickname(QString());
    setUsername(QString());
    setRealname(QString());
    ZVAbstractIdentity::nilify();
}

ZV_CODING_CLASS(ZVIdentity);
