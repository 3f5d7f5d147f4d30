// QtCustomButton: the chain row of the main window as a widget, the model's CustomButton drawn
// and operated. Every row descends from it: the stage rows of a chain (one subclass per kind of
// stage), the preset rows, the output rows and the empty-chain placeholder, which is a plain
// QtCustomButton. It owns the look they share (a rounded body in theme colours, a title cut to
// fit, a bypass mini-button and a warning glyph at the left, a shortcut label at the right, a
// loading spinner, blink and pulse animations that double as MIDI feedback), the decision order
// of the mouse, and the hooks the subclasses override. A row makes its views only when it first
// comes into sight (setUpContents): lists of thousands of rows show a few hundred at most. The
// row's frames are flipped (y down from its top), so the layout numbers are those of the row's
// own bands. Rows live in shared pointers held by the tables and the preset list; a parent only
// shows them. Main thread only, except that the blink and pulse loops wait on the row's own
// serial queue.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QPointer>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "buttons/BlankButton.h"
#include "buttons/RowListener.h"
#include "model/ButtonTypes.h"
#include "model/CustomButton.h"
#include "model/CustomTableView.h"
#include "platform/appkit/Events.h"
#include "platform/appkit/ImageView.h"
#include "platform/appkit/Menu.h"
#include "platform/appkit/ProgressIndicator.h"
#include "platform/appkit/View.h"
#include "platform/foundation/Dispatch.h"
#include "shortcuts/ShortcutButton.h"
#include "themes/BlankTextField.h"
#include "themes/CustomSlider.h"

class IPCNotification;
class MessageDataClass;
class QPainter;

class QtCustomButton : public ShortCutButton, public CustomButton {
public:
    // Both initialisers of the platform: the initial values. The set-up (setupButton, a
    // subclass's own included) runs in setUp(), once the whole row is made: rows are made with
    // makeRow, which does both.
    QtCustomButton();
    explicit QtCustomButton(const appkit::Rect& frame, appkit::ViewHolder* holder = nullptr);
    ~QtCustomButton() override;

    // MARK: stored properties, in declaration order

    bool canDrag = false;
    bool ignoreNextMouseUp = false;            // set and read by the drag window
    appkit::Point startingLocation{0, 0};      // the last point the row was pressed or moved at
    std::atomic<bool> spinnerStopped{false};   // a stop came: a late start must not show the spinner
    double animationOffset = 0;                // extra height during the table's row animations
    std::atomic<int> blinkCount{0};            // completed blinks of the running loop
    // The serial queue "Blink Animation", made on the first blink or pulse.
    std::shared_ptr<fnd::DispatchQueue> animationLoopQueue;
    std::atomic<bool> canPulse{false};  // a pulse loop runs while it is true
    subButtonType _subType = subButtonType::none;
    std::shared_ptr<appkit::Menu> presetMenu;  // read by the preset context menu's refresh
    // The kinds kept while the stage menu turns the row into a shortcut row.
    std::optional<myButtonType> preShortcutButtonType;
    std::optional<subButtonType> preShortcutSubType;
    // The Touch Bar button that mirrors the row. No desktop here has a Touch Bar, so it stays
    // null; the removal and the stage menu still let go of it where a bar's button would end.
    QPointer<appkit::Button> associatedTouchBarButton;
    std::shared_ptr<appkit::Image> bypassedImage;
    std::shared_ptr<appkit::Image> unbypassedImage;
    QColor buttonColour;                          // the body when not highlighted
    std::shared_ptr<appkit::Menu> addPluginPopUp;  // the menu of the sub-graph add button
    std::weak_ptr<CustomTableView> p_associatedTableView;
    QPointer<QWidget> shortCutView;  // the recorder that replaces the row while it records
    std::optional<appkit::EventMonitorToken> escapeKeyMonitor;  // removed by the main window when it closes
    std::optional<int> originalRow;  // the table row a drag began at
    // The paragraph style of the shown title. Never changed in place (updateTitle makes a new one),
    // so every row starts with the same default one.
    std::shared_ptr<appkit::ParagraphStyle> paragraphStyle = defaultTitleStyle();
    std::string lastTitle;
    bool lastHighlighted = false;
    std::optional<appkit::Rect> thisTrackingArea;  // the row's bounds, redone when it changes
    fnd::Date mouseEnteredView = fnd::Date::now();
    std::uint32_t subGraphLatency = 0;
    bool mouseInsideTable = false;
    std::optional<pluginMenuType> menuType = pluginMenuType::normal;
    float delayValue = 0;
    bool isRecording = false;
    QPointer<appkit::Button> p_buttonForMenu;  // the button the stage menu acts for: the row

