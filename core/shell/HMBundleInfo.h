#pragma once
// The program's information property list: ":/Info.plist", made by the build
// for each program (see zv_info_plist) and read once. Tests may put their
// own dictionary in its place.

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// Keys of the information property list.
extern const QString HMSingleton;     // "HMSingleton": one instance at a time
extern const QString HMProjectIDKey;  // "HMProjectID": the ticket service's project number

namespace HMBundleInfo {

// The whole dictionary (empty when the program embeds none or it is malformed).
QVariantMap infoDictionary();
QVariant objectForInfoDictionaryKey(const QString &key);
// The entry as text ("" when absent).
QString stringForKey(const QString &key);
// The entry through RBBoolValue (false when absent).
bool boolForKey(const QString &key);

QString bundleName();       // CFBundleName
QString bundleIdentifier(); // CFBundleIdentifier
QString bundleVersion();    // CFBundleVersion, the build number
QString shortVersion();     // CFBundleShortVersionString
// The URL schemes the program is started for (CFBundleURLTypes), lower case.
QStringList urlSchemes();

// Replaces what the program embeds (tests); an empty map reads it again.
void setInfoDictionary(const QVariantMap &dictionary);

} // namespace HMBundleInfo
