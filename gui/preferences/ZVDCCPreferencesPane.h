#pragma once
// The "Transfers" page: where finished transfers go (completePath, the
// agent's) and where downloads are kept (downloadPath, the front end's),
// each a folder pop-up of the saved places; and the direct-connection
// settings of the agent.

#include "gui/preferences/ZVPreferencesPane.h"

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

protected:
    QWidget *loadMainView() override;

private:
    QPointer<QComboBox> m_completeButton;
    QPointer<QComboBox> m_downloadButton;
};
