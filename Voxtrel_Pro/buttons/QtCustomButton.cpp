#include "buttons/QtCustomButton.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "buttons/CustomButtonNeighbours.h"
#include "buttons/RowListener.h"
#include "engine/EngineNeighbours.h"
#include "engine/IPCNotificationManager.h"
#include "model/PresetManager.h"
#include "model/ShortcutManager.h"
#include "platform/appkit/Accessibility.h"
#include "platform/appkit/QtAttributedString.h"
#include "shortcuts/SystemShortcutMonitor.h"
#include "themes/ColouredButtons.h"
#include "themes/ElementSizes.h"
#include "themes/Globals.h"
#include "themes/RoundedFill.h"
#include "themes/ThemeModel.h"

namespace {

using appkit::rounded;

constexpr const char* kEllipsis = "\u2026";
// The most engine registrations a row kind makes (a stage row: four, and its bypass its own).
constexpr std::size_t kUsualRegistrations = 5;

// The first `limit` characters (as the platform counts them, in UTF-16) followed by the
// ellipsis, for a title longer than the limit; a title of exactly the limit stays whole.
std::string cutTitle(const std::string& title, int limit) {
    const QString text = QString::fromStdString(title);
    if (text.size() <= limit) return title;
    QString cut = text.left(std::max(0, limit));
    // Never half a surrogate pair.
    if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);
    return cut.toStdString() + kEllipsis;
}

// The theme keys of a row's four states under one prefix, composed once: layout and drawing ask
// for them on every pass.
class StateKeys {
public:
    explicit StateKeys(const std::string& prefix) {
        for (const bool highlighted : {false, true}) {
            for (const bool enabled : {false, true}) {
                keys_[index(highlighted, enabled)] = prefix + (highlighted ? "Highlighted" : "Unhighlighted") + " & " +
                                                     (enabled ? "Enabled" : "Disabled");
            }
        }
    }
    const std::string& of(bool highlighted, bool enabled) const { return keys_[index(highlighted, enabled)]; }

private:
    static std::size_t index(bool highlighted, bool enabled) { return (highlighted ? 2 : 0) + (enabled ? 1 : 0); }
    std::array<std::string, 4> keys_;
};

const StateKeys& titleColourKeys() {
    static const StateKeys keys("Standard Button Font Colour: ");
    return keys;
}

const StateKeys& shortcutColourKeys() {
    static const StateKeys keys("Standard Button Shorcut: ");
    return keys;
}

// Sets a label's text only when it changes: a label marked for redrawing makes the row under
// it draw again, so a redraw that set it every time would never end.
void setLabelText(BlankTextField& label, appkit::AttributedString text) {
    if (label.attributedStringValue() == text) return;
    label.setAttributedStringValue(std::move(text));
}

void setButtonImage(appkit::Button& button, const std::shared_ptr<appkit::Image>& image) {
    if (button.image() != image) button.setImage(image);
}

void setViewImage(appkit::ImageView& view, const std::shared_ptr<appkit::Image>& image) {
    if (view.image() != image) view.setImage(image);
}

BlankTextField* makeLabel(QWidget& row, const std::string& pluginID, const std::string& presetID) {
    auto* label = new BlankTextField(QRect(), &row);
    label->_associatedPlugin = pluginID;
    label->_associatedPreset = presetID;
    return label;
}

appkit::ProgressIndicator* makeSpinner(QWidget& row) {
    auto* spinner = new appkit::ProgressIndicator();
    spinner->setParent(&row);
    spinner->controlSize = appkit::ProgressIndicator::kControlSizeMini;
    spinner->style = appkit::ProgressIndicator::kStyleSpinning;
    spinner->isBezeled = false;
    spinner->setDisplayedWhenStopped(false);
    return spinner;
}

}  // namespace

// MARK: initialisers

QtCustomButton::QtCustomButton() : QtCustomButton(appkit::Rect{}, NewRowPlace::pendingHolder()) {}

QtCustomButton::QtCustomButton(const appkit::Rect& frame, appkit::ViewHolder* holder) : ShortCutButton(frame, holder) {
    if (const NewRowPlace* place = NewRowPlace::take()) {
        associatedPluginID = place->pluginID;
        associatedPresetID = place->presetID;
    }
    initialValues();
}

namespace {

const NewRowPlace*& currentRowPlace() {
    static const NewRowPlace* place = nullptr;
    return place;
}

}  // namespace

NewRowPlace::NewRowPlace(appkit::ViewHolder* holder, const std::string& pluginID, const std::string& presetID)
    : holder(holder), pluginID(pluginID), presetID(presetID) {
    currentRowPlace() = this;
}

NewRowPlace::~NewRowPlace() {
    // Not taken (the maker made no row): the scope ends all the same.
    if (currentRowPlace() == this) currentRowPlace() = nullptr;
}

appkit::ViewHolder* NewRowPlace::pendingHolder() {
    const NewRowPlace* place = currentRowPlace();
    return place ? place->holder : nullptr;
}

const NewRowPlace* NewRowPlace::take() { return std::exchange(currentRowPlace(), nullptr); }

