#pragma once
// Desktop Entry files (freedesktop.org): reading a group's keys, the value
// escapes, the Exec line's quoting, and where applications' entries live.
// Shared by the login item (autostart entries) and the URL handler chooser
// (application entries and mimeapps.list).

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace RBDesktopEntry {

// The keys of one group ("Desktop Entry", "Default Applications", ...) as
// they stand in the file (values not unescaped); the first of a repeated key
// counts. nullopt when the file cannot be read; an empty map when it lacks
// the group.
std::optional<QHash<QString, QString>> readGroup(const QString &path, const QString &group);

// The escapes of string values: \s \n \t \r \\.
QString unescapeString(const QString &raw);
QString escapeString(const QString &value);
// A list value ("a;b;c;", with "\;" inside an element), unescaped.
QStringList splitList(const QString &raw);

// The value of an Exec key for a program and its arguments: each argument
// quoted ("..." with " ` $ \ escaped), then the value escaped as a string,
// and % doubled (a literal percent sign).
QString execValue(const QStringList &arguments);
// The arguments of an Exec value as it stands in the file (string escapes
// undone, quoting undone, %% as %); field codes such as %u stay as they are.
// Empty when the quoting is broken.
QStringList execArguments(const QString &raw);

// "$XDG_DATA_HOME/applications" then each "$XDG_DATA_DIRS/applications", in
// order of precedence (defaults per the Base Directory rules).
QStringList applicationFolders();
// "$XDG_CONFIG_HOME", then each of "$XDG_CONFIG_DIRS".
QStringList configFolders();
QString configHome();

} // namespace RBDesktopEntry
