/*
 * Shows a mid/side stage and edits its chain without holding on to either: the row keeps the
 * stage's ids and the chain's table, and looks the stage up again whenever it needs it.
 * Construction runs from the ids to the bypass listener, the "+" menu and the table, each step
 * relying on the ids. A rename writes the chain's name into the model, and the next drawing reads
 * it back as the title. Drawing also takes the enabled state, glyphs and colour afresh, while the
 * row's height follows the nested table.
 */
#include "buttons/MSButton.h"

#include "buttons/NestedChainRows.h"
#include "buttons/StageBypass.h"
#include "model/GuiLog.h"
#include "model/MSGraph.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/PresetStruct.h"
#include "platform/appkit/View.h"
#include "platform/foundation/Localized.h"
#include "themes/ColouredButtons.h"
#include "themes/ElementSizes.h"
#include "themes/Globals.h"
#include "themes/ThemeModel.h"

namespace {

using appkit::rounded;

}  // namespace

// The holder is made before the body runs because loadSubGraphTable, called from there, shows the
// table in it.
MSButton::MSButton(const PluginSettings& stage) : tableHolder_(new appkit::ViewHolder(this)) {
    // The ids first, so the listener matches the stage's messages from the start.
    associatedPresetID = stage.associatedPresetID;
    associatedPluginID = stage.id;
    const auto& preset = currentPreset();
    associatedPluginStorageID = preset ? preset->storageID : std::string();
    pluginBypassNotification = registerBypassListener(*this);

    // The look-up goes by the ids set above, so it cannot come earlier. A stage without a chain
    // gives the menu an empty chain id.
    const auto graph = sideChain();
    setNestedAddMenu(*this, graph ? graph->storageID : std::string());
    loadSubGraphTable();

    showDottedBorder = false;
    canDrag = true;
}

// makeRow runs the set-up after construction. A virtual call from a base constructor would not
// reach this class's setupButton.
std::shared_ptr<MSButton> MSButton::initWithPlugin(const PluginSettings& stage) { return makeRow<MSButton>(stage); }

void MSButton::setupButton() {
    QtCustomButton::setupButton();
    addSubview(renamingCancelButton());
    subGraphAddPluginButton()->setImageScaling(appkit::ImageScaling::axesIndependently);
    // The title label spans the whole header band: the "+" lies over it, or it would never be hit.
    subGraphAddPluginButton()->raise();
    // The platform's initialiser shows these after its set-up; here set-up runs once the row is
    // made, so they are shown at its end.
    subGraphAddPluginButton()->setHidden(false);
    bypassButton()->setHidden(false);
}

void MSButton::prepareForRemoval() {
    // The nested tables are also registered under the stage's id, so dropping the row's own
    // pointer would not release them. A row without an id has nothing to look up there.
    if (!associatedPluginID.empty()) removeNestedTables(associatedPluginID);
    subGraphTable.reset();
    QtCustomButton::prepareForRemoval();
}

// Null both when the stage is not found and when it has no chain, so callers test the result
// before using it.
std::shared_ptr<MSGraph> MSButton::sideChain() const {
    const auto stage = stageOfRow(*this);
    return stage ? stage->msGraph : nullptr;
}

std::string MSButton::chainTitle() const {
    const auto graph = sideChain();
    // The fallback is for a name that was never set; a name set to an empty text is returned as it
    // stands.
    if (graph && graph->msGraphName) return *graph->msGraphName;
    return fnd::localized("M/S Wrapper", "Plugin Menu Strings");
}

void MSButton::loadSubGraphTable() {
    const auto graph = sideChain();
    if (!graph) return;
    // The table is looked up by stage and chain and made only if there is none, so loading again
    // can reuse it.
    const auto table = takeOrMakeNestedTable(associatedPluginID, graph->storageID);
    if (!table) return;
    // The chain and the row share one table. The chain gets it before the rebuild, and it is shown
    // only once it has been filled.
    graph->msTable = table;
    table->rebuildFromGraph(graph);
    subGraphTable = table;
    showTable(*this, *tableHolder_, table);
}

// MARK: menus, mini-button and renaming

void MSButton::openMenu(appkit::Button* sender) {
    const auto graph = sideChain();
    openNestedChainMenu(*this, sender, graph ? graph->storageID : std::string());
}

void MSButton::secondaryButtonAction(appkit::Button* sender) { toggleStageBypass(*this, sender); }

