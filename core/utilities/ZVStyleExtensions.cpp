#include "core/utilities/ZVStyleExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace ZVStyleExtensions {

QString dataFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base) + QStringLiteral("/Zerovan 2");
}

QString resourcePath(const QString &name)
{
    const QString folder = dataFolder();
    if (!QFileInfo::exists(folder)) {
        QDir().mkpath(folder);
        ::chmod(QFile::encodeName(folder).constData(), S_IRWXU);
    }
    return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
}

} // namespace ZVStyleExtensions
