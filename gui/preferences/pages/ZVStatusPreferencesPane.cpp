/*
 * Shows one pop-up for each of the away, part, quit and sleep messages and keeps the chosen text
 * in the user defaults. The pop-up itself identifies the setting: keyForPopup compares pointers to
 * find the key. A choice goes through itemChanged, which lets ZCStatusSupport turn the item into
 * text, stores it if needed, and then refills all pop-ups from the defaults.
 */
#include "gui/preferences/pages/ZVStatusPreferencesPane.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/base/ZVPreferencesController.h"
#include "gui/windows/dialogs/ZCStatusSupport.h"

#include <QComboBox>
#include <QFormLayout>
#include <QVBoxLayout>

ZVStatusPreferencesPane::ZVStatusPreferencesPane(const QString &label, const QString &category, QObject *parent)
    : ZVPreferencesPane(label, category, parent)
{
}

QString ZVStatusPreferencesPane::keyForPopup(const QObject *control) const
{
    // Answered first, because a null control would equal a pop-up member that is itself null and
    // come out as awayString.
    if (!control)
        return QStringLiteral("otherString");
    if (control == m_awayPopup)
        return QStringLiteral("awayString");
    if (control == m_partPopup)
        return QStringLiteral("partString");
    if (control == m_quitPopup)
        return QStringLiteral("quitString");
    if (control == m_sleepPopup)
        return QStringLiteral("sleepString");
    return QStringLiteral("otherString");
}

QWidget *ZVStatusPreferencesPane::loadMainView()
{
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    auto *form = new QFormLayout;
    auto popup = [this, view, form](const QString &title) {
        auto *button = new QComboBox(view);
        // The width follows the fixed length of 24 characters below, so a long message does not
        // widen the page.
        button->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        button->setMinimumContentsLength(24);
        form->addRow(title, button);
        connect(button, &QComboBox::activated, this, [this, button] { itemChanged(button); });
        return button;
    };
    m_awayPopup = popup(QStringLiteral("Away message:"));
    m_partPopup = popup(QStringLiteral("Part message:"));
    m_quitPopup = popup(QStringLiteral("Quit message:"));
    m_sleepPopup = popup(QStringLiteral("Sleep message:"));
    layout->addLayout(form);
    layout->addStretch(1);
    // Needs the four members set, since the keys are found by comparing against them.
    assignMenus();
    return view;
}

void ZVStatusPreferencesPane::assignMenus()
{
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    ZCStatusSupport *support = ZCStatusSupport::shared();
    // A message the user never chose is the agent's own default, which the
    // agent uses: the pop-up shows that one rather than nothing.
    const QVariantMap agentDefaults = ZVPreferencesController::shared()->initialRemoteDefaults();
    for (QComboBox *button : {m_awayPopup.data(), m_partPopup.data(), m_quitPopup.data(), m_sleepPopup.data()})
        if (button) {
            const QString key = keyForPopup(button);
            const QVariant stored = defaults->value(key);
            // Tests for a stored value, not for text: a stored empty message is shown as empty and
            // does not fall back to the agent's default.
            support->assignMenuToButton(button, stored.isValid() ? stored.toString() : agentDefaults.value(key).toString());
        }
}

void ZVStatusPreferencesPane::itemChanged(QComboBox *popup)
{
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    const QString key = keyForPopup(popup);
    const QVariant stored = defaults->value(key);
    // For an unset message the old text passed here is empty, not the agent's default on display.
    const QString value = ZCStatusSupport::shared()->itemChangedInButton(popup, stored.toString());
    // The preferences hub hears the change and forwards it to the agent. A
    // cancelled question leaves an unset message unset.
    if (stored.isValid() || value != stored.toString())
        defaults->setValue(key, value);
    // Refills from what is stored, so a pick that gave no new message does not stay selected.
    assignMenus();
}
