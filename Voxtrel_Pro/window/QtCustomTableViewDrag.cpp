// The drag of chain rows over the chain tables: every table's left-drag monitor sees every drag
// event, and the table that the event concerns moves the dragged row, takes it in, starts the
// Option-copy or shows a hovered preset's chain. Nothing of the preset changes before the drop
// (the floating drag window's), except that an Option-copy puts its stage into the chain at once.
#include <algorithm>

#include "buttons/CustomButtonNeighbours.h"
#include "buttons/PresetButton.h"
#include "buttons/QtCustomButton.h"
#include "devices/PresetQueries.h"
#include "engine/EngineIPC.h"
#include "model/CopyJob.h"
#include "model/GuiLog.h"
#include "model/Identifiers.h"
#include "model/MSGraph.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/PresetManager.h"
#include "model/SubGraph.h"
#include "platform/appkit/ScrollView.h"
#include "shell/vxModelController.h"
#include "themes/ElementSizes.h"
#include "window/ChainRebuild.h"
#include "window/DraggableWindow.h"
#include "window/EffectViewContainer.h"
#include "window/MainMenuWindow.h"
#include "window/MainTableView.h"
#include "window/PresetContainer.h"
#include "window/QtCustomTableView.h"

namespace {

// How far the pointer must move from where the row was pressed before the row is dragged.
constexpr double kRowDragThreshold = 10;

using Rows = std::vector<std::shared_ptr<CustomButton>>;

void follow() {
    if (auto* floating = floatingDragWindow()) floating->followMouse();
}

void forcedRefresh() { modelController().refresh(true); }

std::shared_ptr<QtCustomTableView> presetsTable() {
    const auto* window = mainWindowPort();
    return window ? std::dynamic_pointer_cast<QtCustomTableView>(window->presetsTableView()) : nullptr;
}

std::shared_ptr<QtCustomTableView> effectsTable() {
    const auto* window = mainWindowPort();
    return window ? std::dynamic_pointer_cast<QtCustomTableView>(window->effectsTableView()) : nullptr;
}

int indexIn(const Rows& rows, const CustomButton* button) {
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.get() == button; });
    return found == rows.end() ? -1 : static_cast<int>(found - rows.begin());
}

subButtonType kindOf(const CustomButton* button) {
    const auto* row = dynamic_cast<const QtCustomButton*>(button);
    return row ? row->_subType : subButtonType::none;
}

// Splitter and mid/side stages are never nested.
bool hasNestedChain(const CustomButton* button) {
    return button && (button->isSplitterButton() || kindOf(button) == subButtonType::splitter ||
                      kindOf(button) == subButtonType::ms);
}

// The nested table registered for the stage of that id, if one was made.
std::shared_ptr<QtCustomTableView> nestedTableOf(const std::string& stageID) {
    for (const auto& [owner, table] : subGraphTables())
        if (owner == stageID) return std::dynamic_pointer_cast<QtCustomTableView>(table);
    return nullptr;
}

// A stage's copy with identifiers of its own, its shortcut ids included; its branch is the
// copy's (stored with its id, shown in its table), not the original's.
void giveFreshIdentifiers(PluginSettings& stage) {
    stage.id = newIdentifier();
    if (stage.subGraph) stage.subGraph->setAssociatedPluginID(stage.id);
    if (stage.shortcuts) {
        stage.shortcuts->mainButtonID = newIdentifier();
        stage.shortcuts->secondaryButtonID = newIdentifier();
    }
}

// The kinds whose row an Option-copy makes; other rows (presets, outputs, the placeholder)
// make none.
bool copiesItsRow(subButtonType kind) {
    switch (kind) {
    case subButtonType::stereoMono:
    case subButtonType::inputTrim:
    case subButtonType::recorder:
    case subButtonType::delay:
    case subButtonType::audioInPlugin:
    case subButtonType::audioOut:
    case subButtonType::none:
    case subButtonType::splitter:
    case subButtonType::ms: return true;
    default: return false;
    }
}

}  // namespace

