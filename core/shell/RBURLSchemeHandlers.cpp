/*
 * Finds and sets the desktop entry that opens links of one URL scheme. A lookup turns the scheme
 * into a MIME type, walks the mimeapps.list files in order of precedence and takes the first named
 * id that resolves to an entry file in an applications folder. Setting a default edits the user's
 * list line by line as text, then runs the same lookup again, so the caller learns which handler
 * now counts. Nothing is cached between calls: the scheme is the sole state.
 */
#include "core/shell/RBURLSchemeHandlers.h"

#include "core/shell/RBDesktopEntry.h"
#include "core/utilities/storage/RBAtomicFile.h"
#include "core/utilities/system/RBApplicationDelegate.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSchemeHandlers, "zerovan.schemehandlers")

namespace {

const QString defaultsGroup = QStringLiteral("Default Applications");

// Every entry file of one applications folder with its desktop id, sorted by id.
QList<std::pair<QString, QString>> entriesIn(const QString &folder)
{
    QList<std::pair<QString, QString>> entries;
    // The length of this root cuts the relative part from the paths found, so `folder` has to be
    // spelled as its absolute path. With the root "/u/applications/",
    // "/u/applications/kde/a.desktop" gives the id "kde-a.desktop".
    const QString root = QDir(folder).absolutePath() + QLatin1Char('/');
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QString id = path.mid(root.size());
        id.replace(QLatin1Char('/'), QLatin1Char('-'));
        entries.append({id, path});
    }
    // Pairs compare by id, then by path, which makes the order independent of the file system. For
    // a shared id, "a-b.desktop" comes before "a/b.desktop" since "-" sorts below "/";
    // pathOfApplicationWithIdentifier() prefers the same file.
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool listsMimeType(const QString &path, const QString &mimeType)
{
    const auto entry = RBDesktopEntry::readGroup(path, QStringLiteral("Desktop Entry"));
    if (!entry || entry->value(QStringLiteral("Hidden")) == QLatin1String("true") ||
        entry->value(QStringLiteral("Type"), QStringLiteral("Application")) != QLatin1String("Application"))
        return false;
    return RBDesktopEntry::splitList(entry->value(QStringLiteral("MimeType"))).contains(mimeType, Qt::CaseInsensitive);
}

} // namespace

QString RBURLSchemeHandlers::URLScheme()
{
    // A cross cast: the delegate need not implement the interface, and a null result, also when
    // there is no delegate, gives the empty scheme, on which the lookups stop at once.
    if (auto *support = dynamic_cast<RBURLSchemeSupport *>(RBApplicationDelegate::current()))
        return support->supportedURLScheme();
    return QString();
}

RBURLSchemeHandlers::RBURLSchemeHandlers() : m_scheme(URLScheme()) {}

RBURLSchemeHandlers::RBURLSchemeHandlers(const QString &scheme) : m_scheme(scheme) {}

QString RBURLSchemeHandlers::mimeType() const
{
    return QStringLiteral("x-scheme-handler/") + m_scheme.toLower();
}

QStringList RBURLSchemeHandlers::mimeappsLists()
{
    // For XDG_CURRENT_DESKTOP "A:B" a folder gives a-mimeapps.list, b-mimeapps.list and
    // mimeapps.list, in that order.
    QStringList desktops;
    for (const QString &name : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // A desktop name is part of a file name, never a path.
        if (!name.contains(QLatin1Char('/')) && name != QLatin1String("..") && name != QLatin1String("."))
            desktops.append(name.toLower());
    }
    QStringList folders = RBDesktopEntry::configFolders();
    folders += RBDesktopEntry::applicationFolders();
    QStringList lists;
    for (const QString &folder : std::as_const(folders)) {
        for (const QString &desktop : std::as_const(desktops))
            lists.append(folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list"));
        lists.append(folder + QStringLiteral("/mimeapps.list"));
    }
    return lists;
}

QString RBURLSchemeHandlers::pathOfApplicationWithIdentifier(const QString &identifier)
{
    // The identifier is joined to a folder path below, so one with a slash, a leading dot or
    // another ending is refused first.
    if (identifier.isEmpty() || !identifier.endsWith(QLatin1String(".desktop")) ||
        identifier.contains(QLatin1Char('/')) || identifier.startsWith(QLatin1Char('.')))
        return QString();
    for (const QString &folder : RBDesktopEntry::applicationFolders()) {
        // Quick for the usual entry at the top of the folder; else a scan,
        // since "a-b.desktop" may also lie as a/b.desktop.
        const QString plain = folder + QLatin1Char('/') + identifier;
        if (QFileInfo(plain).isFile())
            return plain;
        for (const auto &[id, path] : entriesIn(folder)) {
            if (id == identifier)
                return path;
        }
    }
    return QString();
}

QString RBURLSchemeHandlers::identifierForPath(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || info.suffix() != QLatin1String("desktop"))
        return QString();
    // Cleaning resolves "." and ".." first, so the prefix test compares plain paths; the slash at
    // the end of the root keeps "/x/applications2" from matching "/x/applications".
    const QString absolute = QDir::cleanPath(info.absoluteFilePath());
    for (const QString &folder : RBDesktopEntry::applicationFolders()) {
        const QString root = QDir::cleanPath(folder) + QLatin1Char('/');
        if (absolute.startsWith(root))
            return absolute.mid(root.size()).replace(QLatin1Char('/'), QLatin1Char('-'));
    }
    return info.fileName();
}

