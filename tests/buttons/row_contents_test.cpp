// A row's own views come when the row is needed: a row made and told its title, state and size
// ends as a row set up at once would, and in a window only the rows that are drawn set theirs up.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QTest>

#include <functional>
#include <optional>

#include <cmath>
#include <tuple>
#include <vector>

#include "buttons/ChainRowTestSupport.h"
#include "buttons/PluginButton.h"
#include "buttons/PresetButton.h"
#include "model/Defaults.h"
#include "themes/ElementSizes.h"
#include "themes/Globals.h"

namespace {

// What a row shows: its title label's text, every child's kind, place and visibility, and how
// assistive software reads its mini-button.
struct Look {
    std::string title;
    std::vector<std::tuple<std::string, QRect, bool>> children;
    bool bypassChecked = false;
    std::string bypassName;
    bool operator==(const Look&) const = default;
};

Look lookOf(QtCustomButton& row) {
    Look look;
    look.title = row.titleTextField()->attributedStringValue().string;
    for (QObject* child : row.children()) {
        if (auto* widget = qobject_cast<QWidget*>(child))
            look.children.emplace_back(widget->metaObject()->className(), widget->geometry(), widget->isHidden());
    }
    look.bypassChecked = QAccessible::queryAccessibleInterface(row.bypassButton())->state().checked;
    look.bypassName = row.bypassButton()->accessibilityLabel();
    return look;
}

// The steps a list takes with a new row: its size, title, highlight and state.
void tell(QtCustomButton& row, const std::string& title) {
    row.setFrameSize({220, elementSize(ElementSize::buttonHeight)});
    row._title = title;
    row._isHighlighted = true;
    row.refreshTitle();
    row.set_enabled(false);
    row.updateShortcutLabel();
    row.showProblem(std::nullopt);
}

}  // namespace

TEST_F(ChainRowTest, ARowSetUpWhenNeededShowsWhatItWasToldBefore) {
    auto compare = [](const std::shared_ptr<QtCustomButton>& early, const std::shared_ptr<QtCustomButton>& late) {
        early->setUpContents();
        tell(*early, "A title long enough to be cut short");
        tell(*late, "A title long enough to be cut short");
        // Until then it has no views at all, not even its mini-button: a list of thousands of
        // rows tells every row this much.
        EXPECT_FALSE(late->contentsSetUp());
        EXPECT_TRUE(late->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).empty());
        // Its mini-button, once asked for, is there, hidden; the row is already named.
        EXPECT_TRUE(late->bypassButton()->isHidden());
        EXPECT_EQ(late->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);
        // Assistive software sees none of it yet; the mini-button is read as a check box.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(late.get())->childCount(), 0);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(late->bypassButton())->role(), QAccessible::CheckBox);
        EXPECT_EQ(late->accessibilityLabel(), early->accessibilityLabel());
        late->setUpContents();
        EXPECT_EQ(lookOf(*late), lookOf(*early));
        EXPECT_EQ(late->frame().width, 220);
    };
    compare(makeRow<QtCustomButton>(), makeRow<QtCustomButton>());
    compare(makeRow<PresetButton>(), makeRow<PresetButton>());
}

TEST_F(ChainRowTest, AProblemToldToARowNotYetInSightShowsItsGlyph) {
    auto row = makeRow<PresetButton>();
    row->showProblem("its file is damaged");
    EXPECT_TRUE(row->contentsSetUp());
    EXPECT_FALSE(row->warningImage()->isHidden());
    EXPECT_EQ(row->toolTip(), "its file is damaged");
    row->showProblem(std::nullopt);
    EXPECT_TRUE(row->warningImage()->isHidden());
    EXPECT_EQ(row->toolTip(), "");

    // The glyph alone (a failed load) waits for the set-up; a later all-clear takes it back.
    auto failed = makeRow<PluginButton>();
    failed->showWarningGlyph();
    EXPECT_FALSE(failed->contentsSetUp());
    failed->setUpContents();
    EXPECT_FALSE(failed->warningImage()->isHidden());
    auto cleared = makeRow<PluginButton>();
    cleared->showWarningGlyph();
    cleared->showProblem(std::nullopt);
    cleared->setUpContents();
    EXPECT_TRUE(cleared->warningImage()->isHidden());
}

