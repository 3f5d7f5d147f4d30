// The chain row offscreen: its title cut and colours, the body, border and bypass states on
// rendered pixels, the shortcut label, its layout, teardown, the decision order of the mouse
// and the menu, the bypass mini-button, the slider, the delay's units, the spinner, blink and
// pulse on the fake clock, the MIDI feedback and the signal meter.
#include <gtest/gtest.h>

#include <QPaintEvent>

#include "buttons/ChainRowTestSupport.h"
#include "engine/MessageHelperFunctions.h"
#include "model/CopyJob.h"
#include "model/Defaults.h"
#include "model/PresetGlobals.h"
#include "tests/support/FakeMainWindow.h"
#include "shortcuts/SystemShortcutMonitor.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/NumberText.h"
#include "tests/support/ModifierFlags.h"

namespace {

// A row that records the steps of the base it passes through.
class ProbeRow : public QtCustomButton {
public:
    // The steps in the order they came, so a test can compare the whole list and also notice a
    // step that should not have happened.
    std::vector<std::string> calls;
    // What the row answers when asked whether it takes a loading spinner. It is off by default, so
    // a spinner test must set it before startLoadingSpinner.
    bool spins = false;
    int paints = 0;
    void primaryAction() override {
        calls.push_back("click");
        QtCustomButton::primaryAction();
    }
    void openMenu(appkit::Button* sender) override {
        // The row's own menu and the add button's menu arrive through the same method; the sender
        // is what tells them apart.
        calls.push_back(sender == this ? "menu" : "menu of a sub-button");
        QtCustomButton::openMenu(sender);
    }
    // The popover and the value stop here and are not passed to the base, unlike the click and the
    // menu, which are recorded and then carried out.
    void openShortcutPopover() override { calls.push_back("popover"); }
    void showValue(float value) override { calls.push_back("value " + fnd::formatFixed(value, 2)); }
    bool takesLoadingSpinner() const override { return spins; }
    // Counts the real drawings. Tests compare the count before and after a turn of the event loop
    // to see whether a redraw was asked for.
    void drawRect(QPainter& painter, const QRectF& dirty) override {
        ++paints;
        QtCustomButton::drawRect(painter, dirty);
    }
};

// A menu with one item, as a stage menu holds them.
std::shared_ptr<appkit::Menu> oneItemMenu() {
    auto menu = std::make_shared<appkit::Menu>();
    menu->addItem(std::make_shared<appkit::MenuItem>("Remove"));
    return menu;
}

// A level in the form in which an engine message carries it in param1: a keyed archive of a
// number, widened from float to double first.
fnd::Data archivedFloat(float value) {
    return *fnd::KeyedArchiver::archivedData(fnd::Object(fnd::Value(static_cast<double>(value))), false);
}

using Flags = appkit::EventModifierFlags;
using vxtest::kOption;
using vxtest::kControl;
using vxtest::kCommand;
using vxtest::kShift;

}  // namespace

// MARK: title, colours and drawing

TEST_F(ChainRowTest, TitleIsCutToTheLimitOfItsTableAndShortcut) {
    struct Case {
        std::optional<tableType> table;  // none: in no table
        bool shortcut;
        int limit;
    };
    // The table sets the base limit and a shortcut takes 5 characters off it: 24 becomes 19 in a
    // normal table, and 19 becomes 14 in an ms table or outside a table.
    for (const Case& c : {Case{tableType::normal, false, 24}, Case{tableType::normal, true, 19},
                          Case{tableType::subTable, false, 19}, Case{tableType::ms, true, 14},
                          Case{std::nullopt, false, 19}, Case{std::nullopt, true, 14}}) {
        auto row = shownRow();
        // The row refers to its table weakly, so this local pointer has to keep the table alive
        // until the titles have been checked.
        auto table = std::make_shared<enginetest::FakeTable>();
        if (c.table) {
            table->_tableType = *c.table;
            row->p_associatedTableView = table;
        }
        if (c.shortcut) {
            row->shortcutTextRepresentation()->setHidden(false);
            bound("row-" + std::to_string(c.limit), true, false);
            row->setShortcutId("row-" + std::to_string(c.limit));
            row->updateShortcutLabel();
        }
        // A title of exactly the limit stays whole and one character more is cut. The ellipsis
        // comes on top of the limit: with 24, a title of 25 shows 24 characters and the ellipsis.
        const std::string exact(static_cast<std::size_t>(c.limit), 'x');
        row->updateTitle(exact, row->titleTextField(), true);
        EXPECT_EQ(shownTitle(*row), exact) << c.limit;
        row->updateTitle(exact + "y", row->titleTextField(), true);
        EXPECT_EQ(shownTitle(*row), exact + "\u2026") << c.limit;
        // Drops the bindings made in this case, so that the next case starts without a shortcut
        // left over in the shared manager.
        shortcutManager().notifications.clear();
    }
}

// The same title shown again after the limit changed is cut to the new limit, and whole again
// once the limit allows it.
TEST_F(ChainRowTest, TheSameTitleFollowsAChangeOfTheLimit) {
    auto row = shownRow();
    auto table = std::make_shared<enginetest::FakeTable>();
    table->_tableType = tableType::normal;
    row->p_associatedTableView = table;
    // The same 24 characters are passed each time while the limit goes 24, 19, 14 and back to 24.
    // A row that skipped the work because the text had not changed would keep the earlier cut.
    const std::string title(24, 'x');
    row->updateTitle(title, row->titleTextField(), true);
    EXPECT_EQ(shownTitle(*row), title);
    row->shortcutTextRepresentation()->setHidden(false);
    bound("row-limit", true, false);
    row->setShortcutId("row-limit");
    row->updateShortcutLabel();
    row->updateTitle(title, row->titleTextField(), true);
    EXPECT_EQ(shownTitle(*row), std::string(19, 'x') + "\u2026");
    table->_tableType = tableType::subTable;
    row->updateTitle(title, row->titleTextField(), true);
    EXPECT_EQ(shownTitle(*row), std::string(14, 'x') + "\u2026");
    // Removing the binding gives the 5 characters back. The label is updated before the title, so
    // that the title is cut with the shortcut already gone.
    shortcutManager().notifications.clear();
    row->updateShortcutLabel();
    table->_tableType = tableType::normal;
    row->updateTitle(title, row->titleTextField(), true);
    EXPECT_EQ(shownTitle(*row), title);
}

