/*
 * Builds and runs the header controls of the container that shows the current preset's chain: a
 * global bypass, a clock with a buffer-size menu, an add menu and an Option-click that empties the
 * chain. The constructor makes the buttons and the buffer menu, and sizing then places them and
 * reads the bypass flag. User actions change shared state, namely the current preset or the global
 * bypass flag, and then hand the preset to the engine or switch to it. The buffer size, the bypass
 * and the emptying are refused while a recording runs, before anything is changed.
 */
#include "window/EffectViewContainer.h"

#include <QEvent>
#include <QMouseEvent>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "devices/Alerts.h"
#include "engine/EngineIPC.h"
#include "engine/EngineReadouts.h"
#include "engine/PresetLoader.h"
#include "model/Defaults.h"
#include "model/MainWindowPort.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/SettingsVariables.h"
#include "model/SettingsVocabulary.h"
#include "model/SharedEngineGUI.h"
#include "platform/appkit/Accessibility.h"
#include "platform/appkit/QtGeometry.h"
#include "platform/foundation/Localized.h"
#include "shell/vxModelController.h"
#include "themes/ColouredButtons.h"
#include "themes/ElementSizes.h"
#include "themes/Globals.h"
#include "window/ChainRebuild.h"
#include "window/WindowNeighbours.h"

namespace {

using appkit::rounded;

// The engine runs twice the chosen buffer from this rate on.
constexpr double kDoubledBufferRate = 88200;

// The buffer items' titles, localised once and kept.
const std::array<std::string, 4>& bufferTitles() {
    // The array is built on the first call and never freed, so the returned reference stays valid
    // until the process ends. The titles keep the language in force at that first call.
    static const auto* titles = [] {
        auto* made = new std::array<std::string, 4>;
        for (std::size_t i = 0; i < kBufferMenuEntries.size(); ++i) {
            (*made)[i] = fnd::localized(kBufferMenuEntries[i].title, kBufferMenuEntries[i].comment);
        }
        return made;
    }();
    return *titles;
}

std::string cancelTitle() { return fnd::localized("Cancel", "Cancel Button"); }

}  // namespace

// Exact comparison against one column of the table, chosen by the rate. The sizes within a column
// differ, so at most one item is ticked, and a size outside the column ticks none. For example,
// 4096 at 96000 Hz matches previousSize of the first entry and ticks High Latency; 2048 at 48000
// Hz ticks the same item through bufferSize.
std::array<bool, 4> bufferMenuTicks(std::uint32_t engineBufferSize, double sampleRate) {
    std::array<bool, 4> ticks{};
    for (std::size_t i = 0; i < kBufferMenuEntries.size(); ++i) {
        const auto& entry = kBufferMenuEntries[i];
        ticks[i] = sampleRate >= kDoubledBufferRate ? engineBufferSize == entry.previousSize
                                                    : engineBufferSize == entry.bufferSize;
    }
    return ticks;
}

