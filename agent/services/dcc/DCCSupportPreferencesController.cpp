/*
 * Supplies the DCC settings, with unusable numbers replaced by defaults. loadPreferences copies
 * switches, ports and block size into members that the inline getters return, while folders and
 * address settings are read from the user defaults at each call. A new setting therefore needs a
 * place in defaults() and one of these two ways of reading.
 */
#include "agent/services/dcc/DCCSupportPreferencesController.h"

#include "agent/services/dcc/ZVPortMapper.h"
#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/storage/RBUserDefaults.h"

#include <QStandardPaths>

RB_SHARED_CLASS(DCCSupportPreferencesController);

DCCSupportPreferencesController::DCCSupportPreferencesController() = default;

DCCSupportPreferencesController *DCCSupportPreferencesController::shared()
{
    return sharedInstance<DCCSupportPreferencesController>();
}

namespace {

// Falls back to Downloads under the home folder if the platform names no download location.
QString downloadFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::HomeLocation) + QStringLiteral("/Downloads")
                            : folder;
}

// Accepts 1 to 65535. Zero, a negative number or 70000 gives the fallback, and the test precedes
// the cast, which would otherwise wrap 70000 to 4464.
quint16 portValue(const QVariant &value, quint16 fallback)
{
    const qint64 v = RBNumberValue::integerValue(value);
    return v <= 0 || v > 65535 ? fallback : quint16(v);
}

} // namespace

QVariantMap DCCSupportPreferencesController::defaults() const
{
    return {{DccEnabledKey, true},
            {AutoReceiveKey, false},
            {AutoChatKey, false},
            {PassiveModeKey, true},
            {PortMinKey, int(DefaultPortMin)},
            {PortMaxKey, int(DefaultPortMax)},
            {BlockSizeKey, 1024},
            {CompletePathKey, downloadFolder()},
            {DownloadPathKey, QString()},
            {AddressKey, QString()},
            {AddressServiceKey, QString()}};
}

void DCCSupportPreferencesController::loadPreferences(const QVariantMap &values)
{
    // Switches that default to on need the explicit true here, or a missing key would turn them
    // off.
    m_dccEnabled = RBBoolValue(values.value(DccEnabledKey, true));
    m_autoReceive = RBBoolValue(values.value(AutoReceiveKey));
    m_autoChat = RBBoolValue(values.value(AutoChatKey));
    m_passiveMode = RBBoolValue(values.value(PassiveModeKey, true));
    const qint64 block = RBNumberValue::integerValue(values.value(BlockSizeKey));
    // From 1 byte to 1 MiB is accepted; other sizes become 1024.
    m_blockSize = block > 0 && block <= 1 << 20 ? quint64(block) : 1024;
    m_portMin = portValue(values.value(PortMinKey), DefaultPortMin);
    m_portMax = portValue(values.value(PortMaxKey), DefaultPortMax);
    // Keeps the range from being reversed: a minimum of 50000 with the default maximum of 47010
    // becomes the single port 50000.
    if (m_portMax < m_portMin)
        m_portMax = m_portMin;
}

QString DCCSupportPreferencesController::completePath() const
{
    const QString path = RBUserDefaults::standardUserDefaults()->value(CompletePathKey).toString();
    return path.isEmpty() ? downloadFolder() : path;
}

// Falls back in two steps: to the folder for finished files, and from there to the system's
// download folder.
QString DCCSupportPreferencesController::downloadPath() const
{
    const QString path = RBUserDefaults::standardUserDefaults()->value(DownloadPathKey).toString();
    return path.isEmpty() ? completePath() : path;
}

QString DCCSupportPreferencesController::fixedAddress() const
{
    return RBUserDefaults::standardUserDefaults()->value(AddressKey).toString().trimmed();
}

QString DCCSupportPreferencesController::addressService() const
{
    return RBUserDefaults::standardUserDefaults()->value(AddressServiceKey).toString().trimmed();
}

void DCCSupportPreferencesController::prepareTermination()
{
    // Asks only for a mapper that already exists, so quitting does not create one just to shut it
    // down.
    if (ZVPortMapper *mapper = ZVPortMapper::sharedIfMade())
        mapper->shutdown();
}