void QtCustomTableView::dragMonitorStep(const appkit::Event& event) {
    const auto self = shared_from_this();  // a step may drop the table from every list
    const auto pressed = pressedButton();
    const auto presets = presetsTable();
    if (presets.get() == this && pressed && !dynamic_cast<PresetButton*>(pressed.get()) && mouseInsideTest().inside)
        return mouseDragged(event);
    if (holds(pressed.get())) {
        if (!presetPreviewShown()) return mouseDragged(event);
    } else if (!presetPreviewShown()) {
        return;
    }
    if (presets.get() == this) return mouseDragged(event);
    if (presets && presets->mouseInsideTest().inside) return;

    // The pointer left the presets: the dragged row goes into the chain shown.
    presetPreviewShown() = false;
    if (!pressed) return;
    Rows rows = containerButtons;
    const auto dotted = std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row && row->showDottedBorder; });
    if (dotted == 1 && rows.size() == 2) {
        finishRemovedRows({rows[0]});
        rows[0] = pressed;
    } else if (rows.size() < 2) {
        rows.push_back(pressed);
    } else {
        rows.insert(rows.end() - 1, pressed);
    }
    setContainerButtons(std::move(rows));
    forcedRefresh();
}

void QtCustomTableView::mouseDragged(const appkit::Event& event) {
    const appkit::Point inTable = appkit::convertPoint(appkit::mouseLocationInWindow(*this), nullptr, *this);
    mouseAtTopOfTable = frame().height / 2 > inTable.y;

    if (!sharedEngineConnection()->presetLoaded) return;
    const auto pressed = pressedButton();
    if (pressedContainer() && !pressed) return;
    const auto* pressedRow = chainRow(pressed.get());
    if (pressed && ((pressedRow && !pressedRow->canDrag) || isOutputRow(pressed.get()))) return;

    // A stage over the presets table: the presets table handles it.
    const auto presets = presetsTable();
    bool overPresets = false;
    if (presets && presets->mouseInsideTest().inside && !dynamic_cast<PresetButton*>(pressed.get())) {
        if (isEffectsTable()) return follow();
        overPresets = true;
    }

    DraggableWindow* floating = floatingDragWindow();
    const bool floatingHidden = floating && !floating->isVisible();
    if (!movedPastDragThreshold(appkit::mouseLocation(), mouseDownLocation(), kRowDragThreshold, floating) || !pressed)
        return follow();
    rowToMove = indexIn(containerButtons, pressed.get());
    if (isRecordingActive()) return follow();

    // The copy's own fetch of the engine's preset is the table's too: a second one, answered
    // after the copy was put into the chain, would put the engine's preset back without it.
    if ((event.modifierFlags & appkit::kEventModifierFlagOption) && !pendingCopyJob() && floatingHidden) {
        if (!startCopy() || awaitingUpdate) return follow();
        awaitingUpdate = true;
    }

    // The first event past the threshold makes the job, the second fills it in.
    if (!isPresetsTable()) {
        auto& job = pendingCopyJob();
        if (!job) {
            if (!awaitingUpdate) {
                awaitingUpdate = true;
                sharedEngineConnection()->fetchEnginePresetForCopyJob(true, weak_from_this());
            }
            return follow();
        }
        if (!job->settingsCopy) {
            job->settingsCopy = pluginForButton(*currentPreset(), pressed.get());
            return follow();
        }
    }

    if (floatingHidden && mouseInsideTest().inside) {
        guiLog("mouseDragged: create floating button");
        floating->beginDrag(widgetOfButton(*pressed));
        floating->p_associatedButton = pressed;
    }
    if (floating) {
        floating->setAlphaValue(0.7);
        floating->setLevel(appkit::Window::kPopUpMenuWindowLevel);
        if (floating->isOpaque()) floating->setOpaque(false);
        floating->hasShadow = false;
    }

    if (!holds(pressed.get()) && !overPresets) return follow();
    if (window() == this || !isVisible()) return follow();

    const int t = rowAtPoint(rowLookupPoint());
    std::shared_ptr<CustomButton> hovered;
    if (t == -1) {
        if (isEffectsTable()) return follow();
        if (!containerButtons.empty()) hovered = mouseInsideTest().below ? containerButtons.back() : containerButtons.front();
    } else if (static_cast<std::size_t>(t) < containerButtons.size()) {
        hovered = containerButtons[t];
    }
    setButtonImOver(hovered);
    auto* hoveredRow = chainRow(hovered.get());

    if (overPresets && hoveredRow) {
        hoveredRow->set_enabled(true);
        std::weak_ptr<QtCustomTableView> table = weak_from_this();
        hoveredRow->blinkBeforeAction([table] {
            if (const auto shown = table.lock()) shown->showHoveredPresetChain();
        });
    }

    const bool locked = hoveredRow ? hoveredRow->lockPosition() : false;
    setRowToMoveTo(!hovered || locked ? std::nullopt : std::optional<int>(t));

    // Over the output row the dragged row goes to the top (or, below a nested table, above it).
    const bool inside = mouseInsideTest().inside;
    if (hovered && hovered == containerButtons.back() && isOutputRow(hovered.get()) && inside && floating &&
        floating->isVisible()) {
        const int a = indexIn(containerButtons, pressed.get());
        const int b = indexIn(containerButtons, hovered.get()) - 1;
        if (a != b) setRowToMoveTo(mouseInsideTest().below ? b : 0);
    }

    if (!pressedButton()) return follow();
    if (inside && holds(pressedButton().get()) && rowToMoveTo && pendingCopyJob())
        pendingCopyJob()->indexToCopy = *rowToMoveTo;
    if (isPresetsTable()) return follow();

    if (hovered && (hovered->isSplitterButton() || kindOf(hovered.get()) == subButtonType::splitter) && isEffectsTable()) {
        const auto stage = pluginInAllPlugins(*currentPreset(), hovered->associatedPluginID);
        const auto nested = nestedTableOf(hovered->associatedPluginID);
        if (stage && !stage->tableShowing && hoveredRow) {
            std::weak_ptr<QtCustomTableView> table = weak_from_this();
            hoveredRow->blinkBeforeAction([table] {
                if (const auto shown = table.lock()) shown->enterHoveredSplitter();
            });
        } else if (stage && nested && nested->acceptDraggedButton(pressedButton())) {
            forcedRefresh();
        }
        return follow();
    }
    if (hovered && kindOf(hovered.get()) == subButtonType::ms && isEffectsTable()) {
        if (const auto nested = nestedTableOf(hovered->associatedPluginID); nested && nested->acceptDraggedButton(pressedButton()))
            forcedRefresh();
        return follow();
    }
    if (!inside && _tableType != tableType::normal) {
        if (const auto effects = effectsTable(); effects && effects->acceptDraggedButton(pressedButton())) forcedRefresh();
    }
    follow();
}

