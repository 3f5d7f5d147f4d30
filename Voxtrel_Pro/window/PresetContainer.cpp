#include "window/PresetContainer.h"

#include <QPointer>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "buttons/PresetButton.h"
#include "devices/Alerts.h"
#include "devices/OutputChoice.h"
#include "devices/PresetQueries.h"
#include "devices/PresetRecovery.h"
#include "devices/PresetRemoval.h"
#include "devices/PresetSwitching.h"
#include "engine/EngineIPC.h"
#include "model/AppValues.h"
#include "model/GuiLog.h"
#include "model/Identifiers.h"
#include "model/PluginSettings.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/PresetManager.h"
#include "model/SharedEngineGUI.h"
#include "model/ShortcutManager.h"
#include "platform/appkit/Accessibility.h"
#include "platform/appkit/QtGeometry.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localized.h"
#include "shell/Utilities.h"
#include "shell/vxModelController.h"
#include "themes/ColouredButtons.h"
#include "themes/ElementSizes.h"
#include "themes/Globals.h"

namespace {

using appkit::rounded;

const std::string kDefaultPreset(kDefaultPresetName);

std::string menuTitle(const char* title) { return fnd::localized(title, "Import / Export Preset Menu"); }
std::string cancelTitle() { return fnd::localized("Cancel", "Cancel Button"); }
std::string okTitle() { return fnd::localized("OK", "OK Button"); }

// Lists the names in an alert with the two buttons of the import's report; the answer is not used.
void reportNames(const std::string& message, const std::string& names) {
    showAlert(message, names, true, cancelTitle(), okTitle());
}

// The hidden fallback preset has no row: the one made with its name as id, or any preset that
// bears its name (the rows of which the presets table never shows).
bool isFallback(const PresetStruct& preset) { return preset.id == kDefaultPreset || sameText(preset.name, kDefaultPreset); }

// Every preset but the fallback, stored into the presets folder: it is written again only where
// its file differs.
void storeListedPresets() {
    for (const auto& preset : presetManager().allPresets()) {
        if (preset->name != kDefaultPreset) storePresetToDisk(preset, presetsFolderPath());
    }
}

// A preset made from another has storage ids of its own for itself and its nested chains, and
// its stages new shortcut ids with the bindings they had: look-ups by storage id and recorded
// keys then find one preset's chains and stages only. The stages keep their ids.
void giveOwnIdentities(PresetStruct& preset) {
    for (const auto& storage : preset.allStorages()) {
        if (storage) storage->storageID = newIdentifier();
    }
    for (const auto& stage : allPlugins(preset)) {
        if (!stage || !stage->shortcuts) continue;
        auto& wrapper = *stage->shortcuts;
        wrapper.mainButtonID = newIdentifier();
        if (!wrapper.secondaryButtonID.empty()) wrapper.secondaryButtonID = newIdentifier();
        shortcutManager().addShortcuts(wrapper, preset.id);
    }
}

}  // namespace

PresetContainer::PresetContainer(const appkit::Rect& frame)
    : CustomContainer(frame),
      menu_exportPresets(std::make_shared<appkit::MenuItem>(menuTitle("Export All Presets"))),
      menu_deletePresets(std::make_shared<appkit::MenuItem>(menuTitle("Delete All Presets"))),
      importExport(new BlankButton),
      importExportMenu(std::make_shared<appkit::Menu>()) {
    QPointer<PresetContainer> self(this);
    auto importItem = std::make_shared<appkit::MenuItem>(menuTitle("Import Preset/s"));
    importItem->setAction("importPresets:", [self](const auto&) {
        if (self) self->importPresets();
    });
    importExport->setAccessibilityLabel(fnd::localized("Preset Import / Export Menu", "Accescibility Label"));
    importExport->setButtonType(appkit::ButtonType::momentaryChange);
    importExport->setImageScaling(appkit::ImageScaling::axesIndependently);
    importExport->setTargetAction(this, &PresetContainer::openPresetMenu);
    for (const auto& item : {importItem, menu_exportPresets, menu_deletePresets}) importExportMenu->addItem(item);
    importExportMenu->setDelegate(this);
    addSubview(importExport);

    actionButton->setAccessibilityLabel(fnd::localized("Add Presets", "Accescibility Label"));
    const auto name = QString::fromStdString(fnd::localized("Presets Container", "Accescibility Label"));
    setAccessibleName(name);
    setWindowTitle(name);
    tableView->setAccessibleName(QString::fromStdString(fnd::localized("Presets", "Accescibility Label")));
    // A user's presets may number thousands: only the rows near the part that shows have cells.
    tableView->showOnlyRowsInSight();
    appkit::setAccessibilityHidden(*insideView);

    // The header's button exists only now: the layout places it, and it takes its glyphs.
    layoutContents();
    setNeedsDisplayInRect(bounds());
}

PresetContainer::~PresetContainer() = default;

// MARK: layout and drawing

