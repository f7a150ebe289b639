#include "agent/engine/people/ZVIdentity.h"

ZVIdentity::ZVIdentity(QObject *parent) : ZVAbstractIdentity(parent)
{
    // The watch is the flag alone: every key already reaches the change hook
    // (the object observes all its keys), and an observer per key would cost
    // seven registrations for each member of a large channel.
    setNickname(QStringLiteral(""));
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