EffectViewContainer::EffectViewContainer(const appkit::Rect& frame)
    : CustomContainer(frame),
      bufferMenu(std::make_shared<appkit::Menu>()),
      globalBypassButton(new BlankButton),
      bufferButton(new BlankButton) {
    // The menu is shared and could outlive the container, so its actions hold a guarded pointer
    // and do nothing once the container is gone.
    QPointer<EffectViewContainer> self(this);
    for (std::size_t i = 0; i < kBufferMenuEntries.size(); ++i) {
        auto item = std::make_shared<BufferSelectItem>(bufferTitles()[i], "");
        // The size travels on the item itself: setBufferSizeFromMenu reads it back from the sender
        // and needs neither title nor position.
        item->bufferSize = kBufferMenuEntries[i].bufferSize;
        item->setAction("setBufferSizeFromMenu:", [self](const std::shared_ptr<appkit::MenuItem>& sender) {
            if (self) self->setBufferSizeFromMenu(sender);
        });
        bufferMenu->addItem(std::move(item));
    }
    subTitle->setHidden(true);

    globalBypassButton->setTargetAction(this, &EffectViewContainer::bypassAllPlugins);
    globalBypassButton->isHighlightable = true;
    globalBypassButton->setShortcutId(std::string(kGlobalBypassShortcutID));
    globalBypassButton->customToolTipPresentationDelay = 1.0;
    globalBypassButton->setAccessibilityLabel("Global Bypass");
    // Announced as a checkbox because the button has an on and an off state; setFrameSize supplies
    // the checked value.
    appkit::setAccessibilityRole(*globalBypassButton, QAccessible::CheckBox);
    addSubview(globalBypassButton);

    auto& glyphs = colouredButtons();
    bufferButton->setButtonType(appkit::ButtonType::momentaryChange);
    bufferButton->setImage(glyphs.clockDisabled.refreshedImage());
    bufferButton->setAlternateImage(glyphs.clockEnabled.refreshedImage());
    bufferButton->setImageScaling(appkit::ImageScaling::axesIndependently);
    bufferButton->sendActionOn(appkit::eventMaskFor(appkit::EventType::leftMouseDown) |
                               appkit::eventMaskFor(appkit::EventType::rightMouseDown));
    bufferButton->setTargetAction(this, &EffectViewContainer::openBufferMenu);
    bufferButton->installEventFilter(this);  // the press itself opens the menu, with either button
    bufferButton->customToolTipPresentationDelay = 0.5;
    // Given as a function rather than a finished text, so the latency can be worked out when the
    // tip is wanted.
    bufferButton->customToolTip = [] { return latencyLabelText(); };
    addSubview(bufferButton);
    bufferButton->setAccessibilityLabel(fnd::localized("Buffer Selection Menu", "Buffer Select Menu: Accessibility label"));

    actionButton->setAccessibilityLabel(fnd::localized("Add Plugin", "Add Plugin Button Menu: Accessibility label"));
    const auto name = QString::fromStdString(fnd::localized("Effects Container", "Effects Container: Accessibility label"));
    setAccessibleName(name);
    setWindowTitle(name);
    tableView->setAccessibleName(
        QString::fromStdString(fnd::localized("Effects Table", "Effects Table: Accessibility label")));
    // A chain may hold thousands of stages: only the rows near the part that shows have cells.
    // The nested tables of a splitter's or mid/side row show whole, inside their row.
    tableView->showOnlyRowsInSight();
    appkit::setAccessibilityHidden(*insideView);

    // The header's buttons exist only now: the layout places them.
    layoutContents();
}

EffectViewContainer::~EffectViewContainer() {
    // Taken off first, so that no event of the button reaches this filter while the container is
    // being torn down.
    if (bufferButton) bufferButton->removeEventFilter(this);
}

// MARK: layout

void EffectViewContainer::layoutContents() {
    CustomContainer::layoutContents();
    if (globalBypassButton == nullptr) return;
    const appkit::Rect title = headerTextField->frame();
    // Only the left edge moves; the vertical place comes from the base layout. The edge depends on
    // the bypass button's frame, so a change to that frame needs a new layout for the title to
    // follow.
    headerTextField->setFrameOrigin({rounded(appkit::maxX(globalBypassButton->frame())), rounded(title.y)});
}

void EffectViewContainer::setFrameSize(const appkit::Size& size) {
    CustomContainer::setFrameSize(size);
    if (globalBypassButton == nullptr || bufferButton == nullptr) return;  // still being made
    const double H = size.height;
    const double E5 = elementSize(ElementSize::buttonHeight);

    const double side = rounded(elementSize(ElementSize::glyphSize) * 1.1);
    globalBypassButton->setFrameSize({side, side});
    // The y axis runs up, so the button is centred half a header height below the top. With H 300,
    // a header of 30 and a side of 20, y is 300 - 15 - 10 = 275, and the centre lies at 285.
    globalBypassButton->setFrameOrigin(
        {rounded(elementSize(ElementSize::padding) * 1.7), rounded(H - rounded(E5 * 0.5) - rounded(side * 0.5))});
    auto& glyphs = colouredButtons();
    // The glyph and the accessibility state below come from the same flag and must change
    // together.
    globalBypassButton->setImage(globalBypassOn() ? glyphs.containerGlyphDisabled.refreshedImage()
                                                  : glyphs.containerGlyphEnabled.refreshedImage());
    appkit::setAccessibilityChecked(*globalBypassButton, globalBypassOn());

    // One sixteenth of the full width: 320 points give a clock of 20.
    const double clock = rounded(elementSize(ElementSize::fullWidth) * 0.0625);
    bufferButton->setFrameSize({clock, clock});
    // The clock's right edge meets the subtitle's left edge. The subtitle is hidden but its frame
    // still counts, so the base sizing has to run first.
    bufferButton->setFrameOrigin(
        {rounded(subTitle->frame().x - clock), rounded(rounded(H) - rounded(E5 * 0.5) - rounded(clock * 0.5))});
}