std::optional<std::string> MSButton::textEditCommitted(const std::string& text) {
    // A warning ends the commit before anything is stored, so the chain keeps its old name.
    if (auto warning = takenNameWarning(text)) return warning;
    const auto& preset = currentPreset();
    if (!preset) return std::nullopt;
    // Only the chain's name in the model changes here; the title follows when chainTitle is next
    // read. If no mid/side stage has the row's id, nothing is stored and no warning is given.
    for (const auto& stage : preset->midSidePlugins()) {
        if (stage->id != associatedPluginID) continue;
        guiLog("*User* textDidEndEditing:: renaming ms graph: " + _title + " to " + text);
        if (stage->msGraph) stage->msGraph->msGraphName = text;
        break;
    }
    return std::nullopt;
}

// Takes effect at once, without waiting for a drawing; drawRect applies the same rule again from
// the state of the cancel button.
void MSButton::titleEditingBegan() { subGraphAddPluginButton()->setHidden(true); }

void MSButton::titleEditingEnded() { subGraphAddPluginButton()->setHidden(false); }

QtCustomButton::SpokenName MSButton::spokenRowName() const {
    return {fnd::localized("Mid Side Wrapper Plugin:", "Mid - Side Plugin Accesibility Label")};
}

QtCustomButton::SpokenName MSButton::spokenBypassName() const {
    return {.words = fnd::localized("Bypass Mid Side Wrapper Plugin", "Bypass Mid - Side Add Plugin Accesibility Label"),
            .titleFollows = false};
}

void MSButton::updateTitle(const std::string& title, BlankTextField* label, bool indent) {
    // A title may arrive before set-up has run, when the "+" must not be touched yet. For a chain
    // titled "Drums" the English label reads "Add Plugin To Drums, MS button".
    if (contentsSetUp()) {
        const std::string addLabel = fnd::localized("Add Plugin To", "Mid - Side Add Plugin Accesibility Label") + " " + title +
                                     ", " + fnd::localized("MS button", "Mid - Side Button Name: Accesibility label");
        BlankButton* add = subGraphAddPluginButton();
        // This runs at each drawing, so the label is set only when its text differs.
        if (add->accessibilityLabel() != addLabel) add->setAccessibilityLabel(addLabel);
    }
    QtCustomButton::updateTitle(title, label, indent);
}

void MSButton::refreshTitle() {
    _title = chainTitle();
    showTitle(_title);
}

// MARK: size, layout and drawing

fnd::Size MSButton::preferredSize() const {
    // The height is a gap of a fiftieth of the full width, the nested table and the header band,
    // rounded once as a sum. A full width of 500, a table of 120 and a header of 30 give 10 + 120
    // + 30 = 160.
    return {rounded(elementSize(ElementSize::buttonWidth)),
            rounded(elementSize(ElementSize::fullWidth) / 50 + nestedTableHeight(subGraphTable) +
                    elementSize(ElementSize::buttonHeight))};
}

void MSButton::setFrameSize(const appkit::Size& size) {
    // The base goes first, so that the nested layout works from the row's new size.
    QtCustomButton::setFrameSize(size);
    layoutNestedChainRow(*this, subGraphTable);
}

void MSButton::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    // The "+" keeps out of the rename field's way while the rename lasts.
    BlankButton* add = subGraphAddPluginButton();
    // A visible cancel button means a rename is under way. The "+" is touched only when its state
    // disagrees, since showing or hiding a child calls for another drawing.
    const bool renaming = !renamingCancelButton()->isHidden();
    if (add->isHidden() != renaming) add->setHidden(renaming);

    // Has to come before the glyphs are chosen, as both choices below read the enabled flag it
    // sets.
    set_enabled(enabledStateFromPreset(*this));
    auto& glyphs = colouredButtons();
    const auto image = (enabled ? glyphs.MSplusEnabledUnhighlighted : glyphs.MSplusDisabledUnhighlighted).refreshedImage();
    const auto alternate = (enabled ? glyphs.MSplusEnabledHighlighted : glyphs.MSplusDisabledHighlighted).refreshedImage();
    showGlyphs(*add, image, alternate);
    refreshBypassImages();
    buttonColour = colourForKey("MS Plugin Button: Colour");

    _title = chainTitle();
    // The title is brought up to date before the base draws, so a new chain name shows in this
    // same drawing and reaches the label of the "+" too.
    updateTitle(_title, titleTextField(), true);
    QtCustomButton::drawRect(painter, dirtyRect);
}
