/*
 * Adds eight flags to the base's data and carries them through dictionary and coding.
 * storedFlagKeys is the one list that the constructor, dictionary, encodeWithCoder and
 * initWithCoder walk, so a name added there reaches all four. Joining or leaving the filters is
 * left to the agent and does nothing without one.
 */
#include "agent/engine/people/ZVFilter.h"

#include "core/model/mirroring/ZVAgentProtocol.h"
#include "core/model/mirroring/ZVCoreBridge.h"

const QStringList &ZVFilter::storedFlagKeys()
{
    static const QStringList keys{
        QStringLiteral("publicAllowed"),    QStringLiteral("privateAllowed"), QStringLiteral("otherAllowed"),
        QStringLiteral("highlightsAllowed"), QStringLiteral("embeddingAllowed"), QStringLiteral("dccAllowed"),
        QStringLiteral("ctcpAllowed"),      QStringLiteral("jpqAllowed"),
    };
    return keys;
}

ZVFilter::ZVFilter(QObject *parent) : ZVPseudoPerson(parent)
{
    for (const QString &key : storedFlagKeys())
        setValueForKey(key, false);
}

ZVFilter::~ZVFilter() = default;

QVariantMap ZVFilter::dictionary() const
{
    QVariantMap d = ZVPseudoPerson::dictionary();
    for (const QString &key : storedFlagKeys())
        d.insert(key, valueForKey(key).toBool());
    return d;
}

void ZVFilter::encodeWithCoder(RBCoder &coder) const
{
    ZVPseudoPerson::encodeWithCoder(coder);
    for (const QString &key : storedFlagKeys())
        coder.encodeBool(valueForKey(key).toBool(), key);
}

void ZVFilter::initWithCoder(RBCoder &coder)
{
    ZVPseudoPerson::initWithCoder(coder);
    // A missing key writes false instead of being skipped, so a flag set before the decoding does
    // not survive it.
    for (const QString &key : storedFlagKeys())
        setValueForKey(key, coder.containsValue(key) && coder.decodeBool(key));
}

void ZVFilter::addToFilters()
{
    if (ZVAgentProtocol *agent = ZVCoreBridge::agent())
        agent->addPseudoPersonToFilters(this);
}

void ZVFilter::removeFromFilters()
{
    if (ZVAgentProtocol *agent = ZVCoreBridge::agent())
        agent->removePseudoPersonFromFilters(this);
}

ZV_CODING_CLASS(ZVFilter);
