/*
 * Sends preset switches through one stored callable, which is set back to switchTo if found empty
 * at the time of use.
 */
#include "devices/PresetSwitching.h"

#include "engine/PresetLoader.h"

SwitchToAction& switchToAction() {
    static auto* action = new SwitchToAction(&switchTo);
    return *action;
}

void switchPresetTo(const std::shared_ptr<PresetStruct>& preset, bool showNotice, bool keepEngineCopy) {
    auto& action = switchToAction();
    if (!action) action = &switchTo;
    action(preset, showNotice, keepEngineCopy);
}