TEST_F(ChainRowTest, TitleColourAndIndentFollowTheRowsState) {
    auto row = shownRow("Reverb");
    // The fixture gives the eight title and shortcut keys eight different greys, so a colour taken
    // from the wrong state or from the other text fails the comparison. Setting the state is
    // followed by refreshTitle, which builds the title's attributes anew.
    for (const auto& [isHighlighted, isEnabled, key] :
         std::vector<std::tuple<bool, bool, std::string>>{{true, true, "Highlighted & Enabled"},
                                                          {false, true, "Unhighlighted & Enabled"},
                                                          {true, false, "Highlighted & Disabled"},
                                                          {false, false, "Unhighlighted & Disabled"}}) {
        row->_isHighlighted = isHighlighted;
        row->set_enabled(isEnabled);
        row->refreshTitle();
        EXPECT_EQ(row->titleTextField()->attributedStringValue().foregroundColor,
                  appkit::colorFromQt(colourForKey("Standard Button Font Colour: " + key)));
        EXPECT_EQ(row->shortcutAttributes().foregroundColor,
                  appkit::colorFromQt(colourForKey("Standard Button Shorcut: " + key)));
    }
    EXPECT_EQ(row->paragraphStyle->firstLineHeadIndent, 0);
    // A visible power glyph stands at the left of the title, so the first line is indented by four
    // paddings. While the glyph is hidden the title starts at 0.
    row->bypassButton()->setHidden(false);
    row->refreshTitle();
    EXPECT_EQ(row->paragraphStyle->firstLineHeadIndent, 4 * elementSize(ElementSize::padding));
    EXPECT_EQ(row->titleTextField()->attributedStringValue().paragraphStyle, row->paragraphStyle);
}

TEST_F(ChainRowTest, BodyAndBorderShowTheDrawingStatesOnScreen) {
    // The title is empty so that the pixel in the middle of the row is body colour and not part of
    // a letter.
    auto row = shownRow("");
    const int mid = row->height() / 2;
    // The placeholder: the blank colour inside a dotted border of 4 points, 3 on and 2 off.
    EXPECT_TRUE(near(pixel(*row, 100, mid), blank));
    const QImage image = row->grab().toImage();
    int border = 0;
    // Dashes that start between pixels cover their end pixels in part: a pixel counts as dash
    // when it is more the dash's colour than the body's.
    for (int x = 50; x < 150; ++x) border += image.pixelColor(x, 0).red() > 125 ? 1 : 0;
    EXPECT_GE(border, 50);
    EXPECT_LE(border, 70);
    EXPECT_TRUE(near(image.pixelColor(100, 2), blank));  // a 4-point line shows 2 points inside

    row->showDottedBorder = false;
    row->buttonColour = unhighlighted;
    EXPECT_TRUE(near(pixel(*row, 100, 0), unhighlighted));

    // The highlight wins over the row's own buttonColour, which is still set from the step before.
    row->_isHighlighted = true;
    EXPECT_TRUE(near(pixel(*row, 100, mid), highlighted));

    // Bypassed: the body at half its alpha over the view's background.
    row->_isHighlighted = false;
    row->set_enabled(false);
    // The background is sampled outside the row, where the superview shows alone. Half alpha gives
    // the mean of both colours: a body channel of 90 over a background of 240 should come out as
    // 165, give or take the tolerance of 12.
    const QColor under = pixel(*superview, 5, 5);
    const QColor half = pixel(*row, 100, mid);
    EXPECT_TRUE(near(half, QColor((unhighlighted.red() + under.red()) / 2, (unhighlighted.green() + under.green()) / 2,
                                  (unhighlighted.blue() + under.blue()) / 2),
                     12))
        << half.name().toStdString();
}

TEST_F(ChainRowTest, BypassMiniButtonShowsTheImageOfTheEnabledState) {
    auto row = shownRow();
    // The images are compared as objects and their pixels are not read, so they need no content.
    // set_enabled alone must change the image; the test does not ask for a refresh.
    row->bypassedImage = std::make_shared<appkit::Image>(QImage(4, 4, QImage::Format_ARGB32));
    row->unbypassedImage = std::make_shared<appkit::Image>(QImage(5, 5, QImage::Format_ARGB32));
    row->set_enabled(false);
    EXPECT_EQ(row->bypassButton()->image(), row->bypassedImage);
    row->set_enabled(true);
    EXPECT_EQ(row->bypassButton()->image(), row->unbypassedImage);
}

TEST_F(ChainRowTest, DrawingSettlesWithoutAskingForAnotherDrawing) {
    auto row = shownRow<ProbeRow>("Settles");
    // The power glyph and the shortcut label are shown so that drawing them is part of the pass. A
    // drawing that changes text or geometry each time would ask for the next one and keep the
    // application busy for ever.
    row->bypassButton()->setHidden(false);
    row->shortcutTextRepresentation()->setHidden(false);
    // Paints still waiting from showing the row are worked off first. repaint then draws at once,
    // and the count taken after it must survive five more turns of the event loop.
    QCoreApplication::processEvents();
    row->repaint();
    const int after = row->paints;
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(row->paints, after);
}

