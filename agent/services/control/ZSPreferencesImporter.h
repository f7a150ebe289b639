#pragma once
// Moves a user's data over from an earlier release once. On this platform
// no earlier preferences domain (nor the lists archived inside it) exists,
// so only the plain-text log folder is moved: "Zerovan 2 Logs" in the
// user's Documents folder becomes "Logs" in the data folder.

#include <QString>

class ZSPreferencesImporter
{
public:
    ZSPreferencesImporter();

    // Whether an earlier preferences file was taken over (never here).
    bool shouldRun() const { return m_shouldRun; }
    // Moves the log folder when needed; true only after an import of
    // earlier preferences (never here).
    bool runIfNeeded();

    // The two folders (overridable for tests).
    QString oldLogFolder() const;
    QString newLogFolder() const;
    void setFolders(const QString &oldFolder, const QString &newFolder);

private:
    bool m_shouldRun = false;
    QString m_oldFolder;
    QString m_newFolder;
};