BlankButton* QtCustomButton::bypassButton() {
    // Made when first asked for: when the row comes into sight, or when a binding of the stage's
    // bypass shortcut needs a button to fire. Most rows of a long chain or preset list never do.
    if (bypassButton_ != nullptr) return bypassButton_;
    bypassButton_ = new BlankButton();
    bypassButton_->setParent(this);
    bypassButton_->setHidden(true);  // until the set-up places and shows it
    // A toggle, read as a check box that is checked while the stage is bypassed.
    appkit::setAccessibilityRole(*bypassButton_, QAccessible::CheckBox);
    // Its action from the start: a binding fires it in a row that never came into sight too.
    bypassButton_->setTargetAction(static_cast<QtCustomButton*>(this), &QtCustomButton::secondaryButtonAction);
    if (auto waiting = std::exchange(waitingBypassShortcut_, std::nullopt)) {
        // As if made when it was told them: no binding of the id was there to attach to then,
        // and one that came since without a relink is not attached either.
        bypassButton_->takeShortcutIdUnattached(waiting->id);
        bypassButton_->myMidiPacket = std::move(waiting->packet);
    }
    return bypassButton_;
}

void QtCustomButton::setBypassShortcut(const std::string& id, std::shared_ptr<MyMidiPacket> packet) {
    if (bypassButton_ == nullptr && !shortcutManager().firstBinding(id)) {
        waitingBypassShortcut_ = WaitingShortcut{id, std::move(packet)};
        return;
    }
    waitingBypassShortcut_.reset();
    BlankButton* bypass = bypassButton();
    bypass->setShortcutId(id);
    bypass->myMidiPacket = std::move(packet);
}

std::string QtCustomButton::bypassShortcutId() const {
    if (bypassButton_ != nullptr) return bypassButton_->shortcutId();
    return waitingBypassShortcut_ ? waitingBypassShortcut_->id : std::string();
}

void QtCustomButton::relinkBypassShortcut() {
    if (bypassButton_ == nullptr) {
        // A mini-button never told a shortcut holds none to renew.
        if (!waitingBypassShortcut_) return;
        // Without a binding, attaching again would only let the message go.
        if (!shortcutManager().firstBinding(waitingBypassShortcut_->id)) {
            waitingBypassShortcut_->packet = nullptr;
            return;
        }
    }
    BlankButton* bypass = bypassButton();
    bypass->setShortcutId(bypass->shortcutId());
}

QtCustomButton::~QtCustomButton() {
    removeEscapeKeyMonitor();
    // A row dropped without its teardown leaves no registration behind either.
    removeEngineRegistrations();
}

void QtCustomButton::didRelease() {
    ShortCutButton::didRelease();
    removeEscapeKeyMonitor();
    removeEngineRegistrations();
}

void QtCustomButton::removeEngineRegistrations() {
    auto& registry = sharedIPCNotificationManager();
    for (const auto& registration : engineRegistrations_) registry.removeListener(registration.lock());
    engineRegistrations_.clear();
    ++registrationsVersion_;
}

void QtCustomButton::removeEscapeKeyMonitor() {
    if (!escapeKeyMonitor) return;
    appkit::removeMonitor(*escapeKeyMonitor);
    escapeKeyMonitor.reset();
}

void QtCustomButton::initialValues() {
    mouseExitedView = fnd::Date::now();
    mouseEnteredView = mouseExitedView;
    buttonColour = colourForKey("Standard Button Colour: Unhighlighted");
    // No add menu until a nested chain's row is given its own: an empty one opens nothing, and
    // a list of thousands of preset rows would hold one each.
}

void QtCustomButton::setUp() {
    if (setUp_) return;
    setUpWithoutStageMenu();
    // Every new row starts with a stage menu; the row factory sets the real one.
    if (_buttonType == myButtonType::plugin || _buttonType == myButtonType::normal)
        setViewMenu(customButtonNeighbours().makePluginPopupMenu(associatedPluginStorageID, "", std::nullopt, StageMenuItems::builtNow));
}

void QtCustomButton::setUpWithoutStageMenu() {
    if (setUp_) return;
    setUp_ = true;
    // The row's own state, as its set-up leaves it; the views follow when the row is needed.
    setTitle("");
    setBordered(false);
    setButtonType(appkit::ButtonType::momentaryChange);
    buttonColour = colourForKey("Standard Button Colour: Blank");
    p_buttonForMenu = this;
}

void QtCustomButton::makeViews() {
    if (warningImage_ != nullptr) return;
    // The warning glyph is the one view every row's layout and drawing read. The others are made
    // when first asked for (madeLate): most rows never show a sub-title, a big title, a mix
    // label, a signal meter, a latency read-out, a renaming cancel glyph, an add button, a
    // slider or a shortcut label.
    warningImage_ = new appkit::ImageView();
    warningImage_->setParent(this);
}

std::vector<QWidget*> QtCustomButton::stackedViews() const {
    return {subGraphAddPluginButton_, subTitleTextField_, titleTextField_, bypassButton_,
            shortcutTextRepresentation_, customSlider_, bigTitle_, signalView_,
            warningImage_, mixTitle_, latencyReadout_};
}

void QtCustomButton::stackMadeLate(QWidget& view) {
    // Where the set-up would have stacked it: under the nearest view above it in the row's
    // order that is made, else just over the nearest one below it.
    const std::vector<QWidget*> order = stackedViews();
    const auto at = std::find(order.begin(), order.end(), &view);
    for (auto above = at + 1; above != order.end(); ++above) {
        if (*above != nullptr) {
            view.stackUnder(*above);
            return;
        }
    }
    for (auto below = std::make_reverse_iterator(at); below != order.rend(); ++below) {
        if (*below == nullptr) continue;
        const QObjectList& children = this->children();
        for (qsizetype i = children.indexOf(*below) + 1; i < children.size(); ++i) {
            auto* next = qobject_cast<QWidget*>(children[i]);
            if (next != nullptr && next != &view) {
                view.stackUnder(next);
                return;
            }
        }
        view.raise();
        return;
    }
}

