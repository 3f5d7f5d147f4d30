/*
 * The shared objects live on the heap behind function-local statics that are never deleted, so a
 * reference handed out stays valid even while other statics are destroyed at exit.
 */
#include "model/PresetGlobals.h"

#include "model/Identifiers.h"

std::shared_ptr<ShortcutWrapper>& globalMainOutputShortcut() {
    static auto* wrapper = new std::shared_ptr<ShortcutWrapper>(std::make_shared<ShortcutWrapper>(newIdentifier(), newIdentifier()));
    return *wrapper;
}

const std::shared_ptr<PresetStruct>& placeholderPreset() {
    static const auto* preset = new std::shared_ptr<PresetStruct>(PresetStruct::initWithID("none", "none"));
    return *preset;
}

std::shared_ptr<PresetStruct>& currentPreset() {
    // Starts as the placeholder object itself, not a copy, so comparing the two pointers tells
    // whether another preset has replaced it.
    static auto* preset = new std::shared_ptr<PresetStruct>(placeholderPreset());
    return *preset;
}

std::string& currentPresetID() {
    static auto* id = new std::string;
    return *id;
}

std::vector<std::shared_ptr<PresetStruct>>& globalPresets() {
    static auto* presets = new std::vector<std::shared_ptr<PresetStruct>>;
    return *presets;
}

std::vector<std::shared_ptr<PresetStruct>> allPresetStructs() { return globalPresets(); }
