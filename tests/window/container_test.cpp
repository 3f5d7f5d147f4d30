// Containers: the settled layout at every interface width, the sizes around an empty table,
// the mouse rules, the action button, what a person sees, and the container kinds.
#include <QImage>
#include <QTest>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "WindowTestSupport.h"
#include "buttons/BlankButton.h"
#include "platform/appkit/QtEventBridge.h"
#include "platform/appkit/QtGeometry.h"
#include "platform/appkit/ScrollView.h"
#include "themes/ColouredButtons.h"
#include "themes/Globals.h"
#include "themes/ThemeModel.h"
#include "window/ContainerType.h"
#include "window/EffectViewContainer.h"
#include "window/MainMenuWindow.h"
#include "window/MainTableView.h"
#include "window/PresetContainer.h"

using appkit::Rect;

namespace {

double r(double value) { return appkit::rounded(value); }

class Container : public WindowTest {
protected:
    // Every frame of the container's tree, to compare passes.
    static std::vector<Rect> frames(const CustomContainer& c) {
        return {c.frame(), c.insideView->frame(), c.tableView->frame(), c.headerTextField->frame(),
                c.subTitle->frame(), c.actionButton->frame()};
    }
    static void setColour(const std::string& key, const QColor& colour) {
        currentTheme()[key] = fnd::Value(themeEntryForColour(colour));
    }
};

class CountingContainer final : public CustomContainer {
public:
    using CustomContainer::CustomContainer;
    int actions = 0;
    void perfomAction(BlankButton*) override { ++actions; }
};

}  // namespace

TEST_F(Container, TwoPassesAfterAWidthChangeSettleTheLayout) {
    struct Width {
        int W;
        double E0, E5, E9;  // the fixed theme's padding, button height and container width
    };
    const Width widths[] = {{200, 5, 20, 180}, {333, 8, 33, 300}, {500, 13, 50, 450}, {800, 20, 80, 720}};
    for (const auto& w : widths) {
        for (bool withRows : {false, true}) {
            SCOPED_TRACE(std::to_string(w.W) + (withRows ? " with rows" : " empty"));
            setWidth(w.W == 200 ? 800 : 200);  // made at another width
            CustomContainer c(Rect{0, 0, 100, 40});
            c.headerTitle = "Effects of a long, long title";
            if (withRows) c.tableView->containerButtons = {row(150, 20), nullptr, row(150, 30)};
            setWidth(w.W);
            ASSERT_EQ(elementSize(ElementSize::padding), w.E0);
            ASSERT_EQ(elementSize(ElementSize::buttonHeight), w.E5);
            ASSERT_EQ(elementSize(ElementSize::containerWidth), w.E9);

            c.layoutContents();
            c.layoutContents();
            const auto settled = frames(c);
            c.layoutContents();
            EXPECT_EQ(frames(c), settled);

            // The empty row takes the button height; every row the small gap besides.
            const double rows = withRows ? 20 + w.E5 + 30 + 3 * elementSize(ElementSize::smallGap) : 0;
            const double inner = rows + r(w.W / 70.0);
            EXPECT_EQ(c.frame().width, w.E9);
            EXPECT_EQ(c.frame().height, w.E5 + inner + r(w.W / 100.0));
            EXPECT_EQ(c.insideView->frame(), (Rect{r((w.E9 - r(w.E9 - r(w.W / 100.0))) * 0.5), r(w.W / 200.0),
                                                   r(w.E9 - r(w.W / 100.0)), inner}));
            // In the inner panel, through the scroll view that shows it.
            EXPECT_EQ(appkit::convertRect(c.tableView->frame(), c.tableScrollView, *c.insideView),
                      (Rect{r(w.W / 70.0), r(w.W / 50.0), c.insideView->frame().width, rows}));
            const Rect action = c.actionButton->frame();
            EXPECT_EQ(action.width, r(w.E5 * 0.55));
            EXPECT_EQ(action.x, r(w.E9 - r(action.width * 1.5)));
            EXPECT_EQ(appkit::maxX(c.subTitle->frame()), action.x - w.E0);
            EXPECT_EQ(c.headerTextField->frame().width, c.subTitle->frame().x);
            EXPECT_EQ(c.headerTextField->frame().x, r(w.W / 40.0));
            EXPECT_EQ(c.menuFontSize, elementSize(ElementSize::fontSize));

            // Sizing to the content gives the same size.
            c.fitToContent();
            EXPECT_EQ(frames(c), settled);
        }
    }
}

