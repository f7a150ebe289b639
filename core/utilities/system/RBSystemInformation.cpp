/*
 * Gathers facts about the host from sysfs, procfs, sysconf() and QSysInfo and gives them as text,
 * numbers or icons for display. Reading and interpreting are kept apart: the functions that are
 * given a value (clock, cpuinfo text, machine id, model code) touch no system state, and the ones
 * without arguments read the host and pass the result on to them. What cannot be read becomes a
 * fixed text or a fallback value, not an error. The machine hash and the model table are function
 * statics, made on first use; the other answers are worked out on each call.
 */
#include "core/utilities/system/RBSystemInformation.h"

#include "core/utilities/storage/RBDataExtensions.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QSysInfo>

#include <unistd.h>

namespace {

// An unreadable file and a blank one both give an empty string, so callers need a single isEmpty()
// test for their fallback.
QString readSysfsLine(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Reads up to 4096 bytes, not strictly one line; trimming drops the newline that ends a sysfs
    // attribute.
    return QString::fromUtf8(file.read(4096)).trimmed();
}

// Fixed key of the machine-identifier hash: it only keeps the published value
// from being the machine id itself, so it need not be secret.
constexpr char kComputerHashKey[] = "Zerovan computer identifier v1";

} // namespace

QString RBSystemInformation::machineType()
{
    const QString name = readSysfsLine("/sys/class/dmi/id/product_name");
    // The fallback is a non-empty sentence, so a caller cannot detect failure with isEmpty(). It
    // holds none of the model table's keys, so humanMachineType() hands it on unchanged.
    if (name.isEmpty())
        return QStringLiteral("machineType: machine name cannot be determined");
    return name;
}

int RBSystemInformation::countProcessors()
{
    // Counts configured processors, offline ones included. sysconf() gives -1 on failure, which
    // becomes 1, so the result is never below one.
    const long count = sysconf(_SC_NPROCESSORS_CONF);
    return count > 0 ? int(count) : 1;
}

QString RBSystemInformation::clockSpeedString(std::optional<quint64> hertz)
{
    if (!hertz)
        return QStringLiteral("N/A");
    const double mhz = double(*hertz) / 1e6;
    // The switch comes at 990, not 1000, so that a clock just short of a gigahertz is shown as
    // one: 995 MHz gives "1.0 GHz", while 989 MHz stays "989.0 MHz".
    if (mhz >= 990)
        return QString::asprintf("%.1f GHz", double(*hertz) / 1e9);
    return QString::asprintf("%.1f MHz", mhz);
}

// The first "cpu MHz" line decides for the whole text: an unusable value there ends the search
// with nullopt, and later processors are not tried. For example "cpu MHz : 2700.000" gives
// 2700000000.
std::optional<quint64> RBSystemInformation::cpuinfoClockHertz(const QByteArray &cpuinfo)
{
    for (const QByteArray &line : cpuinfo.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        // procfs pads its keys with tabs before the colon, so the key is trimmed before comparing.
        // Blank lines between processors have no colon and are skipped.
        if (colon < 0 || line.left(colon).trimmed() != "cpu MHz")
            continue;
        bool ok = false;
        const double mhz = line.mid(colon + 1).trimmed().toDouble(&ok);
        // Written as !(mhz > 0) so that NaN, which fails every ordered comparison, is refused too.
        // The upper bound refuses infinity and keeps the product below at 1e15 or less, well
        // within quint64.
        if (!ok || !(mhz > 0) || mhz > 1e9)
            return std::nullopt;
        // The conversion truncates, so adding 0.5 rounds to the nearest hertz.
        return quint64(mhz * 1e6 + 0.5);
    }
    return std::nullopt;
}

QString RBSystemInformation::processorClockSpeedString()
{
    // cpufreq's maximum is the nominal clock; procfs shows the current one.
    bool ok = false;
    // cpufreq counts in kHz, hence the factor 1000 below: 2700000 becomes 2700000000 Hz and is
    // shown as "2.7 GHz".
    const quint64 khz = readSysfsLine("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq").toULongLong(&ok);
    // A host without cpufreq gives an empty string, which fails to parse, and the search moves on
    // to procfs.
    if (ok && khz > 0)
        return clockSpeedString(khz * 1000);
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (!cpuinfo.open(QIODevice::ReadOnly))
        return clockSpeedString(std::nullopt);
    // Where cpuinfo has no "cpu MHz" line, the parser's nullopt is turned into "N/A".
    return clockSpeedString(cpuinfoClockHertz(cpuinfo.readAll()));
}

QString RBSystemInformation::systemVersionString()
{
    // Both values go into one arg() call, which replaces the markers in a single pass; with
    // chained calls a "%2" inside the product name would be replaced as well.
    return QStringLiteral("%1, kernel %2").arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion());
}