appkit::Point QtCustomTableView::rowLookupPoint() const {
    const auto& window = mainMenuWindow();
    const appkit::Point mouse = appkit::mouseLocationInWindow(*this);
    if (!window) return mouse;
    const MainTableView& mainTable = *window->mainTableView;
    auto rowOfContainer = [&](const CustomTableView& table) {
        const auto index = containerIndexForTable(mainTable.containerArray, table);
        return index ? mainTable.rectOfRow(static_cast<int>(*index)) : appkit::Rect{};
    };
    if (_tableType == tableType::normal) {
        const appkit::Rect row = rowOfContainer(*this);
        // What the container shows of the table starts at its row; rows scrolled out lie above.
        const auto* scroll = dynamic_cast<const appkit::ScrollView*>(parentWidget());
        const double shown = scroll ? scroll->frame().height : frame().height;
        const double above = scroll ? scroll->scrollOffset() : 0;
        return {mouse.x, mainTable.frame().height - appkit::maxY(row) + shown - mouse.y + above};
    }
    // A nested table sits in its host row of the effects table, the main table's top taken as
    // a sixth-of-a-container below the window's top.
    const auto effects = effectsTable();
    const QWidget* host = parentWidget();
    if (!effects || host == nullptr) return mouse;
    const appkit::Rect effectsRow = rowOfContainer(*effects);
    const int hostIndex = effects->rowForView(host);
    const appkit::Rect hostRow = hostIndex < 0 ? appkit::Rect{} : effects->rectOfRow(hostIndex);
    const double y = window->frame().height - elementSize(ElementSize::containerSixth) - appkit::maxY(effectsRow) +
                     window->effectsContainer->frame().height -
                     (appkit::frameOf(*host).height - frame().height + hostRow.y + mouse.y);
    return {mouse.x, y};
}

void QtCustomTableView::setRowToMoveTo(std::optional<int> row) {
    const std::optional<int> previous = rowToMoveTo;
    rowToMoveTo = row;
    moveDraggedButton(previous);
}