void PresetContainer::setFrameSize(const appkit::Size& size) {
    CustomContainer::setFrameSize(size);
    if (importExport == nullptr) return;  // still being made
    const double W = elementSize(ElementSize::fullWidth);
    const appkit::Size button{rounded(W / 10), rounded(W / 40)};
    importExport->setFrameSize(button);
    importExport->setFrameOrigin(
        {rounded(subTitle->frame().x - 1.1 * button.width),
         rounded(rounded(size.height) - rounded(elementSize(ElementSize::buttonHeight) * 0.5) - rounded(button.height * 0.5))});
}

void PresetContainer::setNeedsDisplayInRect(const appkit::Rect& rect) {
    update(appkit::qtGeometryForFrame(rect, frame().height, isFlipped()));
    if (importExport == nullptr) return;
    auto& glyphs = colouredButtons();
    importExport->setImage(glyphs.presetDisbaled.refreshedImage());
    importExport->setAlternateImage(glyphs.presetEnabled.refreshedImage());
}

// MARK: the import/export menu

void PresetContainer::menuWillOpen(appkit::Menu&) {
    const auto presets = presetManager().allPresets();
    const bool offered = std::any_of(presets.begin(), presets.end(), [](const auto& preset) { return !isFallback(*preset); });
    if (!offered) {
        menu_exportPresets->removeAction();
        menu_deletePresets->removeAction();
        return;
    }
    QPointer<PresetContainer> self(this);
    menu_exportPresets->setAction("exportPresets:", [self](const auto&) {
        if (self) self->exportPresets();
    });
    menu_deletePresets->setAction("deleteAllPresets:", [self](const auto&) {
        if (self) self->deleteAllPresets();
    });
}

void PresetContainer::openPresetMenu(BlankButton* sender) {
    if (sender == nullptr || sender != importExport || !importExportMenu) return;
    // The menu keeps itself while it shows.
    const auto menu = importExportMenu;
    menu->popUpMenuPositioningItem(menu->itemAtIndex(0), QPointF(0, 0), sender);
}

// MARK: import

void PresetContainer::importPresets() {
    for (const auto& preset : loadPresetsWithRecovery()) {
        if (preset->name != kDefaultPreset) storePresetToDisk(preset, presetsFolderPath());
    }
    const auto panel = appkit::OpenPanel::openPanel();
    openPanel = panel;
    panel->setAllowsMultipleSelection(true);
    panel->setPrompt(fnd::localized("Import", "Import Dialog"));
    panel->setAllowedFileTypes({"plist"});
    QPointer<PresetContainer> self(this);
    const std::weak_ptr<appkit::OpenPanel> weakPanel = panel;
    panel->begin([self, weakPanel](appkit::ModalResponse response) {
        const auto shown = weakPanel.lock();
        if (!shown) return;
        shown->orderOut();
        if (response != appkit::kModalResponseOK) return;
        fnd::DispatchQueue::main().async([self, files = shown->urls()] {
            if (self) self->importChosenFiles(files);
        });
    });
}

void PresetContainer::importChosenFiles(const std::vector<fnd::FileURL>& files) {
    failedImportDialog.clear();
    // The presets folder is written only once every file was looked at, so the stored names
    // are read once; a name imported earlier in this run counts as taken too.
    std::vector<std::string> taken;
    for (const auto& preset : loadPresetsWithRecovery()) taken.push_back(preset->name);
    const auto isTaken = [&](const std::string& name) {
        return std::any_of(taken.begin(), taken.end(), [&](const auto& other) { return sameText(other, name); });
    };

    for (const auto& file : files) {
        const std::string fileName = std::filesystem::path(file.path).filename().string();
        const std::string base = presetBaseName(fileName);
        const bool usable = presetNameIsFileName(base);
        std::shared_ptr<PresetStruct> preset;
        if (usable && !isTaken(base)) preset = getPresetsFrom(file);
        if (!preset) {
            // A base name that is no name (".plist" alone) is listed as the file is called.
            failedImportDialog += (usable ? base : fileName) + "\n";
            continue;
        }
        if (preset->isLaunchPreset) launchPresetName() = preset->name;
        globalPresets().push_back(preset);
        taken.push_back(preset->name);
        presetManager().reloadPresetButtons();
    }

    storeListedPresets();
    modelController().refresh(true);
    if (!failedImportDialog.empty()) {
        reportNames(fnd::localized("The following presets could not be imported.", "Import Dialog"), failedImportDialog);
    }
}

// MARK: export

void PresetContainer::exportPresets() {
    storeListedPresets();
    const auto panel = appkit::OpenPanel::openPanel();
    exportAllSaveDialog = panel;
    panel->setCanChooseDirectories(true);
    panel->setCanCreateDirectories(true);
    panel->setPrompt(fnd::localized("Export", "Export Dialog"));
    QPointer<PresetContainer> self(this);
    const std::weak_ptr<appkit::OpenPanel> weakPanel = panel;
    panel->begin([self, weakPanel](appkit::ModalResponse response) {
        const auto shown = weakPanel.lock();
        if (response != appkit::kModalResponseOK || !shown || !self) return;
        if (const auto folder = shown->directoryURL()) self->exportAllPresets(*folder);
    });
}