QString RBSystemInformation::computerHashForMachineId(const QByteArray &machineId)
{
    // Every host without a machine id gets this same value, so it does not tell such hosts apart.
    if (machineId.isEmpty())
        return RBDataExtensions::hexval(RBDataExtensions::MD5Hash("null"));
    // The machine id is the message and the fixed constant the key. Changing the constant or the
    // algorithm changes the identifier of every host.
    const QByteArray mac = QMessageAuthenticationCode::hash(machineId, QByteArray(kComputerHashKey), QCryptographicHash::Sha256);
    // 16 of the 32 bytes of the SHA-256 result are kept, which gives 32 hex digits, the same
    // length as the MD5 branch.
    return RBDataExtensions::hexval(mac.left(16));
}

QString RBSystemInformation::computerHash()
{
    // The static is set once, even when threads race for the first call, so later calls do not
    // read the machine id again.
    static const QString hash = computerHashForMachineId(QSysInfo::machineUniqueId());
    return hash;
}

QString RBSystemInformation::computerSerialNumber()
{
    const QString serial = readSysfsLine("/sys/class/dmi/id/product_serial");
    // The fallback is the word "null", not a null string, so isNull() and isEmpty() are both false
    // for it.
    return serial.isEmpty() ? QStringLiteral("null") : serial;
}

// The sorted order of QMap is part of the look-up in humanMachineType(): a family key such as
// "PowerBook" comes before the longer keys that begin with it, wherever its row stands below. An
// unordered container would make the answers depend on chance.
const QMap<QString, QString> &RBSystemInformation::translationDictionary()
{
    static const QMap<QString, QString> table = {
        {QStringLiteral("AAPL,8500"), QStringLiteral("PowerMac 8500/8600")},
        {QStringLiteral("AAPL,9500"), QStringLiteral("PowerMac 9500/9600")},
        {QStringLiteral("AAPL,7200"), QStringLiteral("PowerMac 7200")},
        {QStringLiteral("AAPL,7300"), QStringLiteral("PowerMac 7200/7300")},
        {QStringLiteral("AAPL,7500"), QStringLiteral("PowerMac 7500")},
        {QStringLiteral("AAPL,ShinerESB"), QStringLiteral("Apple Network Server")},
        {QStringLiteral("AAPL,e407"), QStringLiteral("Alchemy")},
        {QStringLiteral("AAPL,e411"), QStringLiteral("Gazelle")},
        {QStringLiteral("AAPL,3400/2400"), QStringLiteral("PowerBook 3400")},
        {QStringLiteral("AAPL,3500"), QStringLiteral("PowerBook 3500")},
        {QStringLiteral("AAPL,Gossamer"), QStringLiteral("PowerMac G3 (Gossamer)")},
        {QStringLiteral("AAPL,PowerMac G3"), QStringLiteral("PowerMac G3")},
        {QStringLiteral("AAPL,PowerBook1998"), QStringLiteral("PowerBook G3 (Wallstreet)")},
        {QStringLiteral("AAPL"), QStringLiteral("Yikes! Old machine - unknown model")},
        {QStringLiteral("iMac,1"), QStringLiteral("iMac")},
        {QStringLiteral("iMac"), QStringLiteral("iMac (first generation) - unknown model")},
        {QStringLiteral("PowerBook1,1"), QStringLiteral("PowerBook G3 (Lombard)")},
        {QStringLiteral("PowerBook2,1"), QStringLiteral("iBook (first generation)")},
        {QStringLiteral("PowerBook2,2"), QStringLiteral("iBook (FireWire)")},
        {QStringLiteral("PowerBook3,1"), QStringLiteral("PowerBook G3 (Pismo)")},
        {QStringLiteral("PowerBook3,2"), QStringLiteral("PowerBook G4 (Titanium)")},
        {QStringLiteral("PowerBook3,3"), QStringLiteral("PowerBook G4 (Gigabit Ethernet)")},
        {QStringLiteral("PowerBook3,4"), QStringLiteral("PowerBook G4 (DVI)")},
        {QStringLiteral("PowerBook3,5"), QStringLiteral("PowerBook G4 (867 MHz / 1 GHz)")},
        {QStringLiteral("PowerBook4,1"), QStringLiteral("iBook (Dual USB)")},
        {QStringLiteral("PowerBook4,2"), QStringLiteral("iBook (Late 2001)")},
        {QStringLiteral("PowerBook4,3"), QStringLiteral("iBook (2002)")},
        {QStringLiteral("PowerBook4,4"), QStringLiteral("iBook (2003)")},
        {QStringLiteral("PowerBook5,1"), QStringLiteral("PowerBook G4 (17in)")},
        {QStringLiteral("PowerBook5,2"), QStringLiteral("PowerBook G4 (15in FW800)")},
        {QStringLiteral("PowerBook5,3"), QStringLiteral("PowerBook G4 (17in 1.33 GHz)")},
        {QStringLiteral("PowerBook6,1"), QStringLiteral("PowerBook G4 (Aluminum 12in)")},
        {QStringLiteral("PowerBook6,2"), QStringLiteral("PowerBook G4 (Aluminum 12in)")},
        {QStringLiteral("PowerBook6,3"), QStringLiteral("iBook G4")},
        {QStringLiteral("PowerBook"), QStringLiteral("PowerBook or iBook - unknown model")},
        {QStringLiteral("PowerMac1,1"), QStringLiteral("PowerMac G3 (Blue and White)")},
        {QStringLiteral("PowerMac1,2"), QStringLiteral("PowerMac G4 (PCI Graphics)")},
        {QStringLiteral("PowerMac2,1"), QStringLiteral("iMac (Slot Loading)")},
        {QStringLiteral("PowerMac2,2"), QStringLiteral("iMac (Summer 2000)")},
        {QStringLiteral("PowerMac3,1"), QStringLiteral("PowerMac G4 (AGP Graphics)")},
        {QStringLiteral("PowerMac3,2"), QStringLiteral("PowerMac G4 (AGP Graphics)")},
        {QStringLiteral("PowerMac3,3"), QStringLiteral("PowerMac G4 (Gigabit Ethernet)")},
        {QStringLiteral("PowerMac3,4"), QStringLiteral("PowerMac G4 (Digital Audio)")},
        {QStringLiteral("PowerMac3,5"), QStringLiteral("PowerMac G4 (QuickSilver)")},
        {QStringLiteral("PowerMac3,6"), QStringLiteral("PowerMac G4 (Mirrored Drive Doors)")},
        {QStringLiteral("PowerMac4,1"), QStringLiteral("iMac (2001)")},
        {QStringLiteral("PowerMac4,2"), QStringLiteral("iMac (Flat Panel)")},
        {QStringLiteral("PowerMac4,4"), QStringLiteral("eMac")},
        {QStringLiteral("PowerMac4,5"), QStringLiteral("iMac (17in Flat Panel)")},
        {QStringLiteral("PowerMac5,1"), QStringLiteral("PowerMac G4 Cube")},
        {QStringLiteral("PowerMac5,2"), QStringLiteral("PowerMac G4 Cube")},
        {QStringLiteral("PowerMac6,1"), QStringLiteral("iMac (17in 1 GHz)")},
        {QStringLiteral("PowerMac7,2"), QStringLiteral("PowerMac G5")},
        {QStringLiteral("PowerMac7,3"), QStringLiteral("PowerMac G5")},
        {QStringLiteral("PowerMac"), QStringLiteral("PowerMac - unknown model")},
        {QStringLiteral("RackMac1,1"), QStringLiteral("XServe")},
        {QStringLiteral("RackMac1,2"), QStringLiteral("XServe (slot-loading)")},
        {QStringLiteral("RackMac3,1"), QStringLiteral("XServe G5")},
        {QStringLiteral("RackMac"), QStringLiteral("XServe - unknown model")},
    };
    return table;
}

