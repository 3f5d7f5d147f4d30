/*
 * Answers look-ups in the shared preset list, may create a fallback when fewer than two presets
 * exist and none fits, and rebuilds the buttons that show the list. The look-ups read
 * globalPresets() afresh, skip empty entries and compare texts through sameText, so composed and
 * decomposed spellings match. A created fallback is both appended to the list and stored.
 * Renumbering changes positions and leaves the list order alone; the button rebuild then walks the
 * presets by position and gives "Default Preset" no row of its own.
 */
#include "model/PresetManager.h"

#include <QString>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "model/Identifiers.h"
#include "model/MainWindowPort.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/PresetNeighbours.h"
#include "model/SharedEngineGUI.h"
#include "platform/foundation/Localized.h"

namespace {

bool isASCII(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isDefaultPreset(const PresetStruct& preset) { return sameText(preset.name, std::string(kDefaultPresetName)); }

// Texts that sameText finds equal have the same key: ASCII text as it is, any other in its
// decomposed form.
std::string textKey(const std::string& s) {
    // Decomposing leaves ASCII unchanged, so the short cut gives the same key as the full
    // conversion. U+00E9 and "e" followed by U+0301 both end as the latter.
    if (isASCII(s)) return s;
    return QString::fromStdString(s).normalized(QString::NormalizationForm_D).toStdString();
}

std::vector<std::shared_ptr<PresetStruct>> sortedByPosition(std::vector<std::shared_ptr<PresetStruct>> presets) {
    // The sort is stable, so presets with the same position keep their list order, and renumbering
    // gives the same result each time.
    std::stable_sort(presets.begin(), presets.end(), [](const auto& a, const auto& b) { return a->position < b->position; });
    return presets;
}

// With exactly one preset and that one the fallback, a second fallback would overwrite its
// file with an empty chain; the existing one answers instead.
std::shared_ptr<PresetStruct> soleFallback(const std::vector<std::shared_ptr<PresetStruct>>& presets) {
    return presets.size() == 1 && isDefaultPreset(*presets.front()) ? presets.front() : nullptr;
}

}  // namespace

std::optional<std::string> loadProblemText(const PresetStruct& preset) {
    if (!preset.loadProblem) return std::nullopt;
    return fnd::localized("This preset cannot be loaded: its file cannot be read", "Unreadable preset tooltip") + " (" +
           *preset.loadProblem + ").";
}

bool sameText(const std::string& a, const std::string& b) {
    if (a == b) return true;
    // Two different ASCII texts cannot be equivalent, which spares the conversion. When only one
    // is ASCII the conversion is still needed: the Kelvin sign U+212A decomposes to a plain "K".
    if (isASCII(a) && isASCII(b)) return false;
    return QString::fromStdString(a).normalized(QString::NormalizationForm_D) ==
           QString::fromStdString(b).normalized(QString::NormalizationForm_D);
}

PresetButtonNeighbours& presetButtonNeighbours() {
    static auto* neighbours = new PresetButtonNeighbours;
    return *neighbours;
}

PresetManager& presetManager() {
    static auto* manager = new PresetManager;
    return *manager;
}

void storePreset(const std::shared_ptr<PresetStruct>& preset) {
    // The records as an archive of the preset would leave them, without making one.
    preset->refreshShortcutRecords();
    storePresetToDisk(preset, presetsFolderPath());
}

void storePresets(const std::vector<std::shared_ptr<PresetStruct>>& presets) {
    // Every record is refreshed here, on the calling thread, before the files are handed over to
    // be made and written by several threads.
    for (const auto& preset : presets) preset->refreshShortcutRecords();
    storePresetFilesTogether(presets, presetsFolderPath());
}

std::vector<std::shared_ptr<PresetStruct>> PresetManager::allPresets() const {
    // Empty entries are left out, so the size tests in the look-ups count real presets only.
    std::vector<std::shared_ptr<PresetStruct>> presets;
    for (const auto& preset : globalPresets())
        if (preset) presets.push_back(preset);
    return presets;
}

std::shared_ptr<PresetStruct> PresetManager::listedPresetForID(const std::string& id) const {
    for (const auto& preset : globalPresets())
        if (preset && sameText(preset->id, id)) return preset;
    return nullptr;
}

std::shared_ptr<PresetStruct> PresetManager::presetForID(const std::string& id) {
    if (auto listed = listedPresetForID(id)) return listed;
    // From here on the id is known to be missing. Two or more presets answer with the first; one
    // preset answers only when it is the fallback itself; otherwise, with none or with one of
    // another name, a fallback is made.
    const auto presets = allPresets();
    if (presets.size() >= 2) return presets.front();
    if (auto fallback = soleFallback(presets)) return fallback;

    auto preset = PresetStruct::initWithID(newIdentifier(), std::string(kDefaultPresetName));
    preset->position = 0;
    // Replaces the new identifier, so a later look-up of the id "Default Preset" finds this entry
    // directly instead of making another.
    preset->id = std::string(kDefaultPresetName);
    storePreset(preset);
    globalPresets().push_back(preset);
    return preset;
}

std::shared_ptr<PresetStruct> PresetManager::presetForName(const std::string& name) {
    const auto presets = allPresets();
    for (const auto& preset : presets)
        if (sameText(preset->name, name)) return preset;
    if (presets.size() >= 2) return presets.front();
    if (auto fallback = soleFallback(presets)) return fallback;

    // This fallback keeps its new identifier. While it is the only preset, presetForID("Default
    // Preset") still returns it, through soleFallback and not through its id.
    auto preset = PresetStruct::initWithID(newIdentifier(), std::string(kDefaultPresetName));
    preset->associatedOutputUID = priorityOutputUID();
    globalPresets().push_back(preset);
    storePreset(preset);
    return preset;
}

void PresetManager::normalisePresetList() {
    std::int64_t counter = 0;
    // Positions 2, 5 and 5 become 0, 1 and 2, the two fives in list order. A "Default Preset" is
    // passed over without using up a number, so the others stay free of gaps.
    for (const auto& preset : sortedByPosition(allPresets())) {
        if (isDefaultPreset(*preset)) continue;
        preset->position = counter++;
        storePreset(preset);
    }
    for (const auto& preset : allPresets()) {
        if (!isDefaultPreset(*preset)) continue;
        storePreset(preset);
        // Files are named after their preset, so storing a second "Default Preset" would overwrite
        // the file just written.
        break;
    }
}

void PresetManager::reloadPresetButtons() {
    auto* window = mainWindowPort();
    const auto table = window ? window->presetsTableView() : nullptr;
    if (!table) return;
    auto& ui = presetButtonNeighbours();
    const PresetButtonList current = table->containerButtons;
    const auto presets = allPresets();
    // Looked up by key, so a list of thousands of presets is walked once, not once per row.
    std::unordered_set<std::string> presetIDs;
    for (const auto& preset : presets) presetIDs.insert(textKey(preset->id));

    PresetButtonList buttons, stale;
    // A button stays when its preset is still listed, and also while it is naming a new preset,
    // which need not be in the list yet. Everything else is collected as stale.
    for (const auto& button : current) {
        const bool keep =
            button && (presetIDs.contains(textKey(button->associatedPresetID)) || button->isNamingNewPreset());
        (keep ? buttons : stale).push_back(button);
    }
    table->setContainerButtons(buttons);
    // The table was given the list without these rows just before, so none of them is among its
    // buttons any more when it is finished.
    finishRemovedRows(std::move(stale));

    std::unordered_map<std::string, std::shared_ptr<CustomButton>> buttonOf;
    for (const auto& button : buttons) buttonOf.try_emplace(textKey(button->associatedPresetID), button);
    // First every row, the new ones made and the table given them all at once: the table holds
    // a row from then on, so showing it below never makes it a window of its own.
    const auto listed = sortedByPosition(presets);
    std::vector<std::pair<std::shared_ptr<PresetStruct>, std::shared_ptr<CustomButton>>> rows;
    for (const auto& preset : listed) {
        if (isDefaultPreset(*preset)) continue;
        // Indexing adds an empty entry for an unknown id, which the new button then fills. Two
        // presets with the same id therefore share one button, and the later one's title stands.
        auto button = buttonOf[textKey(preset->id)];
        if (!button) {
            button = ui.makePresetButton();
            button->associatedPresetID = preset->id;
            buttonOf[textKey(preset->id)] = button;
            // New buttons go to the end whatever their preset's position; the order of the buttons
            // already there is not touched.
            buttons.push_back(button);
        }
        rows.emplace_back(preset, std::move(button));
    }
    table->setContainerButtons(buttons);
    const bool loaded = enginePresetLoaded();
    const std::string currentKey = textKey(currentPresetID());
    for (const auto& [preset, button] : rows) {
        // Every row first returns to the unselected state, so the formerly current one loses its
        // highlight. Only the row matching the current id is switched on again further down.
        button->enabled = false;
        button->updateBypassImage();
        button->setShortcutId(preset->shortcuts ? preset->shortcuts->mainButtonID : std::string());
        button->associatedPresetID = preset->id;
        button->associatedPluginStorageID = preset->storageID;
        button->_isHighlighted = false;
        button->sendHighlightFeedback();
        button->preSpinnerTitle = preset->name;
        button->_title = preset->name;
        // The glyph first: the title makes room for it.
        button->showProblem(loadProblemText(*preset));
        button->showTitle(preset->name);
        button->showAndRedraw();

        if (textKey(button->associatedPresetID) == currentKey) {
            // Until the engine reports the load, the current preset's spinner keeps turning.
            if (loaded) button->stopLoadingSpinner();
            button->_isHighlighted = true;
            button->sendHighlightFeedback();
            button->enabled = true;
            button->updateBypassImage();
        }
    }
    // A list that holds nothing but "Default Preset" can end here too, since that preset gets no
    // row.
    if (buttons.empty()) buttons.insert(buttons.begin(), ui.makePlaceholderButton());
    table->setContainerButtons(std::move(buttons));
}
