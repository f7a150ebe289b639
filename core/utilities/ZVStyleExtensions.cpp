/*
 * Finds the user's data folder and brings the add-ons in it up to date from a source folder.
 * updateAddOnsToPath copies the whole source when the user's folder is missing, and otherwise
 * passes each entry to installAddOn, which decides by bundle version or modification time.
 * Replacement goes through installCopy, which builds a full copy beside the target and renames it
 * into place. Copies keep their modification times because the next comparison depends on them.
 * The copying helpers log a failure where it happens and pass false up.
 */
#include "core/utilities/ZVStyleExtensions.h"

#include "core/utilities/RBNumberValue.h"
#include "core/utilities/RBPlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcAddOns, "zerovan.addons")

namespace ZVStyleExtensions {

QString dataFolder()
{
    // A relative XDG_DATA_HOME is ignored like an empty one; otherwise the folder would depend on
    // the current directory.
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
    // Collects the missing folders, parents first. If only /home/u exists on the way to
    // /home/u/.local/share, the list is /home/u/.local, then /home/u/.local/share.
    QString at = clean;
    while (!at.isEmpty() && !QFileInfo::exists(at)) {
        missing.prepend(at);
        const QString parent = QFileInfo(at).absolutePath();
        // The root is its own parent, so without this test the walk might not end.
        if (parent == at)
            break;
        at = parent;
    }
    // EEXIST is accepted because another process may create the same folder between the check and
    // this call.
    for (const QString &folder : std::as_const(missing))
        if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) != 0 && errno != EEXIST)
            return false;
    // Checked again because EEXIST is also what mkdir reports when a plain file has the name.
    return QFileInfo(clean).isDir();
}

QString resourcePath(const QString &name)
{
    // Only the data folder itself is created, not the named item in it, and the path is returned
    // even if that creation fails. updateAddOnsToPath relies on a missing subfolder staying
    // missing, as that is its sign to copy everything.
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
    // The result is false in every case, so callers can return it or assign it to their ok flag in
    // one step. It reads errno, so call it before anything else can change that.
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
    // copyItem saw a regular file here; O_NOFOLLOW makes the open fail if a link has taken its
    // place since.
    const int in = ::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return warnErrno("Cannot read", from);
    // O_EXCL insists on a new file, so nothing existing is overwritten. Until the copy is complete
    // the file is readable and writable by this user alone.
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
        // write may take fewer bytes than offered, so the rest is sent again from the offset done.
        // A result of 0 counts as failure, or the loop could spin without progress.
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
    // Set last and through the descriptor, so it applies to the very file written. A source mode
    // of 0755 becomes 0700, and 0644 becomes 0600.
    if (ok && ::fchmod(out, installedMode(st.st_mode)) != 0)
        ok = warnErrno("Cannot set the mode of", to);
    // Keep the modification time: the installer compares it on the next start.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (ok && ::futimens(out, times) != 0)
        ok = warnErrno("Cannot set the time of", to);
    // close can report a write error that was delayed, so its result counts too. It stands first
    // in the condition so that the descriptor is closed even after an earlier failure; ok then
    // only prevents a second warning.
    if (::close(out) != 0 && ok)
        ok = warnErrno("Cannot write", to);
    return ok;
}

bool copyFolder(const QByteArray &from, const QByteArray &to, const struct stat &st)
{
    // Starts with full access for the user, since a source folder without write permission would
    // otherwise stop its own entries from being created.
    if (::mkdir(to.constData(), S_IRWXU) != 0)
        return warnErrno("Cannot create", to);
    DIR *dir = ::opendir(from.constData());
    if (!dir)
        return warnErrno("Cannot list", from);
    bool ok = true;
    // readdir gives null both at the end and on an error, and only errno tells them apart. It is
    // cleared again after each entry because copyItem may leave a value in it.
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
    // Mode and times come after the entries: adding an entry changes the folder's modification
    // time, and a mode such as 0500 would refuse new entries.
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
    // lstat describes a link itself rather than its target, which is what lets links be copied as
    // links.
    if (::lstat(from.constData(), &st) != 0)
        return warnErrno("Cannot read", from);
    if (S_ISREG(st.st_mode))
        return copyFile(from, to, st);
    if (S_ISDIR(st.st_mode))
        return copyFolder(from, to, st);
    if (S_ISLNK(st.st_mode)) {
        // Some file systems report a link size of 0, hence the minimum of 255. The extra byte
        // reveals truncation: if readlink fills the whole buffer, the target may be longer, and
        // the copy is refused.
        QByteArray target(qMax<qsizetype>(st.st_size, 255) + 1, '\0');
        const ssize_t n = ::readlink(from.constData(), target.data(), size_t(target.size()));
        if (n < 0 || n >= target.size())
            return warnErrno("Cannot read", from);
        target.truncate(n);
        if (::symlink(target.constData(), to.constData()) != 0)
            return warnErrno("Cannot create", to);
        // The times go on the link itself, since itemInfo later reads them with lstat.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW);
        return true;
    }
    qCWarning(lcAddOns).noquote() << "Not copying special file" << QFile::decodeName(from);
    return false;
}