TEST_F(ChainRowTest, ShortcutLabelShowsTheKeyShortcutElseTheMidiDataByte) {
    auto row = shownRow();
    BlankTextField* label = row->shortcutTextRepresentation();
    label->setHidden(false);

    // This binding has both a key and a MIDI message, and the key is what the label shows. The
    // next one has MIDI alone, and there the label shows 60, the data byte after the status byte.
    bound("with-key", true, true);
    row->setShortcutId("with-key");
    row->updateShortcutLabel();
    EXPECT_EQ(label->stringValue(), "\u2318K");
    EXPECT_EQ(label->attributedStringValue().font->name, "Helvetica Neue");
    EXPECT_EQ(label->attributedStringValue().foregroundColor,
              appkit::colorFromQt(colourForKey("Standard Button Shorcut: Unhighlighted & Enabled")));

    bound("midi-only", false, true);
    row->setShortcutId("midi-only");
    row->updateShortcutLabel();
    EXPECT_EQ(label->stringValue(), "60");

    // The row's own packet goes before that of the binding. It has a status byte and no data byte,
    // so the label is empty even though the binding would still give 60.
    row->myMidiPacket = std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0x90}, "Pads");
    row->updateShortcutLabel();
    EXPECT_EQ(label->stringValue(), "");

    // With an id that has no binding, the label's attributes go as well as its characters: it
    // equals a default-made string.
    row->setShortcutId("nothing");
    row->updateShortcutLabel();
    EXPECT_EQ(label->attributedStringValue(), appkit::AttributedString{});
}

TEST_F(ChainRowTest, LayoutPlacesTheGlyphsAndLabelsInTheFirstBand) {
    auto row = shownRow("Layout", 200);
    const double band = elementSize(ElementSize::buttonHeight), padding = elementSize(ElementSize::padding);
    const double glyph = elementSize(ElementSize::glyphSize), inset = elementSize(ElementSize::inset);
    // The expected positions below are worked out from one band and not from the row's height, so
    // a glyph centred in the whole row would sit half a band too low and fail.
    row->setFrameSize({200, 2 * band});  // a two-band row: everything stays in the first band
    const double bypass = appkit::rounded(1.1 * glyph);
    EXPECT_EQ(row->bypassButton()->frame(),
              (appkit::Rect{padding, appkit::rounded(band / 2 - bypass / 2), bypass, bypass}));
    const double warning = appkit::rounded(0.6 * band);
    EXPECT_EQ(row->warningImage()->frame(), (appkit::Rect{padding, appkit::rounded(band / 2 - warning / 2), warning, warning}));
    const double cancel = appkit::rounded(0.7 * glyph);
    EXPECT_EQ(row->renamingCancelButton()->frame(),
              (appkit::Rect{200 - cancel - inset, appkit::rounded(band / 2) - appkit::rounded(cancel / 2), cancel, cancel}));
    const QRect title = row->titleTextField()->geometry();
    EXPECT_EQ(title.x(), 0);
    EXPECT_EQ(title.width(), 200);
    EXPECT_EQ(title.y(), appkit::rounded(band / 2 - appkit::rounded(title.height() / 2.0)));
    // A rename's field ends before the cancel glyph, so nothing typed runs under it; then it
    // spans the row again.
    row->titleTextField()->startEditing();
    settle();
    EXPECT_FALSE(row->renamingCancelButton()->isHidden());
    // QRect's right() is the last pixel inside the rectangle, so 1 is added to get the edge. The
    // field then ends one inset before the cancel glyph.
    EXPECT_EQ(row->titleTextField()->geometry().right() + 1, row->renamingCancelButton()->x() - static_cast<int>(inset));
    row->titleTextField()->cancelOperation();
    settle();
    EXPECT_TRUE(row->renamingCancelButton()->isHidden());
    EXPECT_EQ(row->titleTextField()->width(), 200);
    // The preferred size stays one band high although the frame was set to two: it does not follow
    // the frame.
    EXPECT_EQ(row->preferredSize(), (fnd::Size{elementSize(ElementSize::buttonWidth), band}));
    // Assigning the offset is enough to make the frame taller: two bands plus 7.
    row->animationOffset = 7;
    EXPECT_EQ(row->frame().height, 2 * band + 7);
}

// What is typed into a rename never runs under the power glyph on the left or the cancel glyph
// on the right, after the row has drawn again too, also with the glyphs scaled up.
TEST_F(ChainRowTest, ARenameFieldStaysClearOfBothGlyphsWhenTheRowDraws) {
    for (const double scale : {100.0, 200.0}) {
        SCOPED_TRACE(scale);
        // Set before the row is made and before the test asks for element sizes itself, so that
        // the row's layout and the expected values use the same scale.
        currentTheme()["Element Sizes"] = fnd::Dictionary{{"Glyph Scale", scale}};
        auto row = shownRow("Glyphs", 200);
        row->bypassButton()->setHidden(false);  // as a stage's row shows it
        row->setFrameSize({200, elementSize(ElementSize::buttonHeight)});
        BlankTextField* field = row->titleTextField();
        field->startEditing();
        settle();
        row->grab();  // a drawing pass lays the title out again
        const QRect editing = field->geometry();
        // The left edge is a lower bound, because the field may start further in, while the right
        // edge is checked exactly: one inset before the cancel glyph.
        EXPECT_GE(editing.x(), row->bypassButton()->geometry().right() + 1);
        EXPECT_EQ(editing.right() + 1, row->renamingCancelButton()->x() - static_cast<int>(elementSize(ElementSize::inset)));
        field->cancelOperation();
        settle();
        row->grab();
        EXPECT_EQ(field->geometry().x(), 0);
        EXPECT_EQ(field->width(), 200);
    }
}

TEST_F(ChainRowTest, ARowWithoutASliderLayoutTakesItsClicksItself) {
    auto row = shownRow("Plain", 200);
    row->setFrameSize({200, elementSize(ElementSize::buttonHeight)});
    // An empty slider cannot be hit. If it had a size it would lie over the row as a child widget
    // and take presses meant for the click, the menu or the drag.
    EXPECT_TRUE(row->customSlider()->size().isEmpty());
    for (const QPoint at : {QPoint(5, 5), row->rect().center(), QPoint(190, 10)}) {
        EXPECT_NE(row->childAt(at), static_cast<QWidget*>(row->customSlider())) << at.x();
    }
}