    // MARK: overridable operations, in slot order

    void prepareForRemoval() override;
    virtual bool lockPosition() const { return lockPosition_; }
    void setLockPosition(bool lock) { lockPosition_ = lock; }
    fnd::Size preferredSize() const override;
    // Only the rows that load something (preset and plug-in rows) show the loading spinner.
    virtual bool takesLoadingSpinner() const { return false; }
    void startLoadingSpinner() override;
    void stopLoadingSpinner() override;
    bool isLoading() const override { return spinnerWhenSetUp_ || (loadingSpinner_ && !loadingSpinner_->isHidden()); }
    // The warning glyph, and the reason as the row's tooltip and accessible description.
    void showProblem(const std::optional<std::string>& reason) override;
    // The warning glyph alone, the tooltip left as it is.
    void showWarningGlyph();
    // Blinks three times while the mouse is held still on the row, then runs the completion.
    virtual void blinkBeforeAction(std::function<void()> completion);
    // Pulses until canPulse is cleared.
    void startPulse() override;
    // The main window reaches these through the model's row when it closes or hears a key.
    bool getCanPulse() const override { return canPulse.load(); }
    void setCanPulse(bool pulse) override { canPulse = pulse; }
    void setButtonAlpha(double alpha) override { setAlphaValue(alpha); }
    void removeEscapeKeyMonitor() override;
    // The _enabled setter: stores, then updateBypassImage.
    virtual void set_enabled(bool value);
    bool _enabled() const { return enabled; }
    appkit::ProgressIndicator* spinner();
    appkit::ProgressIndicator* loadingSpinner();
    BlankTextField* timer();
    BlankTextField* titleTextField() override;
    BlankTextField* bigTitle();
    // The big title if it has been made, without making it (for a drawing, which makes no view).
    BlankTextField* madeBigTitle() const { return bigTitle_; }
    BlankTextField* shortcutTextRepresentation();
    void updateTitle(const std::string& title, BlankTextField* label, bool indent) override;
    void showTitle(const std::string& title) override;
    void titleEditingBegan() override {}
    void titleEditingEnded() override {}
    BlankButton* renamingCancelButton();
    virtual void setupButton();
    BlankTextField* mixTitle();
    // openMenu: pops the sender's menu up at the row; the sender is the row or one of its buttons.
    void openMenu(appkit::Button* sender) override;
    void unhighlightButton();
    // Ends the three menu-tracking observations that openMenu: made for the row's open menu.
    void removeMenuTrackingObservers() override;
    // The click. The base only ends the press.
    virtual void primaryAction();
    virtual appkit::AttributedString shortcutAttributes() const;
    void updateShortcutLabel() override;
    // The action of the bypass mini-button (secondaryButtonAction:); the sender is the mini-button.
    virtual void secondaryButtonAction(appkit::Button* sender);
    std::optional<std::string> textEditCommitted(const std::string& text) override;
    void sliderMoved(CustomSlider* sender) override;
    virtual void showValue(float value) { (void)value; }
    virtual void refreshTitle();
    // A name assistive software reads: a row kind's own words, then a blank and the row's title
    // unless the words stand alone ("Plugin:" names the row "Plugin: Reverb").
    struct SpokenName {
        std::string words;
        bool titleFollows = true;
    };
    // What assistive software calls a row of this kind (no words: its title alone) and its bypass
    // mini-button (no words: the mini-button keeps the name it has). Showing the title names both.
    virtual SpokenName spokenRowName() const { return {}; }
    virtual SpokenName spokenBypassName() const { return {}; }

    // MARK: the rest of the class

    // The bypass mini-button, made when first asked for; madeBypassButton makes none.
    BlankButton* bypassButton() override;
    BlankButton* madeBypassButton() const { return bypassButton_; }
    // The mini-button's shortcut id and MIDI message, as the row factory gives them. The
    // mini-button is made for them only when a binding of the id is there to attach to; else
    // they wait for the mini-button to be made (a chain of thousands of stages shows a few
    // hundred rows, and a binding is rare), which then holds them as if made at once.
    void setBypassShortcut(const std::string& id, std::shared_ptr<MyMidiPacket> packet);
    // The mini-button's shortcut id, made or waiting; empty for none.
    std::string bypassShortcutId() const;
    // The registry's bindings changed: the mini-button attaches to its id's binding anew (made
    // now if it was waiting and a binding is there), or lets its MIDI message go without one.
    void relinkBypassShortcut();
    void setRenamingCancelButtonHidden(bool hidden) override;

