/*
 * Checks what RBSystemInformation tells about the machine, from clock speed and model name to the
 * hash that identifies the computer. Conversions get fixed inputs and exact expected results.
 * Answers that depend on the host are checked for shape, for staying the same between calls, or
 * against what QSysInfo reports, so the tests hold on different machines.
 */
#include "core/utilities/system/RBSystemInformation.h"

#include "core/utilities/storage/RBDataExtensions.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <gtest/gtest.h>

namespace system_information_test {

TEST(SystemInformation, ClockFormatter)
{
    // The step to GHz comes by 990 MHz, not at 1000: 989900000 still prints in MHz, while
    // 990000000 is 0.99 GHz and rounds to "1.0 GHz". An unknown clock gives "N/A".
    const struct
    {
        std::optional<quint64> hertz;
        const char *text;
    } cases[] = {
        {2660000000ull, "2.7 GHz"}, {500000000ull, "500.0 MHz"}, {989900000ull, "989.9 MHz"},
        {990000000ull, "1.0 GHz"},  {3000000000ull, "3.0 GHz"},  {std::nullopt, "N/A"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RBSystemInformation::clockSpeedString(c.hertz), QString::fromLatin1(c.text)) << c.text;
}

TEST(SystemInformation, CpuinfoClock)
{
    // The first "cpu MHz" line wins: 2095.985 times 1000000 is 2095985000, and the later 1.0 is
    // ignored.
    EXPECT_EQ(RBSystemInformation::cpuinfoClockHertz("processor\t: 0\ncpu MHz\t\t: 2095.985\ncpu MHz : 1.0\n"),
              std::optional<quint64>(2095985000ull));
    // Without a usable clock line the result is nullopt, not 0. BogoMIPS doesn't stand in for the
    // clock, and text or a negative number is refused.
    EXPECT_EQ(RBSystemInformation::cpuinfoClockHertz("processor\t: 0\nBogoMIPS : 48.00\n"), std::nullopt);
    EXPECT_EQ(RBSystemInformation::cpuinfoClockHertz("cpu MHz : fast\n"), std::nullopt);
    EXPECT_EQ(RBSystemInformation::cpuinfoClockHertz("cpu MHz : -5\n"), std::nullopt);
    const QString live = RBSystemInformation::processorClockSpeedString();
    EXPECT_TRUE(live == QLatin1String("N/A") || live.contains(QRegularExpression(QStringLiteral("^\\d+\\.\\d [MG]Hz$"))))
        << qPrintable(live);
}

TEST(SystemInformation, ComputerHashIsKeyedAndStable)
{
    const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
    const QString hash = RBSystemInformation::computerHash();
    EXPECT_TRUE(hex32.match(hash).hasMatch()) << qPrintable(hash);
    EXPECT_EQ(RBSystemInformation::computerHash(), hash);

    // Some systems report no machine id, so these comparisons run only when there is one.
    const QByteArray id = QSysInfo::machineUniqueId();
    if (!id.isEmpty()) {
        EXPECT_EQ(hash, RBSystemInformation::computerHashForMachineId(id));
        // Differing from the plain MD5 of the id shows that something more than the id goes into
        // the hash.
        EXPECT_NE(hash, RBDataExtensions::hexval(RBDataExtensions::MD5Hash(id)));
        EXPECT_FALSE(hash.contains(QString::fromLatin1(id.left(16)))) << "never the raw machine id";
    }
    EXPECT_NE(RBSystemInformation::computerHashForMachineId("a"), RBSystemInformation::computerHashForMachineId("b"));
    // An empty id is hashed as the word "null", by plain MD5.
    EXPECT_EQ(RBSystemInformation::computerHashForMachineId(QByteArray()),
              RBDataExtensions::hexval(RBDataExtensions::MD5Hash("null")));
}

TEST(SystemInformation, HumanMachineType)
{
    // Pins the size of the table; adding or dropping a model means changing this number too.
    EXPECT_EQ(RBSystemInformation::translationDictionary().size(), 59);
    // An unlisted model falls back to its family, as RackMac9,9 does, and a name of no known
    // family comes back unchanged.
    const struct
    {
        const char *machine;
        const char *human;
    } cases[] = {
        {"PowerMac7,2", "PowerMac G5"},
        {"PowerBook6,2", "PowerBook G4 (Aluminum 12in)"},
        {"RackMac9,9", "XServe - unknown model"},
        {"iMac,1", "iMac"},
        {"Standard PC (Q35 + ICH9, 2009)", "Standard PC (Q35 + ICH9, 2009)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RBSystemInformation::humanMachineType(QString::fromLatin1(c.machine)), QString::fromLatin1(c.human));
}

TEST(SystemInformation, LiveAnswersAreWellFormed)
{
    EXPECT_GE(RBSystemInformation::countProcessors(), 1);
    EXPECT_FALSE(RBSystemInformation::machineType().isEmpty());
    EXPECT_FALSE(RBSystemInformation::computerSerialNumber().isEmpty());
    EXPECT_TRUE(RBSystemInformation::systemVersionString().contains(QSysInfo::kernelVersion()));
    EXPECT_EQ(RBSystemInformation::powerPCTypeString(), QStringLiteral("Intel"));
}

} // namespace system_information_test
