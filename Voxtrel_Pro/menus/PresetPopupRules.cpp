// The preset menu's loading rules: their ticks, the three rule actions and the conflicts between
// rules that they resolve. The rules take effect elsewhere (device monitor, engine link, start-up).
#include <algorithm>
#include <any>
#include <charconv>

#include "devices/Alerts.h"
#include "devices/DeviceLookups.h"
#include "devices/PresetQueries.h"
#include "engine/EngineIPC.h"
#include "menus/PresetPopup.h"
#include "menus/PreferencesSupport.h"
#include "model/AppValues.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/PresetManager.h"
#include "model/SharedEngineGUI.h"
#include "platform/foundation/Localized.h"

using appkit::ControlStateValue;
using appkit::MenuItem;

namespace {

// The localisation key, kept whole.
constexpr const char* kOverwritingExplanation = "Choosing this option will mean that on launch Voxtrel will load this preset if the output device is set to";

ControlStateValue checkState(bool on) { return on ? ControlStateValue::on : ControlStateValue::off; }

// The virtual device's nominal rate, found in a fresh input list that keeps the application's
// own devices; 44100 without the device, for a rate of 0 or a failed read.
double currentSampleRate() {
    const auto id = virtualDeviceFromInputList();
    return id ? nominalSampleRate(*id) : 44100;
}

// The rate's decimal text up to its first "." (48000.0 gives "48000").
std::string rateText(double rate) {
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, rate, std::chars_format::fixed);
    const std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
    return text.substr(0, text.find('.'));
}

std::string cancelTitle() { return fnd::localized("Cancel", "Cancel Button"); }

}  // namespace

void PresetPopup::updateRuleCheckMarks() {
    const auto preset = presetManager().presetForName(title());
    if (!preset) return;
    const double rate = currentSampleRate();
    defaultPresetItem->setState(checkState(preset->isLaunchPreset));
    // Only ever switched on here: the click that flipped it owns the tick until the menu goes.
    if (preset->autoLoadWithDevice) autoLoadMenuItem->setState(ControlStateValue::on);
    sampleRateAutoLoad->setState(checkState(preset->autoLoadWithSampleRate == rate));
    setSampleRateOnLoad->setState(checkState(preset->setSampleRateOnLoad == rate));
    for (const auto& item : presetSubMenu->items()) {
        const auto* id = std::any_cast<std::string>(&item->representedObject());
        item->setState(checkState(id && *id == preset->presetToLoadOnDeviceDisconnect));
    }
}

void PresetPopup::setAutoLoad(const std::shared_ptr<MenuItem>& sender) {
    sender->setState(sender->state() == ControlStateValue::off ? ControlStateValue::on : ControlStateValue::off);
    const bool on = sender->state() == ControlStateValue::on;
    const auto preset = presetManager().presetForName(title());
    if (!preset) return;
    auto& presets = globalPresets();
    const auto& titles = presetMenuString();

    if (sender->title() == titles.loadOnDeviceConnection) {
        const std::string uid = preset->associatedOutputUID;
        const std::uint32_t dataSource = outputDataSource(outputDevice(*preset).id);
        // One preset at most stays bound to a device with a data source.
        for (const auto& other : presets) {
            if (other->associatedOutputUID == uid && other->dataSource == dataSource && !sameText(other->name, preset->name)) {
                other->autoLoadWithDevice = false;
                other->dataSource = 0;
            }
        }
        preset->autoLoadWithDevice = on;
        preset->dataSource = dataSource;
        presetManager().normalisePresetList();
        sharedEngineConnection()->sendPresetGUIUpdate();
    } else if (sender->title() == titles.loadForTheCurrentSampleRate) {
        const double rate = currentSampleRate();
        const bool launchPresetExists =
            std::any_of(presets.begin(), presets.end(), [](const auto& p) { return p->isLaunchPreset; });
        if (on && launchPresetExists) {
            const std::string explanation =
                fnd::localized(kOverwritingExplanation, "Preset Rule: Overwriting warning explanation **Sampke Rate Follows**") +
                " " + rateText(rate);
            const auto response =
                showAlert(fnd::localized("This rule overrides any launch preset you may have chosen previously.",
                                         "Preset Rule: Overwriting warning dialog"),
                          explanation, true, cancelTitle(), fnd::localized("OK", "OK Button"));
            if (response != appkit::kAlertSecondButtonReturn) return;
        }
        for (const auto& p : presets) p->isLaunchPreset = false;
        // One preset at most stays bound to a rate.
        for (const auto& other : presets) {
            if (!sameText(other->name, preset->name) && other->autoLoadWithSampleRate == rate) other->autoLoadWithSampleRate = 0;
        }
        // The stored value decides: a binding to another rate is cleared, not moved.
        preset->autoLoadWithSampleRate = preset->autoLoadWithSampleRate != 0 ? 0 : rate;
        sharedEngineConnection()->sendPresetGUIUpdate();
    } else if (sender->title() == titles.setSampleRateOnLoad) {
        preset->setSampleRateOnLoad = on ? currentSampleRate() : 0;
        sharedEngineConnection()->sendPresetGUIUpdate();
    }
}

void PresetPopup::setDefaultPreset(const std::shared_ptr<MenuItem>& sender) {
    auto& presets = globalPresets();
    const bool wasOn = sender->state() == ControlStateValue::on;
    const bool rateRuleExists =
        std::any_of(presets.begin(), presets.end(), [](const auto& p) { return p->autoLoadWithSampleRate != 0; });
    if (!wasOn && rateRuleExists) {
        showAlert(fnd::localized("You can't use this rule when there are other presets set to auto load on sample rate change",
                                 "Preset Rule: Warning Dialog"),
                  std::nullopt, false, cancelTitle(), {});
        return;
    }
    launchPresetName().clear();
    for (const auto& p : presets) p->isLaunchPreset = false;
    if (wasOn) return;

    const auto item = std::dynamic_pointer_cast<PresetMenuItem>(sender);
    const std::string name = item ? item->presetName : title();
    if (const auto preset = presetManager().presetForName(name)) preset->isLaunchPreset = true;
    launchPresetName() = name;
    presetManager().reloadPresetButtons();
    sharedEngineConnection()->sendPresetGUIUpdate();
}

void PresetPopup::setLoadOnDeviceDisconnect(const std::shared_ptr<MenuItem>& sender) {
    const auto* id = std::any_cast<std::string>(&sender->representedObject());
    if (!id) return;
    const auto preset = presetManager().presetForName(title());
    if (!preset) return;
    // Choosing the ticked preset again clears the rule.
    preset->presetToLoadOnDeviceDisconnect = preset->presetToLoadOnDeviceDisconnect == *id ? std::string() : *id;
    storePresetToDisk(preset, presetsFolderPath());
    sharedEngineConnection()->sendPresetGUIUpdate();
}