void PresetContainer::exportAllPresets(const fnd::FileURL& folder) {
    const std::string target = fnd::fileURLString(folder);
    std::string failed;
    for (const auto& preset : presetManager().allPresets()) {
        guiLog("Exporting Preset " + preset->name);
        if (!storePresetFile(preset, target)) failed += preset->name + "\n";
    }
    // A file left unwritten is said before the folder shows without it.
    if (!failed.empty()) reportNames(fnd::localized("The following presets could not be exported.", "Export Dialog"), failed);
    if (const auto failure = appkit::Workspace::shared().openURL(folder.path)) guiLog("exportPresets: " + *failure);
}

// MARK: deleting every preset

void PresetContainer::deleteAllPresets() {
    const auto answer = showAlert(fnd::localized("Delete all presets", "Delete All Presets Dialog"),
                                  fnd::localized("Are you sure you want to delete all of your presets?", "Delete All Presets Dialog"),
                                  true, cancelTitle(), okTitle());
    if (answer != appkit::kAlertSecondButtonReturn) return;

    addToOutputHistory(outputDevice(*currentPreset()));
    auto& list = globalPresets();
    std::vector<std::string> names;
    for (const auto& preset : list) names.push_back(preset->name);
    for (const auto& name : names) {
        deletePresetFile(name);
        const auto found = std::find_if(list.begin(), list.end(), [&](const auto& preset) { return preset->name == name; });
        if (found != list.end()) list.erase(found);
    }

    auto rows = tableView->containerButtons;
    tableView->setContainerButtons({});
    finishRemovedRows(std::move(rows));

    for (const auto& preset : loadPresetsWithRecovery()) {
        globalPresets().push_back(preset);
        if (preset->isLaunchPreset) launchPresetName() = preset->name;
    }
    presetManager().reloadPresetButtons();
    const auto fallback = presetManager().presetForName(kDefaultPreset);
    switchPresetTo(fallback, true, false);
}

// MARK: a new preset

void PresetContainer::perfomAction(BlankButton*) {
    const auto rows = tableView->tableButtons();
    if (std::any_of(rows.begin(), rows.end(), [](const auto& row) { return row->isNamingNewPreset(); })) return;

    auto row = makeRow<PresetButton>();
    BlankTextField* title = row->titleTextField();
    title->setPlaceholderAttributedString(makeAttributedString(fnd::localized("Give Your Preset A Name...", "Preset naming"),
                                                               appkit::Color{0.6, 0.6, 0.6, 1.0},
                                                               std::make_shared<appkit::ParagraphStyle>(),
                                                               elementSize(ElementSize::fontSize)));
    row->associatedPluginID.clear();
    row->associatedPresetID = newIdentifier();
    row->isNewPresetButton = true;
    title->startEditing(row);
    // A title that was being edited elsewhere only ended: this one starts now.
    if (!title->doubleClickEditing) title->startEditing(row);

    QPointer<PresetContainer> self(this);
    const std::weak_ptr<PresetButton> weakRow = row;
    row->cancelNamingCallback = [self, weakRow] {
        const auto naming = weakRow.lock();
        if (self && naming) self->cancelNaming(naming);
    };
    row->finishedNamingCallback = [self, weakRow] {
        const auto naming = weakRow.lock();
        if (self && naming) self->finishNaming(naming);
    };
    tableView->appendContainerButton(row);
    modelController().refresh(true);
}

void PresetContainer::cancelNaming(const std::shared_ptr<PresetButton>& row) {
    auto rows = tableView->containerButtons;
    std::erase(rows, row);
    tableView->setContainerButtons(std::move(rows));
    // The row's own key event is still on the stack: it goes on a later turn.
    finishRemovedRows({row});
    row->cancelNamingCallback = nullptr;
    row->isNewPresetButton = false;
    modelController().refresh(true);
}

void PresetContainer::finishNaming(const std::shared_ptr<PresetButton>& row) {
    // The commit of an acceptable name listed the row's preset, a copy of the current preset;
    // a refused or cancelled naming listed none, and nothing is made.
    auto& list = globalPresets();
    const auto listed = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p->id == row->associatedPresetID; });
    if (listed == list.end()) return;
    const auto preset = *listed;

    // The output name of the listed current preset: a fresh stand-in for a missing one has none.
    const auto source = std::find_if(list.begin(), list.end(), [](const auto& p) { return p->id == currentPresetID(); });
    preset->associatedOutputName = source != list.end() ? (*source)->associatedOutputName : std::string();
    preset->associatedOutputUID = currentPreset()->associatedOutputUID;
    preset->position = static_cast<std::int64_t>(list.size()) - 1;
    preset->bufferSize = globalBufferSize();
    giveOwnIdentities(*preset);
    storePresetToDisk(preset, presetsFolderPath());

    if (globalPresets().size() > 1) {
        removePresetAndButton(kDefaultPreset);
        std::erase_if(globalPresets(), [](const auto& p) { return p->name == kDefaultPreset; });
    }
    switchPresetTo(preset, true, true);

    // The row is the preset's row from now on: nothing of the naming is left to finish or cancel.
    row->finishedNamingCallback = nullptr;
    row->cancelNamingCallback = nullptr;
    row->isNewPresetButton = false;
}