TEST_F(Container, AnEmptyTitleStillLaysOut) {
    CustomContainer c(Rect{0, 0, 180, 40});
    c.layoutContents();
    c.layoutContents();
    EXPECT_EQ(c.headerTextField->frame().x, 5);  // round(200 / 40)
    EXPECT_EQ(c.headerTextField->frame().width, c.subTitle->frame().x);
    EXPECT_EQ(c.insideView->frame().height, 3);  // round(200 / 70)
    EXPECT_EQ(c.frame().height, 20 + 3 + 2);
    EXPECT_TRUE(c.buttons().empty());
    auto a = row();
    c.tableView->containerButtons = {a, nullptr};
    EXPECT_EQ(c.buttons(), (std::vector<std::shared_ptr<CustomButton>>{a, nullptr}));
}

TEST_F(Container, PressesNoteTheContainerAndTheirPlaceReleasesForgetIt) {
    appkit::installQtEventBridge();
    CustomContainer effects(Rect{0, 0, 180, 40});
    CustomContainer presets(Rect{0, 0, 180, 40});
    CustomContainer untyped(Rect{0, 0, 180, 40});
    CustomContainer settings(Rect{0, 0, 180, 40});
    effects._containerType = ContainerType::effects;
    presets._containerType = ContainerType::presets;
    settings._containerType = ContainerType::settings;
    for (CustomContainer* c : {&effects, &presets, &untyped, &settings}) {
        c->layoutContents();
        c->show();
    }
    const QPoint header(3, 3);  // in the header line, off the table

    // Without a main window to ask, a typed container notes itself.
    QTest::mousePress(&presets, Qt::LeftButton, Qt::NoModifier, header);
    EXPECT_EQ(pressedContainer(), &presets);
    QTest::mouseRelease(&presets, Qt::LeftButton, Qt::NoModifier, header);
    EXPECT_EQ(pressedContainer(), nullptr);

    // The main window's containers are the ones it made: a press on a container of their kind
    // notes the window's own.
    mainMenuWindow() = std::make_unique<MainMenuWindow>();
    CustomContainer* windowsEffects = mainMenuWindow()->effectsContainer.get();
    CustomContainer* windowsPresets = mainMenuWindow()->presetsContainer.get();
    QTest::mousePress(&effects, Qt::LeftButton, Qt::NoModifier, header);
    EXPECT_EQ(pressedContainer(), windowsEffects);
    EXPECT_EQ(containerMouseDownPoint(), appkit::screenPointForQt(effects.mapToGlobal(QPointF(header))));
    QTest::mouseRelease(&effects, Qt::LeftButton, Qt::NoModifier, header);
    EXPECT_EQ(pressedContainer(), nullptr);

    QTest::mousePress(&presets, Qt::LeftButton, Qt::NoModifier, header);
    EXPECT_EQ(pressedContainer(), windowsPresets);

    // Untyped and settings containers leave it, but note where the press was.
    for (CustomContainer* c : {&untyped, &settings}) {
        const QPoint at(7, 4);
        QTest::mousePress(c, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(pressedContainer(), windowsPresets);
        EXPECT_EQ(containerMouseDownPoint(), appkit::screenPointForQt(c->mapToGlobal(QPointF(at))));
    }
    // A release in any container clears it, wherever the press began.
    QTest::mouseRelease(&settings, Qt::LeftButton, Qt::NoModifier, QPoint(7, 4));
    EXPECT_EQ(pressedContainer(), nullptr);
}

TEST_F(Container, TheActionButtonShowsThePlusGlyphsAndSendsPerfomAction) {
    setColour("Main Container(s) 'Plus' Glyph: Unhighlighted", QColor(0, 0, 255));
    setColour("Main Container(s) 'Plus' Glyph: Highlighted", QColor(0, 255, 0));
    CountingContainer c(Rect{0, 0, 180, 40});
    c.layoutContents();
    c.show();
    BlankButton& action = *c.actionButton;
    EXPECT_EQ(action.target(), &c);
    EXPECT_EQ(action.buttonType(), appkit::ButtonType::momentaryChange);
    EXPECT_EQ(action.imageScaling(), appkit::ImageScaling::axesIndependently);
    ASSERT_TRUE(action.image());
    EXPECT_EQ(action.image(), colouredButtons().plusDisabled.lastImage);
    EXPECT_EQ(action.alternateImage(), colouredButtons().plusEnabled.lastImage);

    // The glyph's centre at rest, under the mouse, and pressed (which ends the highlight).
    const QPoint centre = action.rect().center();
    auto centrePixel = [&] { return action.grab().toImage().pixelColor(centre); };
    EXPECT_EQ(centrePixel(), QColor(0, 0, 255));
    QEnterEvent enter(QPointF(centre), action.mapTo(action.window(), QPointF(centre)), action.mapToGlobal(QPointF(centre)));
    QCoreApplication::sendEvent(&action, &enter);
    EXPECT_EQ(centrePixel(), QColor(0, 255, 0));
    QTest::mousePress(&action, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(centrePixel(), QColor(0, 0, 255));
    QTest::mouseRelease(&action, Qt::LeftButton, Qt::NoModifier, centre);
    EXPECT_EQ(c.actions, 1);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&action, &leave);

    // A new theme colour reaches the button with the next size.
    setColour("Main Container(s) 'Plus' Glyph: Unhighlighted", QColor(255, 0, 0));
    c.layoutContents();
    EXPECT_EQ(centrePixel(), QColor(255, 0, 0));
}

TEST_F(Container, WhatItShowsFillsFromTheTheme) {
    setColour("Main Container(s) Border: Colour", QColor(40, 40, 40));
    setColour("Main Container(s) Inside: Colour", QColor(200, 200, 200));
    setColour("Main Container(s) Title Font Colour", QColor(255, 255, 255));
    setColour("Main Container(s) 'Plus' Glyph: Unhighlighted", QColor(230, 230, 230));
    setWidth(333);
    CustomContainer c(Rect{0, 0, 300, 40});
    c.headerTitle = "Effects";
    auto first = row(250, 33);
    auto second = row(250, 33);
    first->fill = QColor(200, 0, 0);
    second->fill = QColor(0, 0, 200);
    c.tableView->containerButtons = {first, second};
    c.layoutContents();
    c.layoutContents();
    c.show();
    const QImage shot = c.grab().toImage();
    std::filesystem::create_directories(VX_TEST_OUTPUT_DIR);
    shot.save(QString::fromStdString(std::string(VX_TEST_OUTPUT_DIR) + "/custom-container.png"));
    EXPECT_EQ(shot.size(), QSize(300, static_cast<int>(c.frame().height)));
    // The header band in the border colour, the inner panel's middle edge in the inside colour.
    EXPECT_EQ(shot.pixelColor(150, 3), QColor(40, 40, 40));
    const QRect inner = c.insideView->geometry();
    EXPECT_EQ(shot.pixelColor(inner.left() + 2, inner.center().y()), QColor(200, 200, 200));
    EXPECT_EQ(inner.bottom(), shot.height() - 1 - static_cast<int>(c.insideView->frame().y));
    // The rows, one under the other from the table's top, at its left edge. The table stands
    // round(W / 50) above the panel's bottom and is round(W / 70) lower than the panel: its top
    // two points lie under the header band.
    // Each row sits at the foot of its cell, the small gap above it.
    const QPoint table = c.tableView->mapTo(&c, QPoint(0, 0));
    const int gap = static_cast<int>(elementSize(ElementSize::smallGap));
    EXPECT_EQ(table.y(), inner.top() - 2);
    EXPECT_EQ(shot.pixelColor(table + QPoint(20, gap - 1)), QColor(200, 200, 200));
    EXPECT_EQ(shot.pixelColor(table + QPoint(20, gap + 2)), QColor(200, 0, 0));
    EXPECT_EQ(shot.pixelColor(table + QPoint(249, gap + 32)), QColor(200, 0, 0));
    EXPECT_EQ(shot.pixelColor(table + QPoint(20, 2 * gap + 33)), QColor(0, 0, 200));
    EXPECT_EQ(shot.pixelColor(table + QPoint(249, 2 * gap + 65)), QColor(0, 0, 200));
    EXPECT_EQ(shot.pixelColor(table + QPoint(250, gap + 20)), QColor(200, 200, 200));
    // Some of the title is drawn in its colour.
    const QRect title = c.headerTextField->geometry();
    bool white = false;
    for (int y = title.top(); y <= title.bottom() && !white; ++y) {
        for (int x = title.left(); x <= title.right() && !white; ++x) white = shot.pixelColor(x, y) == QColor(255, 255, 255);
    }
    EXPECT_TRUE(white);
}

TEST_F(Container, ATableInAContainerIsInsideWhileTheMouseIsOverTheContainersRow) {
    CustomContainer other(Rect{0, 0, 180, 40});
    other.layoutContents();
    // Without a main window a container holds its table like any host: its inner panel
    // (1, 1, 178, 3), taken from the window's coordinates into its own, is (0, 0, 178, 3).
    auto inOther = [&](double y) {
        appkit::setMouseLocation(appkit::screenPointForQt(other.mapToGlobal(QPointF(50, other.frame().height - y))));
        const auto result = other.tableView->mouseInsideTest();
        return std::make_pair(result.inside, result.below);
    };
    EXPECT_EQ(other.insideView->frame(), (Rect{1, 1, 178, 3}));
    EXPECT_EQ(inOther(0), std::make_pair(true, false));
    EXPECT_EQ(inOther(2.5), std::make_pair(true, false));
    EXPECT_EQ(inOther(3), std::make_pair(false, false));
    EXPECT_EQ(inOther(-1), std::make_pair(false, true));
    // The main window, 400 high, with its containers as the rows of its table.
    mainMenuWindow() = std::make_unique<MainMenuWindow>();
    MainMenuWindow& window = *mainMenuWindow();
    CustomContainer& effects = *window.effectsContainer;
    for (const auto& container : window.mainTableView->containerArray) container->fitToContent();
    window.mainTableView->setFrameSize({elementSize(ElementSize::containerWidth), 0});
    window.mainTableView->reloadData();
    window.mainTableView->sizeToFit();
    window.ignoreResize = true;  // stays 400 high, not placed under a status item
    window.setFrame({0, 0, 200, 400}, false);
    const int rowIndex = window.mainTableView->rowForView(&effects);
    ASSERT_GE(rowIndex, 0);
    const Rect row = window.mainTableView->rectOfRow(rowIndex);
    // That row in window coordinates, the header standing in for a button height.
    const double bottom = 400 - (row.y + row.height + elementSize(ElementSize::buttonHeight));
    auto at = [&](double x, double y) {
        // A point of the window's base coordinates (y up from its bottom edge) on the screen.
        appkit::setMouseLocation(appkit::screenPointForQt(window.mapToGlobal(QPointF(x, 400 - y))));
        const auto result = effects.tableView->mouseInsideTest();
        EXPECT_FALSE(result.below);
        return result.inside;
    };
    EXPECT_TRUE(at(0, bottom));
    EXPECT_TRUE(at(row.width - 1, bottom + row.height - 1));
    EXPECT_FALSE(at(0, bottom - 1));
    EXPECT_FALSE(at(row.width, bottom));
    EXPECT_FALSE(at(10, bottom + row.height));
}

TEST(ContainerKinds, RawValuesAndOnlyThose) {
    const std::pair<const char*, std::optional<ContainerType>> cases[] = {
        {"Effects", ContainerType::effects}, {"Settings", ContainerType::settings},
        {"Presets", ContainerType::presets}, {"settings", std::nullopt},
        {"", std::nullopt},                  {"Effects ", std::nullopt}};
    for (const auto& [text, kind] : cases) EXPECT_EQ(fromRawValue<ContainerType>(text), kind) << text;
    for (ContainerType kind : {ContainerType::effects, ContainerType::settings, ContainerType::presets}) {
        EXPECT_EQ(fromRawValue<ContainerType>(rawValue(kind)), kind);
        EXPECT_EQ(std::hash<ContainerType>{}(kind), std::hash<std::string_view>{}(rawValue(kind)));
    }
}
