/*
 * Runs the chain row that holds a branch, a nested chain whose table opens inside the row. The
 * open flag lives in the stage, and the name, latency and compensation choice in its SubGraph; the
 * row looks them up in the model rather than owning them. A click goes through
 * toggleSubGraphTable, which changes the flag, refreshes the window and sends the engine an
 * update. While the branch is open, a key monitor watches for Escape. Latency messages and
 * drawings both go through updateLatencyReadout, which stores the count and lays the row out
 * again.
 */
#include "buttons/SplitterButton.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cmath>

#include "buttons/NestedChainRows.h"
#include "buttons/OutputButton.h"
#include "buttons/RowListener.h"
#include "buttons/StageBypass.h"
#include "buttons/SubGraphOutputButton.h"
#include "devices/DeviceLookups.h"
#include "engine/EngineIPC.h"
#include "model/Defaults.h"
#include "model/GuiLog.h"
#include "model/MainWindowPort.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/PresetStruct.h"
#include "model/RecordCoding.h"
#include "model/SettingsVocabulary.h"
#include "model/ShortcutManager.h"
#include "model/SubGraph.h"
#include "model/UnitAbbreviations.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/QtAttributedString.h"
#include "platform/appkit/View.h"
#include "platform/foundation/Localized.h"
#include "shell/vxModelController.h"
#include "themes/ColouredButtons.h"
#include "themes/ElementSizes.h"
#include "themes/Globals.h"
#include "themes/ThemeModel.h"

namespace {

using appkit::rounded;

constexpr std::uint16_t kEscapeKeyCode = 53;
// 2^32: the first count a UInt32 does not hold.
constexpr double kUInt32Bound = 4294967296.0;

// The menu item is made with this title and later found by it in openLatencyMenu, so both must use
// the same string; it is localized once and kept.
const std::string& latencyCompensationTitle() {
    static const std::string title = fnd::localized("Latency Compensation", "Latency Compensation Menu Item Title");
    return title;
}

// The readout shows milliseconds only when the setting is stored as the Bool false.
bool readoutInMilliseconds() {
    // A setting that is absent, holds no Bool or is true gives samples.
    const auto setting = sharedDefaults().value(std::string(kDisplayMsForMainReadOutKey));
    return setting && setting->boolean() && !*setting->boolean();
}

// The readout's text and highlighted colours for the row's state.
std::pair<QColor, QColor> readoutColours(bool open, bool enabled) {
    // An open, enabled row reads the keys "Splitter Button Subtitle Colour: Open & Enabled
    // Unhighlighted" and the same ending in "Highlighted".
    const std::string prefix = std::string("Splitter Button Subtitle Colour: ") + (open ? "Open & " : "Closed & ");
    if (enabled) return {colourForKey(prefix + "Enabled Unhighlighted"), colourForKey(prefix + "Enabled Highlighted")};
    // The theme spells the one key so.
    return {colourForKey(prefix + "Disabled Unhighlighted"),
            colourForKey(prefix + (open ? "Disbaled Highlighted" : "Disabled Highlighted"))};
}

// drawRect calls this on each pass, so a view already in the wanted state is left alone: changing
// visibility while drawing could ask for another drawing.
void setShown(QWidget& view, bool shown) {
    if (view.isHidden() == shown) view.setHidden(!shown);
}

}  // namespace

// Turns a latency into a whole count, dropping the fraction: 12.9 gives 12. The test is written as
// !(value > 0) so that NaN gives 0 as well as zero and negatives do. Values from 2^32 up give the
// largest count, because converting a double that does not fit is undefined in C++.
std::uint32_t latencyCount(double value) {
    if (!(value > 0)) return 0;
    if (value >= kUInt32Bound) return 4294967295u;
    return static_cast<std::uint32_t>(value);
}

// MARK: making and ending

