/*
 * Builds the page for the transfer folders and direct connections, and stores folder choices.
 * loadMainView() makes two folder pop-ups and fills them from the stored paths; the other rows are
 * form fields created under their settings keys. A choice in a pop-up goes through itemChanged(),
 * which hands the old path to ZCSaveLocationSupport and writes back what it returns. The two
 * button members tell both methods which key a pop-up stands for.
 */
#include "gui/preferences/ZVDCCPreferencesPane.h"

#include "core/utilities/RBUserDefaults.h"
#include "gui/preferences/ZVStandardPanesForm.h"
#include "gui/windows/ZCSaveLocationSupport.h"

#include <QCheckBox>
#include <QComboBox>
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
        const QString key = button == m_downloadButton ? DownloadPathKey : CompletePathKey;
        ZCSaveLocationSupport::shared()->assignMenuToButton(button, defaults->stringValue(key));
        // QComboBox emits activated for the user's choices and not when code changes the current
        // entry, so filling the menu never ends up in itemChanged().
        connect(button, &QComboBox::activated, this, [this, button] { itemChanged(button); });
    }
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

void ZVDCCPreferencesPane::itemChanged(QComboBox *sender)
{
    if (!sender)
        return;
    // The sender's identity picks the key: the download button means downloadPath, any other box
    // completePath.
    const QString key = sender == m_downloadButton ? DownloadPathKey : CompletePathKey;
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    const QString previous = defaults->stringValue(key);
    const QString chosen = ZCSaveLocationSupport::shared()->itemChangedInButton(sender, previous);
    // An unchanged path, as after a cancelled choice, is not written again.
    if (chosen != previous)
        defaults->setValue(key, chosen);
}