void EffectViewContainer::setNeedsDisplay() {
    CustomContainer::setNeedsDisplay();
    if (bufferButton == nullptr) return;
    auto& glyphs = colouredButtons();
    bufferButton->setImage(glyphs.clockDisabled.refreshedImage());
    bufferButton->setAlternateImage(glyphs.clockEnabled.refreshedImage());
}

// MARK: buffer size

bool EffectViewContainer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != bufferButton) return CustomContainer::eventFilter(watched, event);
    const auto type = event->type();
    // Qt sends a double-click event in place of the second press, so it is treated as a press;
    // otherwise a quick second click would not open the menu.
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease) {
        return false;
    }
    const auto button = static_cast<QMouseEvent*>(event)->button();
    if (button != Qt::LeftButton && button != Qt::RightButton) return false;
    // The release belongs to the press that opened the menu: it clicks nothing more.
    if (type != QEvent::MouseButtonRelease) openBufferMenu(bufferButton);
    return true;
}

void EffectViewContainer::openBufferMenu(BlankButton* sender) {
    // The items keep their ticks between openings, so the old ones are cleared before the engine's
    // present size is looked up.
    for (const auto& item : bufferMenu->items()) item->setState(appkit::ControlStateValue::off);
    const auto engine = sharedEngineConnection();
    const auto ticks = bufferMenuTicks(engine->bufferSize, engine->sampleRate);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        // Items are found by title, which works because the constructor took the titles from the
        // same kept array in the same order.
        const auto item = bufferMenu->itemWithTitle(bufferTitles()[i]);
        if (ticks[i] && item) item->setState(appkit::ControlStateValue::on);
    }
    // Without a sender the ticks are still brought up to date, but no menu opens.
    if (sender == nullptr || bufferMenu->numberOfItems() < 1) return;
    // The point is in the sender's coordinates, measured down from its top: a button 20 points
    // high puts the menu at 26, leaving a gap of 6.
    bufferMenu->popUpMenuPositioningItem(bufferMenu->itemAtIndex(0), QPointF(0, rounded(sender->frame().height * 1.3)),
                                         sender);
}

void EffectViewContainer::setBufferSizeFromMenu(const std::shared_ptr<appkit::MenuItem>& sender) {
    const auto item = std::dynamic_pointer_cast<BufferSelectItem>(sender);
    if (!item) return;
    if (sharedEngineConnection()->numberOfRecorders() >= 1) {
        showAlert("You can't set the buffer size during an active recording session!", std::nullopt, false,
                  cancelTitle(), "");
        return;
    }
    const auto preset = currentPreset();
    if (!preset) return;
    // The preset is shared and changed in place, so the size has to be set before the preset is
    // sent.
    preset->bufferSize = item->bufferSize;
    sharedEngineConnection()->sendPresetToEngine(preset);
}

// MARK: global bypass

void EffectViewContainer::bypassAllPlugins(BlankButton*) {
    // Tested for equality, so Option together with another modifier toggles the bypass instead. It
    // comes before the recording check, as assigning a shortcut leaves the sound alone.
    if (appkit::currentModifierFlags() == appkit::kEventModifierFlagOption) {
        globalBypassButton->openShortcutPopover();
        return;
    }
    if (sharedEngineConnection()->numberOfRecorders() >= 1) {
        showAlert(fnd::localized("You can't bypass plugins during an active recording session!",
                                 "Bypass plugin: Permission denied dialog"),
                  std::nullopt, false, cancelTitle(), "");
        return;
    }
    // The flag flips first because the saved value is read from it, and the refresh and the send
    // follow with the new state in place.
    globalBypassOn() = !globalBypassOn();
    sharedDefaults().set(std::string(kGlobalBypassKey), fnd::Value(globalBypassOn()), true);
    modelController().refresh(false);
    sharedEngineConnection()->sendPresetToEngine(currentPreset());
}

