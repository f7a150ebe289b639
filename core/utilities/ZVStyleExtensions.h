#pragma once
// Paths into the per-user data folder "Zerovan 2" (under the XDG data home)
// and the installer that keeps its add-on folders (Styles, Emoticons,
// Scripts, Plug-ins, Sounds) up to date with the ones the program ships.

#include <QString>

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

} // namespace ZVStyleExtensions
