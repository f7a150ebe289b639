#include "core/utilities/storage/ZVStyleExtensions.h"

#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/storage/RBPlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcAddOns, "zerovan.addons")

namespace ZVStyleExtensions {

QString dataFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base) + QStringLiteral("/Zerovan 2");
}

bool makePrivateFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (QFileInfo(clean).isDir())
        return true;
    // From the deepest folder that exists down; mkdir's mode 0700 can only
    // lose bits to the umask, never gain them.
    QStringList missing;
    QString at = clean;
    while (!at.isEmpty() && !QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).absolutePath();
        if (parent == at)
            break;
        at = parent;
    }
    for (const QString &folder : std::as_const(missing))
        if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) != 0 && errno != EEXIST)
            return false;
    return QFileInfo(clean).isDir();
}

QString resourcePath(const QString &name)
{
    const QString folder = dataFolder();
    if (!QFileInfo::exists(folder))
        makePrivateFolder(folder);
    return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
}

QString emoticonsFolder() { return resourcePath(QStringLiteral("Emoticons")); }
QString stylesFolder() { return resourcePath(QStringLiteral("Styles")); }
QString scriptsFolder() { return resourcePath(QStringLiteral("Scripts")); }
QString pluginFolder() { return resourcePath(QStringLiteral("Plug-ins")); }
QString soundFolder() { return resourcePath(QStringLiteral("Sounds")); }
QString logsFolder() { return resourcePath(QStringLiteral("Logs")); }
QString networksPath() { return resourcePath(QStringLiteral("Networks")); }

namespace {

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

bool warnErrno(const char *what, const QByteArray &path)
{
    qCWarning(lcAddOns).noquote() << what << QFile::decodeName(path) << ":" << QString::fromLocal8Bit(strerror(errno));
    return false;
}

bool copyItem(const QByteArray &from, const QByteArray &to);

// The source's mode for this user only (its execute bit kept): whatever
// umask the shipped files were made under, the data folder holds nothing
// others may read or change (the plug-in and script loaders refuse add-ons
// that others can change).
mode_t installedMode(mode_t source) { return source & 0700; }

bool copyFile(const QByteArray &from, const QByteArray &to, const struct stat &st)
{
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return warnErrno("Cannot read", from);
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (out < 0) {
        ::close(in);
        return warnErrno("Cannot create", to);
    }
    bool ok = true;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = warnErrno("Cannot read", from);
            break;
        }
        if (n == 0)
            break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer + done, size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                ok = warnErrno("Cannot write", to);
                break;
            }
            done += w;
        }
        if (!ok)
            break;
    }
    ::close(in);
    if (ok && ::fchmod(out, installedMode(st.st_mode)) != 0)
        ok = warnErrno("Cannot set the mode of", to);
    // Keep the modification time: the installer compares it on the next start.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (ok && ::futimens(out, times) != 0)
        ok = warnErrno("Cannot set the time of", to);
    if (::close(out) != 0 && ok)
        ok = warnErrno("Cannot write", to);
    return ok;
}

bool copyFolder(const QByteArray &from, const QByteArray &to, const struct stat &st)
{
    if (::mkdir(to.constData(), S_IRWXU) != 0)
        return warnErrno("Cannot create", to);
    DIR *dir = ::opendir(from.constData());
    if (!dir)
        return warnErrno("Cannot list", from);
    bool ok = true;
    errno = 0;
    while (struct dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        if (!copyItem(from + '/' + name, to + '/' + name)) {
            ok = false;
            break;
        }
        errno = 0;
    }
    if (ok && errno != 0)
        ok = warnErrno("Cannot list", from);
    ::closedir(dir);
    if (ok && ::chmod(to.constData(), installedMode(st.st_mode)) != 0)
        ok = warnErrno("Cannot set the mode of", to);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (ok && ::utimensat(AT_FDCWD, to.constData(), times, 0) != 0)
        ok = warnErrno("Cannot set the time of", to);
    return ok;
}

// Copies `from` to the new path `to`: files with mode and times, folders
// recursively, symbolic links as links. Special files (a FIFO would block
// the copy for ever) are refused.
bool copyItem(const QByteArray &from, const QByteArray &to)
{
    struct stat st;
    if (::lstat(from.constData(), &st) != 0)
        return warnErrno("Cannot read", from);
    if (S_ISREG(st.st_mode))
        return copyFile(from, to, st);
    if (S_ISDIR(st.st_mode))
        return copyFolder(from, to, st);
    if (S_ISLNK(st.st_mode)) {
        QByteArray target(qMax<qsizetype>(st.st_size, 255) + 1, '\0');
        const ssize_t n = ::readlink(from.constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= target.size())
            return warnErrno("Cannot read", from);
        target.truncate(n);
        if (::symlink(target.constData(), to.constData()) != 0)
            return warnErrno("Cannot create", to);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW);
        return true;
    }
    qCWarning(lcAddOns).noquote() << "Not copying special file" << QFile::decodeName(from);
    return false;
}

