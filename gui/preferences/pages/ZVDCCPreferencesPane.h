#pragma once
// The "Transfers" page: where downloads are written (downloadPath; unset,
// the same folder as finished ones) and where finished transfers go
// (completePath), both the agent's, each a folder pop-up of the saved places
// showing the folder in use; and the direct-connection settings of the agent.

#include "gui/preferences/window/ZVPreferencesPane.h"

#include <QPointer>

class QComboBox;

class ZVDCCPreferencesPane : public ZVPreferencesPane
{
    Q_OBJECT
public:
    using ZVPreferencesPane::ZVPreferencesPane;

    static inline const QString CompletePathKey = QStringLiteral("completePath");
    static inline const QString DownloadPathKey = QStringLiteral("downloadPath");

    QComboBox *completeButton() const { return m_completeButton; }
    QComboBox *downloadButton() const { return m_downloadButton; }

    // A choice in one of the two pop-ups: the folder chosen, a new folder
    // picked, or (cancelled) the old value, stored under the pop-up's key.
    void itemChanged(QComboBox *sender);
    // The folder a key stands for now: its value, else (download folder) the
    // finished-transfers folder, else the user's download folder.
    static QString folderFor(const QString &key);

protected:
    QWidget *loadMainView() override;

private:
    void showFolders();

    QPointer<QComboBox> m_completeButton;
    QPointer<QComboBox> m_downloadButton;
};