    // The frame with its height increased by animationOffset, as the tables read it during row
    // animations; placing the row takes the rectangle unchanged.
    appkit::Rect frame() const;
    bool isFlipped() const override { return true; }
    void setFrameSize(const appkit::Size& size) override;
    void updateTrackingAreas();
    virtual void mouseEntered();
    virtual void mouseExited();
    void updateBypassImage() override;
    // "Plugin.Bypass.Value" for the row's stage (param1 a Bool, true = bypassed): the mini-button
    // shows it, the stage's pluginBypassed records it (the preset is neither stored nor sent),
    // and the controller bound to the mini-button hears 127 or 0. A param1 that is missing or
    // holds no Bool changes nothing.
    void handleBypassValue(const MessageDataClass& message);
    // The mini-button's two looks from the shared bypass glyphs of the row's highlight.
    void refreshBypassImages();
    // Redraws the row and sends its highlight to the controller bound to it.
    void sendHighlightFeedback() override;
    // Sends isRecording to the controller bound to the row.
    void sendRecordingFeedback();
    // Sends 127 (on) or 0 on the row's own MIDI message to the controller of the row's binding.
    void sendStateFeedback(bool on);
    void highlightButton();
    // performClick: and accessibilityPerformPress: the click, never the platform's action.
    void performClick() override;
    bool accessibilityPerformPress() override;
    virtual void rightMouseDown();
    // setMSvsSamples: of the delay stage's unit items.
    void setMSvsSamples(const std::shared_ptr<appkit::MenuItem>& sender);
    // The row's own menu (the stage menu, or the preset menu of its last opening).
    std::shared_ptr<appkit::Menu> viewMenu() const override { return menu_; }
    void setViewMenu(std::shared_ptr<appkit::Menu> menu) override { menu_ = std::move(menu); }
    void showAndRedraw() override;
    void resignFirstResponder() override;
    // The shortcut of the row's element, as the ShortCutButton it is holds it.
    std::string shortcutId() const override { return ShortCutButton::shortcutId(); }
    void setShortcutId(const std::string& shortcutId) override { ShortCutButton::setShortcutId(shortcutId); }
    std::shared_ptr<ShortcutListener> shortcutListener() const override { return ShortCutButton::shortcutListener(); }
    std::shared_ptr<ShortcutNotification> shortcutBinding() const override { return shortcutNotification; }
    void setShortcutBinding(std::shared_ptr<ShortcutNotification> binding) override {
        shortcutNotification = std::move(binding);
    }
    void setMidiPacket(std::shared_ptr<MyMidiPacket> packet) override { myMidiPacket = std::move(packet); }
    // The menu a sender of openMenu: carries (the row's own for none); none for a sender without
    // one.
    virtual std::shared_ptr<appkit::Menu> menuOfSender(appkit::Button* sender) const;
    // The row's body drawing (drawRect:); subclasses extend it.
    virtual void drawRect(QPainter& painter, const QRectF& dirtyRect);
    // Marks the row for redrawing; while the row draws, it already is.
    void setNeedsDisplay() override;

    // Ends the making of the row, once the whole row is made (makeRow calls it). The row's own
    // views, and setupButton (a subclass's own included) with them, come later, in
    // setUpContents: a chain or preset list of thousands of rows shows a few hundred at most.
    void setUp();
    // The same for a row whose maker gives it its stage menu at once (the row factory): it does
    // without the stage menu every new row starts with.
    void setUpWithoutStageMenu();
    // Makes the row's views and runs setupButton, once, then shows in them what the row was
    // told meanwhile (title, state, size). The row's first drawing asks for it, so only rows
    // that come into sight set theirs up; every accessor of a view asks for it too (but the
    // title label's and the mini-button's), so a view is there whenever anything reads it.
    // Until then the row keeps its size, title and state, and is named for assistive software.
    void setUpContents();
    bool contentsSetUp() const { return contentsSetUp_; }