// Keys match anywhere in the text and case counts; a text that contains no key is returned as it
// came.
QString RBSystemInformation::humanMachineType(const QString &machineType)
{
    // Keys in ascending order; each key found replaces the answer, so the last
    // matching key wins.
    QString answer = machineType;
    const QMap<QString, QString> &table = translationDictionary();
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        // "PowerBook5,2" first matches "PowerBook" (unknown model), then "PowerBook5,2", so the
        // answer ends as "PowerBook G4 (15in FW800)". "PowerBook9,9" matches the family key alone
        // and keeps the unknown-model text.
        if (machineType.contains(it.key()))
            answer = it.value();
    }
    return answer;
}

QString RBSystemInformation::humanMachineType()
{
    return humanMachineType(machineType());
}

QString RBSystemInformation::operatingSystemString()
{
    return QSysInfo::kernelType();
}

QString RBSystemInformation::computerName()
{
    return QSysInfo::machineHostName();
}

QString RBSystemInformation::powerPCTypeString()
{
    // The specific families are asked before the general isPowerPC(), which would otherwise hide
    // them.
    if (isG3())
        return QStringLiteral("PowerPC G3");
    if (isG4())
        return QStringLiteral("PowerPC G4");
    if (isG5())
        return QStringLiteral("PowerPC G5");
    if (isPowerPC())
        return QStringLiteral("PowerPC");
    return QStringLiteral("Intel");
}

QIcon RBSystemInformation::getComputerIconForModelCode(const QString &)
{
    return getDefaultMacComputerIcon();
}

QIcon RBSystemInformation::getDefaultMacComputerIcon()
{
    // The icon is null when the icon theme has no such entry.
    return QIcon::fromTheme(QStringLiteral("computer"));
}
