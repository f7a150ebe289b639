#include "agent/engine/people/ZVUserhostController.h"

#include <QHashFunctions>
#include <QVarLengthArray>

RB_SHARED_CLASS(ZVUserhostController);

ZVUserhostController::ZVUserhostController(QObject *parent) : RBSharedObject(parent) {}

// What normalizing keeps of a userhost: what follows the last '=', then
// what follows the last '~'.
static QStringView userhostTail(const QString &userhost)
{
    QStringView rest = userhost;
    const qsizetype equals = rest.lastIndexOf(QLatin1Char('='));
    if (equals >= 0)
        rest = rest.mid(equals + 1);
    const qsizetype tilde = rest.lastIndexOf(QLatin1Char('~'));
    if (tilde >= 0)
        rest = rest.mid(tilde + 1);
    return rest;
}

QString ZVUserhostController::normalizedUserhost(const QString &userhost)
{
    const QStringView rest = userhostTail(userhost);
    return rest.size() == userhost.size() ? userhost.toLower() : rest.toString().toLower();
}

// The seeded hash of normalizedUserhost(userhost), asked for every shown
// line: an ASCII userhost (nearly all) is folded on the stack rather than
// into a new string.
static size_t normalizedHash(const QString &userhost)
{
    const QStringView rest = userhostTail(userhost);
    QVarLengthArray<char16_t, 128> folded(rest.size());
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const char16_t c = rest[i].unicode();
        if (c >= 0x80)
            return qHash(ZVUserhostController::normalizedUserhost(userhost), QHashSeed::globalSeed());
        folded[i] = c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
    }
    return qHash(QStringView(folded.constData(), folded.size()), QHashSeed::globalSeed());
}

std::optional<int> ZVUserhostController::indexForUserhost(const QString &userhost)
{
    if (userhost.size() < 3)
        return std::nullopt;
    const size_t key = normalizedHash(userhost);
    const auto found = m_userhosts.constFind(key);
    if (found != m_userhosts.constEnd())
        return *found;
    if (m_userhosts.size() >= kMaxKeys)
        m_userhosts.clear();
    const quint8 number = quint8(m_userhosts.size() % 20 + 1);
    m_userhosts.insert(key, number);
    return number;
}
