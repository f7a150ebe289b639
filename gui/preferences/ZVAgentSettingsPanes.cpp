/*
 * Adds four pane classes to the factory behind ZVPreferencesPane::make(), keyed by their full
 * labels.
 */
#include "gui/preferences/ZVAgentSettingsPanes.h"

#include "gui/preferences/ZVFloodPreferencePane.h"
#include "gui/preferences/ZVIdentityPreferencePane.h"
#include "gui/preferences/ZVSoundPreferencesPane.h"
#include "gui/preferences/ZVStatusPreferencesPane.h"

namespace ZVAgentSettingsPanes {

namespace {
template<class Pane>
void registerPane(const char *label)
{
    // The template argument fixes which class is built, so the lambda captures nothing; a pane
    // comes into being when make() runs it.
    ZVPreferencesPane::registerPane(QLatin1String(label), [](const QString &name, const QString &category) {
        return new Pane(name, category);
    });
}
} // namespace

void install()
{
    registerPane<ZVIdentityPreferencePane>("Identities");
    registerPane<ZVStatusPreferencesPane>("Status");
    registerPane<ZVSoundPreferencesPane>("Sounds");
    registerPane<ZVFloodPreferencePane>("Flood Protection");
}

} // namespace ZVAgentSettingsPanes
