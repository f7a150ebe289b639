/*
 * Answers lookups in one property-list map that is parsed from the embedded resource on first use
 * and then kept in s_info. The typed getters go through objectForInfoDictionaryKey() to
 * infoDictionary(), which takes the mutex and returns a copy, so no caller holds a reference into
 * the shared state. setInfoDictionary() replaces or drops the kept map under the same mutex.
 */
#include "core/shell/HMBundleInfo.h"

#include "core/utilities/observing/RBNumberValue.h"
#include "core/utilities/storage/RBPlist.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <optional>

const QString HMSingleton = QStringLiteral("HMSingleton");
const QString HMProjectIDKey = QStringLiteral("HMProjectID");

namespace HMBundleInfo {

namespace {

QMutex s_mutex;
// Unset means not read yet. A map without entries counts as read, so a failed read is not tried
// again on each lookup.
std::optional<QVariantMap> s_info;

QVariantMap readEmbedded()
{
    QFile file(QStringLiteral(":/Info.plist"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return RBPlist::read(file.readAll()).toMap();
}

} // namespace

QVariantMap infoDictionary()
{
    QMutexLocker lock(&s_mutex);
    if (!s_info)
        s_info = readEmbedded();
    return *s_info;
}

QVariant objectForInfoDictionaryKey(const QString &key) { return infoDictionary().value(key); }

QString stringForKey(const QString &key)
{
    const QVariant value = objectForInfoDictionaryKey(key);
    // A missing key gives an invalid QVariant, which cannot convert and so becomes "".
    return value.canConvert<QString>() ? value.toString() : QString();
}

bool boolForKey(const QString &key) { return RBBoolValue(objectForInfoDictionaryKey(key)); }

QString bundleName() { return stringForKey(QStringLiteral("CFBundleName")); }
QString bundleIdentifier() { return stringForKey(QStringLiteral("CFBundleIdentifier")); }
QString bundleVersion() { return stringForKey(QStringLiteral("CFBundleVersion")); }
QString shortVersion() { return stringForKey(QStringLiteral("CFBundleShortVersionString")); }

QStringList urlSchemes()
{
    QStringList schemes;
    const QVariantList types = objectForInfoDictionaryKey(QStringLiteral("CFBundleURLTypes")).toList();
    for (const QVariant &type : types) {
        const QVariantList names = type.toMap().value(QStringLiteral("CFBundleURLSchemes")).toList();
        for (const QVariant &name : names) {
            const QString scheme = name.toString().toLower();
            // Compared after lower-casing: "ABC" and "abc" give one entry, at the place of the
            // first.
            if (!scheme.isEmpty() && !schemes.contains(scheme))
                schemes << scheme;
        }
    }
    return schemes;
}

void setInfoDictionary(const QVariantMap &dictionary)
{
    QMutexLocker lock(&s_mutex);
    if (dictionary.isEmpty())
        s_info.reset();
    else
        s_info = dictionary;
}

} // namespace HMBundleInfo