// Removes a file, link or folder tree (links are removed, never followed).
void removeItem(const QByteArray &path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        if (DIR *dir = ::opendir(path.constData())) {
            // The names are gathered and the folder closed before anything is removed, so the
            // listing isn't disturbed by deletions and no descriptor stays open for each level of
            // a deep tree.
            QList<QByteArray> names;
            while (struct dirent *entry = ::readdir(dir)) {
                const QByteArray name(entry->d_name);
                if (name != "." && name != "..")
                    names.append(name);
            }
            ::closedir(dir);
            for (const QByteArray &name : std::as_const(names))
                removeItem(path + '/' + name);
        }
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
    // Refuses a target folder that is the source or lies inside it, where the copy would meet its
    // own temporary folder. The added slashes make whole names compare: source /a/b matches /a/b/c
    // but not /a/bc. The source is empty when it can't be resolved, as with a dangling link, and
    // the test is skipped.
    if (!source.isEmpty() && (QFileInfo(parent).canonicalFilePath() + QLatin1Char('/')).startsWith(source + QLatin1Char('/'))) {
        qCWarning(lcAddOns).noquote() << "Not copying" << from << "into itself";
        return false;
    }
    // mkdtemp fills in the X characters in place and makes the folder with mode 0700. It must lie
    // beside the target because rename can't cross file systems.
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
                // These three codes are taken to mean that the exchange isn't supported here; any
                // other is a real failure, with the target untouched.
                if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
                    ok = warnErrno("Cannot replace", target);
                } else {
                    // No exchange on this file system: move the old one aside first.
                    const QByteArray old = temp + "/old";
                    // Between the two renames the target is briefly absent. If the second one
                    // fails, the old item is moved back.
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
    // Clears whatever is left: a partial copy after a failure, or the replaced item after a
    // successful swap.
    removeItem(temp);
    return ok;
}

struct ItemInfo
{
    // A dangling link exists but is no bundle.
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
    // The time is the link's own while isBundle follows the link, so a link to a folder counts as
    // a bundle.
    info.mtime = st.st_mtim;
    struct stat followed;
    info.isBundle = ::stat(p.constData(), &followed) == 0 && S_ISDIR(followed.st_mode);
    return info;
}

bool later(const struct timespec &a, const struct timespec &b)
{
    // Strictly later: an installed copy carries its source's time, so the equal times on the next
    // start don't cause another copy.
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

bool validName(const QString &name)
{
    // The name must be a single path component, because it is appended to both folders: an empty
    // name or "." would mean the user's folder itself, and ".." its parent.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/'));
}

} // namespace

double bundleVersion(const QString &bundlePath)
{
    // A bundle whose Info.plist can't be opened has version 0, so any positive version replaces
    // it.
    QFile file(bundlePath + QStringLiteral("/Contents/Info.plist"));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // The read is capped at 4 MiB, which bounds the memory a large file can take.
    const QVariant info = RBPlist::read(file.read(4 * 1024 * 1024));
    // A missing key leaves an invalid value, which reads as 0, the same as no version.
    const QVariant version = info.toMap().value(QStringLiteral("CFBundleVersion"));
    // Read as the platform's floatValue: "1.10" is 1.1, below "1.9".
    return double(RBNumberValue::floatValue(version));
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
    if (old.exists) {
        bool replace;
        // Two bundles compare by version alone, whatever their times, and an equal version keeps
        // the installed one. If either is not a folder, the modification times decide.
        if (old.isBundle && incoming.isBundle)
            replace = bundleVersion(fresh) > bundleVersion(installed);
        else
            replace = later(incoming.mtime, old.mtime);
        if (!replace)
            return;
    } else if (!QFileInfo(userFolder).isDir()) {
        // installCopy makes its temporary folder inside userFolder, so that must exist first.
        QDir().mkpath(userFolder);
    }
    installCopy(fresh, installed);
}

void updateAddOnsToPath(const QString &userFolder, const QString &sourceFolder)
{
    if (QFileInfo(userFolder).isDir()) {
        // Hidden and System bring in dot files and dangling links too. Entries found only in the
        // user's folder aren't visited, so the user's own add-ons stay.
        QStringList names = QDir(sourceFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                         | QDir::NoDotAndDotDot,
                                                         QDir::Name);
        for (const QString &name : std::as_const(names))
            installAddOn(userFolder, name, sourceFolder);
        return;
    }
    // Only the parent is made: userFolder itself has to arrive through the rename in installCopy.
    QDir().mkpath(QFileInfo(userFolder).absolutePath());
    if (!installCopy(sourceFolder, userFolder))
        qCWarning(lcAddOns).noquote() << QStringLiteral("Failed to update addons at path %1").arg(sourceFolder);
}

void installAddOnToPath(const QString &itemPath, const QString &userFolder)
{
    QString path = itemPath;
    // With a trailing slash fileName() would be empty and nothing would be installed: "/x/Foo/"
    // becomes "/x/Foo", giving the name "Foo" and the source folder "/x". A lone "/" is kept, and
    // validName rejects its empty name.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Not cleaned further: "x/.." names no item and installs nothing.
    const QFileInfo item(path);
    installAddOn(userFolder, item.fileName(), item.absolutePath());
}

} // namespace ZVStyleExtensions