SplitterButton::SplitterButton(const PluginSettings& stage) : tableHolder_(new appkit::ViewHolder(this)) {
    // The ids first, so the listeners match the stage's messages from the start.
    associatedPresetID = stage.associatedPresetID;
    associatedPluginID = stage.id;
    const auto& preset = currentPreset();
    associatedPluginStorageID = preset ? preset->storageID : std::string();

    // The handler receives the row as its base class, so it is cast back before the splitter's own
    // method is called; a message that is null is dropped.
    splitterLatencyChangeNotification = registerRowListener(
        *this, EngineWritesTypes::splitterLatencyValue, [](QtCustomButton& row, const std::shared_ptr<MessageDataClass>& message) {
            if (auto* splitter = dynamic_cast<SplitterButton*>(&row); splitter && message) splitter->splitterLatencyChanged(*message);
        });
    pluginBypassNotification = registerBypassListener(*this);

    const auto graph = branch();
    setNestedAddMenu(*this, graph ? graph->storageID : std::string());
    // Needs the ids set above, as the branch's table is looked up or made under associatedPluginID
    // and the output row copies both ids.
    loadSubGraphTable();

    showDottedBorder = false;
    canDrag = true;
    allowsShortcut = false;  // the row takes no shortcut; its mini-button still can
}

// The monitor is registered outside the row and would outlive it. After prepareForRemoval this
// finds nothing left to remove.
SplitterButton::~SplitterButton() { removeEscKeyMonitor(); }

std::shared_ptr<SplitterButton> SplitterButton::initWithPlugin(const PluginSettings& stage) {
    return makeRow<SplitterButton>(stage);
}

void SplitterButton::setupButton() {
    QtCustomButton::setupButton();
    subGraphAddPluginButton()->setImageScaling(appkit::ImageScaling::axesIndependently);
    // The title label spans the whole header band: the "+" lies over it, or it would never be hit.
    subGraphAddPluginButton()->raise();

    // The readout opens the compensation menu.
    latencyReadout()->setTargetAction(this, &SplitterButton::openLatencyMenu);
    latencyMenu_ = std::make_shared<appkit::Menu>();
    auto item = std::make_shared<appkit::MenuItem>(latencyCompensationTitle());
    // The item's action may be kept longer than the row, so it holds a QPointer, which reads null
    // once the row is destroyed.
    QPointer<SplitterButton> row(this);
    item->setAction("compensateLatency:", [row](const std::shared_ptr<appkit::MenuItem>& chosen) {
        if (row) row->compensateLatency(chosen);
    });
    latencyMenu_->addItem(std::move(item));

    addSubview(renamingCancelButton());
    // The platform's initialiser shows it after its set-up; here set-up runs once the row is
    // made, so it is shown at its end.
    bypassButton()->setHidden(false);
}

// The Escape monitor goes first, so no key press can act on the row while its tables are taken
// down. Nested tables are removed by plug-in id, so a row with an empty id skips that step; the
// base's own removal comes last.
void SplitterButton::prepareForRemoval() {
    removeEscKeyMonitor();
    if (!associatedPluginID.empty()) removeNestedTables(associatedPluginID);
    subGraphTable.reset();
    QtCustomButton::prepareForRemoval();
}

// MARK: the branch table

std::shared_ptr<SubGraph> SplitterButton::branch() const {
    // Null both when the row has no stage and when the stage has no branch, so callers check the
    // result. It is looked up on each call, which lets the row follow a preset that was replaced.
    const auto stage = stageOfRow(*this);
    return stage ? stage->subGraph : nullptr;
}

// The flag belongs to the stage, not the row, so a row made anew for the same stage finds its
// branch still open.
bool SplitterButton::isOpen() const {
    const auto stage = stageOfRow(*this);
    return stage && stage->tableShowing;
}

// Fills the branch's table from its graph and links the graph to it. An output row is then
// appended unless the branch consists of output rows alone. Without a branch or a table nothing is
// changed.
void SplitterButton::loadSubGraphTable() {
    const auto graph = branch();
    if (!graph) return;
    const auto table = takeOrMakeNestedTable(associatedPluginID, graph->storageID);
    if (!table) return;
    graph->subGraphTable = table;
    // The output row of an earlier load is dropped here with every row whose stage left.
    table->rebuildFromGraph(graph);

    const auto rows = table->tableButtons();
    // all_of is true for no rows at all, hence the test for empty: an empty branch still gets its
    // output row. So does one with a plug-in row and an OutputButton, while one with two
    // OutputButton rows and nothing else does not.
    const bool allOutputs = !rows.empty() && std::all_of(rows.begin(), rows.end(), [](const auto& row) {
                                return dynamic_cast<OutputButton*>(row.get()) != nullptr;
                            });
    if (allOutputs) return;
    auto output = makeRow<SubGraphOutputButton>();
    output->associatedPluginID = associatedPluginID;
    output->associatedPresetID = associatedPresetID;
    table->appendContainerButton(std::move(output));
}