TEST_F(ChainRowTest, ALoadToldToARowNotYetInSightShowsWhenItIsSetUp) {
    // Started and not stopped: it counts as loading, and its spinner shows once it is set up.
    auto loading = makeRow<PresetButton>();
    loading->startLoadingSpinner();
    EXPECT_FALSE(loading->contentsSetUp());
    EXPECT_TRUE(loading->isLoading());
    loading->setUpContents();
    EXPECT_TRUE(loading->isLoading());
    EXPECT_FALSE(loading->loadingSpinner()->isHidden());
    loading->stopLoadingSpinner();
    EXPECT_FALSE(loading->isLoading());
    EXPECT_TRUE(loading->loadingSpinner()->isHidden());
    EXPECT_FALSE(loading->shortcutTextRepresentation()->isHidden());

    // Started and stopped before it was set up: no spinner, and the caption a stop shows.
    auto loaded = makeRow<PresetButton>();
    loaded->_title = "Evening";
    loaded->startLoadingSpinner();
    loaded->stopLoadingSpinner();
    EXPECT_FALSE(loaded->contentsSetUp());
    EXPECT_FALSE(loaded->isLoading());
    loaded->setUpContents();
    EXPECT_FALSE(loaded->isLoading());
    EXPECT_FALSE(loaded->shortcutTextRepresentation()->isHidden());
    EXPECT_EQ(loaded->_title, "Evening");
}

TEST_F(ChainRowTest, AnyViewAskedForSetsTheRowUp) {
    for (int view = 0; view < 6; ++view) {
        SCOPED_TRACE(view);
        auto row = makeRow<QtCustomButton>();
        QWidget* asked = view == 0 ? static_cast<QWidget*>(row->latencyReadout())
                         : view == 1 ? static_cast<QWidget*>(row->warningImage())
                         : view == 2 ? static_cast<QWidget*>(row->subTitleTextField())
                         : view == 3 ? static_cast<QWidget*>(row->customSlider())
                         : view == 4 ? static_cast<QWidget*>(row->subGraphAddPluginButton())
                                     : static_cast<QWidget*>(row->signalView());
        EXPECT_TRUE(row->contentsSetUp());
        EXPECT_EQ(asked->parentWidget(), row.get());
    }
}

TEST_F(ChainRowTest, InAWindowOnlyTheRowsDrawnSetTheirViewsUp) {
    // Rows stacked down the view (which counts y up from its bottom) and on past the window's
    // bottom edge.
    const double height = elementSize(ElementSize::buttonHeight);
    superview->setFrameSize({300, 40 * height});
    std::vector<std::shared_ptr<QtCustomButton>> stacked;
    for (int i = 0; i < 40; ++i) {
        auto row = makeRow<QtCustomButton>();
        row->setFrame({0, (39 - i) * height, 200, height});
        row->_title = "Row " + std::to_string(i);
        row->refreshTitle();
        superview->addSharedSubview(row.get());
        row->show();
        stacked.push_back(row);
        rows.push_back(row);
    }
    ASSERT_TRUE(QTest::qWaitForWindowExposed(superview->window()));
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
        main.pump();
    }
    const int shown = static_cast<int>(std::ceil((superview->window()->height() - superview->y()) / height));
    ASSERT_GT(shown, 0);
    ASSERT_LT(shown + 1, 40);
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stacked[i]->contentsSetUp(), i < shown);
        EXPECT_EQ(stacked[i]->accessibilityLabel(), "Row " + std::to_string(i));
        if (i < shown) {
            EXPECT_EQ(stacked[i]->titleTextField()->stringValue(), "Row " + std::to_string(i));
        }
    }
    // A row that comes into sight sets its views up once it is drawn.
    stacked.back()->setFrameOrigin({0, 39 * height});
    stacked.back()->raise();
    for (int turn = 0; turn < 3; ++turn) {
        QCoreApplication::processEvents();
        main.pump();
    }
    EXPECT_TRUE(stacked.back()->contentsSetUp());
    EXPECT_EQ(stacked.back()->titleTextField()->stringValue(), "Row 39");
}