// The names in `folder` but "." and "..", at most `limit` of them; none when
// it cannot be listed.
QList<QByteArray> entryNames(const QByteArray &folder, qsizetype limit = std::numeric_limits<qsizetype>::max())
{
    QList<QByteArray> names;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (names.size() < limit) {
        const struct dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

// Removes a file, link or folder tree (links are removed, never followed).
void removeItem(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        for (const QByteArray &name : entryNames(path))
            removeItem(path + '/' + name);
        ::rmdir(path.constData());
    } else {
        ::unlink(path.constData());
    }
}

// Puts a copy of `from` at `to`, replacing what is there only once the copy
// is complete: copied into a private temporary folder beside `to`, then
// swapped in by rename. On failure `to` is left as it was.
bool installCopy(const QString &from, const QString &to)
{
    const QByteArray target = encoded(to);
    const QString parent = QFileInfo(to).absolutePath();
    const QString source = QFileInfo(from).canonicalFilePath();
    if (!source.isEmpty() && (QFileInfo(parent).canonicalFilePath() + QLatin1Char('/')).startsWith(source + QLatin1Char('/'))) {
        qCWarning(lcAddOns).noquote() << "Not copying" << from << "into itself";
        return false;
    }
    QByteArray temp = encoded(parent + QStringLiteral("/.zv-install-XXXXXX"));
    if (!::mkdtemp(temp.data()))
        return warnErrno("Cannot create a temporary folder in", encoded(parent));
    const QByteArray fresh = temp + "/new";
    bool ok = copyItem(encoded(from), fresh);
    if (ok) {
        struct stat st;
        if (::lstat(target.constData(), &st) == 0) {
            // Swap atomically; the old item ends up in the temporary folder.
            if (::renameat2(AT_FDCWD, fresh.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) != 0) {
                if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
                    ok = warnErrno("Cannot replace", target);
                } else {
                    // No exchange on this file system: move the old one aside first.
                    const QByteArray old = temp + "/old";
                    if (::rename(target.constData(), old.constData()) != 0) {
                        ok = warnErrno("Cannot replace", target);
                    } else if (::rename(fresh.constData(), target.constData()) != 0) {
                        ok = warnErrno("Cannot replace", target);
                        ::rename(old.constData(), target.constData());
                    }
                }
            }
        } else if (::rename(fresh.constData(), target.constData()) != 0) {
            ok = warnErrno("Cannot install", target);
        }
    }
    removeItem(temp);
    return ok;
}

struct ItemInfo
{
    bool exists = false;
    bool isBundle = false;
    struct timespec mtime = {0, 0};
};

ItemInfo itemInfo(const QString &path)
{
    ItemInfo info;
    struct stat st;
    const QByteArray p = encoded(path);
    if (::lstat(p.constData(), &st) != 0)
        return info;
    info.exists = true;
    info.mtime = st.st_mtim;
    struct stat followed;
    info.isBundle = ::stat(p.constData(), &followed) == 0 && S_ISDIR(followed.st_mode);
    return info;
}

bool later(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

bool validName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/'));
}

} // namespace

