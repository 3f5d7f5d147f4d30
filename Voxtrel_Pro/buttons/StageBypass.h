// The bypass of a chain stage as its row shows and switches it: the state a stage row derives
// from the preset whenever it draws, and what its bypass mini-button does when pressed. Every
// stage row that can be bypassed uses both. Main thread only.
#pragma once

#include <memory>

class CustomButton;
class IPCNotification;
class PluginSettings;
class QtCustomButton;
namespace appkit {
class Button;
}

// The stage the row shows: the first of the current preset's stages, on any level, whose id is
// the row's associatedPluginID; none for an empty id or one no stage has.
std::shared_ptr<PluginSettings> stageOfRow(const CustomButton& row);

// While one lives, stageOfRow finds stages through an index of the current preset's stages made
// when the first one began, rather than walking the preset for each row: a rebuild of a chain of
// thousands of stages asks once per row. Only for work that changes no stage's id and adds or
// removes no stage meanwhile; a row whose id the index lacks, or whose indexed stage no longer
// has it, is still looked for in the preset itself, and so is every row once the current
// preset is another. Scopes nest. Main thread only.
class StageLookupScope {
public:
    StageLookupScope();
    ~StageLookupScope();
    StageLookupScope(const StageLookupScope&) = delete;
    StageLookupScope& operator=(const StageLookupScope&) = delete;
};

// Whether the row's stage shows as enabled (not bypassed). With "DisablePluginsOnBypass" stored
// as the Bool false, bypassed plug-ins stay in the engine's chain and the engine's report counts:
// not pluginBypassed, and true without a stage. Otherwise (missing, not a Bool, or true) the
// user's switch counts: the stage's enabled, and false without a stage.
bool enabledStateFromPreset(const CustomButton& row);

// The bypass mini-button of a stage row: exactly Option held hands the press to the base (which
// assigns a shortcut to the mini-button); otherwise, only while the engine has a preset loaded
// and the global bypass is off, the stage's enabled flips and the preset goes to the engine. It
// does not look at a running recording.
void toggleStageBypass(QtCustomButton& row, appkit::Button* sender);

// The row's registration for "Plugin.Bypass.Value": reports for its stage reach
// handleBypassValue on the main queue while the row exists. The caller keeps it weakly and
// removes it in prepareForRemoval.
std::weak_ptr<IPCNotification> registerBypassListener(QtCustomButton& row);