// A row's views stack the same way whichever of them the row made before its set-up: the
// rename's cancel glyph at the bottom, the latency read-out on top.
TEST_F(ChainRowTest, ARowsViewsStackInTheirOrderWhateverWasMadeFirst) {
    auto stacking = [](QtCustomButton& row) {
        const std::vector<QWidget*> expected{row.renamingCancelButton(), row.subGraphAddPluginButton(),
                                             row.subTitleTextField(), row.titleTextField(), row.bypassButton(),
                                             row.shortcutTextRepresentation(), row.customSlider(), row.bigTitle(),
                                             row.signalView(), row.warningImage(), row.mixTitle(), row.latencyReadout()};
        std::vector<QWidget*> widgets;
        for (QObject* child : row.children()) {
            if (auto* widget = qobject_cast<QWidget*>(child)) widgets.push_back(widget);
        }
        EXPECT_EQ(widgets, expected) << typeid(row).name();
    };
    for (int made = 0; made < 4; ++made) {
        for (const std::shared_ptr<QtCustomButton>& row :
             {std::shared_ptr<QtCustomButton>(makeRow<QtCustomButton>()), std::shared_ptr<QtCustomButton>(makeRow<PresetButton>()),
              std::shared_ptr<QtCustomButton>(makeRow<PluginButton>())}) {
            // None, the title label, the mini-button, or the mini-button and then the label.
            if (made == 2 || made == 3) row->bypassButton();
            if (made == 1 || made == 3) row->titleTextField();
            row->setUpContents();
            stacking(*row);
        }
    }
}

// The views most rows never show are made when first asked for, after the set-up: each lies
// where the set-up would have stacked it (under what was made after the set-up, such as the
// loading spinner), is placed as the layout places it, and is as hidden as it would have been.
TEST_F(ChainRowTest, AViewMadeAfterTheSetUpStacksAndSitsAsOneMadeWithIt) {
    const double height = elementSize(ElementSize::buttonHeight);
    auto asked = [](QtCustomButton& row, int view) -> QWidget* {
        switch (view) {
            case 0: return row.renamingCancelButton();
            case 1: return row.subTitleTextField();
            case 2: return row.bigTitle();
            case 3: return row.signalView();
            case 4: return row.mixTitle();
            case 5: return row.latencyReadout();
            case 6: return row.customSlider();
            default: return row.subGraphAddPluginButton();
        }
    };
    auto children = [](QtCustomButton& row) {
        std::vector<std::tuple<QWidget*, QRect, bool>> widgets;
        for (QObject* child : row.children()) {
            if (auto* widget = qobject_cast<QWidget*>(child))
                widgets.emplace_back(widget, widget->geometry(), widget->isHidden());
        }
        return widgets;
    };
    for (const bool backwards : {false, true}) {
        SCOPED_TRACE(backwards);
        auto row = makeRow<QtCustomButton>();
        row->setFrameSize({220, height});
        row->setUpContents();
        // Not made by the set-up.
        EXPECT_EQ(row->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 3);
        QWidget* spinner = row->loadingSpinner();
        for (int i = 0; i < 8; ++i) asked(*row, backwards ? 7 - i : i);
        const std::vector<QWidget*> expected{row->renamingCancelButton(), row->subGraphAddPluginButton(),
                                             row->subTitleTextField(), row->titleTextField(), row->bypassButton(),
                                             row->shortcutTextRepresentation(), row->customSlider(), row->bigTitle(),
                                             row->signalView(), row->warningImage(), row->mixTitle(),
                                             row->latencyReadout(), spinner};
        const auto made = children(*row);
        std::vector<QWidget*> order;
        for (const auto& child : made) order.push_back(std::get<0>(child));
        EXPECT_EQ(order, expected);
        // Only the mix label and the slider show (of no size) of the views made late.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(asked(*row, i)->isHidden(), i != 4 && i != 6) << i;
        EXPECT_EQ(row->customSlider()->size(), QSize(0, 0));
        // The layout puts nothing elsewhere.
        row->setFrameSize({220, height});
        EXPECT_EQ(children(*row), made);
        // The latency read-out sits left of the add button, the cancel glyph at the right end.
        EXPECT_LT(row->latencyReadout()->x(), row->subGraphAddPluginButton()->x());
        EXPECT_GT(row->renamingCancelButton()->x(), 110);
    }
}

