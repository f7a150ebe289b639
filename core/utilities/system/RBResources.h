#pragma once
// The program's read-only resource folder (command table, styles, emoticons,
// images, add-ons shipped with the program).
//
// Looked up in this order: the folder set by setResourcesPath(), the
// environment variable ZEROVAN_RESOURCES, then <exe dir>/../share/zerovan/resources
// (where it is installed; a build tree links the clone's resources/ there).

#include <QString>

namespace RBResources {

// The resource folder, or an empty string when none exists.
QString resourcesPath();
// Overrides the look-up (tests); an empty path restores it.
void setResourcesPath(const QString &path);

// The path of "name.type" (just "name" when type is empty) in the resource
// folder or its `subfolder`; empty when it does not exist.
QString pathForResource(const QString &name, const QString &type = QString(),
                        const QString &subfolder = QString());

} // namespace RBResources

namespace HashExtensions {

// The plain chat style bundle shipped with the program ("Plain.zvr2Style",
// at the top of the resources or in Styles/); empty when it is missing.
QString plainBundle();
// The bundle's last path component ("Plain.zvr2Style").
QString uniqueHash(const QString &bundlePath);

} // namespace HashExtensions