TEST_F(ChainRowTest, TeardownDropsTheBindingMenusAndReferences) {
    auto row = shownRow();
    // The binding has a MIDI message because teardown must also switch off the controller's light,
    // and without MIDI there would be no feedback to check.
    bound("torn", false, true);
    row->setShortcutId("torn");
    row->setViewMenu(oneItemMenu());
    row->p_associatedTableView = std::make_shared<enginetest::FakeTable>();
    // A running pulse gives the row its animation queue, so that there is something for the
    // removal to drop.
    row->startPulse();
    ASSERT_TRUE(row->animationLoopQueue);

    row->prepareForRemoval();
    EXPECT_FALSE(shortcutManager().firstBinding("torn"));
    ASSERT_EQ(monitor->feedback.size(), 1u);  // the controller's light goes off
    // The first two bytes are those of the binding and the value byte is 0, which stands for off.
    EXPECT_EQ(monitor->feedback[0].message, (std::vector<std::uint8_t>{0x90, 60, 0}));
    EXPECT_FALSE(row->viewMenu());
    EXPECT_FALSE(row->addPluginPopUp);
    EXPECT_FALSE(row->animationLoopQueue);
    EXPECT_TRUE(row->p_associatedTableView.expired());
    EXPECT_FALSE(row->p_buttonForMenu);
    EXPECT_FALSE(row->thisTrackingArea);
    main.advance(1.0);  // the pulse queued before ends by itself
}

// MARK: mouse and menu

TEST_F(ChainRowTest, ReleaseIsDecidedByTheModifiersHeldNow) {
    struct Case {
        Flags held;
        std::vector<std::string> calls;
        double alphaWhilePressed;
    };
    // Control goes before Option, and Command or Shift alone still clicks, but Option with Shift
    // does nothing. The press dims the row to 0.5 only when Command, Control and Option are all
    // up.
    for (const Case& c : {Case{0, {"click"}, 0.5}, Case{kCommand, {"click"}, 1.0}, Case{kShift, {"click"}, 0.5},
                          Case{kCommand | kShift, {"click"}, 1.0}, Case{kControl, {"menu"}, 1.0},
                          Case{kControl | kOption, {"menu"}, 1.0}, Case{kOption, {"popover"}, 1.0},
                          Case{kOption | kShift, {}, 1.0}}) {
        auto row = shownRow<ProbeRow>();
        row->setShortcutId("probe");
        // The simulated mouse events carry no modifiers of their own; the row asks for the flags
        // at the time. They stay set over both press and release and are cleared before the
        // checks.
        flags = c.held;
        QTest::mousePress(row.get(), Qt::LeftButton);
        EXPECT_EQ(row->alphaValue(), c.alphaWhilePressed) << c.held;
        EXPECT_EQ(pressedButton(), row);
        QTest::mouseRelease(row.get(), Qt::LeftButton);
        flags = 0;
        EXPECT_EQ(row->calls, c.calls) << c.held;
        // Only a click is expected to restore the alpha and forget the pressed button by itself,
        // so the other outcomes are not checked for it.
        if (c.calls == std::vector<std::string>{"click"}) {
            EXPECT_EQ(row->alphaValue(), 1.0);
            EXPECT_FALSE(pressedButton());
        }
    }
}

TEST_F(ChainRowTest, PressRecordsTheDragStartAndClearsTheDropState) {
    auto row = shownRow<ProbeRow>();
    // Leftovers of an earlier drag. The press has to clear the three of them, or the next drop
    // would start from a stale copy job or count as handled already.
    pendingCopyJob() = CopyJob::forChain("chain");
    presetPreviewShown() = true;
    dropHandled() = true;
    QTest::mousePress(row.get(), Qt::LeftButton);
    EXPECT_FALSE(pendingCopyJob());
    EXPECT_FALSE(presetPreviewShown());
    EXPECT_FALSE(dropHandled());
    EXPECT_EQ(mouseDownLocation(), appkit::mouseLocation());  // as the press left it
    QTest::mouseRelease(row.get(), Qt::LeftButton);
}

TEST_F(ChainRowTest, TheReleaseThatEndedADragIsNoClickAndUsesUpTheIgnoredRelease) {
    // No modifier, Option and Control stand for the three things a release can lead to: the click,
    // the popover and the menu. The end of a drag must suppress each of them.
    for (const Flags held : {Flags{0}, kOption, kControl}) {
        auto row = shownRow<ProbeRow>();
        row->setShortcutId("probe");
        flags = held;
        QTest::mousePress(row.get(), Qt::LeftButton);
        row->ignoreNextMouseUp = true;
        dropHandled() = true;  // the drop ran from the release's monitor, before the row saw it
        QTest::mouseRelease(row.get(), Qt::LeftButton);
        flags = 0;
        EXPECT_TRUE(row->calls.empty()) << held;
        // The flag is used up by this one release. If it stayed set, the user's next real click
        // would be swallowed.
        EXPECT_FALSE(row->ignoreNextMouseUp) << held;
    }
}

TEST_F(ChainRowTest, WhileAShortcutIsRecordedAReleaseOnlyReachesTheShortcutButton) {
    auto row = shownRow<ProbeRow>();
    // This flag belongs to the application and not to the row, so it is switched off again
    // straight after the clicks.
    shortcutRecordingActive() = true;
    clickWith(row.get(), 0);
    clickWith(row.get(), kControl);
    shortcutRecordingActive() = false;
    EXPECT_TRUE(row->calls.empty());
}