bool QtCustomButton::madeLate(QWidget& view) {
    // Before the set-up stacks the views, the set-up itself sets this one up and stacks it.
    if (!viewsStacked_) return false;
    addSubview(&view);
    stackMadeLate(view);
    return true;
}

void QtCustomButton::setUpContents() {
    if (contentsSetUp_) return;
    makeViews();
    // A row in the making has no subclass to set up yet: set-up waits for setUp.
    if (!setUp_) return;
    contentsSetUp_ = true;
    setupButton();
    // What the row was told while it had no views, shown now (the layout shows the title).
    updateBypassImage();
    if (std::exchange(warningWhenSetUp_, false)) warningImage()->setHidden(false);
    if (std::exchange(shortcutShownWhenSetUp_, false)) {
        shortcutTextRepresentation()->setHidden(false);
        updateShortcutLabel();
    }
    if (std::exchange(spinnerWhenSetUp_, false)) startLoadingSpinner();
    const appkit::Rect frame = ShortCutButton::frame();
    setFrameSize({frame.width, frame.height});
    update();
}

void QtCustomButton::setupButton() {
    // The row itself was set up in setUp.

    // The bypass mini-button.
    BlankButton* bypass = bypassButton();
    bypass->setImage(appkit::Image::named("Bypass plugin Light Mode"));
    bypass->setTargetAction(static_cast<QtCustomButton*>(this), &QtCustomButton::secondaryButtonAction);
    bypass->customToolTipPresentationDelay = 1;
    bypass->isHighlightable = false;
    bypass->setHidden(true);
    bypass->allowsShortcut = true;

    // The warning glyph.
    colouredButtons().warning.refreshTint();
    warningImage()->setImage(colouredButtons().warning.lastImage);
    warningImage()->setHidden(true);
    warningImage()->setImageScaling(appkit::ImageView::kImageScaleAxesIndependently);

    // The labels.
    BlankTextField* title = titleTextField();
    title->resize(width(), height());

    // The shortcut label starts hidden (made when first asked for).
    if (shortcutTextRepresentation_) shortcutTextRepresentation_->setHidden(true);

    // Of the views made when first asked for, those a subclass asked for before this set-up.
    if (subGraphAddPluginButton_) setUpAddButton();
    if (customSlider_) setUpSlider();
    if (renamingCancelButton_) setUpCancelGlyph();
    if (subTitleTextField_) setUpSubTitle();
    if (bigTitle_) bigTitle_->setHidden(true);
    if (signalView_) setUpSignalView();
    if (latencyReadout_) setUpLatencyReadout();

    // Stacked in this order, the last on top.
    std::vector<QWidget*> stacked = stackedViews();
    std::erase(stacked, nullptr);
    for (QWidget* view : stacked) addSubview(view);
    appkit::stackOnTop(*this, stacked);
    viewsStacked_ = true;
}

// MARK: the views made when first asked for

void QtCustomButton::setUpAddButton() {
    // The sub-graph add button opens the row's add menu.
    QPointer<QtCustomButton> row(this);
    BlankButton* add = subGraphAddPluginButton_;
    add->setTitle("");
    add->setCustomSelector([row](appkit::Button& sender) {
        if (appkit::isLive(row)) row->openMenu(&sender);
    });
    add->overrideMouseUp = true;
    add->associatedTableButton = weak_from_this();
    add->setHidden(true);
}

BlankButton* QtCustomButton::subGraphAddPluginButton() {
    setUpContents();
    if (subGraphAddPluginButton_ == nullptr) {
        subGraphAddPluginButton_ = new BlankButton();
        subGraphAddPluginButton_->setParent(this);
        // Set up before it is added, as the set-up does.
        if (viewsStacked_) setUpAddButton();
        madeLate(*subGraphAddPluginButton_);
    }
    return subGraphAddPluginButton_;
}

void QtCustomButton::setUpSlider() {
    // The slider tells the row it moved.
    QPointer<QtCustomButton> row(this);
    CustomSlider* slider = customSlider_;
    slider->setDoubleValue(0.5);
    slider->setAction([row](appkit::Slider& moved) {
        if (row) row->sliderMoved(static_cast<CustomSlider*>(&moved));
    });
    slider->setHidden(false);
    // Shown, but of no size until a slider row lays it out: a widget never sized covers 640 ×
    // 480 of the row and would take every click meant for the row.
    appkit::setFrameSizeOf(*slider, {0, 0});
}

CustomSlider* QtCustomButton::customSlider() {
    setUpContents();
    if (customSlider_ == nullptr) {
        customSlider_ = new CustomSlider(this);
        if (viewsStacked_) setUpSlider();
        madeLate(*customSlider_);
    }
    return customSlider_;
}

void QtCustomButton::setUpSubTitle() {
    subTitleTextField_->resize(width(), height());
    subTitleTextField_->setHidden(true);
}

BlankTextField* QtCustomButton::subTitleTextField() {
    setUpContents();
    if (subTitleTextField_ == nullptr) {
        subTitleTextField_ = new BlankTextField(QRect(), this);
        if (viewsStacked_) setUpSubTitle();
        if (madeLate(*subTitleTextField_)) {
            subTitleTextField_->_associatedPreset = associatedPresetID;
            subTitleTextField_->_associatedPlugin = associatedPluginID;
            placeSubTitle(ShortCutButton::frame().width);
        }
    }
    return subTitleTextField_;
}

void QtCustomButton::setUpSignalView() {
    appkit::ImageView* meter = signalView_;
    meter->setImage(appkit::Image::named("soundMeter"));
    meter->setImageScaling(appkit::ImageView::kImageScaleAxesIndependently);
    meter->sizeToFit();
    meter->setAlphaValue(0);
    meter->setHidden(true);
}