// Sets the stage's flag when given a value, and with nullopt only reads it. The result is the flag
// as the stage now holds it, or false without a stage.
bool SplitterButton::setTableShowing(std::optional<bool> showing) {
    const auto stage = stageOfRow(*this);
    if (!stage) return false;
    if (showing) stage->tableShowing = *showing;
    return stage->tableShowing;
}

// Shows the branch's table, marks the stage open, then tells the engine and refreshes the window.
// The Escape monitor is installed last, once the stage is known to be open.
void SplitterButton::openSubGraphTable() {
    std::shared_ptr<SubGraph> graph;
    if (const auto& preset = currentPreset()) {
        for (const auto& stage : preset->splitterPlugins()) {
            if (stage->id == associatedPluginID) {
                graph = stage->subGraph;
                break;
            }
        }
    }
    const auto table = associatedPluginID.empty() ? nullptr : nestedTableOf(associatedPluginID);
    // The row's link to the table is weak. It may be empty here: the stage is still marked open,
    // and drawRect looks the table up again at each drawing while the branch is open.
    subGraphTable = table;
    if (table) {
        table->reloadData();
        showTable(*this, *tableHolder_, table);
    }
    if (graph) graph->subGraphTable = table;
    // Set before the refresh, because preferredSize and drawRect read the flag through isOpen;
    // refreshed earlier, the row would still be measured as closed.
    setTableShowing(true);
    sharedEngineConnection()->sendPresetGUIUpdate();
    modelController().refresh(false);

    // False here means the row has no stage, so there is no open branch for Escape to close.
    if (!setTableShowing(std::nullopt)) return;
    // One monitor per row: opening again replaces it.
    removeEscKeyMonitor();
    escapeSubGraph_ = graph;
    QPointer<SplitterButton> row(this);
    escKeyMonitor = appkit::addLocalMonitorForEvents(appkit::kEventMaskKeyDown,
                                                     [row](const appkit::Event& event) -> std::optional<appkit::Event> {
                                                         if (!row) return event;
                                                         return row->handleEscapeKey(event);
                                                     });
}

// Takes the table out of the row and marks the stage closed, but neither refreshes the window nor
// tells the engine: toggleSubGraphTable does both afterwards. The table is hidden only if this row
// is the one showing it.
void SplitterButton::closeSubGraphTable() {
    removeEscKeyMonitor();
    if (const auto table = subGraphTable.lock(); showsTable(*this, table)) hideTable(table);
    setTableShowing(false);
    if (const auto graph = branch()) graph->subGraphTable.reset();
}

void SplitterButton::toggleSubGraphTable() {
    removeEscKeyMonitor();
    // openSubGraphTable does its own refresh and engine update, so the steps below are for closing
    // alone.
    if (!isOpen()) return openSubGraphTable();
    closeSubGraphTable();
    modelController().refresh(false);
    sharedEngineConnection()->sendPresetGUIUpdate();
}

// Clearing the handle makes a second call harmless, which matters as opening, closing, toggling,
// removal and the destructor all come through here.
void SplitterButton::removeEscKeyMonitor() {
    if (!escKeyMonitor) return;
    appkit::removeMonitor(*escKeyMonitor);
    escKeyMonitor.reset();
}

// Closes the branch on Escape and gives the event back on every path, so the key is watched but
// never swallowed. Other keys, a closed branch and a shortcut being recorded leave the branch as
// it is.
std::optional<appkit::Event> SplitterButton::handleEscapeKey(const appkit::Event& event) {
    if (event.keyCode != kEscapeKeyCode || !isOpen() || shortcutRecordingActive()) return event;
    // Escape belongs to a rename under way anywhere in the window.
    for (const auto& button : buttonsOfTables(mainWindowTables())) {
        // Every row of the main window's tables is checked, not only this one: a rename in another
        // row keeps this branch open too.
        const BlankTextField* field = button ? button->titleTextField() : nullptr;
        if (field && field->doubleClickEditing) return event;
    }
    // Closed here without telling the engine; the monitor stays until the next close or toggle.
    if (const auto graph = escapeSubGraph_.lock()) hideTable(graph->subGraphTable.lock());
    setTableShowing(false);
    modelController().refresh(false);
    return event;
}

// MARK: click, menus and mini-button

void SplitterButton::primaryAction() {
    QtCustomButton::primaryAction();
    toggleSubGraphTable();
}

void SplitterButton::openMenu(appkit::Button* sender) {
    const auto graph = branch();
    openNestedChainMenu(*this, sender, graph ? graph->storageID : std::string());
}

