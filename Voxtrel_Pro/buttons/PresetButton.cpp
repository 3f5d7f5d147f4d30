#include "buttons/PresetButton.h"

#include <algorithm>

#include "buttons/CustomButtonNeighbours.h"
#include "buttons/RowListener.h"
#include "devices/PresetSwitching.h"
#include "model/Identifiers.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/MainWindowPort.h"
#include "model/PresetManager.h"
#include "model/SharedEngineGUI.h"
#include "model/ShortcutManager.h"
#include "platform/foundation/Localized.h"
#include "shell/StatusItemManager.h"
#include "shell/StatusView.h"
#include "themes/ColouredButtons.h"
#include "themes/ElementSizes.h"
#include "themes/Globals.h"
#include "themes/ThemeModel.h"

namespace {

std::shared_ptr<PresetStruct> presetWithID(const std::string& id) {
    for (const auto& preset : presetManager().allPresets())
        if (preset && preset->id == id) return preset;
    return nullptr;
}

bool nameIsTaken(const std::string& name) {
    const auto rows = mainWindowPresetsButtons();
    if (std::any_of(rows.begin(), rows.end(), [&](const auto& row) { return row && row->_title == name; })) return true;
    const auto presets = presetManager().allPresets();
    return std::any_of(presets.begin(), presets.end(), [&](const auto& preset) { return preset->name == name; });
}

}  // namespace

PresetButton::PresetButton(appkit::ViewHolder* holder) : QtCustomButton(appkit::Rect{}, holder) {
    presetChangeNotification = registerRowListener(*this, EngineWritesTypes::presetLoadResponse);
    showDottedBorder = false;
    canDrag = true;
}

void PresetButton::setupButton() {
    QtCustomButton::setupButton();
    shortcutTextRepresentation()->setHidden(false);
    addSubview(renamingCancelButton());
}

// MARK: hover and drawing

void PresetButton::mouseEntered() {
    set_enabled(true);
    QtCustomButton::mouseEntered();
}

void PresetButton::mouseExited() {
    // The current preset's row stays enabled.
    if (associatedPresetID != currentPreset()->id) set_enabled(false);
    QtCustomButton::mouseExited();
}

double PresetButton::titleLabelX() const { return elementSize(ElementSize::padding); }

void PresetButton::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    buttonColour = colourForKey("Standard Button Colour: Unhighlighted");
    auto& glyphs = colouredButtons();
    bypassedImage = (_isHighlighted ? glyphs.bypassDisabledHighlighted : glyphs.bypassDisabledUnhighlighted).refreshedImage();
    unbypassedImage = (_isHighlighted ? glyphs.bypassEnabledHighlighted : glyphs.bypassEnabledUnhighlighted).refreshedImage();

    appkit::AttributedString placeholder{fnd::localized("Give your preset a name...", "Preset renaming placeholder string"),
                                         appkit::Font::systemFont(elementSize(ElementSize::fontSize)),
                                         appkit::Color{0.6, 0.6, 0.6, 1.0},
                                         {}};
    BlankTextField* title = titleTextField();
    if (title->placeholderAttributedString() != placeholder) title->setPlaceholderAttributedString(placeholder);

    // The base places the title label at titleLabelX, one padding in.
    QtCustomButton::drawRect(painter, dirtyRect);
}

QtCustomButton::SpokenName PresetButton::spokenRowName() const {
    return {fnd::localized("Preset:", "Preset Button Accessibility Label")};
}

// MARK: click and menu

void PresetButton::primaryAction() {
    QtCustomButton::primaryAction();
    if (auto preset = presetWithID(associatedPresetID)) switchPresetTo(preset, true, true);
}

void PresetButton::openMenu(appkit::Button* sender) {
    std::string name;
    if (auto preset = presetWithID(associatedPresetID)) name = preset->name;
    auto menu = customButtonNeighbours().makePresetPopup(name, weak_from_this().lock());
    if (menu) menu->setMinimumWidth(frame().width);
    if (sender == static_cast<appkit::Button*>(this)) {
        setViewMenu(menu);
        presetMenu = menu;
    }
    QtCustomButton::openMenu(sender);
}

// MARK: renaming

void PresetButton::titleEditingBegan() { shortcutTextRepresentation()->setHidden(true); }

void PresetButton::titleEditingEnded() {
    const auto binding = shortcutManager().firstBinding(shortcutId());
    shortcutTextRepresentation()->setHidden(binding && binding->shortcut);
    fnd::DispatchQueue::main().async([] {
        if (auto view = statusItemView()) view->updateTitle();
    });
}

std::optional<std::string> PresetButton::textEditCommitted(const std::string& text) {
    auto& manager = presetManager();
    const auto old = manager.presetForID(associatedPresetID);
    if (!old) return std::nullopt;
    const std::string oldName = old->name;

    if (nameIsTaken(text)) return fnd::localized("Name Taken!", "Renaming textfield: Name taken warning");
    // Its file could not be read: a store under the new name would replace it with an empty chain.
    if (old->loadProblem) return fnd::localized("Unreadable!", "Renaming textfield: Unreadable preset warning");
    // The name becomes the preset's file name: one that cannot be a file name in the presets
    // folder would never be stored, and the preset would be gone at the next launch.
    if (!presetNameIsFileName(text)) return fnd::localized("Invalid Name!", "Renaming textfield: Invalid name warning");

    const bool existed = presetWithID(associatedPresetID) != nullptr;
    if (!existed) {
        // The row's preset is still to be named: it starts as a copy of the current preset,
        // with a shortcut id of its own (a shared one would fire both presets' rows).
        auto created = currentPreset()->deepCopy();
        created->position = static_cast<std::int64_t>(globalPresets().size());
        created->id = associatedPresetID;
        created->name = text;
        created->shortcuts = std::make_shared<ShortcutWrapper>(newIdentifier());
        globalPresets().push_back(created);
    }

    const auto preset = presetWithID(associatedPresetID);
    if (!preset) return std::nullopt;
    auto& list = globalPresets();
    std::erase_if(list, [&](const auto& entry) { return entry == preset; });
    if (currentPreset()->id == preset->id) {
        currentPreset() = preset;
        currentPresetID() = preset->id;
    }
    preset->name = text;
    // The new file first: the old one goes only once the preset is safely stored.
    const bool stored = storePresetFile(preset, presetsFolderPath());
    if (existed && stored && oldName != text) deletePresetFile(oldName);
    list.push_back(preset);
    return std::nullopt;
}

// MARK: services

void installPresetButtonServices() {
    auto& neighbours = presetButtonNeighbours();
    neighbours.makePresetButton = [] {
        // Made where the presets table keeps its rows: a list of thousands of rows made without
        // a parent would keep Qt's window data for each.
        auto* window = mainWindowPort();
        const auto table = window ? window->presetsTableView() : nullptr;
        auto row = makeRow<PresetButton>(table ? table->rowHolder() : nullptr);
        // Its menu is the preset menu, made anew at each opening: the stage menu every new row
        // starts with is never shown, and a list of thousands of presets would keep one a row.
        row->setViewMenu(nullptr);
        return std::shared_ptr<CustomButton>(std::move(row));
    };
}
