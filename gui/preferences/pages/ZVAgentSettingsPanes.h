#pragma once
// The pages of the preferences window that edit the user's identities and
// the agent's status, sound and flood-control settings.

namespace ZVAgentSettingsPanes {

// Registers the "Identities", "Status", "Sounds" and "Flood Protection"
// panes with the window's pane factory.
void install();

} // namespace ZVAgentSettingsPanes