void SplitterButton::secondaryButtonAction(appkit::Button* sender) { toggleStageBypass(*this, sender); }

// MARK: renaming and title

std::optional<std::string> SplitterButton::textEditCommitted(const std::string& text) {
    // A taken name returns its warning before anything is changed. Every other path returns
    // nullopt, including those where no preset or matching stage is found.
    if (auto warning = takenNameWarning(text)) return warning;
    const auto& preset = currentPreset();
    if (!preset) return std::nullopt;
    for (const auto& stage : preset->splitterPlugins()) {
        if (stage->id != associatedPluginID) continue;
        guiLog("*User* textDidEndEditing:: renaming splitter: " + _title + " to " + text);
        // Only the branch's name is changed; _title follows when refreshTitle or the next drawing
        // reads it back.
        if (stage->subGraph) stage->subGraph->subGraphName = text;
        break;
    }
    return std::nullopt;
}

// Clears the header band for the rename field. drawRect derives the same visibility from
// doubleClickEditing, so a drawing during the rename does not bring the two controls back.
void SplitterButton::titleEditingBegan() {
    subGraphAddPluginButton()->setHidden(true);
    latencyReadout()->setHidden(true);
}

void SplitterButton::titleEditingEnded() {
    subGraphAddPluginButton()->setHidden(false);
    latencyReadout()->setHidden(false);
}

QtCustomButton::SpokenName SplitterButton::spokenRowName() const {
    return {fnd::localized("Audio Splitter:", "Audio Splitter Accessibility Label")};
}

QtCustomButton::SpokenName SplitterButton::spokenBypassName() const {
    return {.words = fnd::localized("Bypass Splitter", "Bypass Audio Splitter Accessibility Label"), .titleFollows = false};
}

void SplitterButton::updateTitle(const std::string& title, BlankTextField* label, bool indent) {
    // A title may be given before the set-up has made the "+" button, so its label waits for that.
    // For the title "Drums" the untranslated label is "Add Plugin To Drums, Audio Splitter
    // Button".
    if (contentsSetUp()) {
        const std::string addLabel = fnd::localized("Add Plugin To", "Audio Splitter Add Plugin Menu Accessibility Label") + " " +
                                     title + ", " +
                                     fnd::localized("Audio Splitter Button", "Audio Splitter Add Plugin Button Accessibility Label");
        BlankButton* add = subGraphAddPluginButton();
        if (add->accessibilityLabel() != addLabel) add->setAccessibilityLabel(addLabel);
    }
    QtCustomButton::updateTitle(title, label, indent);
}

std::string SplitterButton::branchTitle() const {
    const auto graph = branch();
    return graph && graph->subGraphName ? *graph->subGraphName : std::string();
}

void SplitterButton::refreshTitle() {
    _title = branchTitle();
    showTitle(_title);
}

// MARK: size and layout

fnd::Size SplitterButton::preferredSize() const {
    // With a button height of 30, a full width of 300 and a nested table 120 high, an open row
    // adds 120 + 300 / 50 = 126 and is 156 high; a closed one stays at 30.
    const double extra =
        isOpen() ? nestedTableHeight(subGraphTable.lock()) + elementSize(ElementSize::fullWidth) / 50 : 0;
    return {rounded(elementSize(ElementSize::buttonWidth)), rounded(elementSize(ElementSize::buttonHeight) + extra)};
}

// The base lays out the header first, then the nested layout places the branch's table for the new
// size.
void SplitterButton::setFrameSize(const appkit::Size& size) {
    QtCustomButton::setFrameSize(size);
    layoutNestedChainRow(*this, subGraphTable.lock());
}

// MARK: drawing