QString RBURLSchemeHandlers::defaultApplicationIdentifier() const
{
    if (m_scheme.isEmpty())
        return QString();
    const QString type = mimeType();
    for (const QString &list : mimeappsLists()) {
        const auto group = RBDesktopEntry::readGroup(list, defaultsGroup);
        if (!group)
            continue;
        for (auto it = group->cbegin(); it != group->cend(); ++it) {
            if (it.key().compare(type, Qt::CaseInsensitive) != 0)
                continue;
            // When none of the ids here is installed the search goes on to the next list, so a
            // stale entry in the user's list does not hide a system default.
            for (const QString &id : RBDesktopEntry::splitList(it.value())) {
                // A default whose entry is missing is passed over.
                if (!pathOfApplicationWithIdentifier(id).isEmpty())
                    return id;
            }
        }
    }
    return QString();
}

QString RBURLSchemeHandlers::defaultApplicationPath() const
{
    return pathOfApplicationWithIdentifier(defaultApplicationIdentifier());
}

QStringList RBURLSchemeHandlers::installedApplicationIdentifiers() const
{
    QStringList ids;
    if (m_scheme.isEmpty())
        return ids;
    const QString type = mimeType();
    QStringList seen; // an id in an earlier folder hides the same id later
    for (const QString &folder : RBDesktopEntry::applicationFolders()) {
        for (const auto &[id, path] : entriesIn(folder)) {
            if (seen.contains(id))
                continue;
            // Noted before the MIME type is tested: a user's entry that is hidden or lacks the
            // type still masks the system entry of the same id.
            seen.append(id);
            if (listsMimeType(path, type))
                ids.append(id);
        }
    }
    const QString defaultId = defaultApplicationIdentifier();
    if (!defaultId.isEmpty() && !ids.contains(defaultId, Qt::CaseInsensitive))
        ids.append(defaultId);
    return ids;
}

QString RBURLSchemeHandlers::setDefaultApplicationWithIdentifier(const QString &identifier) const
{
    // These characters would break up the key, the list or the line in the file, so such an
    // identifier is refused before anything is read.
    if (m_scheme.isEmpty() || identifier.isEmpty() || identifier.contains(QLatin1Char('\n')) ||
        identifier.contains(QLatin1Char(';')) || identifier.contains(QLatin1Char('=')))
        return QString();
    const QString path = RBDesktopEntry::configHome() + QStringLiteral("/mimeapps.list");
    QByteArray old;
    QFile file(path);
    if (file.exists()) {
        // A file that cannot be read is not ours to replace.
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcSchemeHandlers).noquote() << "Cannot read" << path << "; the default handler stays as it is";
            return QString();
        }
        old = file.readAll();
        file.close();
    }

    const QString type = mimeType();
    const QString newLine = type + QLatin1Char('=') + identifier + QLatin1Char(';');
    // Splitting "a\nb\n" leaves an empty last piece, dropped here because the join below adds the
    // final newline again; an empty file becomes an empty list.
    QStringList lines = QString::fromUtf8(old).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    qsizetype groupStart = -1;
    // The group runs to the next line that starts with "[", or to the end of the file when it is
    // the last one.
    qsizetype groupEnd = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines[i].trimmed();
        if (!trimmed.startsWith(QLatin1Char('[')))
            continue;
        if (groupStart >= 0) {
            groupEnd = i;
            break;
        }
        if (trimmed == QLatin1Char('[') + defaultsGroup + QLatin1Char(']'))
            groupStart = i;
    }
    bool replaced = false;
    if (groupStart >= 0) {
        for (qsizetype i = groupStart + 1; i < groupEnd; ++i) {
            const QString trimmed = lines[i].trimmed();
            const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
            if (equals > 0 && trimmed.left(equals).trimmed().compare(type, Qt::CaseInsensitive) == 0) {
                // The whole value is replaced, so other handlers named on this line are dropped.
                lines[i] = newLine;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            // After the group's last key, before the blank lines that end it.
            qsizetype at = groupEnd;
            // With the header at 0, a key at 1, a blank at 2 and the next header at 3, `at` goes
            // from 3 to 2 and the new line follows the key. The bound keeps it below the header in
            // a group without keys.
            while (at > groupStart + 1 && lines[at - 1].trimmed().isEmpty())
                --at;
            lines.insert(at, newLine);
        }
    } else {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines.append(QString());
        lines.append(QLatin1Char('[') + defaultsGroup + QLatin1Char(']'));
        lines.append(newLine);
    }
    const QByteArray text = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    QString error;
    if (!QDir().mkpath(RBDesktopEntry::configHome()) || !RBAtomicFile::write(path, text, &error)) {
        qCWarning(lcSchemeHandlers).noquote() << "Cannot write" << path << error;
        return QString();
    }
    return defaultApplicationIdentifier();
}
