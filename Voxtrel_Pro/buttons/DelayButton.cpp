#include "buttons/DelayButton.h"

#include <QPointer>

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "buttons/CustomButtonNeighbours.h"
#include "buttons/RowListener.h"
#include "buttons/StageBypass.h"
#include "buttons/StageMenus.h"
#include "engine/EngineCommands.h"
#include "engine/EngineIPC.h"
#include "model/Defaults.h"
#include "model/MainWindowPort.h"
#include "model/RecordCoding.h"
#include "model/SettingsVocabulary.h"
#include "model/UnitAbbreviations.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/QtAttributedString.h"
#include "platform/foundation/Localized.h"
#include "platform/foundation/NumberText.h"
#include "themes/ElementSizes.h"
#include "themes/ThemeModel.h"

namespace {

using appkit::rounded;

// 2^63: the first double above every signed 64-bit integer.
constexpr double kInt64Bound = 9223372036854775808.0;

bool displaysMilliseconds() {
    const auto setting = sharedDefaults().value(std::string(kDisplayMsForDelayKey));
    return setting && setting->boolean() && *setting->boolean();
}

const std::string& unitText() { return displaysMilliseconds() ? unitMilliseconds() : unitSamples(); }

// The value cut toward zero, when it is finite and fits a signed 64-bit integer.
std::optional<std::int64_t> wholeCount(double value) {
    if (!std::isfinite(value) || value >= kInt64Bound || value < -kInt64Bound) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// The delay as the title shows it: milliseconds (rounded by half a sample first) or samples.
std::string shownDelay(float delay, double sampleRate, bool milliseconds) {
    const double value =
        milliseconds ? (static_cast<double>(delay) + 0.5) / sampleRate * 1000 : static_cast<double>(delay);
    return std::to_string(wholeCount(value).value_or(0));
}

// The samples a typed number stands for in the unit shown; none when it stands for no count of
// samples that a signed 64-bit integer holds.
std::optional<std::int64_t> typedSamples(double number, bool milliseconds, double sampleRate) {
    if (!std::isfinite(number)) return std::nullopt;
    if (milliseconds) return wholeCount(std::trunc(number * (sampleRate / 1000)));
    // Samples are read in single precision; a number beyond its range is no count either.
    if (std::fabs(number) > FLT_MAX) return std::nullopt;
    return wholeCount(std::trunc(static_cast<double>(static_cast<float>(number))));
}

float reportedDelay(const std::shared_ptr<MessageDataClass>& message) {
    return message && message->param1 ? unarchiveFloat(*message->param1) : 0.0f;
}

// Every occurrence of the prefix taken out of the text.
std::string withoutPrefix(std::string text) {
    const std::string& prefix = delayPrefixLabel();
    for (auto at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) text.erase(at, prefix.size());
    return text;
}

}  // namespace

const std::string& delayPrefixLabel() {
    static const std::string label = fnd::localized("Delay:", "Delay Button Prefix Label") + " ";
    return label;
}

DelayButton::DelayButton() {
    delayPluginChangeNotification = registerRowListener(
        *this, EngineWritesTypes::pluginDelaySetResponse, [](QtCustomButton& row, const std::shared_ptr<MessageDataClass>& message) {
            if (auto* delay = dynamic_cast<DelayButton*>(&row); delay && message) delay->delayReported(*message);
        });
    pluginBypassNotification = registerBypassListener(*this);
    showDottedBorder = false;
    canDrag = true;
}

void DelayButton::setupButton() {
    QtCustomButton::setupButton();
    latencyReadout()->setTargetAction(this, &DelayButton::openDelayMenu);
    // The platform's initialiser shows it after its set-up; here set-up runs once the row is
    // made, so it is shown at its end.
    bypassButton()->setHidden(false);
}

// MARK: the engine's delay

void DelayButton::delayReported(const MessageDataClass& message) {
    delayValue = message.param1 ? unarchiveFloat(*message.param1) : 0.0f;
    setNeedsDisplay();
}

std::optional<std::string> DelayButton::textEditCommitted(const std::string& text) {
    const auto number = fnd::parseNumber(withoutPrefix(text));
    const auto samples = number ? typedSamples(*number, displaysMilliseconds(), sharedEngineConnection()->sampleRate)
                                : std::nullopt;
    if (!samples) return fnd::localized("What?!", "User did something wrong");

    // The answers come on the main queue; the row may be gone by then.
    QPointer<DelayButton> row(this);
    const std::string stageID = associatedPluginID;
    auto set = makePluginValueSetMessage(stageID, 0, static_cast<float>(*samples), true,
                                         [row, stageID](const std::shared_ptr<MessageDataClass>&) {
                                             if (!appkit::isLive(row)) return;
                                             auto get = makePluginValueGetMessage(
                                                 stageID, 0, true, [row](const std::shared_ptr<MessageDataClass>& reply) {
                                                     if (!appkit::isLive(row)) return;
                                                     row->delayValue = reportedDelay(reply);
                                                     row->setNeedsDisplay();
                                                 });
                                             if (get) sharedEngineConnection()->sendToEngine(std::move(*get));
                                         });
    if (set) sharedEngineConnection()->sendToEngine(std::move(*set));
    return std::nullopt;
}

// MARK: menus and mini-button

void DelayButton::openMenu(appkit::Button* sender) { openStageMenu(*this, sender, fixedStageMenuFlags()); }

void DelayButton::secondaryButtonAction(appkit::Button* sender) { toggleStageBypass(*this, sender); }

void DelayButton::openDelayMenu(appkit::Button* sender) {
    if (sender == nullptr) return;
    if (readoutMenu_) {
        readoutMenu_->removeAllItems();
    } else {
        readoutMenu_ = std::make_shared<appkit::Menu>();
    }
    const std::shared_ptr<appkit::Menu> menu = readoutMenu_;
    QPointer<DelayButton> row(this);
    const std::string milliseconds = fnd::localized("MS", "Delay Menu Title");
    const std::string samples = fnd::localized("Samples", "Delay Menu Title");
    for (const std::string& title : {milliseconds, samples}) {
        auto item = std::make_shared<appkit::MenuItem>(title);
        item->setAction("setMSvsSamples:", [row](const std::shared_ptr<appkit::MenuItem>& chosen) {
            if (appkit::isLive(row)) row->setMSvsSamples(chosen);
        });
        menu->addItem(std::move(item));
    }
    if (auto ticked = menu->itemWithTitle(displaysMilliseconds() ? milliseconds : samples))
        ticked->setState(appkit::ControlStateValue::on);

    menu->popUpMenuPositioningItem(menu->itemAtIndex(0), QPointF(0, 0), sender);

    // A press on the read-out may have begun a drag of the container; the menu ended it.
    if (auto* window = mainWindowPort()) window->endEffectsContainerDrag();
    if (appkit::isLive(row)) row->setAlphaValue(1.0);
}

// MARK: title and drawing

void DelayButton::titleEditingBegan() {
    editingTitle_ = true;
    latencyReadout()->setHidden(true);
}

void DelayButton::titleEditingEnded() {
    editingTitle_ = false;
    latencyReadout()->setHidden(false);
}

QtCustomButton::SpokenName DelayButton::spokenBypassName() const {
    return {.words = fnd::localized("Bypass Delay Plugin", "Byapss Delay Plugin Accessibility Label"), .titleFollows = false};
}

void DelayButton::updateTitle(const std::string& title, BlankTextField* label, bool indent) {
    if (!contentsSetUp()) return QtCustomButton::updateTitle(title, label, indent);
    // The unit keeps the theme's subtitle font and colour: as plain text it would be drawn black,
    // unreadable on a dark row. A read-out marked for redrawing makes the row draw again: set it
    // only when it changes.
    const appkit::AttributedString styled = styledUnit();
    if (latencyReadout()->attributedTitle() != styled) latencyReadout()->setAttributedTitle(styled);
    QtCustomButton::updateTitle(title, label, indent);
}

appkit::AttributedString DelayButton::styledUnit() const {
    return {unitText(), appkit::Font::systemFont(rounded(elementSize(ElementSize::fullWidth) / 19)),
            appkit::colorFromQt(colourForKey("Main Container(s) Subtitle Font Colour: Normal")), {}};
}

void DelayButton::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    buttonColour = colourForKey("Standard Button Colour: Unhighlighted");
    set_enabled(enabledStateFromPreset(*this));
    _title = shownDelay(delayValue, sharedEngineConnection()->sampleRate, displaysMilliseconds());
    updateTitle(_title, titleTextField(), true);

    // The read-out is sized for its unit in the subtitle font and placed at the right edge.
    if (!editingTitle_ && latencyReadout()->isHidden()) latencyReadout()->setHidden(false);
    const QSize fitted = appkit::fittedSize(styledUnit(), latencyReadout()->font());
    const appkit::Rect readout{rounded(width() - fitted.width() - elementSize(ElementSize::inset)),
                               rounded(elementSize(ElementSize::buttonHeight) * 0.5 - fitted.height() * 0.5),
                               static_cast<double>(fitted.width()), static_cast<double>(fitted.height())};
    if (latencyReadout()->frame() != readout) latencyReadout()->setFrame(readout);

    if (bypassButton()->isHidden()) bypassButton()->setHidden(false);
    BlankTextField* title = titleTextField();
    if (title->isHidden()) title->setHidden(false);
    title->doubleClickable = true;
    if (BlankTextField* big = madeBigTitle(); big && !big->isHidden()) big->setHidden(true);

    refreshBypassImages();
    QtCustomButton::drawRect(painter, dirtyRect);
}
