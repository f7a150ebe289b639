/*
 * Finds chat styles and emoticon sets on disk, gives out the paths and served addresses of their
 * files, and keeps the lists of installed ones up to date. A ZVStyle or ZVEmoticonsSet turns its
 * name into a bundle folder on each request, and the file lookups build on that through
 * resourcesFolder(). The two controllers list the add-on folders, leave out refused bundles and
 * list them again when a folder watcher reports a change. initStyles() has to bring the folders up
 * to date before the shared controllers are first made, so that their first listing already holds
 * the shipped bundles.
 */
#include "gui/chatview/ZVStyle.h"

#include "core/utilities/storage/RBPlist.h"
#include "core/utilities/storage/RBUserDefaults.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "core/utilities/system/RBResources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QSet>

Q_LOGGING_CATEGORY(lcStyles, "zerovan.gui.styles")

namespace {

// Without the leading dot, which bundleFolder() and bundleNames() add themselves.
const QString kStyleExtension = QStringLiteral("zvr2Style");
const QString kEmoticonsExtension = QStringLiteral("zvr2Emoticons");

QString existingFolder(const QString &path)
{
    // A link to a folder passes this test too; turning such bundles away is left to refused().
    return QFileInfo(path).isDir() ? path : QString();
}

// A bundle that is a link, or that holds a link leading out of it, is not
// used: its pages could reach any file. Said once per bundle and reason.
bool refused(const QString &kind, const QString &name, const QString &bundle)
{
    const QString why = ZVStyleExtensions::addOnRefusal(bundle);
    if (why.isEmpty())
        return false;
    // Kept for the life of the process. The reason is part of the key, so a bundle refused later
    // for another reason is logged again.
    static QSet<QString> told;
    const QString message = QStringLiteral("The %1 \"%2\" is not loaded: %3").arg(kind, name, why);
    if (!told.contains(message)) {
        told.insert(message);
        qCWarning(lcStyles).noquote() << message;
    }
    return true;
}

// The bundle folder named `name` + `extension` in `folder`, unchecked.
QString bundleFolder(const QString &folder, const QString &name, const QString &extension)
{
    // The name becomes part of a path, and a slash in it would lead to a folder other than a
    // direct child of the add-on folder. "Whisper" gives "<folder>/Whisper.zvr2Style", while "a/b"
    // gives nothing.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String("."))
        return QString();
    return existingFolder(folder + QLatin1Char('/') + name + QLatin1Char('.') + extension);
}

// Entries of `folder` whose extension is exactly `extension`, without it.
QStringList bundleNames(const QString &folder, const QString &extension)
{
    QStringList names;
    const QString suffix = QLatin1Char('.') + extension;
    for (const QString &entry : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        // "Whisper.zvr2Style" has 17 characters and the suffix 10, which leaves the first 7,
        // "Whisper". An entry that is nothing but the suffix has no name and is left out.
        if (entry.endsWith(suffix, Qt::CaseSensitive) && entry.size() > suffix.size())
            names.append(entry.left(entry.size() - suffix.size()));
    }
    return names;
}

QString stylePreference(const char *key)
{
    return RBUserDefaults::standardUserDefaults()->stringValue(QLatin1String(key));
}

QUrl servedBase(const QString &host, const QString &name)
{
    QUrl url;
    url.setScheme(QStringLiteral("zvstyle"));
    url.setHost(host);
    // The closing slash matters: relative links in a page resolve below the bundle only if the
    // base ends with it. An empty name gives just "/", as the plain style uses.
    url.setPath(name.isEmpty() ? QStringLiteral("/") : QLatin1Char('/') + name + QLatin1Char('/'));
    return url;
}

// Watches an add-on folder and, so that a folder removed and made again is
// followed, the data folder that holds it. Other changes in the data folder
// (the agent rewrites its stored lists there, a minute apart while it runs)
// reload nothing.
std::unique_ptr<QFileSystemWatcher> makeWatcher(const QString &folder, QObject *owner, std::function<void()> reload)
{
    auto watcher = std::make_unique<QFileSystemWatcher>();
    const QString parent = QFileInfo(folder).absolutePath();
    // Only folders that exist are added. If the add-on folder is missing, the watch on its parent
    // is what notices it being made.
    if (QFileInfo(parent).isDir())
        watcher->addPath(parent);
    if (QFileInfo(folder).isDir())
        watcher->addPath(folder);
    QFileSystemWatcher *w = watcher.get();
    // With owner as the context, the connection ends when the controller is destroyed, so reload
    // is not called on a dead object.
    QObject::connect(w, &QFileSystemWatcher::directoryChanged, owner, [w, folder, reload](const QString &path) {
        if (path != folder) {
            // A change in the parent matters only if the add-on folder exists but is no longer
            // watched. QFileSystemWatcher drops a folder that is removed, so a missing entry in
            // directories() means the folder has just come back.
            if (!QFileInfo(folder).isDir() || w->directories().contains(folder))
                return;
            w->addPath(folder); // made again
        }
        reload();
    });
    return watcher;
}

} // namespace

