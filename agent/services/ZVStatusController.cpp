/*
 * Supplies the texts for away, part, quit and sleep, and changes the nick when a connection goes
 * away or comes back. loadPreferences() caches the switches, while the texts are read from the
 * user defaults on each request, so a changed text takes effect without a reload. Separately,
 * fixIndexesInArray() renumbers channels without gaps.
 */
#include "agent/services/ZVStatusController.h"

#include "agent/engine/ZVSelfIdentity.h"
#include "core/model/ZVAbstractChannel.h"
#include "core/model/ZVAbstractConnection.h"
#include "core/utilities/RBNumberValue.h"
#include "core/utilities/RBUserDefaults.h"

#include <algorithm>

RB_SHARED_CLASS(ZVStatusController);

namespace {
constexpr qint16 StatusAway = 6;

// The defaults of the stored texts; the part and quit texts name the product.
const QVariantMap &textDefaults()
{
    // Shared by defaults() and storedText(), so the registered value and the fallback for a text
    // cannot drift apart.
    static const QVariantMap texts{
        {QStringLiteral("awayString"), QStringLiteral("Be back Later")},
        {QStringLiteral("partString"), QStringLiteral("Zerovan")},
        {QStringLiteral("quitString"), QStringLiteral("Zerovan")},
        {QStringLiteral("sleepString"), QStringLiteral("Leaving...")},
    };
    return texts;
}
} // namespace

ZVStatusController::ZVStatusController(QObject *parent) : RBSharedObject(parent) {}

ZVStatusController *ZVStatusController::shared()
{
    return sharedInstance<ZVStatusController>();
}

QVariantMap ZVStatusController::defaults() const
{
    QVariantMap out = textDefaults();
    // Each behaviour starts at 1, which enables its text; 0 is the one value that suppresses it.
    for (const char *key : {"awayBehavior", "partBehavior", "quitBehavior", "sleepBehavior"})
        out.insert(QLatin1String(key), qint64(1));
    out.insert(QStringLiteral("awayNickVariation"), false);
    out.insert(QStringLiteral("nickSuffixOnAway"), QStringLiteral("|away"));
    out.insert(QStringLiteral("menuEnable"), true);
    out.insert(QStringLiteral("menuBlink"), true);
    out.insert(QStringLiteral("blinkPeriod"), QStringLiteral("0.8"));
    return out;
}

void ZVStatusController::loadPreferences(const QVariantMap &values)
{
    // A missing key reads as false, 0 or an empty string. A map without "quitBehavior" would
    // therefore silence the quit text, so the values passed in should already include the
    // defaults.
    m_awayNickVariation = RBBoolValue(values.value(QStringLiteral("awayNickVariation")));
    m_nickSuffixOnAway = values.value(QStringLiteral("nickSuffixOnAway")).toString();
    m_awayBehavior = qint16(values.value(QStringLiteral("awayBehavior")).toInt());
    m_partBehavior = qint16(values.value(QStringLiteral("partBehavior")).toInt());
    m_quitBehavior = qint16(values.value(QStringLiteral("quitBehavior")).toInt());
    m_sleepBehavior = qint16(values.value(QStringLiteral("sleepBehavior")).toInt());
    m_menuEnable = RBBoolValue(values.value(QStringLiteral("menuEnable")));
    m_blinkMenu = RBBoolValue(values.value(QStringLiteral("menuBlink")));
    // The period is kept as text and parsed with a decimal point whatever the locale: "0.8"
    // becomes 0.8. Text that is not a number becomes 0.
    m_blinkPeriod = values.value(QStringLiteral("blinkPeriod")).toString().toDouble();
}

QString ZVStatusController::storedText(const char *key) const
{
    const QString name = QLatin1String(key);
    const QVariant stored = RBUserDefaults::standardUserDefaults()->value(name);
    // Only an unset key falls back to the default. A text the user stored as empty is valid and is
    // returned empty.
    return stored.isValid() ? stored.toString() : textDefaults().value(name).toString();
}

QString ZVStatusController::behaviourText(qint16 behaviour, const char *key) const
{
    return behaviour == 0 ? QString() : storedText(key);
}

QString ZVStatusController::messageForAway() const
{
    // Unlike the other messages this one is never empty, since an IRC AWAY without text marks the
    // user as back. Behaviour 0 and an empty stored text both give "Gone".
    const QString text = m_awayBehavior == 0 ? QString() : storedText("awayString");
    return text.isEmpty() ? QStringLiteral("Gone") : text;
}

QString ZVStatusController::messageForPart() const
{
    return behaviourText(m_partBehavior, "partString");
}

QString ZVStatusController::messageForQuit() const
{
    return behaviourText(m_quitBehavior, "quitString");
}

QString ZVStatusController::messageForSleep() const
{
    return behaviourText(m_sleepBehavior, "sleepString");
}

void ZVStatusController::connectionDidChangeStatus(ZVAbstractConnection *connection, qint16 status)
{
    if (!connection || !m_awayNickVariation)
        return;
    // The cast gives null for a missing identity or one of another class, and the nick is then
    // left alone.
    auto *identity = qobject_cast<ZVSelfIdentity *>(connection->currentIdentity());
    if (!identity)
        return;
    // Every status other than away takes the second branch, not just a return from away.
    if (status == StatusAway)
        identity->connectionDidChangeStatusToAway(connection, m_nickSuffixOnAway);
    else
        identity->connectionDidChangeStatusToAvailable(connection, m_nickSuffixOnAway);
}

void ZVStatusController::fixIndexesInArray(const QList<ZVAbstractChannel *> &chats)
{
    QList<ZVAbstractChannel *> ordered;
    for (ZVAbstractChannel *chat : chats)
        if (chat)
            ordered.append(chat);
    // The stable sort keeps channels with equal indexes in the order given. Channels A, B, C with
    // indexes 2, 0, 2 become B, A, C and are numbered 0, 1, 2.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](ZVAbstractChannel *a, ZVAbstractChannel *b) { return a->index() < b->index(); });
    for (qsizetype i = 0; i < ordered.size(); ++i)
        if (ordered[i]->index() != quint64(i))
            ordered[i]->setIndex(quint64(i));
}