TEST_F(ChainRowTest, ClickEndsTheDragOfTheFloatingWindow) {
    auto row = shownRow<ProbeRow>();
    auto carried = shownRow();
    FakeMainWindow window;
    window.present = true;
    window.floatingVisible = true;
    // The floating window carries a different row from the one clicked: a click on one row ends a
    // drag that another row began. The clicked row also forgets its originalRow.
    window.floatingButton = carried;
    row->originalRow = 3;
    clickWith(row.get(), 0);
    EXPECT_EQ(window.calls, std::vector<std::string>{"orderOutFloatingWindow"});
    EXPECT_FALSE(row->originalRow);
    clickWith(row.get(), 0);  // nothing shows now: nothing to end
    EXPECT_EQ(window.calls.size(), 1u);
}

TEST_F(ChainRowTest, RightPressOpensTheMenuUnderTheRowAndTheMenuEndRestoresIt) {
    auto row = shownRow<ProbeRow>();
    row->_buttonType = myButtonType::popUp;
    auto menu = oneItemMenu();
    row->setViewMenu(menu);
    // The callback runs while the scripted menu counts as open, which is the only moment to see
    // the highlight that a pop-up row has during tracking.
    menus->dismiss([&](const std::shared_ptr<appkit::Menu>&) {
        EXPECT_TRUE(row->_isHighlighted);  // a pop-up row lights while its menu tracks
    });
    QTest::mousePress(row.get(), Qt::RightButton);
    EXPECT_EQ(row->calls, std::vector<std::string>{"menu"});
    ASSERT_EQ(menus->shown().size(), 1u);
    const auto& showing = menus->shown()[0];
    EXPECT_EQ(showing.menu, menu);
    EXPECT_EQ(showing.positioningItem, menu->itemAtIndex(0));
    EXPECT_EQ(showing.view, superview);
    // (frame x, frame y − small gap) in the superview, which measures up from its bottom.
    EXPECT_EQ(showing.location, QPointF(10, superview->height() - (100 - elementSize(ElementSize::smallGap))));
    // The restoring at the menu's end waits on the main queue. Setting the alpha here, before the
    // pump, proves that the queued step brings it back to 1.0.
    row->setAlphaValue(0.5);
    main.pump();
    EXPECT_EQ(row->alphaValue(), 1.0);
    EXPECT_TRUE(row->_isHighlighted);  // the menu end does not unhighlight

    // The observations were removed: the next opening registers them again.
    row->_isHighlighted = false;
    menus->dismiss([&](const std::shared_ptr<appkit::Menu>&) { EXPECT_TRUE(row->_isHighlighted); });
    QTest::mousePress(row.get(), Qt::RightButton);
    main.pump();
}

TEST_F(ChainRowTest, NoMenuOrAnEmptyMenuOpensNothing) {
    auto row = shownRow<ProbeRow>();
    // The two ways to a menu and the two ways of having none are paired: a Control click with no
    // menu at all, and a right press with a menu that has no items.
    row->setViewMenu(nullptr);
    clickWith(row.get(), kControl);
    row->setViewMenu(std::make_shared<appkit::Menu>());
    QTest::mousePress(row.get(), Qt::RightButton);
    EXPECT_TRUE(menus->shown().empty());
}

TEST_F(ChainRowTest, AddButtonOpensTheAddMenuThroughTheRow) {
    auto row = shownRow<ProbeRow>();
    // The add menu is kept apart from the row's view menu. The row chooses between them by the
    // sender it is given, so a click on the add button must show this one.
    row->addPluginPopUp = oneItemMenu();
    row->subGraphAddPluginButton()->setFrame({150, 2, 16, 16});
    row->subGraphAddPluginButton()->setHidden(false);
    QTest::mouseClick(row->subGraphAddPluginButton(), Qt::LeftButton);
    EXPECT_EQ(row->calls, std::vector<std::string>{"menu of a sub-button"});
    ASSERT_EQ(menus->shown().size(), 1u);
    EXPECT_EQ(menus->shown()[0].menu, row->addPluginPopUp);
}

TEST_F(ChainRowTest, BypassMiniButtonRefusesDuringARecordingAndOptionRecordsItsShortcut) {
    auto row = shownRow();
    BlankButton* bypass = row->bypassButton();
    bypass->setShortcutId("bypass-id");
    bypass->setFrame({5, 2, 14, 14});
    bypass->setHidden(false);

    // The fixture starts with no recorders, so this click passes without an alert. One recorder is
    // enough to make the next click refuse.
    clickWith(bypass, 0);
    EXPECT_TRUE(alerts->shown().empty());

    link.engine->setNumberOfRecorders(1);
    clickWith(bypass, 0);
    ASSERT_EQ(alerts->shown().size(), 1u);
    const appkit::Alert alert = alerts->shown()[0];
    EXPECT_EQ(alert.messageText, "You can't bypass plugins during an active recording session!");
    EXPECT_EQ(alert.informativeText, std::nullopt);
    EXPECT_EQ(alert.style, appkit::AlertStyle::Critical);
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"Cancel"});
    EXPECT_EQ(alert.iconName, "AppIcon");

    // Option: the mini-button's own shortcut popover, recording or not.
    clickWith(bypass, kOption);
    // The recorder is still running, yet the count of alerts stays at 1: Option is handled before
    // the check for a recording.
    EXPECT_EQ(alerts->shown().size(), 1u);
    EXPECT_TRUE(shownPopover());
}

TEST_F(ChainRowTest, MovingTheSliderCommitsARenameBeforeTheValueShows) {
    auto row = shownRow<ProbeRow>();
    std::vector<std::string> order;
    row->finishedNamingCallback = [&] { order.push_back("renamed"); };
    row->titleTextField()->startEditing();
    settle();
    // Text that was typed but not yet confirmed. The slider has to commit it first; otherwise the
    // value would be shown over a title still being edited, and the new name could be lost.
    row->titleTextField()->setStringValue("Typed");
    row->customSlider()->setDoubleValue(0.25);
    // The test calls the slider's action itself. The rename callback must have run once, and the
    // last recorded step must be the value 0.25.
    row->sliderMoved(row->customSlider());
    EXPECT_FALSE(row->titleTextField()->doubleClickEditing);
    EXPECT_EQ(row->_title, "Typed");
    EXPECT_EQ(order, std::vector<std::string>{"renamed"});
    EXPECT_EQ(row->calls.back(), "value 0.25");
}

