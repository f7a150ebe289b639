#pragma once
// What the program may tell about the machine it runs on: model, processors,
// clock, system version (the CTCP GESTALT reply) and a stable machine
// identifier that never reveals the machine id itself.

#include <QByteArray>
#include <QIcon>
#include <QMap>
#include <QString>
#include <optional>

class RBSystemInformation
{
public:
    RBSystemInformation() = delete;

    // The DMI product name, else "machineType: machine name cannot be determined".
    static QString machineType();
    // Processors configured on the host.
    static int countProcessors();
    // The nominal processor clock ("2.7 GHz", "500.0 MHz"), or "N/A".
    static QString processorClockSpeedString();
    // Distribution name and kernel version.
    static QString systemVersionString();

    // 32 lowercase hex digits, the same for the life of the process: a keyed
    // hash (HMAC-SHA256, cut to 128 bits) of the machine id, or the MD5 of
    // "null" where the system has no machine id.
    static QString computerHash();
    // The DMI serial number when readable (usually only by root), else "null".
    static QString computerSerialNumber();

    // A readable model name through translationDictionary(), else the machine type.
    static QString humanMachineType();
    static QString humanMachineType(const QString &machineType);
    // Model codes to names (keys in plain code-unit order).
    static const QMap<QString, QString> &translationDictionary();

    static QString operatingSystemString(); // kernel type, e.g. "linux"
    static QString computerName();          // host name

    // Processor family tests; no PowerPC is detected here.
    static bool isPowerPC() { return false; }
    static bool isG3() { return false; }
    static bool isG4() { return false; }
    static bool isG5() { return false; }
    static QString powerPCTypeString();

    // The theme's "computer" icon (the model code does not choose one here).
    static QIcon getComputerIconForModelCode(const QString &modelCode);
    static QIcon getDefaultMacComputerIcon();

    // Pure pieces, exposed for tests.
    static QString clockSpeedString(std::optional<quint64> hertz);
    static std::optional<quint64> cpuinfoClockHertz(const QByteArray &cpuinfo);
    static QString computerHashForMachineId(const QByteArray &machineId);
};
