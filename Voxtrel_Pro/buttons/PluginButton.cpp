/*
 * Connects an effect plug-in's row to its stage in the preset and to the engine. The constructor
 * registers the row for engine messages, whose handlers change the spinner, the warning glyph or
 * the highlight and then ask for a drawing. In the other direction, a click sends a window request
 * whose answer restores the row's opacity. Title, name and bypass state are read from the stage
 * when needed, so a row without a stage has no title to refresh and drops a rename.
 */
#include "buttons/PluginButton.h"

#include <QPointer>

#include "buttons/CustomButtonNeighbours.h"
#include "buttons/RowListener.h"
#include "buttons/StageBypass.h"
#include "buttons/StageMenus.h"
#include "engine/EngineCommands.h"
#include "engine/EngineIPC.h"
#include "model/PluginSettings.h"
#include "platform/appkit/QtGeometry.h"
#include "platform/foundation/Localized.h"
#include "themes/ElementSizes.h"
#include "themes/ThemeModel.h"

namespace {

// Listeners receive the base row type, so this gives null for a row of another kind and the
// handlers then do nothing.
PluginButton* pluginRow(QtCustomButton& row) { return dynamic_cast<PluginButton*>(&row); }

}  // namespace

// The callbacks capture nothing and work on the row handed to them, so none of them keeps a
// pointer to this row.
PluginButton::PluginButton() {
    pluginWindowOpenNotification = registerRowListener(
        *this, EngineWritesTypes::pluginWindowOpenResponse, [](QtCustomButton& row, const std::shared_ptr<MessageDataClass>&) {
            if (auto* plugin = pluginRow(row)) plugin->windowStateReported(true);
        });
    pluginWindowCloseNotification = registerRowListener(
        *this, EngineWritesTypes::pluginWindowCloseResponse, [](QtCustomButton& row, const std::shared_ptr<MessageDataClass>&) {
            if (auto* plugin = pluginRow(row)) plugin->windowStateReported(false);
        });
    pluginBeginLoadingNotification = registerRowListener(
        *this, EngineWritesTypes::pluginBeginLoading,
        [](QtCustomButton& row, const std::shared_ptr<MessageDataClass>&) { row.startLoadingSpinner(); });
    pluginEndLoadingNotification = registerRowListener(
        *this, EngineWritesTypes::pluginLoadResult, [](QtCustomButton& row, const std::shared_ptr<MessageDataClass>& message) {
            if (auto* plugin = pluginRow(row); plugin && message) plugin->loadResultReported(*message);
        });
    pluginBypassNotification = registerBypassListener(*this);
    showDottedBorder = false;
    canDrag = true;
}

void PluginButton::setupButton() {
    QtCustomButton::setupButton();
    addSubview(renamingCancelButton());
    // The platform's initialiser shows these after its set-up; here set-up runs once the row is
    // made, so they are shown at its end.
    bypassButton()->setHidden(false);
    shortcutTextRepresentation()->setHidden(false);
}

// MARK: engine reports

void PluginButton::loadResultReported(const MessageDataClass& message) {
    // The spinner goes first, whatever the result, because loading is over on failure too.
    stopLoadingSpinner();
    // A result that is missing counts as a failed load.
    const bool loaded = message.result.value_or(false);
    if (loaded) {
        showProblem(std::nullopt);
    } else {
        showWarningGlyph();
    }
    // The drawing asked for here is what swaps the mini-button and the warning glyph: drawRect
    // looks at whether the glyph is hidden.
    setNeedsDisplay();
}

void PluginButton::windowStateReported(bool open) {
    _isHighlighted = open;
    sendHighlightFeedback();
    setNeedsDisplay();
}

// MARK: click, menu and mini-button

void PluginButton::primaryAction() {
    animator().setAlphaValue(0.5);
    openPluginPopOver();
}

void PluginButton::openPluginPopOver() {
    // A row outside any window is a window of its own in Qt: it has no window to open beside.
    if (isWindow()) return;
    const QWidget* rowWindow = window();
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    const double screenHeight = appkit::primaryScreenHeight();
    // Qt measures y downwards from the top, while this rectangle needs its lower edge measured
    // upwards. On a screen 1000 high, a row 40 high with its top at 300 gets y = 1000 - 340 = 660,
    // and the anchor below then lies at 654.
    const fnd::Rect onScreen{static_cast<double>(topLeft.x()), screenHeight - (topLeft.y() + height()),
                             static_cast<double>(width()), static_cast<double>(height())};
    if (onScreen == fnd::Rect{}) return;
    // Only x comes from the window, frame included; the width and height remain the row's own.
    const fnd::Rect anchor{static_cast<double>(rowWindow->frameGeometry().x()), onScreen.y - 6.0, onScreen.width,
                           onScreen.height};

    // The answer arrives later, when the row may already be destroyed. The guarded pointer turns
    // null in that case, and the callback checks it before touching the row.
    QPointer<PluginButton> row(this);
    auto data = makeWindowOpenMessage(associatedPluginID, anchor, [row](const std::shared_ptr<MessageDataClass>&) {
        if (appkit::isLive(row)) row->animator().setAlphaValue(1.0);
    });
    // The message may come back empty, in which case nothing is sent. Otherwise it is moved out
    // and must not be used afterwards.
    if (data) sharedEngineConnection()->sendToEngine(std::move(*data));
}

void PluginButton::openMenu(appkit::Button* sender) { openStageMenu(*this, sender, pluginStageFlags(*this)); }

void PluginButton::secondaryButtonAction(appkit::Button* sender) { toggleStageBypass(*this, sender); }

// MARK: renaming and title

std::optional<std::string> PluginButton::textEditCommitted(const std::string& text) {
    // An empty text is stored too, and refreshTitle reads it as no custom name, so the catalogue's
    // name returns.
    if (const auto stage = stageOfRow(*this)) stage->pluginName = text;
    return std::nullopt;
}

void PluginButton::refreshTitle() {
    const auto stage = stageOfRow(*this);
    // Without a stage the previous title stays on the row instead of being blanked.
    if (!stage) return;
    _title = stage->pluginName.empty() ? customButtonNeighbours().audioUnitDisplayName(*stage) : stage->pluginName;
    showTitle(_title);
}

QtCustomButton::SpokenName PluginButton::spokenRowName() const {
    return {fnd::localized("Plugin:", "Plugin Button Accessiblity label")};
}

QtCustomButton::SpokenName PluginButton::spokenBypassName() const {
    return {fnd::localized("Bypass:", "Plugin Button Accessiblity label")};
}

// MARK: layout and drawing

void PluginButton::setFrameSize(const appkit::Size& size) {
    QtCustomButton::setFrameSize(size);
    // The size can be set before the contents exist; until then only the base layout may run, as
    // the mini-button is not ready to be sized.
    if (!contentsSetUp()) return;
    const double glyph = elementSize(ElementSize::glyphSize);
    bypassButton()->setFrameSize({glyph, glyph});
}

void PluginButton::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    // State, colour and glyphs are renewed before the base draws, since it paints with them.
    // Because they are fetched on each drawing, a change in the preset or theme needs no more than
    // a redraw to show.
    set_enabled(enabledStateFromPreset(*this));
    buttonColour = colourForKey("Standard Button Colour: Unhighlighted");
    refreshBypassImages();
    const bool warningShown = !warningImage()->isHidden();
    // A view shown or hidden makes the row draw again: change it only when it changes.
    if (bypassButton()->isHidden() != warningShown) bypassButton()->setHidden(warningShown);
    QtCustomButton::drawRect(painter, dirtyRect);
}
