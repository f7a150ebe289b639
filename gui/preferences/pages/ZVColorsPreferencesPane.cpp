/*
 * Builds the colour page and resets colours to their defaults. loadMainView() lays out colour rows
 * under their settings keys and connects the button to restore(). That method takes the default
 * values from the shared colour transformer, writes them to the user defaults and then calls the
 * refresher, a replaceable function shared by all panes of this class.
 */
#include "gui/preferences/pages/ZVColorsPreferencesPane.h"

#include "core/utilities/storage/RBUserDefaults.h"
#include "gui/core/controllers/ZCPersonController.h"
#include "gui/preferences/window/ZVStandardPanesForm.h"
#include "gui/windows/views/ZVFrontEndTransformers.h"

#include <QPushButton>

namespace {

// Returns a reference so that setListRefresher() can replace the function in place. The built-in
// one uses existing() and does nothing when there is no person controller.
std::function<void()> &listRefresher()
{
    static std::function<void()> refresh = [] {
        if (ZCPersonController *people = ZCPersonController::existing())
            people->hardRefresh();
    };
    return refresh;
}

} // namespace

void ZVColorsPreferencesPane::setListRefresher(std::function<void()> refresher)
{
    listRefresher() = std::move(refresher);
}

QWidget *ZVColorsPreferencesPane::loadMainView()
{
    auto *form = new ZVPaneForm;
    form->addSection(QStringLiteral("Nicknames"));
    form->addColor(QStringLiteral("regularColor"), QStringLiteral("Regular users:"));
    form->addColor(QStringLiteral("voiceColor"), QStringLiteral("Voiced (+):"));
    form->addColor(QStringLiteral("halfopColor"), QStringLiteral("Half operators (%):"));
    form->addColor(QStringLiteral("opColor"), QStringLiteral("Operators (@):"));
    form->addColor(QStringLiteral("andColor"), QStringLiteral("Protected (&&):"));
    form->addColor(QStringLiteral("tildeColor"), QStringLiteral("Owners (~):"));
    form->addColor(QStringLiteral("exclamColor"), QStringLiteral("Administrators (!):"));
    form->addColor(QStringLiteral("ircopColor"), QStringLiteral("IRC operators:"));
    auto *restoreButton = new QPushButton(QStringLiteral("Restore Defaults"));
    restoreButton->setObjectName(QStringLiteral("restore"));
    connect(restoreButton, &QPushButton::clicked, this, &ZVColorsPreferencesPane::restore);
    form->addRow(restoreButton);

    form->addSection(QStringLiteral("Input Line"));
    form->addColor(QStringLiteral("textColor"), QStringLiteral("Text:"));
    form->addColor(QStringLiteral("commandColor"), QStringLiteral("Commands:"));
    form->finish();
    return form;
}

void ZVColorsPreferencesPane::restore()
{
    TQKindToColorTransformer *colors = TQKindToColorTransformer::sharedTransformer();
    // Without a transformer there are no default values to write, so the settings and lists stay
    // as they are.
    if (!colors)
        return;
    RBUserDefaults *defaults = RBUserDefaults::standardUserDefaults();
    const QVariantMap values = colors->defaults();
    colors->setIgnoreChanges(true);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        defaults->setValue(it.key(), it.value());
    // Ends the ignoring before the lists are refreshed; the refresh stands after the loop so that
    // it runs once for the whole set and not once per key.
    colors->setIgnoreChanges(false);
    // An empty function given to setListRefresher() turns the refresh off; calling it unchecked
    // would throw.
    if (listRefresher())
        listRefresher()();
}
