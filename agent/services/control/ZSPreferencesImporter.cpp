/*
 * Moves the old plain-text log folder to its new place with a single rename, and only when the new
 * folder does not exist yet. runIfNeeded() takes both paths from oldLogFolder() and
 * newLogFolder(), which prefer the folders given to setFolders() over the standard ones.
 */
#include "agent/services/control/ZSPreferencesImporter.h"

#include "core/utilities/storage/ZVStyleExtensions.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

Q_LOGGING_CATEGORY(lcImporter, "zerovan.importer")

ZSPreferencesImporter::ZSPreferencesImporter() = default;

QString ZSPreferencesImporter::oldLogFolder() const
{
    if (!m_oldFolder.isEmpty())
        return m_oldFolder;
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::home().filePath(QStringLiteral("Documents"));
    return QDir(documents).filePath(QStringLiteral("Zerovan 2 Logs"));
}

QString ZSPreferencesImporter::newLogFolder() const
{
    return m_newFolder.isEmpty() ? ZVStyleExtensions::resourcePath(QStringLiteral("Logs")) : m_newFolder;
}

void ZSPreferencesImporter::setFolders(const QString &oldFolder, const QString &newFolder)
{
    m_oldFolder = oldFolder;
    m_newFolder = newFolder;
}

// Has to run before anything creates the new folder, whose mere existence makes it skip the move.
// A second run after a successful move stops for the same reason.
bool ZSPreferencesImporter::runIfNeeded()
{
    if (m_shouldRun)
        return true; // nothing to import on this platform (shouldRun stays false)
    const QString from = oldLogFolder();
    const QString to = newLogFolder();
    const QFileInfo old(from);
    // isDir() follows symbolic links, so a link needs its own test: renaming it would move the
    // link and not the logs.
    if (QFileInfo::exists(to) || !old.isDir() || old.isSymLink()) {
        qCInfo(lcImporter) << "Don't need to move logs";
        return false;
    }
    qCInfo(lcImporter) << "Do need to move logs";
    // A rename keeps the folder whole; across file systems it fails and both
    // folders stay as they were.
    if (QDir().rename(from, to))
        qCInfo(lcImporter) << "Did move logs";
    else
        qCWarning(lcImporter) << "Failed to move logs";
    return false;
}