void QtCustomTableView::moveDraggedButton(std::optional<int> previous) {
    if (!rowToMoveTo || rowToMove == -1 || *rowToMoveTo == -1 || (previous && *previous == *rowToMoveTo)) return;
    const auto& hovered = buttonImOver();
    if (hovered && hovered->isSplitterButton()) {
        const auto stage = pluginInAllPlugins(*currentPreset(), hovered->associatedPluginID);
        if (stage && stage->tableShowing) return;
    }
    const auto pressed = pressedButton();
    const int from = indexIn(containerButtons, pressed.get());
    if (from < 0) return;
    Rows rows = containerButtons;
    rows.erase(rows.begin() + from);
    const auto to = std::min<std::size_t>(static_cast<std::size_t>(*rowToMoveTo), rows.size());
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(to), pressed);
    containerButtons = std::move(rows);
    moveRowAtIndex(rowToMove, *rowToMoveTo);
}

bool QtCustomTableView::acceptDraggedButton(const std::shared_ptr<CustomButton>& button) {
    if (!button || isPresetsTable() || holds(button.get()) || hasNestedChain(button.get())) return false;
    Rows rows = containerButtons;
    const auto output = std::find_if(rows.begin(), rows.end(), [](const auto& row) { return isOutputRow(row.get()); });
    // The first output row, counted before the placeholder goes; -1 without one.
    const int o = output == rows.end() ? -1 : static_cast<int>(output - rows.begin());
    // The placeholder: the first row without a title (an output row that names no device yet
    // is none).
    const auto placeholder = std::find_if(rows.begin(), rows.end(), [](const auto& row) {
        return row && row->_title.empty() && !isOutputRow(row.get());
    });
    if (placeholder != rows.end()) {
        finishRemovedRows({*placeholder});
        rows.erase(placeholder);
    }

    auto* row = chainRow(button.get());
    const auto source = row ? std::dynamic_pointer_cast<QtCustomTableView>(row->p_associatedTableView.lock()) : nullptr;
    if (source) {
        const auto& sourceRows = source->containerButtons;
        const bool onlyStage = std::none_of(sourceRows.begin(), sourceRows.end(), [&](const auto& other) {
            return other && other != button && !isOutputRow(other.get());
        });
        if (onlyStage) {
            Rows withPlaceholder = sourceRows;
            withPlaceholder.insert(withPlaceholder.begin(), makeRow<QtCustomButton>());
            source->setContainerButtons(std::move(withPlaceholder));
        }
    }

    // Out of a nested table into the table of its host: beside the host, by the half it left by.
    int at = 0;
    int hostIndex = -1;
    if (source && source->parentWidget()) {
        const auto found = std::find_if(rows.begin(), rows.end(), [&](const auto& candidate) {
            return candidate && widgetOfButton(*candidate) == source->parentWidget();
        });
        if (found != rows.end()) hostIndex = static_cast<int>(found - rows.begin());
    }
    if (hostIndex >= 0) {
        at = source->mouseAtTopOfTable ? hostIndex : hostIndex + 1;
    } else if (mouseAtTopOfTable && o >= 0) {
        at = o - 1;
    }
    at = std::clamp(at, 0, static_cast<int>(rows.size()));
    rows.insert(rows.begin() + at, button);
    setContainerButtons(std::move(rows));

    if (source) {
        Rows left = source->containerButtons;
        std::erase(left, button);
        source->setContainerButtons(std::move(left));
    }
    if (row) row->p_associatedTableView = weak_from_this();
    if (const auto& job = pendingCopyJob()) job->destSettings = homeSettings;
    forcedRefresh();
    if (!(appkit::currentModifierFlags() & appkit::kEventModifierFlagOption)) button->setButtonAlpha(0);
    return true;
}

void QtCustomTableView::showHoveredPresetChain() {
    const auto hovered = buttonImOver();
    auto* row = dynamic_cast<PresetButton*>(hovered.get());
    if (row == nullptr) return;
    const auto preset = presetManager().presetForID(row->associatedPresetID);
    if (!preset) return;
    if (const auto& job = pendingCopyJob()) job->destSettings = row->associatedPluginStorageID;
    rebuildTableFromPreset(preset, effectsTable());
    forcedRefresh();
    presetPreviewShown() = true;
}