    // The row's own views; each sets the contents up first. All but the warning glyph (as the big
    // title, the mix label, the shortcut label and the renaming cancel glyph) are made when first
    // asked for, set up, stacked and placed as the set-up would have.
    BlankButton* latencyReadout();
    appkit::ImageView* warningImage() { setUpContents(); return warningImage_; }
    BlankTextField* subTitleTextField();
    CustomSlider* customSlider();
    BlankButton* subGraphAddPluginButton();
    appkit::ImageView* signalView();
    // Keeps a registration of the row with the engine-message registry (registerRowListener);
    // the registry owns it, and the row's teardown (or its end) removes every one.
    void addEngineRegistration(std::weak_ptr<IPCNotification> registration);
    // The registrations added so far, some perhaps ended.
    const std::vector<std::weak_ptr<IPCNotification>>& engineRegistrations() const { return engineRegistrations_; }
    // Gives the listeners of the row's registrations the row's current ids. A row registers while
    // it is made, before the row factory gives it its stage, and messages are matched by the
    // listener's id; so layout and drawing, which follow every change of the ids, call this.
    void syncListenerIDs();

protected:
    // Let go by its last list: from now on neither the engine, a key nor a queued step reaches it.
    void didRelease() override;
    void mouseDown(const appkit::Event& event) override;
    void mouseUp(const appkit::Event& event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // True while drawRect runs.
    bool isDrawing() const { return drawing_; }
    // Where the title label starts in the row.
    virtual double titleLabelX() const { return 0; }
    // What the shortcut caption reads: the key shortcut of the row's first binding (modifiers,
    // then key), else byte 1 of the row's MIDI message in decimal (nothing for a shorter one);
    // none when the row has neither.
    std::optional<std::string> shortcutCaption() const;
    // The caption shown in the attributes (emptied when there is none); the row redraws.
    void showShortcutCaption(appkit::AttributedString attributes);
    // The large caption: the text in the bold system font of the font size, centred, in the
    // colour; set only when it changes.
    void showBigTitle(const std::string& text, const QColor& colour);
    // The title label sized to fit, as wide as the row, centred in the first button-height band.
    void placeTitleLabel();
    // The shortcut label sized to fit, at the right end of the first button-height band.
    void placeShortcutLabel();

private:
    static std::shared_ptr<appkit::ParagraphStyle> defaultTitleStyle();
    void initialValues();
    // The row's and its mini-button's names for this title, each set only when it changes.
    void nameForAssistiveSoftware(const std::string& title);
    // Makes the row's own views, once, unplaced and not set up.
    void makeViews();
    // The row's own views in the order they stack in, the last on top; null for one not made.
    std::vector<QWidget*> stackedViews() const;
    // A view made when first asked for, once the set-up has stacked the others: added, and
    // stacked where the set-up would have put it.
    // False before the set-up, which then sets the view up and stacks it with the rest.
    bool madeLate(QWidget& view);
    void stackMadeLate(QWidget& view);
    // Each view made when first asked for, placed as the layout places it.
    void placeCancelGlyph(double width);
    void placeSubTitle(double width);
    void placeLatencyReadout();
    // What the last layout pass placed the row's views from, and where it left them.
    struct Placement {
        appkit::Size size;
        QSize rowSize;
        std::array<double, 4> metrics{};  // band height, padding, glyph side, inset
        double titleX = 0;
        appkit::AttributedString titleText;
        std::optional<appkit::AttributedString> titlePlaceholder;
        QFont titleFont;
        bool cancelShown = false;
        bool shortcutShown = false;
        appkit::AttributedString shortcutText;
        std::array<const QWidget*, 6> views{};
        std::array<QRect, 6> geometries{};
    };
    std::array<QWidget*, 6> placedViews() const;
    std::array<double, 4> placementMetrics() const;
    // True when a pass at this size would place every view where it already is: the inputs of
    // the last placement are unchanged and no view has moved since.
    bool placementHolds(const appkit::Size& size) const;
    // The title cut to the limit (cutTitle), kept for the next pass with the same two.
    const std::string& cutToFit(const std::string& title, int limit);
    void rememberPlacement(const appkit::Size& size);
    // What the set-up does to each of them: at the set-up if made by then, else when made.
    void setUpAddButton();
    void setUpSlider();
    void setUpCancelGlyph();
    void setUpSubTitle();
    void setUpSignalView();
    void setUpLatencyReadout();
    // Sends the highlight (127 or 0) for the first binding of the row's shortcut id.
    void sendFeedback(const MyMidiPacket& packet, bool on) const;
    // The steps of the blink loop, each on the main queue.
    void blinkWait(std::function<void()> completion);
    void blinkCycle(const appkit::Point& start, int cycle, std::function<void()> completion);
    bool blinkMayGoOn(const appkit::Point& start) const;
    void endBlink();
    void pulseStep();
    void makeAnimationLoopQueue();
    void removeEngineRegistrations();

    bool lockPosition_ = false;
    std::shared_ptr<appkit::Menu> menu_;
    BlankButton* bypassButton_ = nullptr;  // made when first asked for (bypassButton)
    // The mini-button's shortcut while it waits to be made (setBypassShortcut).
    struct WaitingShortcut {
        std::string id;
        std::shared_ptr<MyMidiPacket> packet;
    };
    std::optional<WaitingShortcut> waitingBypassShortcut_;
    // The row's own views, made with its contents (setUpContents).
    BlankButton* latencyReadout_ = nullptr;
    appkit::ImageView* warningImage_ = nullptr;
    BlankTextField* subTitleTextField_ = nullptr;
    CustomSlider* customSlider_ = nullptr;
    BlankButton* subGraphAddPluginButton_ = nullptr;
    appkit::ImageView* signalView_ = nullptr;
    QPointer<appkit::ProgressIndicator> spinner_;
    QPointer<appkit::ProgressIndicator> loadingSpinner_;
    QPointer<BlankTextField> timer_;
    QPointer<BlankTextField> titleTextField_;
    QPointer<BlankTextField> bigTitle_;
    QPointer<BlankTextField> shortcutTextRepresentation_;
    QPointer<BlankButton> renamingCancelButton_;
    QPointer<BlankTextField> mixTitle_;
    bool drawing_ = false;
    bool setUp_ = false;
    bool contentsSetUp_ = false;
    bool viewsStacked_ = false;  // the set-up has stacked the row's views
    // A load told to a row not yet set up, shown when it is: a chain of thousands of stages
    // reports each stage's load, and the rows out of sight need no views for it.
    bool spinnerWhenSetUp_ = false;
    bool shortcutShownWhenSetUp_ = false;
    bool warningWhenSetUp_ = false;
    std::optional<Placement> placement_;
    // The title as last cut to fit its label: the title, the limit, and what shows.
    std::string cutFrom_, cutShown_;
    int cutLimit_ = -1;
    std::vector<std::weak_ptr<IPCNotification>> engineRegistrations_;
    // What the listeners were last given (syncListenerIDs): the ids, and the list's version.
    std::string syncedPluginID_, syncedPresetID_;
    std::uint64_t registrationsVersion_ = 0, syncedVersion_ = ~std::uint64_t{0};
};

// Where the next row made starts, while a chain's rebuild makes a row for one of its stages: in the
// holder of the table it joins, so it is never a window of its own, not even while it is made (Qt
// then keeps no window data for it and moves it into the table's widgets only once), and with its
// stage's ids, so the engine listeners its making registers are filed under the stage from the
// start instead of being filed again at its first layout. The first row made in the scope takes
// it (a row made inside that row's making starts as any other row does); one scope at a time.
class NewRowPlace {
public:
    NewRowPlace(appkit::ViewHolder* holder, const std::string& pluginID, const std::string& presetID);
    ~NewRowPlace();
    NewRowPlace(const NewRowPlace&) = delete;
    NewRowPlace& operator=(const NewRowPlace&) = delete;

