/*
 * Registers the identity, status, sound and flood-control panes as label and maker pairs, so
 * ZVPreferencesPane can create them on request.
 */
#include "gui/preferences/pages/ZVAgentSettingsPanes.h"

#include "gui/preferences/pages/ZVFloodPreferencePane.h"
#include "gui/preferences/pages/ZVIdentityPreferencePane.h"
#include "gui/preferences/pages/ZVSoundPreferencesPane.h"
#include "gui/preferences/pages/ZVStatusPreferencesPane.h"

namespace ZVAgentSettingsPanes {

namespace {
template<class Pane>
void registerPane(const char *label)
{
    ZVPreferencesPane::registerPane(QLatin1String(label), [](const QString &name, const QString &category) {
        return new Pane(name, category);
    });
}
} // namespace

// Has to run before a pane with one of these labels is requested; until then the factory finds no
// maker for it.
void install()
{
    registerPane<ZVIdentityPreferencePane>("Identities");
    registerPane<ZVStatusPreferencesPane>("Status");
    registerPane<ZVSoundPreferencesPane>("Sounds");
    registerPane<ZVFloodPreferencePane>("Flood Protection");
}

} // namespace ZVAgentSettingsPanes