void SplitterButton::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    // The state first, so the table fades with the state it is drawn in.
    set_enabled(enabledStateFromPreset(*this));
    auto table = subGraphTable.lock();
    if (table) table->setAlphaValue(enabled ? 1.0 : 0.4);

    BlankButton* readout = latencyReadout();
    // These tints stand only until updateLatencyReadout below sets those of the real state; they
    // remain when it returns early because no device or sample rate is known.
    readout->highlightedTint = colourForKey("Splitter Button Subtitle Colour: Closed & Enabled Highlighted");
    readout->normalTint = colourForKey("Splitter Button Subtitle Colour: Closed & Enabled Unhighlighted");

    // A branch stored open shows its table again.
    const bool open = isOpen();
    if (open) {
        // Looked up at each drawing, so a table replaced since the last one is picked up. The
        // showsTable test keeps the same table from being put into the row again every time.
        table = nestedTableOf(associatedPluginID);
        subGraphTable = table;
        if (table && !showsTable(*this, table)) showTable(*this, *tableHolder_, table);
    }

    buttonColour = colourForKey(open ? "Splitter Button Colour: Open" : "Splitter Button Colour: Closed");
    allowsShortcut = false;
    // The rename field keeps its place while a rename lasts.
    const bool renaming = titleTextField()->doubleClickEditing;
    setShown(*subGraphAddPluginButton(), !renaming);
    setShown(*titleTextField(), true);
    setShown(*readout, !renaming);

    _title = branchTitle();
    updateTitle(_title, titleTextField(), true);

    auto& glyphs = colouredButtons();
    BlankButton* add = subGraphAddPluginButton();
    auto& plus = enabled ? (open ? glyphs.SplitterPlusOpenEnabledUnhighlighted : glyphs.SplitterPlusClosedEnabledUnhighlighted)
                         : (open ? glyphs.SplitterPlusOpenDisabledUnhighlighted : glyphs.SplitterPlusClosedDisabledUnhighlighted);
    auto& plusPressed = enabled ? (open ? glyphs.SplitterPlusOpenEnabledHighlighted : glyphs.SplitterPlusClosedEnabledHighlighted)
                                : (open ? glyphs.SplitterPlusOpenDisabledHighlighted : glyphs.SplitterPlusClosedDisabledHighlighted);
    showGlyphs(*add, plus.refreshedImage(), plusPressed.refreshedImage());
    // Highlighting changes the glyph only while the branch is closed; an open row uses the same
    // pair either way.
    if (open) {
        unbypassedImage = glyphs.splitterGlyphEnabledOpen.refreshedImage();
        bypassedImage = glyphs.splitterGlyphDisabledOpen.refreshedImage();
    } else if (_isHighlighted) {
        unbypassedImage = glyphs.inputEnabledHighlighted.refreshedImage();
        bypassedImage = glyphs.inputDisabledHighlighted.refreshedImage();
    } else {
        unbypassedImage = glyphs.inputEnabledUnhighlighted.refreshedImage();
        bypassedImage = glyphs.inputDisbaledUnhighlighted.refreshedImage();
    }
    // The mini-button gets the image the base's drawing shows for the state: given one image here
    // and another there, it would change twice in every drawing and draw the row again for ever.
    showGlyphs(*bypassButton(), enabled ? unbypassedImage : bypassedImage, bypassedImage);

    // Passing the last count back in lets the text, unit and tints follow a changed setting,
    // sample rate or state without a new message from the engine.
    updateLatencyReadout(subGraphLatency);
    QtCustomButton::drawRect(painter, dirtyRect);

    // The container is drawn after the base so that it lies over the row's body. In a row 156 high
    // with a band of 30 it is 126 high, and a full width of 300 gives a pen 3 wide. Disabled, its
    // outline drops to an opacity of 0.2.
    if (!open) return;
    // The inner container frames the branch below the header band.
    const double W = elementSize(ElementSize::fullWidth);
    const double bandHeight = elementSize(ElementSize::buttonHeight);
    const double radius = elementSize(ElementSize::cornerRadius);
    QPainterPath frame;
    frame.addRoundedRect(QRectF(0, bandHeight, width(), height() - bandHeight), radius, radius);
    QColor stroke = buttonColour;
    if (!enabled) stroke.setAlphaF(0.2f);
    QPen pen(stroke);
    pen.setWidthF(W / 100);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(colourForKey("Splitter Open Inner Container: Colour"));
    painter.drawPath(frame);
    painter.restore();
}

// MARK: latency

void SplitterButton::splitterLatencyChanged(const MessageDataClass& message) {
    // A message without a value, or with one that cannot be decoded, counts as a latency of 0.
    const auto value = message.param1 ? unarchivedFloat(*message.param1) : std::nullopt;
    const std::uint32_t latency = latencyCount(value.value_or(0.0f));
    guiLog("Splitter Latency  " + std::to_string(latency));
    updateLatencyReadout(latency);
    setNeedsDisplay();
}