appkit::ImageView* QtCustomButton::signalView() {
    setUpContents();
    if (signalView_ == nullptr) {
        signalView_ = new appkit::ImageView();
        signalView_->setParent(this);
        if (viewsStacked_) setUpSignalView();
        madeLate(*signalView_);
    }
    return signalView_;
}

void QtCustomButton::setUpLatencyReadout() {
    // The splitter row gives it its action.
    BlankButton* readout = latencyReadout_;
    readout->setHidden(true);
    readout->setTitle("");
    readout->sendActionOn(appkit::kEventMaskLeftMouseUp);
}

BlankButton* QtCustomButton::latencyReadout() {
    setUpContents();
    if (latencyReadout_ == nullptr) {
        latencyReadout_ = new BlankButton();
        latencyReadout_->setParent(this);
        if (viewsStacked_) setUpLatencyReadout();
        if (madeLate(*latencyReadout_)) placeLatencyReadout();
    }
    return latencyReadout_;
}

// MARK: lazy parts

appkit::ProgressIndicator* QtCustomButton::spinner() {
    setUpContents();
    if (!spinner_) spinner_ = makeSpinner(*this);
    return spinner_;
}

appkit::ProgressIndicator* QtCustomButton::loadingSpinner() {
    setUpContents();
    if (!loadingSpinner_) loadingSpinner_ = makeSpinner(*this);
    return loadingSpinner_;
}

BlankTextField* QtCustomButton::timer() {
    setUpContents();
    if (!timer_) timer_ = makeLabel(*this, associatedPluginID, associatedPresetID);
    return timer_;
}

// The one view made apart from the contents: the factories and the preset list give every row
// its title through it, and its text follows when the contents are set up (updateTitle).
BlankTextField* QtCustomButton::titleTextField() {
    if (!titleTextField_) titleTextField_ = makeLabel(*this, associatedPluginID, associatedPresetID);
    return titleTextField_;
}

BlankTextField* QtCustomButton::bigTitle() {
    setUpContents();
    if (!bigTitle_) {
        // Hidden until a row kind shows it; the drawing places it.
        bigTitle_ = makeLabel(*this, associatedPluginID, associatedPresetID);
        if (viewsStacked_) bigTitle_->setHidden(true);
        madeLate(*bigTitle_);
    }
    return bigTitle_;
}

BlankTextField* QtCustomButton::shortcutTextRepresentation() {
    setUpContents();
    if (!shortcutTextRepresentation_) {
        // Hidden until a row kind or a shortcut shows it.
        shortcutTextRepresentation_ = makeLabel(*this, associatedPluginID, associatedPresetID);
        if (viewsStacked_) shortcutTextRepresentation_->setHidden(true);
        if (madeLate(*shortcutTextRepresentation_)) placeShortcutLabel();
    }
    return shortcutTextRepresentation_;
}

BlankTextField* QtCustomButton::mixTitle() {
    setUpContents();
    if (!mixTitle_) {
        mixTitle_ = makeLabel(*this, associatedPluginID, associatedPresetID);
        mixTitle_->doubleClickable = true;
        madeLate(*mixTitle_);
    }
    return mixTitle_;
}

BlankButton* QtCustomButton::renamingCancelButton() {
    setUpContents();
    if (!renamingCancelButton_) {
        auto* button = new BlankButton();
        button->setParent(this);
        button->setImage(appkit::Image::named("Close Button"));
        button->highlightedTint = Qt::white;
        button->normalTint = Qt::gray;
        const double side = rounded(elementSize(ElementSize::fullWidth) / 20);
        button->setFrameSize({side, side});
        renamingCancelButton_ = button;
        if (viewsStacked_) {
            setUpCancelGlyph();
            // Made with the set-up it lay under the row's other views: so it does now.
            const std::vector<QWidget*> order = stackedViews();
            for (QObject* child : children()) {
                auto* widget = qobject_cast<QWidget*>(child);
                if (widget != nullptr && std::find(order.begin(), order.end(), widget) != order.end()) {
                    button->stackUnder(widget);
                    break;
                }
            }
            placeCancelGlyph(ShortCutButton::frame().width);
        }
    }
    return renamingCancelButton_;
}

void QtCustomButton::setUpCancelGlyph() {
    // Hidden until a rename shows it; it cancels the rename in the title field.
    renamingCancelButton_->setHidden(true);
    QPointer<BlankTextField> field(titleTextField());
    renamingCancelButton_->setAction([field](appkit::Button&) {
        if (field) field->cancelOperation();
    });
}

void QtCustomButton::setRenamingCancelButtonHidden(bool hidden) {
    renamingCancelButton()->setHidden(hidden);
    placeTitleLabel();
}

// MARK: state

fnd::Size QtCustomButton::preferredSize() const {
    return {elementSize(ElementSize::buttonWidth), elementSize(ElementSize::buttonHeight)};
}

void QtCustomButton::set_enabled(bool value) {
    enabled = value;
    updateBypassImage();
}

appkit::Rect QtCustomButton::frame() const {
    appkit::Rect rect = ShortCutButton::frame();
    rect.height += animationOffset;
    return rect;
}

void QtCustomButton::setNeedsDisplay() {
    // A redraw asked for while the row draws would start the next one at once, for ever.
    if (!drawing_) ShortCutButton::setNeedsDisplay();
}

void QtCustomButton::showAndRedraw() {
    setHidden(false);
    setNeedsDisplay();
}

void QtCustomButton::resignFirstResponder() {
    if (hasFocus()) clearFocus();
}