// MARK: removing every stage

void EffectViewContainer::mouseDown(const appkit::Event& event) {
    // A bit test, unlike the one in bypassAllPlugins: Option counts here even with other modifiers
    // held.
    if ((appkit::currentModifierFlags() & appkit::kEventModifierFlagOption) != 0) {
        // A local copy of the list, so the iterator found in it stays valid whatever happens to
        // the list elsewhere.
        const auto presets = allPresetStructs();
        const auto preset = std::find_if(presets.begin(), presets.end(),
                                         [](const auto& listed) { return listed && listed->id == currentPresetID(); });
        if (preset != presets.end() && !(*preset)->plugins.empty()) {
            removeAllButtonsMenu = std::make_shared<appkit::Menu>();
            auto item = std::make_shared<appkit::MenuItem>(
                fnd::localized("Remove All Plugins From Preset", "Remove all plugins menu item title"), "");
            item->setAction("removeAllPlugins", [self = QPointer<EffectViewContainer>(this)](const auto&) {
                if (self) self->removeAllPlugins();
            });
            removeAllButtonsMenu->addItem(item);
            // The menu keeps itself while it shows; a later Option-click may replace it meanwhile.
            const auto menu = removeAllButtonsMenu;
            menu->popUpMenuPositioningItem(item, mapFromGlobal(appkit::qtPointForScreen(appkit::mouseLocation())), this);
        }
    }
    // The base gets the press in every case, after the menu call when one was shown.
    CustomContainer::mouseDown(event);
}

void EffectViewContainer::removeAllPlugins() {
    // Refused before the chain is emptied: switching to the emptied preset would be refused
    // anyway, and the empty chain would already be stored and shown.
    if (isRecordingActive()) {
        showAlert(kRecordingRefusalText, std::nullopt, false, cancelTitle(), "");
        return;
    }
    const auto explanation = fnd::localized(fnd::localized("This action cannot be undone!", "Deletion dialog"),
                                            "Remove all plugins: Warning dialog explanation");
    const auto answer = showAlert(fnd::localized("Are you sure you want to delete all plugins from this preset?",
                                                 "Remove all plugins: Warning dialog"),
                                  explanation, true, cancelTitle(), fnd::localized("OK", "OK Button"));
    // The second button is OK, as Cancel is passed first; any other answer leaves the chain as it
    // is.
    if (answer != appkit::kAlertSecondButtonReturn) return;

    // Fetched after the answer, so the preset emptied is the one current at the moment of
    // confirming.
    const auto preset = currentPreset();
    if (!preset) return;
    // The chain is emptied before the store, the table rebuild and the switch, so all three work
    // from the empty preset.
    preset->plugins.clear();
    storePresetToDisk(preset, presetsFolderPath());
    auto* port = mainWindowPort();
    rebuildTableFromPreset(preset, port ? port->effectsTableView() : std::shared_ptr<CustomTableView>(tableView));
    switchTo(preset, false, false);
    modelController().refresh(false);
}

// MARK: adding a stage

void EffectViewContainer::perfomAction(BlankButton*) {
    // A local share keeps the menu alive while it shows, even if the member is replaced meanwhile.
    const auto menu = actionButtonMenu;
    const auto preset = currentPreset();
    if (!menu || !preset) return;
    if (!windowNeighbours().setUpEffectsAddMenu(*menu, preset->storageID, true)) return;  // not a stage menu
    menu->setMinimumWidth(elementSize(ElementSize::fullWidth));
    if (menu->numberOfItems() < 1) return;
    // Left of the container by the padding, a small gap below the inner panel's top; the
    // container's y runs up, Qt's down.
    const double x = (superview() ? superview()->frame().x : 0) - elementSize(ElementSize::padding);
    const double y = appkit::maxY(insideView->frame()) - elementSize(ElementSize::smallGap);
    // The y value is turned over for Qt: in a container 300 high, a y of 260 from the bottom
    // becomes 40 from the top.
    menu->popUpMenuPositioningItem(nullptr, QPointF(x, frame().height - y), this);
}
