/*
 * Finds texts by table and key in JSON files that are read on first use and then kept in memory
 * behind one mutex. The plain and the window lookups share lookUp() and differ only in what a
 * missing key gives. The format function takes its pattern from the plain lookup and puts the
 * arguments in by itself.
 */
#include "core/utilities/text/ZVStringTables.h"

#include "core/utilities/system/RBResources.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <mutex>

Q_LOGGING_CATEGORY(lcStringTables, "zerovan.utilities.strings")

namespace {

// Guards s_tables. lookUp() holds it while a file is read too, so two threads that ask for the
// same new table cause one read, and the second waits for it.
std::mutex s_lock;
QHash<QString, QHash<QString, QString>> s_tables;

QHash<QString, QString> loadTable(const QString &table)
{
    QHash<QString, QString> strings;
    const QString path =
        RBResources::pathForResource(table, QStringLiteral("json"), QStringLiteral("strings"));
    // Each failure here returns an empty table, which lookUp() stores like a good one: the warning
    // comes once, and later lookups find no key until reset() is called.
    if (path.isEmpty()) {
        qCWarning(lcStringTables) << "No string table" << table;
        return strings;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcStringTables) << "Cannot read string table" << path << file.errorString();
        return strings;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject()) {
        qCWarning(lcStringTables) << "String table" << path << "is not a JSON object:" << error.errorString();
        return strings;
    }
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // Numbers, lists and nested objects are skipped, so their keys count as missing.
        if (it.value().isString())
            strings.insert(it.key(), it.value().toString());
    }
    return strings;
}

QString lookUp(const QString &table, const QString &key, const QString &missing)
{
    std::lock_guard<std::mutex> locker(s_lock);
    auto it = s_tables.find(table);
    if (it == s_tables.end())
        it = s_tables.insert(table, loadTable(table));
    return it->value(key, missing);
}

} // namespace

namespace ZVStringTables {

const QStringList &localizableKeys()
{
    static const QStringList keys = {
        // Alerts (the main controller, the CTCP request line).
        QStringLiteral("NO_NET"),
        QStringLiteral("CTCP_REQUEST"),
        // A person's status (ZVAbstractPerson::statusString).
        QStringLiteral("AWAY"),
        QStringLiteral("AVAILABLE"),
        // Privilege labels (ZVAbstractIdentity::readablePrivileges).
        QStringLiteral("SERVER_OP"),
        QStringLiteral("CHANNEL_OWNER"),
        QStringLiteral("CHANNEL_ADMIN"),
        QStringLiteral("CHANNEL_OP"),
        QStringLiteral("HALP_OP"),
        QStringLiteral("VOICED_USER"),
        QStringLiteral("REGULAR_USER"),
        // The ignore item of a person's menu (the rule controller).
        QStringLiteral("IGNORE"),
        QStringLiteral("UNIGNORE"),
        // A script command that failed (the script controller).
        QStringLiteral("SCRIPT_ERROR"),
        // The agent's status menu.
        QStringLiteral("OPEN_ZEROVAN"),
        QStringLiteral("BRING_FRONT"),
        QStringLiteral("QUIT_ZEROVAN"),
        QStringLiteral("QUIT_ZEROVAN_AND_IRC"),
        // The connect and join items of the menus.
        QStringLiteral("CONNECT"),
        QStringLiteral("DISCONNECT"),
        QStringLiteral("JOIN"),
        QStringLiteral("PART"),
    };
    return keys;
}

QString localizedString(const QString &table, const QString &key)
{
    return lookUp(table, key, QString(QLatin1StringView("")));
}

QString displayedString(const QString &table, const QString &key)
{
    return lookUp(table, key, key);
}

QString localizedFormat(const QString &table, const QString &key, const QStringList &arguments)
{
    const QString format = localizedString(table, key);
    QString out;
    out.reserve(format.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // A "%" without a digit after it is copied as it is, and "%%" is no escape: in "%%1" the
        // first sign stays and "%1" is filled.
        if (c == QLatin1Char('%') && i + 1 < format.size() && format.at(i + 1).isDigit()) {
            qsizetype j = i + 1;
            int index = 0;
            // Stopping once the index reaches 100 keeps a long run of digits from overflowing:
            // "%1234" is read as 123, and the "4" is left as text.
            while (j < format.size() && format.at(j).isDigit() && index < 100)
                index = index * 10 + format.at(j++).digitValue();
            // An index of 0 or beyond the arguments falls through: the "%" is copied and its
            // digits follow as plain text, so "%3" with two arguments stays "%3".
            if (index >= 1 && index <= arguments.size()) {
                out += arguments.at(index - 1);
                // The loop's own ++i then lands on the first character after the digits.
                i = j - 1;
                continue;
            }
        }
        out += c;
    }
    return out;
}

void reset()
{
    std::lock_guard<std::mutex> locker(s_lock);
    s_tables.clear();
}

} // namespace ZVStringTables