void QtCustomButton::updateBypassImage() {
    // On: the current preset's row, a stage that is not bypassed. The mini-button is the
    // stage's bypass toggle: on while the stage is bypassed.
    appkit::setAccessibilityChecked(*this, enabled);
    if (!contentsSetUp_) return;  // shown when the contents are set up
    BlankButton* bypass = bypassButton();
    appkit::setAccessibilityChecked(*bypass, !enabled);
    setNeedsDisplay();
    if (!bypass->title().empty()) bypass->setTitle("");
    setButtonImage(*bypass, enabled ? unbypassedImage : bypassedImage);
}

void QtCustomButton::updateTrackingAreas() { thisTrackingArea = bounds(); }

void QtCustomButton::mouseEntered() { mouseEnteredView = fnd::Date::now(); }

void QtCustomButton::mouseExited() { mouseExitedView = fnd::Date::now(); }

void QtCustomButton::enterEvent(QEnterEvent*) { mouseEntered(); }

void QtCustomButton::leaveEvent(QEvent*) { mouseExited(); }

// MARK: layout

void QtCustomButton::placeTitleLabel() {
    if (!contentsSetUp_) return;
    BlankTextField* label = titleTextField();
    // Sized to fit, then as wide as the row, in one step: a label that moves makes the row draw
    // again, so its geometry changes only when the result does. While a rename shows its cancel
    // glyph, the field ends before it, so what is typed scrolls there rather than under it.
    const BlankButton* cancel = renamingCancelButton_;
    const int end =
        cancel && !cancel->isHidden() ? cancel->x() - static_cast<int>(elementSize(ElementSize::inset)) : width();
    const int right = cancel && !cancel->isHidden() ? end - static_cast<int>(titleLabelX()) : width();
    if (label->doubleClickEditing) {
        // In edit mode the field takes its editing frame in the row as it is now, and what is
        // typed stays clear of the row's glyph on the left and of the cancel glyph on the right.
        const int x = static_cast<int>(titleLabelX());
        QRect frame = label->editingFrame({x, label->y(), std::max(right, 0), label->height()});
        if (bypassButton_ && !bypassButton_->isHidden()) frame.setLeft(std::max(frame.left(), bypassButton_->x() + bypassButton_->width()));
        frame.setRight(std::min(frame.right(), end - 1));
        label->setGeometry(frame.left(), frame.top(), std::max(frame.width(), 0), frame.height());
        return;
    }
    label->resize(std::max(right, 0), label->sizeHint().height());
    const double top = rounded(elementSize(ElementSize::buttonHeight) / 2 - rounded(label->height() / 2.0));
    appkit::setFrameOriginOf(*label, {titleLabelX(), top});
}

void QtCustomButton::setFrameSize(const appkit::Size& size) {
    ShortCutButton::setFrameSize(size);
    syncListenerIDs();
    // A row without its views yet only keeps its size; setting them up lays them out.
    if (!contentsSetUp_) return;
    const double w = size.width;
    const double bandHeight = elementSize(ElementSize::buttonHeight);
    const double padding = elementSize(ElementSize::padding);
    const double glyph = elementSize(ElementSize::glyphSize);

    // The title follows the row's state on every pass. The views are placed again only when
    // something they are placed from has changed, or one of them has moved, since the last pass:
    // a window's reload lays every table out several times over at one size.
    updateTitle(_title, titleTextField(), true);
    if (placementHolds(size)) {
        updateShortcutLabel();
        updateTrackingAreas();
        return;
    }

    // The cancel glyph first: the title field ends before it while a rename shows it.
    if (renamingCancelButton_) placeCancelGlyph(w);
    placeTitleLabel();
    if (shortCutView) appkit::setFrameSizeOf(*shortCutView, size);

    const double bypassSide = rounded(1.1 * glyph);
    bypassButton()->setFrame({padding, rounded(bandHeight / 2 - bypassSide / 2), bypassSide, bypassSide});
    const double warningSide = rounded(0.6 * bandHeight);
    warningImage()->setFrame({padding, rounded(bandHeight / 2 - warningSide / 2), warningSide, warningSide});

    if (subTitleTextField_) placeSubTitle(w);

    updateShortcutLabel();
    if (shortcutTextRepresentation_) placeShortcutLabel();

    if (latencyReadout_) placeLatencyReadout();
    updateTrackingAreas();
    rememberPlacement(size);
}

std::array<QWidget*, 6> QtCustomButton::placedViews() const {
    return {titleTextField_.data(), bypassButton_, warningImage_, renamingCancelButton_.data(),
            shortcutTextRepresentation_.data(), shortCutView.data()};
}

std::array<double, 4> QtCustomButton::placementMetrics() const {
    return {elementSize(ElementSize::buttonHeight), elementSize(ElementSize::padding),
            elementSize(ElementSize::glyphSize), elementSize(ElementSize::inset)};
}

bool QtCustomButton::placementHolds(const appkit::Size& size) const {
    if (!placement_) return false;
    const Placement& last = *placement_;
    // A sub-title or a latency read-out is placed from its own text: such rows are few.
    if (subTitleTextField_ || latencyReadout_) return false;
    const BlankTextField* title = titleTextField_.data();
    if (title == nullptr || title->doubleClickEditing) return false;
    if (last.size.width != size.width || last.size.height != size.height || last.rowSize != QWidget::size()) return false;
    if (last.metrics != placementMetrics() || last.titleX != titleLabelX()) return false;
    const bool cancelShown = renamingCancelButton_ && !renamingCancelButton_->isHidden();
    if (last.cancelShown != cancelShown) return false;
    if (!(last.titleText == title->attributedStringValue()) ||
        !(last.titlePlaceholder == title->placeholderAttributedString()) || last.titleFont != title->font())
        return false;
    const BlankTextField* shortcut = shortcutTextRepresentation_.data();
    const bool shortcutShown = shortcut && !shortcut->isHidden();
    if (last.shortcutShown != shortcutShown ||
        (shortcut && !(last.shortcutText == shortcut->attributedStringValue())))
        return false;
    const std::array<QWidget*, 6> views = placedViews();
    for (std::size_t i = 0; i < views.size(); ++i) {
        if (last.views[i] != views[i]) return false;
        if (views[i] && last.geometries[i] != views[i]->geometry()) return false;
    }
    return true;
}