TEST_F(ChainRowTest, DelayUnitItemsStoreTheSettingAndRedrawEveryRow) {
    auto row = shownRow<ProbeRow>();
    // The redraw reaches rows through the effects table, so the row has to be listed there. The
    // list is emptied at the end, before the fixture lets its rows go.
    neighbours.effects->buttons = {row};
    main.pump();
    for (const auto& [title, expected] : std::vector<std::pair<std::string, bool>>{{"MS", true}, {"Samples", false}}) {
        row->setMSvsSamples(std::make_shared<appkit::MenuItem>(title));
        EXPECT_EQ(sharedDefaults().value("displayMsForDelay"), fnd::Value(expected));
        // Choosing a unit asks for a redraw but does not paint at once; the paint comes with the
        // event loop. The count is therefore taken after the choice and compared after the events.
        const int before = row->paints;
        QCoreApplication::processEvents();
        EXPECT_GT(row->paints, before);
    }
    neighbours.effects->buttons.clear();
}

TEST_F(ChainRowTest, ShortcutAndAccessibilityFireTheClick) {
    auto row = shownRow<ProbeRow>();
    bound("fired", true, false);
    row->setShortcutId("fired");
    // The shortcut and the accessibility press both end in primaryAction, so two equal entries are
    // expected.
    shortcutManager().handleShortcut("fired");
    EXPECT_TRUE(row->accessibilityPerformPress());
    EXPECT_EQ(row->calls, (std::vector<std::string>{"click", "click"}));
}

// MARK: spinner, blink, pulse, feedback, meter

TEST_F(ChainRowTest, LoadingSpinnerStandsInForTheShortcutAndCutsTheTitle) {
    auto row = shownRow<ProbeRow>("A rather long preset name");
    row->spins = true;
    row->shortcutTextRepresentation()->setHidden(false);
    row->startLoadingSpinner();
    // The full title is saved as soon as the spinner is requested, although the spinner itself
    // waits 0.2 seconds. Stopping it later restores the title from this copy.
    EXPECT_EQ(row->preSpinnerTitle, "A rather long preset name");
    EXPECT_FALSE(row->loadingSpinner()->isAnimating());
    main.advance(0.2);
    EXPECT_TRUE(row->loadingSpinner()->isAnimating());
    EXPECT_TRUE(row->shortcutTextRepresentation()->isHidden());
    // The 25 characters are cut to 19, \"A rather long prese\", and the ellipsis follows. The
    // limit is that of a row outside a table without a shortcut.
    EXPECT_EQ(row->_title, "A rather long prese\u2026");
    // The spinner is sized from the row's height less one padding, so it follows the row and not a
    // fixed size.
    const double side = row->height() - elementSize(ElementSize::padding);
    EXPECT_EQ(row->loadingSpinner()->frame().width, side);

    row->stopLoadingSpinner();
    EXPECT_FALSE(row->loadingSpinner()->isAnimating());
    EXPECT_TRUE(row->loadingSpinner()->isHidden());
    EXPECT_FALSE(row->shortcutTextRepresentation()->isHidden());
    EXPECT_EQ(row->_title, "A rather long preset name");
}

TEST_F(ChainRowTest, SpinnerStoppedBeforeItStartsIsNeverShown) {
    auto row = shownRow<ProbeRow>("A rather long preset name");
    row->spins = true;
    row->startLoadingSpinner();
    main.advance(0.1);
    row->stopLoadingSpinner();
    // The clock reaches 0.3, past the 0.2 at which the spinner was due. The queued start must
    // notice that it was stopped in between and must leave the title whole.
    main.advance(0.2);
    EXPECT_FALSE(row->loadingSpinner()->isAnimating());
    EXPECT_EQ(row->_title, "A rather long preset name");

    auto other = shownRow<ProbeRow>("Not a loader");
    // This row does not take a spinner, so the request is dropped at the start: not even the title
    // is saved.
    other->startLoadingSpinner();
    main.advance(0.3);
    EXPECT_FALSE(other->loadingSpinner()->isAnimating());
    EXPECT_EQ(other->preSpinnerTitle, "");
}

TEST_F(ChainRowTest, SpinnerStopsAndKeepsTheTitleWithNoCurrentPreset) {
    const auto saved = currentPreset();
    // The spinner is both started and stopped while there is no current preset, so neither step
    // may rely on one. The saved preset is put back before the checks, because it is shared state.
    currentPreset() = nullptr;
    auto row = shownRow<ProbeRow>("Compressor");
    row->spins = true;
    row->startLoadingSpinner();
    main.advance(0.2);
    EXPECT_TRUE(row->loadingSpinner()->isAnimating());
    row->stopLoadingSpinner();
    currentPreset() = saved;
    EXPECT_FALSE(row->loadingSpinner()->isAnimating());
    EXPECT_TRUE(row->loadingSpinner()->isHidden());
    EXPECT_EQ(row->_title, "Compressor");
}

class BlinkTest : public ChainRowTest {
protected:
    void SetUp() override {
        ChainRowTest::SetUp();
        row = shownRow<ProbeRow>("Blinker");
        bound("blink", false, true);
        row->setShortcutId("blink");
        // The mouse came in a while ago and rests, pressed.
        row->mouseEnteredView.secondsSinceReferenceDate -= 5;
        row->mouseExitedView.secondsSinceReferenceDate -= 5;
        appkit::setMouseLocation({50, 60});
        appkit::setPressedMouseButtons(1);
    }
    // The value bytes sent to the controller so far, in order: 127 for lit and 0 for dark. Each
    // message must have three bytes, since at() throws on a shorter one.
    std::vector<std::uint8_t> lights() const {
        std::vector<std::uint8_t> values;
        for (const auto& sent : monitor->feedback) values.push_back(sent.message.at(2));
        return values;
    }
    std::shared_ptr<ProbeRow> row;
    int completions = 0;
};

