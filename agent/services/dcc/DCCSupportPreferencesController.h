#pragma once
// The agent's direct-transfer (DCC) settings: a preference observer that the
// transfers and chats query. "downloadPath" (where a download is written)
// and "completePath" (where it goes when finished) are read from the
// settings at every call (the folders are not cached).

#include "core/utilities/observing/RBSharedObject.h"
#include "core/utilities/storage/RBPreferencesController.h"

#include <QString>

class DCCSupportPreferencesController : public RBSharedObject, public RBPreferencesObserver
{
    Q_OBJECT
public:
    static inline const QString DccEnabledKey = QStringLiteral("dccEnabled");
    static inline const QString AutoReceiveKey = QStringLiteral("autoReceive");
    static inline const QString AutoChatKey = QStringLiteral("autoChat");
    static inline const QString PassiveModeKey = QStringLiteral("passiveMode");
    static inline const QString PortMinKey = QStringLiteral("portMin");
    static inline const QString PortMaxKey = QStringLiteral("portMax");
    static inline const QString BlockSizeKey = QStringLiteral("blockSize");
    static inline const QString CompletePathKey = QStringLiteral("completePath");
    static inline const QString DownloadPathKey = QStringLiteral("downloadPath");
    static inline const QString AddressKey = QStringLiteral("dccAddress");
    static inline const QString AddressServiceKey = QStringLiteral("dccAddressService");
    static constexpr quint16 DefaultPortMin = 47000;
    static constexpr quint16 DefaultPortMax = 47010;

    DCCSupportPreferencesController();
    static DCCSupportPreferencesController *shared();

    QVariantMap defaults() const override;
    void loadPreferences(const QVariantMap &values) override;

    bool dccEnabled() const { return m_dccEnabled; }
    void setDccEnabled(bool v) { m_dccEnabled = v; }
    bool autoReceive() const { return m_autoReceive; }
    void setAutoReceive(bool v) { m_autoReceive = v; }
    bool autoChat() const { return m_autoChat; }
    void setAutoChat(bool v) { m_autoChat = v; }
    bool passiveMode() const { return m_passiveMode; }
    void setPassiveMode(bool v) { m_passiveMode = v; }
    quint16 portMin() const { return m_portMin; }
    quint16 portMax() const { return m_portMax; }
    void setPortMin(quint16 v) { m_portMin = v; }
    void setPortMax(quint16 v) { m_portMax = v; }
    quint64 blockSize() const { return m_blockSize; }
    void setBlockSize(quint64 v) { m_blockSize = v; }
    int timeout() const { return 10; }

    // Where finished downloads go: the setting, else the user's download folder.
    QString completePath() const;
    // Where downloads are written while they run ("downloadPath"); empty
    // (the default) means `completePath`.
    QString downloadPath() const;
    // The address offers carry, when the user set one ("dccAddress").
    QString fixedAddress() const;
    // The https location that answers our public address ("dccAddressService").
    QString addressService() const;

    void prepareTermination();

private:
    bool m_dccEnabled = true;
    bool m_autoReceive = false;
    bool m_autoChat = false;
    bool m_passiveMode = true;
    quint16 m_portMin = DefaultPortMin;
    quint16 m_portMax = DefaultPortMax;
    quint64 m_blockSize = 1024;
};