// ---- ZVStyle ------------------------------------------------------------------------------------

QString ZVStyle::bundle() const
{
    const QString folder = bundleFolder(ZVStyleExtensions::stylesFolder(), m_name, kStyleExtension);
    // The check runs again on each call, so a bundle that gains a bad link after being listed
    // stops yielding paths.
    return folder.isEmpty() || refused(QStringLiteral("style"), m_name, folder) ? QString() : folder;
}

QString ZVStyle::servedFolder() const
{
    return bundleFolder(ZVStyleExtensions::stylesFolder(), m_name, kStyleExtension);
}

QString ZVStyle::resourcesFolder() const
{
    const QString b = bundle();
    return b.isEmpty() ? QString() : b + QStringLiteral("/Contents/Resources");
}

QUrl ZVStyle::baseURL() const
{
    return servedBase(QStringLiteral("style"), m_name);
}

QString ZVStyle::resourcePath(const QString &name) const
{
    const QString folder = resourcesFolder();
    if (folder.isEmpty())
        return QString();
    const QString path = folder + QLatin1Char('/') + name;
    // Only a file counts. A missing one gives an empty path, which pageOr() takes as the sign to
    // fall back.
    return QFileInfo(path).isFile() ? path : QString();
}

QString ZVStyle::pageOr(const QString &name, const QString &fallback) const
{
    // Without an index page the style is incomplete: no page at all.
    if (indexPath().isEmpty())
        return QString();
    const QString path = resourcePath(name + QStringLiteral(".html"));
    return path.isEmpty() ? fallback : path;
}

QString ZVStyle::indexPath() const { return resourcePath(QStringLiteral("index.html")); }
QString ZVStyle::consolePath() const { return pageOr(QStringLiteral("console"), indexPath()); }
QString ZVStyle::queryPath() const { return pageOr(QStringLiteral("query"), indexPath()); }
QString ZVStyle::logViewerPath() const { return pageOr(QStringLiteral("logviewer"), indexPath()); }
QString ZVStyle::hsPath() const { return pageOr(QStringLiteral("global"), indexPath()); }
// The fallbacks chain: a bundle with only index.html and global.html has no highlights.html, so
// this gives hsPath(), which is global.html. Without global.html as well it ends at index.html.
QString ZVStyle::hPath() const { return pageOr(QStringLiteral("highlights"), hsPath()); }
QString ZVStyle::sPath() const { return pageOr(QStringLiteral("stars"), hsPath()); }

namespace {

// The file whole, up to `limit` bytes, taking only what it holds: read(limit)
// would take `limit` bytes of heap first.
QByteArray readAtMost(QFile &file, qint64 limit)
{
    return file.read(qMin(file.size(), limit));
}

} // namespace

