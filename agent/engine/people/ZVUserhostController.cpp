#include "agent/engine/people/ZVUserhostController.h"

#include <QHashFunctions>

RB_SHARED_CLASS(ZVUserhostController);

ZVUserhostController::ZVUserhostController(QObject *parent) : RBSharedObject(parent) {}

QString ZVUserhostController::normalizedUserhost(const QString &userhost)
{
    QStringView rest = userhost;
    const qsizetype equals = rest.lastIndexOf(QLatin1Char('='));
    if (equals >= 0)
        rest = rest.mid(equals + 1);
    const qsizetype tilde = rest.lastIndexOf(QLatin1Char('~'));
    if (tilde >= 0)
        rest = rest.mid(tilde + 1);
    return rest.size() == userhost.size() ? userhost.toLower() : rest.toString().toLower();
}

std::optional<int> ZVUserhostController::indexForUserhost(const QString &userhost)
{
    if (userhost.size() < 3)
        return std::nullopt;
    const size_t key = qHash(normalizedUserhost(userhost), QHashSeed::globalSeed());
    const auto found = m_userhosts.constFind(key);
    if (found != m_userhosts.constEnd())
        return *found;
    if (m_userhosts.size() >= kMaxKeys)
        m_userhosts.clear();
    const quint8 number = quint8(m_userhosts.size() % 20 + 1);
    m_userhosts.insert(key, number);
    return number;
}
