#include "gui/preferences/pages/ZVGeneralPreferencesPane.h"

#include "core/shell/RBApplicationSelectorButton.h"
#include "core/shell/RBDockItemButton.h"
#include "core/shell/RBLoginItem.h"
#include "core/utilities/storage/ZVStyleExtensions.h"
#include "gui/preferences/window/ZVStandardPanesForm.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFormLayout>
#include <QSpinBox>
#include <QPushButton>
#include <QUrl>

void ZVGeneralPreferencesPane::revealInFinder()
{
    const QString logs = ZVStyleExtensions::logsFolder();
    QDir().mkpath(logs);
    QDesktopServices::openUrl(QUrl::fromLocalFile(logs));
}

QWidget *ZVGeneralPreferencesPane::loadMainView()
{
    auto *form = new ZVPaneForm;
    form->addSection(QStringLiteral("Application"));
    // No setDockItem here: the switch only applies a change the user makes.
    auto *dock = new RBDockItemButton;
    dock->setObjectName(QStringLiteral("dockItemButton"));
    dock->setText(QStringLiteral("Show Zerovan in the taskbar"));
    form->addRow(dock);

    auto *login = new QCheckBox(QStringLiteral("Start Zerovan at login"));
    login->setObjectName(QStringLiteral("loginItemSwitch"));
    m_loginItem = new RBLoginItem(login);
    login->setChecked(m_loginItem->isEnabled());
    RBLoginItem *item = m_loginItem;
    connect(login, &QCheckBox::clicked, item, [item](bool on) { item->setEnabled(on); });
    // Off while a change is under way; then showing what the entry is now.
    connect(item, &RBLoginItem::isBusyChanged, login, [login](bool busy) { login->setEnabled(!busy); });
    connect(item, &RBLoginItem::changeFinished, login, [login, item] {
        if (!item->isBusy())
            login->setChecked(item->isEnabled());
    });
    form->addRow(login);

    auto *handler = new RBApplicationSelectorButton;
    handler->setObjectName(QStringLiteral("applicationSelectorButton"));
    form->addRow(QStringLiteral("Default IRC application:"), handler);
    // Shown while none of the listed applications is the default.
    handler->setPlaceholderText(QStringLiteral("No default set"));
    handler->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    if (handler->count() == 0) {
        // No installed desktop entry opens irc: links, so there is nothing to
        // choose from: the row goes, and the note says why.
        if (auto *rows = qobject_cast<QFormLayout *>(handler->parentWidget()->layout()))
            rows->setRowVisible(handler, false);
        form->addNote(QStringLiteral("No installed application opens irc: links, so none can be made the default. "
                                     "Installing Zerovan with its desktop entry makes it one."));
    }
    form->addSwitch(QStringLiteral("disableDetach"), QStringLiteral("Disconnect when Zerovan quits"));
    // No "Check for updates": the distribution's package manager updates the program.

    form->addSection(QStringLiteral("Logs"));
    QCheckBox *logs = form->addSwitch(QStringLiteral("enableLogs"), QStringLiteral("Keep logs"));
    QCheckBox *rich = form->addSwitch(QStringLiteral("richLogsEnabled"), QStringLiteral("Rich-text logs (for the log viewer)"));
    QCheckBox *plain = form->addSwitch(QStringLiteral("plainLogsEnabled"), QStringLiteral("Plain-text logs"));
    QCheckBox *prune = form->makeSwitch(QStringLiteral("pruneRichLogs"), QStringLiteral("Remove rich-text logs older than"));
    QSpinBox *days = form->makeNumber(QStringLiteral("pruneRichLogsDays"), 1, 3650, QStringLiteral(" days"));
    form->addRow(prune, days);
    ZVPaneForm::enableWith(logs, {rich, plain, prune, days});
    auto *reveal = new QPushButton(QStringLiteral("Show Logs Folder"));
    reveal->setObjectName(QStringLiteral("revealInFinder"));
    connect(reveal, &QPushButton::clicked, this, &ZVGeneralPreferencesPane::revealInFinder);
    form->addRow(reveal);
    form->finish();
    return form;
}