// A view a row in the making asks for is set up and stacked by the row's set-up, as it always was.
TEST_F(ChainRowTest, AViewAskedForBeforeTheSetUpIsSetUpWithTheRest) {
    auto row = appkit::makeSharedWidget<QtCustomButton>();
    row->setFrameSize({220, elementSize(ElementSize::buttonHeight)});
    CustomSlider* slider = row->customSlider();
    BlankButton* readout = row->latencyReadout();
    BlankButton* add = row->subGraphAddPluginButton();
    slider->setDoubleValue(0.9);
    EXPECT_FALSE(row->contentsSetUp());
    row->setUp();
    row->setUpContents();
    EXPECT_EQ(slider->doubleValue(), 0.5);
    EXPECT_FALSE(slider->isHidden());
    EXPECT_EQ(slider->size(), QSize(0, 0));
    EXPECT_TRUE(readout->isHidden());
    EXPECT_TRUE(add->isHidden());
    // (The shortcut label, asked for only now, is made now and stacked in its place.)
    const std::vector<QWidget*> expected{add, row->titleTextField(), row->bypassButton(), row->shortcutTextRepresentation(),
                                         slider, row->warningImage(), readout};
    std::vector<QWidget*> order;
    for (QObject* child : row->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) order.push_back(widget);
    }
    EXPECT_EQ(order, expected);
    rows.push_back(row);
}

// A layout pass after the row, its theme or its views changed places the row as a row laid out
// only after the change would be: a pass that finds nothing changed may leave the views as they
// are, never one that follows a change.
TEST_F(ChainRowTest, ALayoutPassAfterAChangePlacesTheRowAsAFreshOne) {
    const auto setInterfaceWidth = [](std::optional<int> width) {
        if (width) {
            sharedDefaults().defaults["Interface Width"] = *width;
        } else {
            sharedDefaults().defaults.erase("Interface Width");
        }
        interfaceWidthCache().reset();
    };
    struct Case {
        const char* name;
        std::function<void(QtCustomButton&)> change;
        double width = 220;
    };
    const std::vector<Case> cases{
        {"nothing", [](QtCustomButton&) {}},
        {"width", [](QtCustomButton&) {}, 300},
        {"theme sizes", [&](QtCustomButton&) { setInterfaceWidth(400); }},
        {"title", [](QtCustomButton& row) { row._title = "A new title that is long enough to be cut"; }},
        {"highlight", [](QtCustomButton& row) { row._isHighlighted = false; }},
        {"title label moved", [](QtCustomButton& row) { row.titleTextField()->move(3, 9); }},
        {"mini-button moved", [](QtCustomButton& row) { row.bypassButton()->move(40, 1); }},
        {"cancel glyph shown", [](QtCustomButton& row) { row.setRenamingCancelButtonHidden(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto passedBefore = makeRow<PresetButton>();
        auto fresh = makeRow<PresetButton>();
        for (const auto& row : {passedBefore, fresh}) {
            row->setUpContents();
            tell(*row, "Reverb");
        }
        // The one laid out last at the size it keeps; the other at another size, so that its
        // pass after the change places every view whatever it finds.
        passedBefore->setFrameSize({220, elementSize(ElementSize::buttonHeight)});
        fresh->setFrameSize({100, elementSize(ElementSize::buttonHeight)});
        for (const auto& row : {passedBefore, fresh}) {
            c.change(*row);
            row->setFrameSize({c.width, elementSize(ElementSize::buttonHeight)});
        }
        EXPECT_EQ(lookOf(*passedBefore), lookOf(*fresh));
        setInterfaceWidth(std::nullopt);
    }
}
