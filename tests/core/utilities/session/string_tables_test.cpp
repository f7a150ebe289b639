// The localized string tables: look-ups, formats, and the default table's
// keys that the code names.
#include "core/model/directory/ZVAbstractIdentity.h"
#include "core/utilities/session/ZVCoreLibrary.h"
#include "core/utilities/text/ZVStringTables.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include "support/TestPaths.h"

namespace string_tables_test {

namespace {

// Checks the localized string tables from three sides: how look-ups and formats behave, whether
// the default table covers the keys the code uses, and what labels the model builds from them. A
// plain look-up of a missing key or table gives an empty string, while displayedString falls back
// to the key, so windows never show a blank. For the default table, a scan of the source tree
// collects the keys in use and compares them with localizableKeys(), so a key added in code but
// not to the list fails here.
TEST(ZVStringTables, LookUpWithTheEmptyStringAsFallback)
{
    for (const char *key : {"FLOOD_PROTECTION_ON", "FLOOD_PROTECTION_OFF", "MSG_TOO_LARGE", "NO_COMMENT",
                            "CONNECTING", "COULD_NOT_CONNECT", "ERROR", "INVITE_MESSAGE", "KILLED_OFF"})
        EXPECT_FALSE(ZVStringTables::components(QString::fromUtf8(key)).isEmpty()) << key;
    for (int i = 1; i <= 28; ++i)
        EXPECT_FALSE(ZVStringTables::alerts(QStringLiteral("ALERT%1").arg(i)).isEmpty()) << i;

    const QString missing = ZVStringTables::components(QStringLiteral("NO_SUCH_KEY"));
    EXPECT_TRUE(missing.isEmpty());
    // QString tells null from empty; a missing key must give the empty, non-null kind.
    EXPECT_FALSE(missing.isNull());
    EXPECT_TRUE(
        ZVStringTables::localizedString(QStringLiteral("NoSuchTable"), QStringLiteral("X")).isEmpty());

    // What windows show: the text, else the key itself.
    EXPECT_EQ(ZVStringTables::displayedString(QStringLiteral("Components"), QStringLiteral("ERROR")),
              ZVStringTables::components(QStringLiteral("ERROR")));
    EXPECT_EQ(ZVStringTables::displayedString(QStringLiteral("Components"), QStringLiteral("NO_SUCH_KEY")),
              QStringLiteral("NO_SUCH_KEY"));
    EXPECT_EQ(ZVStringTables::displayedString(QStringLiteral("NoSuchTable"), QStringLiteral("VERY_HIGH")),
              QStringLiteral("VERY_HIGH"));
}

TEST(ZVStringTables, FormatsFillTheirArgumentsInOnePass)
{
    // The first argument itself contains %2. Filling the places one after another would put the
    // port into it and give "6667.example", so the text would no longer contain "%2.example".
    const QString text =
        ZVStringTables::localizedFormat(QStringLiteral("Components"), QStringLiteral("CONNECTING"),
                                        {QStringLiteral("%2.example"), QStringLiteral("6667")});
    EXPECT_TRUE(text.contains(QStringLiteral("%2.example"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("6667")));
    EXPECT_FALSE(text.contains(QStringLiteral("%1")));
}

// The keys of the default table that the code names: in files that use the
// table, every upper-case literal of a statement that looks the table up.
QSet<QString> defaultTableKeysInTheCode()
{
    // The match runs from the look-up to the next semicolon, across line breaks, so both keys of
    // localizable(on ? "KEY_ON" : "KEY_OFF"); are found.
    static const QRegularExpression lookUp(
        QStringLiteral(R"re((translate\(\s*"Localizable"|QStringLiteral\("Localizable"\)|localizable\(|\blabel\()[^;]*;)re"));
    // Needs two or more characters, all upper case, digits or underscores, so the table name
    // "Localizable" inside the same statement is not taken for a key.
    static const QRegularExpression literal(QStringLiteral(R"re("([A-Z][A-Z0-9_]+)")re"));
    QSet<QString> keys;
    for (const char *folder : {"agent", "core", "gui"}) {
        // Reads the sources at run time, so the test needs the source tree and not just the built
        // program.
        QDirIterator files(zvSourceDir() + QStringLiteral("/") + QLatin1String(folder),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QString text = QString::fromUtf8(file.readAll());
            // The pattern also accepts any label( call. Files that never mention the table are
            // skipped, so their unrelated labels don't count as keys.
            if (!text.contains(QStringLiteral("\"Localizable\"")) && !text.contains(QStringLiteral("localizable(")))
                continue;
            for (auto call = lookUp.globalMatch(text); call.hasNext();)
                for (auto key = literal.globalMatch(call.next().captured(0)); key.hasNext();)
                    keys.insert(key.next().captured(1));
        }
    }
    return keys;
}

TEST(ZVStringTables, EveryKeyOfTheDefaultTableInUseHasItsWording)
{
    const QStringList &listed = ZVStringTables::localizableKeys();
    for (const QString &key : listed) {
        const QString text = ZVStringTables::localizable(key);
        EXPECT_FALSE(text.isEmpty()) << key.toStdString() << " has no wording in Localizable.json";
        // Wording equal to its key would be a placeholder, which the check for empty text lets
        // through.
        EXPECT_NE(text, key) << key.toStdString();
    }
    // The list is complete: the code names no key it leaves out.
    const QSet<QString> used = defaultTableKeysInTheCode();
    // A scan that finds nothing would let the loop below pass without a single check, so one key
    // known to be in use must turn up.
    EXPECT_TRUE(used.contains(QStringLiteral("CTCP_REQUEST"))) << "the scan no longer sees the look-ups";
    for (const QString &key : used)
        EXPECT_TRUE(listed.contains(key)) << key.toStdString() << " is used but not in localizableKeys()";
}

TEST(ZVStringTables, TheModelsLabelsComeFromTheTables)
{
    ZVCoreLibrary::setRole(ZVProcessRole::Agent);
    ZVAbstractIdentity identity;
    EXPECT_EQ(identity.readablePrivileges(), QStringLiteral("Regular User"));
    identity.setPrivileges({3, 1});
    EXPECT_EQ(identity.readablePrivileges(), QStringLiteral("Channel Operator, Voiced"));
    for (const char *key : {"UPLOAD", "DOWNLOAD", "TRANSFER", "SENT_TO", "SENT_BY", "TRANSFER_WAITING"})
        EXPECT_FALSE(ZVStringTables::fileTransfers(QLatin1String(key)).isEmpty()) << key;
    // The "/s" comes from the format, so callers pass the plain amount "3 KB" and not a rate.
    EXPECT_EQ(ZVStringTables::localizedFormat(QStringLiteral("FileTransfers"), QStringLiteral("TRANSFER_STATUS"),
                                              {QStringLiteral("1 MB"), QStringLiteral("2 MB"), QStringLiteral("3 KB")}),
              QStringLiteral("1 MB of 2 MB (3 KB/s)"));
}

} // namespace

} // namespace string_tables_test