QStringList ZVStyle::variants() const
{
    // Without a bundle or the plist the path is empty, the open fails and the list comes back
    // empty.
    QFile file(resourcePath(QStringLiteral("Variants.plist")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 1 MiB is parsed; a longer file is cut off there.
    return ZVStyleExtensions::styleVariants(readAtMost(file, 1024 * 1024));
}

QString ZVStyle::defaultVariant() const
{
    QFile file(resourcePath(QStringLiteral("Variants.plist")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return ZVStyleExtensions::styleDefaultVariant(readAtMost(file, 1024 * 1024));
}

QUrl ZVStyle::urlForPath(const QString &path) const
{
    const QString root = resourcesFolder();
    if (root.isEmpty() || path.isEmpty())
        return {};
    const QString relative = QDir(root).relativeFilePath(QFileInfo(path).absoluteFilePath());
    if (relative.startsWith(QLatin1String("..")) || QDir::isAbsolutePath(relative))
        return {};
    QUrl url = baseURL();
    url.setPath(url.path() + relative);
    return url;
}

QString ZVPlainStyle::bundle() const
{
    // The shipped bundle is used directly, with no lookup by name and no call of refused(). The
    // base class methods for pages and addresses work on it through this override and baseURL().
    return HashExtensions::plainBundle();
}

QString ZVPlainStyle::servedFolder() const
{
    return HashExtensions::plainBundle();
}

QUrl ZVPlainStyle::baseURL() const
{
    return servedBase(QStringLiteral("plain"), QString());
}

// ---- ZVStyleController --------------------------------------------------------------------------

ZVStyleController::ZVStyleController()
{
    const QString folder = ZVStyleExtensions::stylesFolder();
    // Made before the watcher, which adds only folders that exist.
    QDir().mkpath(folder);
    // Watching starts before the first listing, so a bundle added in between is not missed.
    m_watcher = makeWatcher(folder, this, [this] { loadStyles(); });
    loadStyles();
}

ZVStyleController::~ZVStyleController() = default;

ZVStyleController *ZVStyleController::shared()
{
    return sharedInstance<ZVStyleController>();
}

void ZVStyleController::loadStyles()
{
    QList<std::shared_ptr<ZVStyle>> styles;
    for (const QString &name : bundleNames(ZVStyleExtensions::stylesFolder(), kStyleExtension)) {
        auto style = std::make_shared<ZVStyle>(name);
        // An empty bundle() alone could also mean that the folder is gone. Only a folder that is
        // found and still yields no bundle was refused.
        if (!style->servedFolder().isEmpty() && style->bundle().isEmpty())
            continue; // refused (and said so)
        styles.append(style);
    }
    // The new list is complete before the signal goes out, so a receiver that reads array() sees
    // the new styles. The signal is sent on each reload, even if the names are the same.
    m_array = styles;
    emit arrayChanged();
}

QStringList ZVStyleController::styleNames() const
{
    QStringList names;
    for (const auto &style : m_array)
        names.append(style->name());
    return names;
}

std::shared_ptr<ZVStyle> ZVStyleController::styleWithName(const QString &name)
{
    // Only a null name means the default. An empty but non-null one is kept and gives a style
    // without a bundle. Whether the style is installed is not checked here, so callers must expect
    // empty paths.
    return std::make_shared<ZVStyle>(name.isNull() ? defaultStyleName() : name);
}

QString ZVStyleController::currentStyleName()
{
    // A stored name is returned even if its bundle has been removed since; only an empty one is
    // replaced by the default.
    const QString name = stylePreference("currentStyle");
    return name.isEmpty() ? defaultStyleName() : name;
}

QString ZVStyleController::variantName()
{
    return stylePreference("currentVariant");
}

// ---- emoticon sets ------------------------------------------------------------------------------

QString ZVEmoticonsSet::bundle() const
{
    const QString folder = servedFolder();
    return folder.isEmpty() || refused(QStringLiteral("emoticon set"), m_name, folder) ? QString() : folder;
}

QString ZVEmoticonsSet::servedFolder() const
{
    return bundleFolder(ZVStyleExtensions::emoticonsFolder(), m_name, kEmoticonsExtension);
}

QJsonObject ZVEmoticonsSet::emoticons() const
{
    const QString folder = resourcesFolder();
    QJsonObject out;
    // A missing or refused set and an unreadable plist both give an empty object, so pages get a
    // table without entries rather than an error.
    if (folder.isEmpty())
        return out;
    QFile file(folder + QStringLiteral("/Emoticons.plist"));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const auto &[image, texts] : ZVStyleExtensions::emoticonTable(readAtMost(file, 1024 * 1024)))
        out.insert(image, QJsonArray::fromStringList(texts));
    return out;
}

QString ZVEmoticonsSet::resourcesFolder() const
{
    const QString b = bundle();
    return b.isEmpty() ? QString() : b + QStringLiteral("/Contents/Resources");
}

QUrl ZVEmoticonsSet::baseURL() const
{
    return servedBase(QStringLiteral("emoticons"), m_name);
}

ZVEmoticonsController::ZVEmoticonsController()
{
    // The start-up installer makes this folder; it is not made here.
    m_watcher = makeWatcher(ZVStyleExtensions::emoticonsFolder(), this, [this] { loadEmoticons(); });
    // If the folder does not exist yet this lists nothing; the watch on the parent brings a new
    // listing once it is made.
    loadEmoticons();
}

ZVEmoticonsController::~ZVEmoticonsController() = default;

ZVEmoticonsController *ZVEmoticonsController::shared()
{
    return sharedInstance<ZVEmoticonsController>();
}

void ZVEmoticonsController::loadEmoticons()
{
    QList<std::shared_ptr<ZVEmoticonsSet>> sets;
    for (const QString &name : bundleNames(ZVStyleExtensions::emoticonsFolder(), kEmoticonsExtension)) {
        auto set = std::make_shared<ZVEmoticonsSet>(name);
        // The same test as in loadStyles(): a folder is there but bundle() is empty, so the set
        // was refused.
        if (!set->servedFolder().isEmpty() && set->bundle().isEmpty())
            continue; // refused (and said so)
        sets.append(set);
    }
    m_array = sets;
    emit arrayChanged();
}

QStringList ZVEmoticonsController::setNames() const
{
    QStringList names;
    for (const auto &set : m_array)
        names.append(set->name());
    return names;
}

std::shared_ptr<ZVEmoticonsSet> ZVEmoticonsController::setWithName(const QString &name)
{
    // As with styles, null means the default set and an empty name stays empty.
    return std::make_shared<ZVEmoticonsSet>(name.isNull() ? defaultSetName() : name);
}

QString ZVEmoticonsController::currentSetName()
{
    const QString name = stylePreference("currentEmoticons");
    return name.isEmpty() ? defaultSetName() : name;
}

// ---- start-up -----------------------------------------------------------------------------------

void ZVStyleSetup::initStyles()
{
    const QString styles = RBResources::pathForResource(QStringLiteral("Styles"));
    // Without shipped styles the user's folder is left as it is, and the lists below are still
    // made.
    if (!styles.isEmpty())
        ZVStyleExtensions::updateAddOnsToPath(ZVStyleExtensions::stylesFolder(), styles);
    const QString emoticons = RBResources::pathForResource(QStringLiteral("Emoticons"));
    if (!emoticons.isEmpty())
        ZVStyleExtensions::updateAddOnsToPath(ZVStyleExtensions::emoticonsFolder(), emoticons);
    // The first call makes the controller, which lists its folder and starts watching it.
    ZVStyleController::shared();
    ZVEmoticonsController::shared();
}