double bundleVersion(const QString &bundlePath)
{
    QFile file(bundlePath + QStringLiteral("/Contents/Info.plist"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return bundleVersionFromInfo(file.read(4 * 1024 * 1024));
}

double bundleVersionFromInfo(const QByteArray &plist)
{
    const QVariant info = RBPlist::read(plist);
    const QVariant version = info.toMap().value(QStringLiteral("CFBundleVersion"));
    // Read as the platform's floatValue: "1.10" is 1.1, below "1.9".
    return double(RBNumberValue::floatValue(version));
}

namespace {

bool isInside(const QString &path, const QString &root)
{
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

// More than any style, emoticon set or plug-in holds: the walk stays cheap.
constexpr int kMaxAddOnEntries = 20000;
constexpr int kMaxAddOnDepth = 32;

// The first link below `folder` (inside `root`, canonically `realRoot`) that
// leads out, or why the walk gave up; empty when there is none.
QString linkLeadingOut(const QByteArray &folder, const QString &root, const QString &realRoot, int depth, int &entries)
{
    if (depth > kMaxAddOnDepth)
        return QStringLiteral("its folders nest deeper than %1").arg(kMaxAddOnDepth);
    // One name past what is left is enough to know the walk must give up.
    const QList<QByteArray> names = entryNames(folder, qMax(0, kMaxAddOnEntries - entries) + 1);
    for (const QByteArray &name : names) {
        if (++entries > kMaxAddOnEntries)
            return QStringLiteral("it holds more than %1 files").arg(kMaxAddOnEntries);
        const QByteArray path = folder + '/' + name;
        struct stat st;
        if (::lstat(path.constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            const QString found = linkLeadingOut(path, root, realRoot, depth + 1, entries);
            if (!found.isEmpty())
                return found;
        } else if (S_ISLNK(st.st_mode)) {
            const QFileInfo link(QFile::decodeName(path));
            const QString target = QDir::cleanPath(link.symLinkTarget()); // absolute
            const QString resolved = link.canonicalFilePath();
            if (target.isEmpty() || !(isInside(target, root) || isInside(target, realRoot))
                || (!resolved.isEmpty() && !isInside(resolved, realRoot)))
                return QStringLiteral("the link %1 leads outside it").arg(link.filePath());
        }
    }
    return QString();
}

} // namespace

QString addOnRefusal(const QString &path)
{
    QString root = path;
    while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
        root.chop(1);
    root = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    struct stat st;
    if (::lstat(encoded(root).constData(), &st) != 0)
        return QStringLiteral("it cannot be read");
    if (S_ISLNK(st.st_mode)) {
        // A bundle must be a folder of its own; a single file may name a
        // sibling (as a script folder's alias does), nothing further.
        struct stat target;
        const QFileInfo link(root);
        const QString resolved = link.canonicalFilePath();
        if (::stat(encoded(root).constData(), &target) != 0 || S_ISDIR(target.st_mode) || resolved.isEmpty()
            || !isInside(resolved, QFileInfo(link.absolutePath()).canonicalFilePath()))
            return QStringLiteral("it is a link");
        return QString();
    }
    if (!S_ISDIR(st.st_mode))
        return QString();
    const QString realRoot = QFileInfo(root).canonicalFilePath();
    if (realRoot.isEmpty())
        return QStringLiteral("it cannot be read");
    int entries = 0;
    return linkLeadingOut(encoded(root), root, realRoot, 0, entries);
}

QStringList styleVariants(const QByteArray &plist)
{
    QStringList out;
    for (const QVariant &v : RBPlist::read(plist).toMap().value(QStringLiteral("ZVVariants")).toList())
        if (v.typeId() == QMetaType::QString)
            out.append(v.toString());
    return out;
}

QString styleDefaultVariant(const QByteArray &plist)
{
    const QVariant v = RBPlist::read(plist).toMap().value(QStringLiteral("ZVDefaultVariant"));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QList<std::pair<QString, QStringList>> emoticonTable(const QByteArray &plist)
{
    // The property-list reader gives a sorted map, not the file's order: the
    // order only decides which image keeps a text that two claim.
    QList<std::pair<QString, QStringList>> table;
    QSet<QString> taken;
    const QVariantMap map = RBPlist::read(plist).toMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const QString &image = it.key();
        // An image of the set itself: a plain file name.
        if (image.isEmpty() || image.startsWith(QLatin1Char('.')) || image.contains(QLatin1Char('/'))
            || image.contains(QLatin1Char('\\')) || it.value().typeId() != QMetaType::QVariantList)
            continue;
        QStringList texts;
        for (const QVariant &text : it.value().toList()) {
            if (text.typeId() != QMetaType::QString || text.toString().isEmpty() || taken.contains(text.toString()))
                continue;
            taken.insert(text.toString());
            texts.append(text.toString());
        }
        if (!texts.isEmpty())
            table.append({image, texts});
    }
    return table;
}

void installAddOn(const QString &userFolder, const QString &name, const QString &sourceFolder)
{
    if (!validName(name))
        return;
    const QString installed = userFolder + QLatin1Char('/') + name;
    const QString fresh = sourceFolder + QLatin1Char('/') + name;
    const ItemInfo old = itemInfo(installed);
    const ItemInfo incoming = itemInfo(fresh);
    if (!incoming.exists)
        return;
    if (const QString why = addOnRefusal(fresh); !why.isEmpty()) {
        qCWarning(lcAddOns).noquote() << QStringLiteral("Not installing %1: %2").arg(fresh, why);
        return;
    }
    if (old.exists) {
        bool replace;
        if (old.isBundle && incoming.isBundle)
            replace = bundleVersion(fresh) > bundleVersion(installed);
        else
            replace = later(incoming.mtime, old.mtime);
        if (!replace)
            return;
    } else if (!QFileInfo(userFolder).isDir()) {
        QDir().mkpath(userFolder);
    }
    installCopy(fresh, installed);
}

void updateAddOnsToPath(const QString &userFolder, const QString &sourceFolder)
{
    if (QFileInfo(userFolder).isDir()) {
        QStringList names = QDir(sourceFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                         | QDir::NoDotAndDotDot,
                                                         QDir::Name);
        for (const QString &name : std::as_const(names))
            installAddOn(userFolder, name, sourceFolder);
        return;
    }
    QDir().mkpath(QFileInfo(userFolder).absolutePath());
    // An item that may not be installed keeps the folder from being copied
    // whole: the others go in one by one.
    const QStringList items = QDir(sourceFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                           | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : items) {
        if (!addOnRefusal(sourceFolder + QLatin1Char('/') + name).isEmpty()) {
            QDir().mkpath(userFolder);
            for (const QString &each : items)
                installAddOn(userFolder, each, sourceFolder);
            return;
        }
    }
    if (!installCopy(sourceFolder, userFolder))
        qCWarning(lcAddOns).noquote() << QStringLiteral("Failed to update addons at path %1").arg(sourceFolder);
}

void installAddOnToPath(const QString &itemPath, const QString &userFolder)
{
    QString path = itemPath;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Not cleaned further: "x/.." names no item and installs nothing.
    const QFileInfo item(path);
    installAddOn(userFolder, item.fileName(), item.absolutePath());
}

} // namespace ZVStyleExtensions