void SplitterButton::updateLatencyReadout(std::uint32_t latency) {
    const std::string engineUID(kEngineDeviceUID);
    // While the virtual device is away (the audio system restarting) nothing changes.
    if (listedDeviceID(true, false, engineUID) == 0) return;
    // The count is stored before the sample rate is checked, so the model keeps it even when no
    // text can be made from it.
    if (const auto graph = branch()) graph->latency = latency;
    subGraphLatency = latency;

    const double W = elementSize(ElementSize::fullWidth);
    const double rate = nominalSampleRate(listedDeviceID(true, false, engineUID));
    // Milliseconds are worked out by dividing by the rate, so without a usable one the readout
    // keeps its text.
    if (std::isnan(rate) || rate == 0) return;
    // Milliseconds are rounded up: 100 samples at 48000 Hz are 100 / 48 = 2.08, shown as 3, so a
    // short latency never reads as 0. Samples are shown as they come.
    const std::string text = readoutInMilliseconds()
                                 ? std::to_string(latencyCount(std::ceil(latency / (rate / 1000)))) + unitMilliseconds()
                                 : std::to_string(latency) + unitSamples();

    const auto [normal, highlighted] = readoutColours(isOpen(), enabled);
    // At a full width of 300 the inner rounding gives 18, and 18 * 0.8 = 14.4 is rounded again for
    // the font size.
    const appkit::Font font = appkit::Font::systemFont(rounded(rounded(W / 16.667) * 0.8));
    BlankButton* readout = latencyReadout();
    readout->normalTint = normal;
    readout->highlightedTint = highlighted;
    if (QThread::currentThread() == thread()) {
        appkit::AttributedString title{text, font, appkit::colorFromQt(normal), {}};
        // A readout marked for redrawing makes the row draw again: set it only when it changes.
        if (readout->attributedTitle() != title) readout->setAttributedTitle(std::move(title));
        if (readout->accessibilityLabel() != text) readout->setAccessibilityLabel(text);
    }
    // Setting the present size again changes no dimension but runs the layout, which places the
    // header's parts for the new text.
    const appkit::Rect frame = ShortCutButton::frame();
    setFrameSize({frame.width, frame.height});
}

void SplitterButton::openLatencyMenu(appkit::Button* sender) {
    const auto graph = branch();
    if (!graph) return;
    // This copy keeps the menu alive while it is up, even if the row goes meanwhile; the QPointer
    // below tells afterwards whether the row is still there.
    const auto menu = latencyMenu_;
    if (menu && sender) {
        // The tick is taken from the branch at each opening, so it shows the stored choice even if
        // that changed elsewhere.
        if (const auto item = menu->itemWithTitle(latencyCompensationTitle()))
            item->setState(graph->compensateLatency ? appkit::ControlStateValue::on : appkit::ControlStateValue::off);
    }
    // Ends a drag the press may have started in the branch's table before the menu takes over the
    // mouse.
    if (const auto table = subGraphTable.lock()) table->mouseIsDragging = false;
    QPointer<SplitterButton> row(this);
    if (menu && sender) menu->popUpMenuPositioningItem(menu->itemAtIndex(0), QPointF(0, 0), sender);
    // A press on the readout may have begun a drag; the menu ended it.
    if (auto* window = mainWindowPort(); window && window->floatingWindowIsVisible()) window->orderOutFloatingWindow();
    if (row) row->setAlphaValue(1.0);
}

// Flips the branch's latency compensation in three steps: fetch the engine's preset, change the
// branch in it, send the preset back. The row and the item are held weakly, as either may be gone
// when the fetch answers.
void SplitterButton::compensateLatency(const std::shared_ptr<appkit::MenuItem>& item) {
    QPointer<SplitterButton> row(this);
    std::weak_ptr<appkit::MenuItem> weakItem = item;
    // Switched on the engine's copy once it is current, so the preset sent carries the change.
    sharedEngineConnection()->fetchEnginePreset(false, [row, weakItem] {
        const auto chosen = weakItem.lock();
        if (!row || !chosen) return;
        // Looked up inside the callback, because a branch taken before the fetch could belong to a
        // preset that has since been replaced.
        const auto graph = row->branch();
        if (!graph) return;
        // The new choice is the opposite of the tick set when the menu opened: a ticked item is
        // cleared and compensateLatency becomes false.
        const bool on = chosen->state() != appkit::ControlStateValue::on;
        chosen->setState(on ? appkit::ControlStateValue::on : appkit::ControlStateValue::off);
        graph->compensateLatency = on;
        sharedEngineConnection()->sendPresetToEngine(currentPreset());
    });
}
