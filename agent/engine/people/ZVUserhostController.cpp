#include "agent/engine/people/ZVUserhostController.h"

RB_SHARED_CLASS(ZVUserhostController);

ZVUserhostController::ZVUserhostController(QObject *parent) : RBSharedObject(parent) {}

QString ZVUserhostController::normalizedUserhost(const QString &userhost)
{
    QString key = userhost.toLower();
    const qsizetype equals = key.lastIndexOf(QLatin1Char('='));
    if (equals >= 0)
        key = key.mid(equals + 1);
    const qsizetype tilde = key.lastIndexOf(QLatin1Char('~'));
    if (tilde >= 0)
        key = key.mid(tilde + 1);
    return key;
}

std::optional<QString> ZVUserhostController::indexForUserhost(const QString &userhost)
{
    if (userhost.size() < 3)
        return std::nullopt;
    const QString key = normalizedUserhost(userhost);
    const auto found = m_userhosts.constFind(key);
    if (found != m_userhosts.constEnd())
        return *found;
    if (m_userhosts.size() >= kMaxKeys)
        m_userhosts.clear();
    const QString number = QString::number(m_userhosts.size() % 20 + 1);
    m_userhosts.insert(key, number);
    return number;
}