TEST_F(BlinkTest, ThreeBlinksWhileTheMouseRestsThenTheCompletion) {
    // The whole run takes 1.4 seconds: a wait of 0.5, three blinks of 0.1 lit and 0.1 dark, and
    // 0.3 before the completion. step carries the work from the row's queue to the main queue each
    // time.
    row->blinkBeforeAction([this] { ++completions; });
    EXPECT_TRUE(row->isBlinking);
    step(*row, 0.4);
    EXPECT_TRUE(lights().empty());
    step(*row, 0.1);  // the wait ends
    for (int blink = 0; blink < 3; ++blink) {
        step(*row, 0.1);
        EXPECT_TRUE(row->_isHighlighted) << blink;
        step(*row, 0.1);
        EXPECT_FALSE(row->_isHighlighted) << blink;
        EXPECT_EQ(row->blinkCount, blink + 1);
    }
    EXPECT_EQ(lights(), (std::vector<std::uint8_t>{127, 0, 127, 0, 127, 0}));
    step(*row, 0.2);
    EXPECT_EQ(completions, 0);
    step(*row, 0.1);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(row->isBlinking);
    EXPECT_EQ(row->blinkCount, 0);
}

TEST_F(BlinkTest, MovingTheMouseOnePointOrReleasingItEndsTheBlinkWithoutTheCompletion) {
    for (const bool release : {false, true}) {
        appkit::setMouseLocation({50, 60});
        appkit::setPressedMouseButtons(1);
        row->blinkBeforeAction([this] { ++completions; });
        // These steps bring the loop past its wait and through the first blink. The mouse changes
        // only then, so the test covers a stop in the middle of the run and not one before it
        // starts.
        step(*row, 0.5);
        step(*row, 0.1);
        step(*row, 0.1);
        if (release) {
            appkit::setPressedMouseButtons(0);
        } else {
            appkit::setMouseLocation({51, 60});
        }
        for (int i = 0; i < 8; ++i) step(*row, 0.1);
        EXPECT_EQ(completions, 0);
        EXPECT_FALSE(row->isBlinking);
        EXPECT_EQ(row->blinkCount, 0);
        // Two lights come from the finished first blink and two from the second, which is still
        // completed. A third blink would make six.
        EXPECT_EQ(lights().size(), 4u) << release;  // the blink under way ends first
        // Both passes use the same row and monitor, so the lights of the first are removed before
        // those of the second are counted.
        monitor->feedback.clear();
    }
}

TEST_F(BlinkTest, NoBlinkWithoutAPressedButtonForTheCarriedRowOrForAMereCrossing) {
    appkit::setPressedMouseButtons(0);
    // A refused blink is recognised by isBlinking staying false right after the call; here no time
    // needs to pass.
    row->blinkBeforeAction([this] { ++completions; });
    EXPECT_FALSE(row->isBlinking);

    appkit::setPressedMouseButtons(1);
    {
        FakeMainWindow window;
        window.present = true;
        // The row is now the one being carried by the floating window, and a row must not blink as
        // its own drop target. The inner scope removes the fake window before the next part.
        window.floatingButton = row;
        row->blinkBeforeAction([this] { ++completions; });
        EXPECT_FALSE(row->isBlinking);
    }

    // Entered and left just now: the loop ends at once and leaves isBlinking to the table.
    row->mouseEntered();
    row->mouseExited();
    row->blinkBeforeAction([this] { ++completions; });
    // 1.5 seconds is longer than the 1.4 of a complete run, so a loop that had gone on would have
    // reached the completion by now.
    for (int i = 0; i < 15; ++i) step(*row, 0.1);
    EXPECT_TRUE(row->isBlinking);
    EXPECT_TRUE(lights().empty());
    EXPECT_EQ(completions, 0);
}

TEST_F(BlinkTest, ARowReleasedWhileItBlinksEndsTheLoop) {
    row->blinkBeforeAction([this] { ++completions; });
    step(*row, 0.5);
    // A copy of the queue's pointer outlives the row, so the work still waiting on it can be run
    // after the row has gone.
    auto queue = row->animationLoopQueue;
    // The fixture's list owns the row too. Both references have to go, or the row would live on
    // and the test would prove nothing.
    rows.clear();
    row.reset();
    main.advance(1.0);
    queue->sync([] {});
    main.pump();
    EXPECT_EQ(completions, 0);
}

TEST_F(BlinkTest, PulseAlternatesUntilCanPulseIsCleared) {
    row->startPulse();
    step(*row, 0.5);
    EXPECT_EQ(row->alphaValue(), 1.0);
    EXPECT_TRUE(row->_isHighlighted);
    step(*row, 0.1);
    EXPECT_EQ(row->alphaValue(), 0.5);
    EXPECT_FALSE(row->_isHighlighted);
    step(*row, 0.1);
    EXPECT_TRUE(row->_isHighlighted);
    // Cleared in the lit half. The dark half that belongs to it still runs, then the alpha returns
    // to 1.0 and nothing more is sent: the lights end as 127, 0, 127, 0.
    row->canPulse = false;
    step(*row, 0.1);
    step(*row, 0.1);
    EXPECT_EQ(row->alphaValue(), 1.0);
    const auto sent = lights().size();
    for (int i = 0; i < 5; ++i) step(*row, 0.1);
    EXPECT_EQ(lights().size(), sent);
    EXPECT_EQ(lights(), (std::vector<std::uint8_t>{127, 0, 127, 0}));
}

