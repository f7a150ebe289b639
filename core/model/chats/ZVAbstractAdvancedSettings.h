#pragma once
// The per-object options of one connection or one chat (each owns one in its
// `advancedSettings`): unread counts, log exclusion, muted sounds, FiSH
// encryption and key, automatic join and rejoin.
//
// All seven keys cross to the twin from both programs at all times; the
// receiver does not apply an equal value again, so an exchange ends after one
// crossing each way.
//
// Archives: the FiSH key ("Blowfish key") is a secret. The archiver hands it
// to its secret sink (the credential store, under the settings' identifier
// and "Blowfish key") and never writes it to the file; a key found in clear
// in an older archive is read and moves to the sink at the next save.

#include "core/model/mirroring/ZVAbstractIPC.h"

#include <QString>

class ZVAbstractAdvancedSettings : public ZVAbstractIPC
{
    Q_OBJECT
    Q_PROPERTY(bool showCounts READ showCounts WRITE setShowCounts NOTIFY showCountsChanged)
    Q_PROPERTY(bool excludeFromLog READ excludeFromLog WRITE setExcludeFromLog NOTIFY excludeFromLogChanged)
    Q_PROPERTY(bool muteSounds READ muteSounds WRITE setMuteSounds NOTIFY muteSoundsChanged)
    Q_PROPERTY(bool blowfishEnabled READ blowfishEnabled WRITE setBlowfishEnabled NOTIFY blowfishEnabledChanged)
    Q_PROPERTY(bool autoJoin READ autoJoin WRITE setAutoJoin NOTIFY autoJoinChanged)
    Q_PROPERTY(bool autoRejoin READ autoRejoin WRITE setAutoRejoin NOTIFY autoRejoinChanged)
    Q_PROPERTY(QString blowfishKey READ blowfishKey WRITE setBlowfishKey NOTIFY blowfishKeyChanged)

public:
    // The user default that gives a new settings object its `autoJoin`.
    static inline const QString AutoJoinDefaultKey = QStringLiteral("autoAutoJoin");
    static inline const QString BlowfishKeyArchiveKey = QStringLiteral("Blowfish key");

    // Counts shown, everything else off, an empty key; `autoJoin` from the
    // program's user default "autoAutoJoin" at this moment.
    Q_INVOKABLE explicit ZVAbstractAdvancedSettings(QObject *parent = nullptr);
    ~ZVAbstractAdvancedSettings() override;

    bool showCounts() const { return m_showCounts; }
    void setShowCounts(bool v) { setKeyValue(m_showCounts, v, &ZVAbstractAdvancedSettings::showCountsChanged); }
    bool excludeFromLog() const { return m_excludeFromLog; }
    void setExcludeFromLog(bool v) { setKeyValue(m_excludeFromLog, v, &ZVAbstractAdvancedSettings::excludeFromLogChanged); }
    bool muteSounds() const { return m_muteSounds; }
    void setMuteSounds(bool v) { setKeyValue(m_muteSounds, v, &ZVAbstractAdvancedSettings::muteSoundsChanged); }
    bool blowfishEnabled() const { return m_blowfishEnabled; }
    void setBlowfishEnabled(bool v)
    {
        setKeyValue(m_blowfishEnabled, v, &ZVAbstractAdvancedSettings::blowfishEnabledChanged);
    }
    bool autoJoin() const { return m_autoJoin; }
    void setAutoJoin(bool v) { setKeyValue(m_autoJoin, v, &ZVAbstractAdvancedSettings::autoJoinChanged); }
    bool autoRejoin() const { return m_autoRejoin; }
    void setAutoRejoin(bool v) { setKeyValue(m_autoRejoin, v, &ZVAbstractAdvancedSettings::autoRejoinChanged); }
    QString blowfishKey() const { return m_blowfishKey; }
    void setBlowfishKey(const QString &v) { setKeyValue(m_blowfishKey, v, &ZVAbstractAdvancedSettings::blowfishKeyChanged); }

    // Changes cross from both programs.
    bool enableInterProcessKVO() const override { return true; }

    // Drops the key (no change notice).
    void nilify() override;
    // "description" and the seven keys ("blowfishKey" "" when there is none).
    QVariantMap dictionary() const override;

    // After "UUID": "Blowfish key" (secret), "Blowfish enabled", "Auto join",
    // "Auto rejoin", "Exclude from log", "Mute sounds", "Show counts". A
    // missing flag reads as false (also "Show counts").
    void encodeWithCoder(RBCoder &coder) const override;
    void initWithCoder(RBCoder &coder) override;
    QStringList secretKeys() const override { return {BlowfishKeyArchiveKey}; }

Q_SIGNALS:
    void showCountsChanged();
    void excludeFromLogChanged();
    void muteSoundsChanged();
    void blowfishEnabledChanged();
    void autoJoinChanged();
    void autoRejoinChanged();
    void blowfishKeyChanged();

private:
    bool m_showCounts = true;
    bool m_excludeFromLog = false;
    bool m_muteSounds = false;
    bool m_blowfishEnabled = false;
    bool m_autoJoin = false;
    bool m_autoRejoin = false;
    QString m_blowfishKey;
};
