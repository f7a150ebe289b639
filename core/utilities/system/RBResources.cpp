#include "core/utilities/system/RBResources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

namespace {

QMutex mutex;
QString overridePath;
QString cachedDefault;
QString cachedPlainFolder;
QString cachedPlain;

QString executableDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

#ifndef ZV_RESOURCES_FROM_PROGRAM
#define ZV_RESOURCES_FROM_PROGRAM "../share/zerovan/resources"
#endif

// Where the resources are installed relative to the program; a build tree
// links the clone's folder there. Resolved, so that paths inside it compare
// as the files' own.
QString defaultPath()
{
    return QFileInfo(executableDir() + QStringLiteral("/" ZV_RESOURCES_FROM_PROGRAM)).canonicalFilePath();
}

} // namespace

namespace RBResources {

QString resourcesPath()
{
    QMutexLocker lock(&mutex);
    if (!overridePath.isEmpty())
        return overridePath;
    const QString env = qEnvironmentVariable("ZEROVAN_RESOURCES");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    if (cachedDefault.isEmpty())
        cachedDefault = defaultPath(); // looked up again while nothing is found
    return cachedDefault;
}

void setResourcesPath(const QString &path)
{
    QMutexLocker lock(&mutex);
    overridePath = path.isEmpty() ? QString() : QDir::cleanPath(path);
}

QString pathForResource(const QString &name, const QString &type, const QString &subfolder)
{
    const QString root = resourcesPath();
    if (root.isEmpty() || name.isEmpty())
        return QString();
    QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    // A resource name is one path inside the folder, never a way out of it.
    const QString relative = QDir::cleanPath(subfolder.isEmpty() ? file : subfolder + QLatin1Char('/') + file);
    if (relative.startsWith(QLatin1Char('/')) || relative == QLatin1String("..")
        || relative.startsWith(QLatin1String("../")))
        return QString();
    const QString path = root + QLatin1Char('/') + relative;
    return QFileInfo::exists(path) ? path : QString();
}

} // namespace RBResources

namespace HashExtensions {

QString plainBundle()
{
    const QString root = RBResources::resourcesPath();
    {
        QMutexLocker lock(&mutex);
        if (!cachedPlain.isEmpty() && cachedPlainFolder == root)
            return cachedPlain;
    }
    QString path = RBResources::pathForResource(QStringLiteral("Plain"), QStringLiteral("zvr2Style"));
    if (path.isEmpty())
        path = RBResources::pathForResource(QStringLiteral("Plain"), QStringLiteral("zvr2Style"), QStringLiteral("Styles"));
    QMutexLocker lock(&mutex);
    cachedPlainFolder = root;
    cachedPlain = path;
    return path;
}

QString uniqueHash(const QString &bundlePath)
{
    QStringView p(bundlePath);
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p.mid(p.lastIndexOf(u'/') + 1).toString();
}

} // namespace HashExtensions