// The main window holds rows as the model's buttons: a waiting learn's pulse, the alpha and the
// Escape monitor must be reachable through that type, not only through the widget.
TEST_F(BlinkTest, TheMainWindowEndsAPulseAndItsEscapeMonitorThroughTheModelsRow) {
    CustomButton& asModel = *row;
    row->startPulse();
    EXPECT_TRUE(asModel.getCanPulse());
    asModel.setCanPulse(false);
    EXPECT_FALSE(row->canPulse);
    asModel.setButtonAlpha(0.25);
    EXPECT_EQ(row->alphaValue(), 0.25);

    // The monitor hands each key event on unchanged. It is there just to be present, so that its
    // removal through the model's type can be seen.
    row->escapeKeyMonitor = appkit::addLocalMonitorForEvents(
        appkit::kEventMaskKeyDown, [](const appkit::Event& event) -> std::optional<appkit::Event> { return event; });
    asModel.removeEscapeKeyMonitor();
    EXPECT_FALSE(row->escapeKeyMonitor.has_value());
    asModel.removeEscapeKeyMonitor();  // a second close finds nothing left to remove
}

TEST_F(ChainRowTest, FeedbackGoesToTheBoundControllerOnly) {
    auto row = shownRow();
    row->_isHighlighted = true;
    row->sendHighlightFeedback();  // no binding
    auto binding = bound("lit", true, false);
    row->setShortcutId("lit");
    row->sendHighlightFeedback();  // a binding without MIDI
    EXPECT_TRUE(monitor->feedback.empty());

    // Only the first two bytes of the binding's packet are reused; the stored value 99 is replaced
    // by 127 for highlighted and 0 for not.
    binding->midiPacket = std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0xB1, 7, 99}, "Pads");
    row->sendHighlightFeedback();
    row->_isHighlighted = false;
    row->sendHighlightFeedback();
    ASSERT_EQ(monitor->feedback.size(), 2u);
    EXPECT_EQ(monitor->feedback[0].endpoint, "Pads");
    EXPECT_EQ(monitor->feedback[0].message, (std::vector<std::uint8_t>{0xB1, 7, 127}));
    EXPECT_EQ(monitor->feedback[1].message, (std::vector<std::uint8_t>{0xB1, 7, 0}));
}

TEST_F(ChainRowTest, RecordingFeedbackAnswersTheBindingsControllerWithTheRowsMessage) {
    auto row = shownRow();
    row->isRecording = true;
    row->sendRecordingFeedback();  // neither packet nor binding
    bound("rec", false, true);
    row->setShortcutId("rec");
    // The two sources differ on purpose. The endpoint comes from the binding (\"Pads\") and the
    // bytes from the row's own packet (0x91, 12), so \"Elsewhere\" must not appear; isRecording
    // sets the last byte.
    row->myMidiPacket = std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0x91, 12, 1}, "Elsewhere");
    row->sendRecordingFeedback();
    row->isRecording = false;
    row->sendRecordingFeedback();
    ASSERT_EQ(monitor->feedback.size(), 2u);
    EXPECT_EQ(monitor->feedback[0].endpoint, "Pads");
    EXPECT_EQ(monitor->feedback[0].message, (std::vector<std::uint8_t>{0x91, 12, 127}));
    EXPECT_EQ(monitor->feedback[1].message, (std::vector<std::uint8_t>{0x91, 12, 0}));
}

TEST_F(ChainRowTest, FeedbackOnARealControllerSkipsAMessageOfTwoBytes) {
    shortcutManager().setMonitor(std::make_shared<SystemShortcutMonitor>());
    auto row = shownRow();
    auto binding = bound("short", false, true);
    binding->midiPacket = std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0x90, 60}, "Pads");
    row->setShortcutId("short");
    row->_isHighlighted = true;
    // Feedback leaves through the destination paired with the source. Without this pairing a
    // silent controller could not be told from a message that was skipped for its length.
    midi->setPairedDestination(pads, midi->addDestination("Pads Out"));
    const auto before = midi->sent.size();
    row->sendHighlightFeedback();
    EXPECT_EQ(midi->sent.size(), before);  // [0, 0, 127] is no MIDI message
    // The same route with a third byte does send. This shows that the silence before came from the
    // short packet and not from the set-up.
    binding->midiPacket = std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0x90, 60, 1}, "Pads");
    row->sendHighlightFeedback();
    ASSERT_EQ(midi->sent.size(), before + 1);
    EXPECT_EQ(midi->sent.back().packet.data, (std::vector<std::uint8_t>{0x90, 60, 127}));
    // The manager is shared, so the in-memory monitor of the fixture is put back before teardown.
    shortcutManager().setMonitor(monitor);
}

TEST_F(ChainRowTest, SignalMeterShowsTheLevelAsAlphaAndThePeakImage) {
    auto row = shownRow();
    MessageDataClass message("Plugin.Signal.Level");
    // A message without a level leaves the meter invisible.
    showSignalLevel(message, *row);
    EXPECT_EQ(row->signalView()->alphaValue(), 0);

    message.param1 = archivedFloat(0.05f);
    showSignalLevel(message, *row);
    // The level is multiplied by ten, so 0.05 gives an alpha of 0.5. The tolerance is needed
    // because 0.05f is not exact once widened to double. A level of 1.0 stops at an alpha of 1.0
    // and brings the peak image.
    EXPECT_NEAR(row->signalView()->alphaValue(), 0.5, 1e-6);
    EXPECT_EQ(row->signalView()->image(), appkit::Image::named("soundMeter"));
    message.param1 = archivedFloat(1.0f);
    showSignalLevel(message, *row);
    EXPECT_EQ(row->signalView()->image(), appkit::Image::named("soundMeter Peak"));
    EXPECT_EQ(row->signalView()->alphaValue(), 1.0);

    // A valid archive that holds text and not a number. The meter cannot read a level from it and
    // keeps the image it had.
    message.param1 = *fnd::KeyedArchiver::archivedData(fnd::Object(std::string("loud")), false);
    showSignalLevel(message, *row);
    EXPECT_EQ(row->signalView()->image(), appkit::Image::named("soundMeter Peak"));
}