void QtCustomTableView::enterHoveredSplitter() {
    const auto pressed = pressedButton();
    const auto hovered = buttonImOver();
    if (!pressed || !hovered || !(hovered->isSplitterButton() || kindOf(hovered.get()) == subButtonType::splitter)) return;
    const auto nested = nestedTableOf(hovered->associatedPluginID);
    if (nested && nested->acceptDraggedButton(pressed)) forcedRefresh();
}

void QtCustomTableView::didFetchEnginePreset() {
    awaitingUpdate = false;
    forcedRefresh();
    pendingCopyJob() = homeSettings ? CopyJob::forChain(*homeSettings) : nullptr;
}

bool QtCustomTableView::startCopy() {
    if (startedCopy) return false;
    startedCopy = true;
    std::weak_ptr<QtCustomTableView> table = weak_from_this();
    sharedEngineConnection()->fetchEnginePreset(false, [table] {
        if (const auto shown = table.lock()) {
            shown->awaitingUpdate = false;
            shown->copySettings();
        }
    });
    return true;
}

void QtCustomTableView::copySettings() {
    startedCopy = false;
    const auto pressed = pressedButton();
    const auto preset = currentPreset();
    if (!pressed || pressed->associatedPluginID.empty() || !preset) return;
    const auto stage = pluginInAllPlugins(*preset, pressed->associatedPluginID);
    const auto chain = preset->pluginsForStorageID(pressed->associatedPluginStorageID);
    if (!stage || !chain || rowToMove == -1) return;

    if (!pendingCopyJob() && !pressed->associatedPluginStorageID.empty())
        pendingCopyJob() = CopyJob::forChain(pressed->associatedPluginStorageID);

    // New ids throughout, and nested chains of its own: a stage dropped into the copy's branch
    // must not land in the original's.
    const auto copy = stage->deepCopy();
    for (const PluginStorage* graph : {static_cast<PluginStorage*>(copy->subGraph.get()), static_cast<PluginStorage*>(copy->msGraph.get())}) {
        if (graph == nullptr) continue;
        for (const auto& nested : pluginsOfStorage(*graph)) giveFreshIdentifiers(*nested);
    }
    giveFreshIdentifiers(*copy);
    if (copy->subGraph) copy->subGraph->storageID = newIdentifier();
    if (copy->msGraph) copy->msGraph->storageID = newIdentifier();

    if (chain->size() < static_cast<std::size_t>(rowToMove)) {
        chain->push_back(copy);
    } else {
        chain->insert(chain->begin() + rowToMove, copy);
    }
    if (const auto& job = pendingCopyJob()) job->settingsCopy = copy;
    if (auto* floating = floatingDragWindow()) floating->stageCopied = true;

    auto* pressedRow = chainRow(pressed.get());
    if (pressedRow == nullptr) return;
    pressedRow->setAlphaValue(1);
    if (!copiesItsRow(pressedRow->_subType)) return;
    const int index = indexIn(containerButtons, pressed.get());
    if (index < 0) return;

    const auto self = shared_from_this();
    const auto made = makeChainButton(copy, self, pressed->associatedPluginStorageID);
    auto* copyRow = chainRow(made.get());
    if (copyRow == nullptr) return;
    copyRow->canDrag = true;
    copyRow->associatedPresetID = currentPresetID();
    copyRow->_isHighlighted = pressedRow->_isHighlighted;
    copyRow->sendHighlightFeedback();
    copyRow->bypassedImage = pressedRow->bypassedImage;
    copyRow->p_associatedTableView = self;
    copyRow->preSpinnerTitle = copy->pluginName;
    // Held where the pressed row was held: the snapshot of the copy sits as the row's did.
    copyRow->startingLocation = pressedRow->startingLocation;

    // The copy takes the pressed row's place; the original moves one row down.
    Rows rows = containerButtons;
    std::erase(rows, made);
    rows.insert(rows.begin() + index, made);
    setContainerButtons(std::move(rows));
    pressedButton() = made;
    presetPreviewShown() = false;
    forcedRefresh();
    copyRow->associatedPresetID = currentPresetID();
    copyRow->setAlphaValue(0);
    if (auto* floating = floatingDragWindow()) floating->p_associatedButton = made;
    guiLog("Copying Settings");
}