void QtCustomButton::rememberPlacement(const appkit::Size& size) {
    Placement placed;
    placed.size = size;
    placed.rowSize = QWidget::size();
    placed.metrics = placementMetrics();
    placed.titleX = titleLabelX();
    if (const BlankTextField* title = titleTextField_.data()) {
        placed.titleText = title->attributedStringValue();
        placed.titlePlaceholder = title->placeholderAttributedString();
        placed.titleFont = title->font();
    }
    placed.cancelShown = renamingCancelButton_ && !renamingCancelButton_->isHidden();
    if (const BlankTextField* shortcut = shortcutTextRepresentation_.data()) {
        placed.shortcutShown = !shortcut->isHidden();
        placed.shortcutText = shortcut->attributedStringValue();
    }
    const std::array<QWidget*, 6> views = placedViews();
    for (std::size_t i = 0; i < views.size(); ++i) {
        placed.views[i] = views[i];
        if (views[i]) placed.geometries[i] = views[i]->geometry();
    }
    placement_ = std::move(placed);
}

void QtCustomButton::placeCancelGlyph(double width) {
    const double inset = elementSize(ElementSize::inset);
    const double cancelSide = rounded(0.7 * elementSize(ElementSize::glyphSize));
    const double bandHeight = elementSize(ElementSize::buttonHeight);
    renamingCancelButton_->setFrame(
        {width - cancelSide - inset, rounded(bandHeight / 2) - rounded(cancelSide / 2), cancelSide, cancelSide});
}

void QtCustomButton::placeSubTitle(double w) {
    const double bandHeight = elementSize(ElementSize::buttonHeight);
    BlankTextField* subTitle = subTitleTextField_;
    subTitle->sizeToFit();
    subTitle->resize(static_cast<int>(rounded(w / 2)), subTitle->height());
    appkit::setFrameOriginOf(*subTitle, {rounded(w / 2), rounded(bandHeight / 2 - subTitle->height() / 2.0)});
}

void QtCustomButton::placeLatencyReadout() {
    const double padding = elementSize(ElementSize::padding);
    const double bandHeight = elementSize(ElementSize::buttonHeight);
    latencyReadout_->sizeToFit();
    const appkit::Rect readout = latencyReadout_->frame();
    latencyReadout_->setFrameOrigin({subGraphAddPluginButton()->frame().x - padding - readout.width,
                                     rounded(bandHeight / 2 - readout.height / 2)});
}

// MARK: drawing

void QtCustomButton::paintEvent(QPaintEvent* event) {
    // A row drawn for the first time has come into sight: its views are set up as soon as this
    // drawing pass is over (a pass draws the views it found when it began), and it draws then.
    // (A row never set up, made without makeRow, draws as it is.)
    if (!contentsSetUp_ && setUp_) {
        fnd::DispatchQueue::main().async([row = QPointer<QtCustomButton>(this)] {
            if (appkit::isLive(row)) row->setUpContents();
        });
        return;
    }
    QPainter painter(this);
    drawing_ = true;
    drawRect(painter, QRectF(event->rect()));
    drawing_ = false;
}

void QtCustomButton::drawRect(QPainter& painter, const QRectF& dirtyRect) {
    // The live-resize snapshots are taken without antialiasing.
    const bool smooth = !noAntialiasingFlag();
    painter.setRenderHint(QPainter::Antialiasing, smooth);
    painter.setRenderHint(QPainter::TextAntialiasing, smooth);

    // The labels and the engine listeners follow the row's stage and preset; the warning glyph
    // takes the theme's tint.
    titleTextField()->_associatedPreset = associatedPresetID;
    titleTextField()->_associatedPlugin = associatedPluginID;
    if (subTitleTextField_) {
        subTitleTextField_->_associatedPreset = associatedPresetID;
        subTitleTextField_->_associatedPlugin = associatedPluginID;
    }
    syncListenerIDs();
    colouredButtons().warning.refreshTint();
    setViewImage(*warningImage(), colouredButtons().warning.lastImage);

    // The title label; hidden while the big title shows.
    placeTitleLabel();
    if (BlankTextField* big = bigTitle_) {
        if (!big->isHidden()) titleTextField()->setHidden(true);
        // The big title, centred in the whole row.
        const double bigHeight = rounded(big->sizeHint().height());
        big->resize(static_cast<int>(rounded(width())), static_cast<int>(bigHeight));
        appkit::setFrameOriginOf(*big, {0, rounded((rounded(height()) - bigHeight) / 2)});
    }

    // The bypass glyph for the row's state, and the shortcut label.
    setButtonImage(*bypassButton(), enabled ? unbypassedImage : bypassedImage);
    updateShortcutLabel();

    // The body, inside the row's rounded corners.
    const double radius = elementSize(ElementSize::cornerRadius);
    const QRectF bounds = rect();
    painter.save();
    QColor fill = _isHighlighted ? colourForKey("Standard Button Colour: Highlighted") : buttonColour;
    if (!enabled) fill.setAlphaF(fill.alphaF() * 0.5f);
    if (!showDottedBorder) {
        // Filling the shape within the dirty rectangle gives the very pixels that filling the
        // rectangle within a clip to the shape gives; a clip to a curved path costs the raster
        // engine a mask as tall as the whole window, once per row drawn.
        if (!dirtyRect.contains(bounds)) painter.setClipRect(dirtyRect);
        fillRoundedRect(painter, rect(), radius, fill);
    } else {
        // The dotted border of the placeholder row, drawn inside its shape.
        QPainterPath shape;
        shape.addRoundedRect(bounds, radius, radius);
        painter.setClipPath(shape);
        painter.fillRect(dirtyRect, fill);
        const double fullWidth = elementSize(ElementSize::fullWidth);
        const double lineWidth = appkit::rounded(fullWidth / 50);
        QPen pen(colourForKey("Dotted Line: Colour"));
        pen.setWidthF(lineWidth);
        pen.setCapStyle(Qt::FlatCap);  // dashes exactly as long as given
        if (lineWidth > 0) {
            // Qt counts dashes in line widths.
            pen.setDashPattern({appkit::rounded(fullWidth / 75) / lineWidth, appkit::rounded(fullWidth / 100) / lineWidth});
            pen.setDashOffset(0);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(shape);
        }
    }
    painter.restore();

    // The on/off states assistive software reads, and the title with its accessible name.
    updateBypassImage();
    updateTitle(_title, titleTextField(), true);
}

