/*
 * Sets up the options of a connection or chat and converts them to a dictionary and to and from an
 * archive. The conversions and nilify all include the ZVAbstractIPC part, which runs first except
 * in nilify, where it runs last. Archive values are found by their text keys, so the read order
 * may differ from the write order, but both sides must spell each key alike.
 */
#include "core/model/chats/ZVAbstractAdvancedSettings.h"

#include "core/utilities/storage/RBUserDefaults.h"

ZV_CODING_CLASS(ZVAbstractAdvancedSettings);

ZVAbstractAdvancedSettings::ZVAbstractAdvancedSettings(QObject *parent)
    : ZVAbstractIPC(parent),
      m_autoJoin(RBUserDefaults::standardUserDefaults()->boolValue(AutoJoinDefaultKey)),
      m_blowfishKey(QLatin1String(""))
{
}

ZVAbstractAdvancedSettings::~ZVAbstractAdvancedSettings() = default;

void ZVAbstractAdvancedSettings::nilify()
{
    m_blowfishKey = QString();
    ZVAbstractIPC::nilify();
}

QVariantMap ZVAbstractAdvancedSettings::dictionary() const
{
    QVariantMap d = ZVAbstractIPC::dictionary();
    // nilify leaves the key null; the entry is still inserted then, whereas encodeWithCoder hands
    // the coder an invalid QVariant.
    d.insert(QStringLiteral("blowfishKey"), m_blowfishKey.isNull() ? QString(QLatin1String("")) : m_blowfishKey);
    d.insert(QStringLiteral("showCounts"), m_showCounts);
    d.insert(QStringLiteral("excludeFromLog"), m_excludeFromLog);
    d.insert(QStringLiteral("muteSounds"), m_muteSounds);
    d.insert(QStringLiteral("blowfishEnabled"), m_blowfishEnabled);
    d.insert(QStringLiteral("autoJoin"), m_autoJoin);
    d.insert(QStringLiteral("autoRejoin"), m_autoRejoin);
    return d;
}

void ZVAbstractAdvancedSettings::encodeWithCoder(RBCoder &coder) const
{
    ZVAbstractIPC::encodeWithCoder(coder);
    coder.encodeValue(m_blowfishKey.isNull() ? QVariant() : QVariant(m_blowfishKey), BlowfishKeyArchiveKey);
    // Boxed numbers (objects of their own), as earlier files hold them.
    coder.encodeValue(m_blowfishEnabled, QStringLiteral("Blowfish enabled"));
    coder.encodeValue(m_autoJoin, QStringLiteral("Auto join"));
    coder.encodeValue(m_autoRejoin, QStringLiteral("Auto rejoin"));
    coder.encodeValue(m_excludeFromLog, QStringLiteral("Exclude from log"));
    coder.encodeValue(m_muteSounds, QStringLiteral("Mute sounds"));
    coder.encodeValue(m_showCounts, QStringLiteral("Show counts"));
}

void ZVAbstractAdvancedSettings::initWithCoder(RBCoder &coder)
{
    ZVAbstractIPC::initWithCoder(coder);
    // Must use the constant that secretKeys lists and encodeWithCoder writes, or the key would be
    // looked up under another name.
    setBlowfishKey(coder.decodeSecret(BlowfishKeyArchiveKey));
    setBlowfishEnabled(coder.decodeBool(QStringLiteral("Blowfish enabled")));
    // Replaces the value the constructor took from the user default: with a default of true and an
    // archive lacking this flag, the result is false.
    setAutoJoin(coder.decodeBool(QStringLiteral("Auto join")));
    setAutoRejoin(coder.decodeBool(QStringLiteral("Auto rejoin")));
    setShowCounts(coder.decodeBool(QStringLiteral("Show counts")));
    setExcludeFromLog(coder.decodeBool(QStringLiteral("Exclude from log")));
    setMuteSounds(coder.decodeBool(QStringLiteral("Mute sounds")));
}
