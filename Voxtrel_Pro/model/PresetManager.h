// The preset list: look-ups by id and by name (with the fallback preset "Default Preset" when
// the list is nearly empty), renumbering and storing every preset, and bringing the presets
// container's buttons in line with the list. It keeps no state of its own: the list is
// globalPresets, the buttons are the main window's. Main queue.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/CustomButton.h"
#include "model/Hook.h"
#include "model/PresetStruct.h"

using PresetButtonList = std::vector<std::shared_ptr<CustomButton>>;

// The preset rows the button rebuild makes; the rows' library installs its own.
struct PresetButtonNeighbours {
    // A new PresetButton, and the empty-list placeholder row; plain CustomButtons until the
    // rows install their makers.
    Hook<std::shared_ptr<CustomButton>()> makePresetButton{"makePresetButton",
                                                           [] { return std::make_shared<CustomButton>(); }};
    Hook<std::shared_ptr<CustomButton>()> makePlaceholderButton{"makePlaceholderButton",
                                                                [] { return std::make_shared<CustomButton>(); }};

    std::vector<HookState> listHooks() const { return hookStates(*this, makePresetButton, makePlaceholderButton); }
};

// The one set of neighbours the rebuild calls; tests put a fresh one in its place.
PresetButtonNeighbours& presetButtonNeighbours();

class PresetManager {
public:
    // The presets of globalPresets, in list order.
    std::vector<std::shared_ptr<PresetStruct>> allPresets() const;
    // The first listed preset with the id, or none: makes nothing.
    std::shared_ptr<PresetStruct> listedPresetForID(const std::string& id) const;
    // The first preset with the id. Without one: with two or more presets the list's first;
    // else the fallback (id and name "Default Preset", stored, then appended) — or, when the
    // one preset is itself named "Default Preset", that preset.
    std::shared_ptr<PresetStruct> presetForID(const std::string& id);
    // The first preset with the name. Without one: with two or more presets the list's first;
    // else a fallback named "Default Preset" with a new id and the priority output (appended,
    // then stored) — or the one preset when it is itself named "Default Preset".
    std::shared_ptr<PresetStruct> presetForName(const std::string& name);
    // Gives every preset but "Default Preset" the positions 0, 1, 2 ... in position order and
    // stores them, then stores the first "Default Preset".
    void normalisePresetList();
    // Drops the buttons of presets that are gone, adds one for each new preset (at the end),
    // refreshes every preset button and highlights the current preset's.
    void reloadPresetButtons();
};

// The one preset manager, made on first use.
PresetManager& presetManager();

// Stores a preset: encodes it (which refreshes its shortcut records) and writes its file into
// the presets folder when its content changed.
void storePreset(const std::shared_ptr<PresetStruct>& preset);
// The same for many presets at once, within the atomic-write batch open on this thread.
void storePresets(const std::vector<std::shared_ptr<PresetStruct>>& presets);
// What the user is told of a preset whose file could not be read; nothing for any other.
std::optional<std::string> loadProblemText(const PresetStruct& preset);
// Text comparison of names, ids and titles: whole texts, case-sensitive, with canonically
// equivalent Unicode forms equal.
bool sameText(const std::string& a, const std::string& b);
