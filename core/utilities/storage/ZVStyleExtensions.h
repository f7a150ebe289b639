#pragma once
// Paths into the per-user data folder "Zerovan 2" (under the XDG data home)
// and the installer that keeps its add-on folders (Styles, Emoticons,
// Scripts, Plug-ins, Sounds) up to date with the ones the program ships.

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace ZVStyleExtensions {

// The data folder's path; not created.
QString dataFolder();

// `name` inside the data folder; creates the data folder (mode 0700) first
// when it is missing.
QString resourcePath(const QString &name);
inline QString appSupportSubpath(const QString &name) { return resourcePath(name); }

// Makes `path` exist; every folder made here is 0700 whatever the umask.
// False when it is not a folder afterwards.
bool makePrivateFolder(const QString &path);

// Subfolders of the data folder. Each creates the data folder when missing,
// never the subfolder itself.
QString emoticonsFolder();
QString stylesFolder();
QString scriptsFolder();
QString pluginFolder();
QString soundFolder();
QString logsFolder();
QString networksPath();

// Brings the user's add-on folder `userFolder` up to date with the shipped
// folder `sourceFolder`: a missing user folder is copied whole; otherwise
// every item of the source is installed by installAddOn(). Nothing is ever
// removed from the user's folder.
void updateAddOnsToPath(const QString &userFolder, const QString &sourceFolder);

// Installs item `name` of `sourceFolder` into `userFolder`. An installed item
// is replaced only by a newer one: folders (bundles) by a greater
// CFBundleVersion (Contents/Info.plist, read as a number: "1.10" < "1.9",
// missing = 0), anything else by a strictly later modification time. The new
// item is copied to a temporary sibling first and renamed over the old one,
// so a failed copy keeps the installed add-on.
void installAddOn(const QString &userFolder, const QString &name, const QString &sourceFolder);

// Installs the add-on at `itemPath` (anywhere) into `userFolder`.
void installAddOnToPath(const QString &itemPath, const QString &userFolder);

// The bundle version of a folder as the installer compares it (0 when none).
double bundleVersion(const QString &bundlePath);
// The same from the bytes of an Info.plist.
double bundleVersionFromInfo(const QByteArray &plist);

// Why the add-on (file or folder) at `path` may be neither installed nor
// loaded, or empty when it may: it is itself a symbolic link (but a file that
// names a file beside it), or a link inside it leads outside it (as written or
// as resolved), or it holds more entries than any add-on needs. Links are
// looked at, never followed.
QString addOnRefusal(const QString &path);

// The readers of a style's and an emoticon set's lists (their bytes, as
// property lists). Variants.plist: the variant names (strings only) and the
// default variant. Emoticons.plist: each image file of the set (a plain file
// name) with the texts it stands for, in file order; the first image to
// claim a text keeps it.
QStringList styleVariants(const QByteArray &plist);
QString styleDefaultVariant(const QByteArray &plist);
QList<std::pair<QString, QStringList>> emoticonTable(const QByteArray &plist);

} // namespace ZVStyleExtensions