// MARK: title and shortcut label

std::shared_ptr<appkit::ParagraphStyle> QtCustomButton::defaultTitleStyle() {
    static const auto style = std::make_shared<appkit::ParagraphStyle>();
    return style;
}

void QtCustomButton::updateTitle(const std::string& title, BlankTextField* label, bool indent) {
    // Named on every pass: a row kind's words may follow its state rather than its title.
    nameForAssistiveSoftware(title);
    // Drawing and layout call this on every pass: nothing else changed, nothing else to do.
    if (label == nullptr && title == lastTitle && _isHighlighted == lastHighlighted) return;
    // Its label shows the title once the contents are set up.
    if (!contentsSetUp_) return;
    lastHighlighted = _isHighlighted;
    lastTitle = title;

    const BlankTextField* shortcut = shortcutTextRepresentation_;
    int limit = !shortcut || shortcut->stringValue().empty() ? 24 : 19;
    const auto table = p_associatedTableView.lock();
    if (!table || table->_tableType != tableType::normal) limit -= 5;
    const std::string& shown = cutToFit(title, limit);

    const bool roomForGlyph = indent && ((bypassButton_ && !bypassButton_->isHidden()) || !warningImage()->isHidden());
    const double headIndent = roomForGlyph ? 4 * elementSize(ElementSize::padding) : 0;
    if (paragraphStyle->alignment != appkit::TextAlignment::left || paragraphStyle->firstLineHeadIndent != headIndent) {
        // A new style, so that a label showing the old one sees the change.
        paragraphStyle = std::make_shared<appkit::ParagraphStyle>(*paragraphStyle);
        paragraphStyle->alignment = appkit::TextAlignment::left;
        paragraphStyle->firstLineHeadIndent = headIndent;
    }

    const QColor colour = colourForKey(titleColourKeys().of(_isHighlighted, enabled));
    // While the editor shows (an edit, or the refusal of one), its text is the user's.
    if (label && !label->doubleClickEditing && !label->isEditable()) {
        // Compared where it stands: most passes find it shown already, and make no text for it.
        const appkit::Font font = appkit::Font::systemFont(elementSize(ElementSize::fontSize));
        const appkit::Color foreground = appkit::colorFromQt(colour);
        if (!label->attributedStringValue().holds(shown, font, foreground, paragraphStyle))
            label->setAttributedStringValue(appkit::AttributedString{shown, font, foreground, paragraphStyle});
    }
    setNeedsDisplay();
}

const std::string& QtCustomButton::cutToFit(const std::string& title, int limit) {
    if (limit != cutLimit_ || title != cutFrom_) {
        cutShown_ = cutTitle(title, limit);
        cutFrom_ = title;
        cutLimit_ = limit;
    }
    return cutShown_;
}

namespace {
// The name composed in one buffer that every row reuses (main thread only): every row is named
// on every layout pass and drawing, and most passes find the name unchanged.
const std::string& spokenFor(const QtCustomButton::SpokenName& name, const std::string& title) {
    if (name.words.empty()) return title;
    static std::string spoken;
    spoken = name.words;
    if (name.titleFollows) {
        spoken += ' ';
        spoken += title;
    }
    return spoken;
}
}  // namespace

void QtCustomButton::nameForAssistiveSoftware(const std::string& title) {
    const std::string& row = spokenFor(spokenRowName(), title);
    if (!hasAccessibilityLabel(row)) setAccessibilityLabel(row);
    const SpokenName bypass = spokenBypassName();
    if (!contentsSetUp_ || bypass.words.empty()) return;  // the mini-button is made with the contents
    BlankButton* button = bypassButton();
    const std::string& spoken = spokenFor(bypass, title);
    if (!button->hasAccessibilityLabel(spoken)) button->setAccessibilityLabel(spoken);
}

void QtCustomButton::showTitle(const std::string& title) {
    updateTitle(title, contentsSetUp_ ? titleTextField() : nullptr, true);
}

void QtCustomButton::refreshTitle() { showTitle(_title); }

