/*
 * Parses and writes the pieces of desktop entry files and works out the folders they are searched
 * in. readGroup() returns raw values, which callers then pass to the function that fits the key's
 * type: unescapeString(), splitList() or execArguments(). Exec values carry two layers, argument
 * quoting inside string escaping, so writing applies them in that order and reading undoes them in
 * reverse. The functions share no state.
 */
#include "core/shell/RBDesktopEntry.h"

#include <QDir>
#include <QFile>

namespace {

QString homeFolder(const char *variable, const QString &fallback)
{
    const QString value = qEnvironmentVariable(variable);
    // Relative paths are invalid by the Base Directory rules and are ignored.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    // The fallback is appended directly to the home path, so it must begin with a slash.
    return QDir::homePath() + fallback;
}

QStringList folderList(const char *variable, const QStringList &fallback)
{
    QStringList folders;
    const QString value = qEnvironmentVariable(variable);
    for (const QString &folder : value.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder))
            folders.append(QDir::cleanPath(folder));
    }
    // The defaults apply only when no absolute folder is left: "rel:/opt/share/" gives just
    // "/opt/share", without them.
    return folders.isEmpty() ? fallback : folders;
}

} // namespace

std::optional<QHash<QString, QString>> RBDesktopEntry::readGroup(const QString &path, const QString &group)
{
    // No file named: nothing to read (and no open of an empty name, which Qt warns of).
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QHash<QString, QString> values;
    const QString header = QLatin1Char('[') + group + QLatin1Char(']');
    bool inGroup = false;
    bool seen = false;
    while (!file.atEnd()) {
        // Trimming also removes the line ending, including the carriage return of a CRLF file.
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            // A group appears once; a repeat is not read again.
            inGroup = line == header && !seen;
            seen = seen || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines whose key is empty.
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // The split is at the first "=", so "Exec=app --x=1" keeps "app --x=1". A localised key
        // such as "Name[de]" is stored under its full text, apart from "Name".
        if (!values.contains(key))
            values.insert(key, line.mid(equals + 1).trimmed());
    }
    return values;
}

QString RBDesktopEntry::unescapeString(const QString &raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        // A backslash at the very end has nothing to escape and is kept. Pairs are consumed from
        // left to right, so two backslashes followed by "s" give a backslash and an "s", not a
        // space.
        if (c != QLatin1Char('\\') || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar next = raw[++i];
        switch (next.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default: out += c; out += next; break; // kept for the list and Exec rules
        }
    }
    return out;
}

QString RBDesktopEntry::escapeString(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        default: out += c; break;
        }
    }
    // readGroup() trims values, so a leading space would be lost on reading. Escaping the first is
    // enough: further spaces then no longer stand at the start.
    if (out.startsWith(QLatin1Char(' ')))
        out.replace(0, 1, QLatin1String("\\s"));
    return out;
}

QStringList RBDesktopEntry::splitList(const QString &raw)
{
    QStringList items;
    QString current;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c == QLatin1Char('\\') && i + 1 < raw.size() && raw[i + 1] == QLatin1Char(';')) {
            current += QLatin1Char(';');
            ++i;
        } else if (c == QLatin1Char(';')) {
            items.append(unescapeString(current));
            current.clear();
        } else {
            current += c;
            // Other escapes are copied as a pair for unescapeString() to undo later. An escaped
            // backslash before ";" thus uses up both backslashes and leaves the ";" as a
            // separator, while a single backslash makes it part of the element.
            if (c == QLatin1Char('\\') && i + 1 < raw.size())
                current += raw[++i];
        }
    }
    // The last element counts even without a closing ";".
    if (!current.isEmpty())
        items.append(unescapeString(current));
    items.removeAll(QString());
    return items;
}

QString RBDesktopEntry::execValue(const QStringList &arguments)
{
    QStringList quoted;
    for (const QString &argument : arguments) {
        QString q = QStringLiteral("\"");
        for (const QChar c : argument) {
            // These four characters keep a special meaning inside double quotes and need a
            // backslash there. An empty argument still yields a pair of quotes, so it is not lost.
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
                q += QLatin1Char('\\');
            q += c;
        }
        q += QLatin1Char('"');
        quoted.append(q);
    }
    // String escaping comes second and doubles the backslashes added by the quoting: one backslash
    // in an argument is written as four. The argument "50%" becomes "50%%".
    return escapeString(quoted.join(QLatin1Char(' '))).replace(QLatin1Char('%'), QLatin1String("%%"));
}

QStringList RBDesktopEntry::execArguments(const QString &raw)
{
    const QString value = unescapeString(raw);
    QStringList arguments;
    QString current;
    // Tells an empty quoted argument from no argument at all; testing current for emptiness would
    // drop the former.
    bool inArgument = false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == QLatin1Char('"')) {
            inArgument = true;
            bool closed = false;
            for (++i; i < value.size(); ++i) {
                const QChar q = value[i];
                if (q == QLatin1Char('\\') && i + 1 < value.size()) {
                    // Inside quotes a backslash makes the next character literal, even a quote,
                    // which then does not close the argument.
                    current += value[++i];
                } else if (q == QLatin1Char('"')) {
                    closed = true;
                    break;
                } else {
                    current += q;
                }
            }
            // An unclosed quote discards everything, including arguments already split off, so
            // callers never get part of a command.
            if (!closed)
                return {};
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
            if (inArgument)
                arguments.append(current);
            current.clear();
            inArgument = false;
        } else {
            // Unquoted text directly after a closing quote joins the same argument: "a b"c is read
            // as a bc.
            current += c;
            inArgument = true;
        }
    }
    if (inArgument)
        arguments.append(current);
    for (QString &argument : arguments)
        argument.replace(QLatin1String("%%"), QLatin1String("%"));
    return arguments;
}

QStringList RBDesktopEntry::applicationFolders()
{
    QStringList folders{homeFolder("XDG_DATA_HOME", QStringLiteral("/.local/share"))};
    folders += folderList("XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
    for (QString &folder : folders)
        folder += QStringLiteral("/applications");
    // Keeps the first of equal folders, so the order of precedence holds. With neither variable
    // set the list is the home folder's .local/share/applications, /usr/local/share/applications
    // and /usr/share/applications.
    folders.removeDuplicates();
    return folders;
}

QString RBDesktopEntry::configHome()
{
    return homeFolder("XDG_CONFIG_HOME", QStringLiteral("/.config"));
}

QStringList RBDesktopEntry::configFolders()
{
    QStringList folders{configHome()};
    folders += folderList("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")});
    folders.removeDuplicates();
    return folders;
}
