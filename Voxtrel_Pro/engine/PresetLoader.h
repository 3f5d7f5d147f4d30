// Whole presets crossing to the engine: loading a preset (after fetching the engine's copy of
// the one it runs), switching the application to a preset, adopting the engine's copy, and the
// one stage change handed over as a whole preset. Main queue.
#pragma once

#include <memory>
#include <string>

#include "model/PresetStruct.h"

class PresetLoader {
public:
    PresetLoader() = delete;

    // Records the preset's id among the recent ids (at most ten, the oldest dropped) and fetches
    // the engine's running preset; once it answers, adoptLoadedPreset makes this one current.
    static void load(const std::shared_ptr<PresetStruct>& preset, bool keepEngineCopy);
    // With keepEngineCopy the engine's copy takes the place of the list entry with its id, and
    // when it is the requested preset it is loaded instead (the engine's state is newer). The
    // preset to load becomes current and goes to the engine. No engine copy: the requested
    // preset is loaded unchanged.
    static void adoptLoadedPreset(bool keepEngineCopy, const std::shared_ptr<PresetStruct>& enginePreset,
                                  const std::shared_ptr<PresetStruct>& requested);
    // The hand-off proper: marks the engine's preset not yet loaded, refreshes the preset
    // buttons, sends the preset, rebuilds the effects table from it and refreshes the window.
    static void sendPresetToEngine(const std::shared_ptr<PresetStruct>& preset);
};

// PresetStruct.switchTo: makes the preset current by way of the engine. Refused with an alert
// while a recording runs. showNotice flashes the loading notice; keepEngineCopy keeps the
// engine's copy of the outgoing preset in the preset list.
void switchTo(const std::shared_ptr<PresetStruct>& preset, bool showNotice, bool keepEngineCopy);

// Puts the engine's preset in place of the first list entry with its id (none: the list stays)
// and makes it current. Its splitter branches keep the open state they have in the preset it
// replaces.
void adoptEnginePreset(const std::shared_ptr<PresetStruct>& enginePreset);

// Flips `enabled` of the current preset's stage with that id, on any level, and hands the
// preset to the engine; an empty or unknown id changes nothing.
void toggleElementEnabled(const std::string& stageID);

// The text of the refusal while a recording runs; not localised.
inline constexpr const char* kRecordingRefusalText = "You can't change presets during an active recording session!";