appkit::AttributedString QtCustomButton::shortcutAttributes() const {
    const QColor colour = colourForKey(shortcutColourKeys().of(_isHighlighted, enabled));
    return {{},
            appkit::Font{"Helvetica Neue", rounded(0.8 * elementSize(ElementSize::fontSize))},
            appkit::colorFromQt(colour),
            {}};
}

void QtCustomButton::updateShortcutLabel() {
    if (!contentsSetUp_) return;  // shown when the contents are set up
    if (!shortcutTextRepresentation_ || shortcutTextRepresentation_->isHidden()) return;
    showShortcutCaption(shortcutAttributes());
}

std::optional<std::string> QtCustomButton::shortcutCaption() const {
    const auto binding = shortcutManager().firstBinding(shortcutId());
    if (binding && binding->shortcut) {
        const auto combination = keyCombination(*binding->shortcut);
        return combination.modifierFlagsString() + combination.keyCodeString();
    }
    if (myMidiPacket) return myMidiPacket->packet.size() >= 2 ? std::to_string(myMidiPacket->packet[1]) : std::string();
    return std::nullopt;
}

void QtCustomButton::showShortcutCaption(appkit::AttributedString attributes) {
    appkit::AttributedString text;
    if (auto caption = shortcutCaption()) {
        text = std::move(attributes);
        text.string = std::move(*caption);
    }
    BlankTextField* label = shortcutTextRepresentation();
    // A new text is placed at once: a key recorded from a menu shows before the next layout.
    const bool changed = label->attributedStringValue() != text;
    setLabelText(*label, std::move(text));
    if (changed) placeShortcutLabel();
    setNeedsDisplay();
}

void QtCustomButton::placeShortcutLabel() {
    BlankTextField* shortcut = shortcutTextRepresentation();
    shortcut->sizeToFit();
    appkit::setFrameOriginOf(*shortcut,
                             {bounds().width - shortcut->width() - elementSize(ElementSize::inset),
                              rounded(elementSize(ElementSize::buttonHeight) / 2) - rounded(shortcut->height() / 2.0)});
}

void QtCustomButton::showBigTitle(const std::string& text, const QColor& colour) {
    setLabelText(*bigTitle(), {text, appkit::Font::boldSystemFont(elementSize(ElementSize::fontSize)),
                               appkit::colorFromQt(colour), centredParagraphStyle()});
}

// MARK: teardown

void QtCustomButton::prepareForRemoval() {
    // The registry holds the row's listeners and they hold the row: deliveries end here.
    removeEngineRegistrations();
    // Loops already queued end by their own conditions.
    animationLoopQueue.reset();
    associatedTouchBarButton = nullptr;
    shortcutManager().removeShortcut(shortcutId());
    p_associatedTableView.reset();
    p_buttonForMenu = nullptr;
    addPluginPopUp.reset();
    thisTrackingArea.reset();
    menu_.reset();
}

// MARK: engine registrations

void QtCustomButton::addEngineRegistration(std::weak_ptr<IPCNotification> registration) {
    // A row registers a few listeners while it is made: room for them at once.
    if (engineRegistrations_.capacity() == 0) engineRegistrations_.reserve(kUsualRegistrations);
    engineRegistrations_.push_back(std::move(registration));
    ++registrationsVersion_;
}

std::shared_ptr<IPCNotification> registerRowListener(QtCustomButton& row, EngineWritesTypes type,
                                                     RowListener::Handler handler, RowListener::Match match) {
    // The row's listener that matches so, if it registered one already.
    std::shared_ptr<IPCNotificationListener> listener;
    for (const auto& weak : row.engineRegistrations()) {
        const auto earlier = weak.lock();
        const auto* own = earlier ? dynamic_cast<const RowListener*>(earlier->listener.get()) : nullptr;
        if (own != nullptr && own->standsFor(row, match)) {
            listener = earlier->listener;
            break;
        }
    }
    if (!listener) listener = std::make_shared<RowListener>(row, match);
    auto registration = std::make_shared<IPCNotification>(listener, type);
    // Its handler before the registry can match it.
    static_cast<RowListener&>(*listener).setHandler(registration, std::move(handler));
    sharedIPCNotificationManager().addListener(registration);
    row.addEngineRegistration(registration);
    return registration;
}

void QtCustomButton::syncListenerIDs() {
    // Every layout pass and drawing asks: nothing new since the last time, nothing to give.
    if (syncedVersion_ == registrationsVersion_ && syncedPluginID_ == associatedPluginID &&
        syncedPresetID_ == associatedPresetID)
        return;
    std::erase_if(engineRegistrations_, [](const auto& registration) { return registration.expired(); });
    for (const auto& weak : engineRegistrations_) {
        const auto registration = weak.lock();
        IPCNotificationListener* listener = registration ? registration->listener.get() : nullptr;
        if (listener == nullptr) continue;
        // The row's registrations are its own listeners' (registerRowListener).
        if (auto* own = dynamic_cast<RowListener*>(listener)) {
            own->followRow(associatedPluginID, associatedPresetID);
            continue;
        }
        if (listener->associatedPluginID() != associatedPluginID) listener->setAssociatedPluginID(associatedPluginID);
        if (listener->associatedPresetID() != associatedPresetID) listener->setAssociatedPresetID(associatedPresetID);
    }
    syncedVersion_ = registrationsVersion_;
    syncedPluginID_ = associatedPluginID;
    syncedPresetID_ = associatedPresetID;
}

// MARK: services

QtCustomButton* chainRow(CustomButton* button) { return dynamic_cast<QtCustomButton*>(button); }

void installCustomButtonServices() {
    presetButtonNeighbours().makePlaceholderButton = [] {
        return std::shared_ptr<CustomButton>(makeRow<QtCustomButton>());
    };
}
