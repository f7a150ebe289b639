#pragma once
// The program's localized string tables ("Components", "Alerts", ...): JSON
// objects of key -> text under the resources' strings/ folder
// (strings/<Table>.json). A missing table or key gives the empty string.
// Texts used as formats take their arguments as %1, %2, ... in the order the
// callers name them. Safe from any thread; each table is read once.

#include <QString>
#include <QStringList>

namespace ZVStringTables {

QString localizedString(const QString &table, const QString &key);
// For windows: the text, or the key itself when the table lacks it (so a
// missing text shows as its key rather than as nothing).
QString displayedString(const QString &table, const QString &key);
// The text filled with `arguments` in one pass (an argument that itself holds
// "%2" stays as it is).
QString localizedFormat(const QString &table, const QString &key, const QStringList &arguments);

inline QString components(const QString &key)
{
    return localizedString(QStringLiteral("Components"), key);
}
inline QString alerts(const QString &key)
{
    return localizedString(QStringLiteral("Alerts"), key);
}
// The default table ("Localizable").
inline QString localizable(const QString &key)
{
    return localizedString(QStringLiteral("Localizable"), key);
}

// The transfers' texts ("FileTransfers").
inline QString fileTransfers(const QString &key)
{
    return localizedString(QStringLiteral("FileTransfers"), key);
}

// Every key the programs and the shared library look up in the default
// table. Each must have its wording in strings/Localizable.json; a key added
// to the code is added here.
const QStringList &localizableKeys();

// Forgets the tables read so far (tests that switch resource folders).
void reset();

} // namespace ZVStringTables