    // The holder of the row about to be made, none outside a scope.
    static appkit::ViewHolder* pendingHolder();
    // The scope for the row being made, then none: the row takes it.
    static const NewRowPlace* take();

    appkit::ViewHolder* const holder;
    const std::string& pluginID;
    const std::string& presetID;
};

// A new row of the class, set up: the way every row is made. When the last list lets the row go
// it leaves the screen at once and is deleted once the event being handled is over: a row is
// often dropped inside its own click or menu (deleting its preset, removing its stage).
template <class Row, class... Args>
std::shared_ptr<Row> makeRow(Args&&... args) {
    auto row = appkit::makeSharedWidget<Row>(std::forward<Args>(args)...);
    row->setUp();
    return row;
}

// makeRow for a maker that gives the new row its stage menu at once.
template <class Row>
std::shared_ptr<Row> makeRowWithoutStageMenu() {
    auto row = appkit::makeSharedWidget<Row>();
    row->setUpWithoutStageMenu();
    return row;
}

// Shows the level of a "Plugin.Signal.Level" message on the row's meter: "soundMeter Peak" at
// 1.0 or more, else "soundMeter", at alpha level × 10. Nothing when the message has no level.
void showSignalLevel(const MessageDataClass& message, QtCustomButton& row);

// A new registration for the row, appended to the shared registry, of the row's listener that
// matches so (made with its first registration); the caller keeps it weakly, and so does the
// row, whose ids its listener follows (syncListenerIDs).
std::shared_ptr<IPCNotification> registerRowListener(QtCustomButton& row, EngineWritesTypes type,
                                                     RowListener::Handler handler = {},
                                                     RowListener::Match match = RowListener::Match::rowStage);

// The row a model button is, if any.
QtCustomButton* chainRow(CustomButton* button);

// Makes the preset list's placeholder row a chain row, as its other rows are. Start-up calls it
// once.
void installCustomButtonServices();
