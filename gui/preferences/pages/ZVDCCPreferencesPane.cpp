/*
 * Builds the transfers page and keeps its two folder pop-ups in step with the settings.
 * folderFor() turns a key into the folder in effect, filling in a fallback when nothing is stored.
 * showFolders() displays those folders, once while the page is built and again whenever either key
 * changes. A user's choice runs through itemChanged(), which stores it if it differs from the
 * folder in effect.
 */
#include "gui/preferences/pages/ZVDCCPreferencesPane.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/preferences/window/ZVStandardPanesForm.h"
#include "gui/windows/dialogs/ZCSaveLocationSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QLineEdit>
#include <QSpinBox>

QWidget *ZVDCCPreferencesPane::loadMainView()
{
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    auto *form = new ZVPaneForm;
    form->addSection(QStringLiteral("Folders"));
    m_downloadButton = new QComboBox;
    m_downloadButton->setObjectName(DownloadPathKey);
    m_completeButton = new QComboBox;
    m_completeButton->setObjectName(CompletePathKey);
    form->addRow(QStringLiteral("Save downloads to:"), m_downloadButton);
    form->addRow(QStringLiteral("Move finished transfers to:"), m_completeButton);
    for (QComboBox *button : {m_downloadButton.data(), m_completeButton.data()}) {
        // As wide as its longest folder name: none is cut short.
        button->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        // activated is emitted for the user's choices, not for changes made by code, so
        // showFolders() can refill the menus without triggering a store.
        connect(button, &QComboBox::activated, this, [this, button] { itemChanged(button); });
    }
    showFolders();
    // The agent's values arrive after the link is up, and either key may
    // change elsewhere (the other button follows an unset download folder).
    connect(defaults, &RBUserDefaults::valueChanged, this, [this](const QString &key) {
        // Either key refreshes both pop-ups, because the download folder may be borrowed from
        // completePath.
        if (key == DownloadPathKey || key == CompletePathKey)
            showFolders();
    });
    form->addSwitch(QStringLiteral("autoOpenTransfers"), QStringLiteral("Open the transfers window for a new transfer"));

    form->addSection(QStringLiteral("Direct Connections"));
    QCheckBox *enabled = form->addSwitch(QStringLiteral("dccEnabled"), QStringLiteral("Accept direct connections (DCC)"));
    QList<QWidget *> parts = {
        form->addSwitch(QStringLiteral("autoReceive"), QStringLiteral("Receive offered files without asking")),
        form->addSwitch(QStringLiteral("autoChat"), QStringLiteral("Accept direct chats without asking")),
        form->addSwitch(QStringLiteral("passiveMode"), QStringLiteral("Offer passive connections when sending")),
        form->addNumber(QStringLiteral("portMin"), QStringLiteral("Lowest port:"), 1024, 65535),
        form->addNumber(QStringLiteral("portMax"), QStringLiteral("Highest port:"), 1024, 65535),
        form->addText(QStringLiteral("dccAddress"), QStringLiteral("Address to offer:")),
    };
    ZVPaneForm::enableWith(enabled, parts);
    form->addNote(QStringLiteral("Leave the address empty to offer the one the network sees."));
    form->finish();
    return form;
}

// With downloadPath unset and completePath "/srv/done/", both keys give "/srv/done"; with both
// unset, both give the system's download folder. The borrowing goes one way: completePath never
// takes its value from downloadPath. Cleaning the path drops a trailing slash, so the same folder
// compares equal in the checks made by the callers.
QString ZVDCCPreferencesPane::folderFor(const QString &key)
{
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    QString path = defaults->stringValue(key);
    // Unset, downloads are written where finished ones go.
    if (path.isEmpty() && key == DownloadPathKey)
        path = defaults->stringValue(CompletePathKey);
    if (path.isEmpty()) {
        path = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        // writableLocation() returns an empty string when the system can't name a place.
        if (path.isEmpty())
            path = QDir::homePath() + QStringLiteral("/Downloads");
    }
    return QDir::cleanPath(path);
}

void ZVDCCPreferencesPane::showFolders()
{
    ZCSaveLocationSupport *places = ZCSaveLocationSupport::shared();
    for (QComboBox *button : {m_downloadButton.data(), m_completeButton.data()}) {
        // The settings signal is tied to the pane and not to the view, so it can arrive after the
        // pop-ups are gone; the QPointer members are null by then.
        if (!button)
            continue;
        const QString folder = folderFor(button == m_downloadButton ? DownloadPathKey : CompletePathKey);
        // The menu lists saved places only: the folder in use becomes one.
        // The agent makes it at the first download anyway.
        if (!places->favoritePlaces().contains(folder) && (QFileInfo(folder).isDir() || QDir().mkpath(folder)))
            places->addFavoritePlace(folder);
        // Comes after the folder was added to the saved places, so that the menu can show it as an
        // entry.
        places->assignMenuToButton(button, folder);
    }
}

void ZVDCCPreferencesPane::itemChanged(QComboBox *sender)
{
    if (!sender)
        return;
    const QString key = sender == m_downloadButton ? DownloadPathKey : CompletePathKey;
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    // Compares with the folder in effect rather than the stored text. If downloadPath is unset and
    // shows "/srv/done", a cancelled choice returns that same path, nothing is written, and the
    // download folder goes on following completePath.
    const QString previous = folderFor(key);
    const QString chosen = ZCSaveLocationSupport::shared()->itemChangedInButton(sender, previous);
    if (chosen != previous)
        defaults->setValue(key, chosen);
}
