// The main window offscreen: its creation and stored container order, its place under the
// status item, its height, resizing by the edge with the snapshot, and the container drag of
// its main table with the order the settings then save.
#include <QImage>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "MainWindowTestSupport.h"
#include "buttons/BlankButton.h"
#include "engine/DefaultsSync.h"
#include "engine/EngineTestSupport.h"
#include "model/SettingsLoading.h"
#include "platform/appkit/QtMainExecutor.h"
#include "shell/ShellNeighbours.h"
#include "tests/support/ScriptedMenuPresenter.h"
#include "themes/ElementSizes.h"
#include "themes/ThemeModel.h"

using appkit::Point;
using appkit::Rect;

namespace {

using enginetest::pumpUntil;

fnd::Value names(std::vector<std::string> list) {
    fnd::Array array;
    for (auto& name : list) array.emplace_back(std::move(name));
    return fnd::Value(std::move(array));
}

class MainWindow : public MainWindowTest {
protected:
    // The screen point over the middle of a row of the main table, found as the drag finds
    // rows: the table's height minus the window's y.
    Point overRow(int row) {
        const auto& table = *window().mainTableView;
        const Rect r = table.rectOfRow(row);
        const Rect frame = window().frame();
        return {frame.x + 20, frame.y + table.frame().height - (r.y + r.height / 2)};
    }
    void dragTo(const Point& screen) {
        appkit::setMouseLocation(screen);
        window().mainTableView->mouseDragged(appkit::Event{appkit::EventType::leftMouseDragged});
    }
    void pressContainer(CustomContainer& container, const Point& at) {
        pressedContainer() = &container;
        containerMouseDownPoint() = at;
        appkit::setMouseLocation(at);
    }
};

// The backing as one fill of its whole outline under a clip of it, then the dirty rectangle.
class OutlineFilledBacking : public QWidget {
protected:
    void paintEvent(QPaintEvent* event) override {
        const double r = elementSize(ElementSize::cornerRadius);
        const double w = width(), h = height();
        QPainterPath roundedRect;
        roundedRect.addRoundedRect(QRectF(0, 0, w, h), r, r);
        QPainterPath square;
        square.addRect(QRectF(0, h - (2 * r + 1) - h, w, h));
        const QPainterPath path = roundedRect.united(square);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setClipPath(path);
        const QColor colour = colourForKey("Main Menu Backing: Colour");
        painter.fillPath(path, colour);
        painter.fillRect(event->rect(), colour);
    }
};

}  // namespace

TEST_F(MainWindow, CreationSetsUpTheWindowItsHeaderAndTheStoredState) {
    sharedDefaults().defaults["globalBypass"] = true;
    auto& w = makeWindow();
    EXPECT_EQ(w.styleMask(), appkit::Window::kStyleMaskBorderless | appkit::Window::kStyleMaskResizable);
    EXPECT_FALSE(w.isOpaque());
    EXPECT_FALSE(w.isMovable);
    EXPECT_EQ(w.collectionBehavior, 1);
    EXPECT_EQ(w.frame(), (Rect{0, 0, 200, 0}));
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.presetsContainer->headerTitle, "Presets");
    EXPECT_EQ(w.effectsContainer->headerTitle, "Bus");
    EXPECT_EQ(*w.effectsContainer->_containerType, ContainerType::effects);
    ASSERT_TRUE(w.settingsMenu->image() && w.settingsMenu->alternateImage());
    EXPECT_FALSE(w.settingsMenu->image()->isEmpty());
    EXPECT_FALSE(w.settingsMenu->alternateImage()->isEmpty());
    EXPECT_EQ(w.accessibleName(), "Voxtrel Window");
    EXPECT_TRUE(globalBypassOn());
    EXPECT_EQ(w.mainTableView->parentWidget(), w.contentView());
    EXPECT_EQ(w.settingsMenu->parentWidget(), w.contentView());

    // The layers below reach it through the main-window port.
    ASSERT_EQ(mainWindowPort(), static_cast<MainWindowPort*>(&w));
    EXPECT_FALSE(mainWindowPort()->isVisible());
    mainWindowPort()->setStyleOnOpen(statusStyle::coloured);
    EXPECT_EQ(w.styleOnOpen, statusStyle::coloured);
    EXPECT_EQ(mainWindowPort()->effectsTableView(), w.effectsContainer->tableView);
    EXPECT_EQ(mainWindowPort()->presetsTableView(), w.presetsContainer->tableView);

    // An ill-typed bypass setting counts as off.
    mainMenuWindow().reset();
    EXPECT_EQ(mainWindowPort(), nullptr);
    sharedDefaults().defaults["globalBypass"] = "yes";
    makeWindow();
    EXPECT_FALSE(globalBypassOn());
}

TEST_F(MainWindow, TheStoredOrderPlacesTheContainers) {
    using T = ContainerType;
    struct Case {
        const char* why;
        std::optional<fnd::Value> stored;
        std::vector<T> rows;
    };
    const Case cases[] = {
        {"missing", std::nullopt, {T::presets, T::effects}},
        {"effects first", names({"Effects", "Presets"}), {T::effects, T::presets}},
        {"effects alone", names({"Effects"}), {T::effects, T::presets}},
        {"a name without a container takes no place", names({"Settings"}), {T::presets, T::effects}},
        {"skipped between", names({"Effects", "Settings", "Presets"}), {T::effects, T::presets}},
        // A repeated name moves its container again, to the end: positions past the end append.
        {"more names than containers", names({"Presets", "Effects", "Effects", "Presets"}), {T::effects, T::presets}},
        {"not a list", fnd::Value("Effects"), {T::presets, T::effects}},
        {"not all strings", fnd::Value(fnd::Array{fnd::Value("Effects"), fnd::Value(1)}), {T::presets, T::effects}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.stored) {
            sharedDefaults().defaults["Main Menu Order"] = *c.stored;
        } else {
            sharedDefaults().defaults.erase("Main Menu Order");
        }
        makeWindow();
        EXPECT_EQ(rowTypes(), c.rows);
        mainMenuWindow().reset();
    }
}

TEST_F(MainWindow, HangsUnderTheStatusItemAndRemembersItsOrigin) {
    constexpr Point kNotRemembered{-1, -1};  // the status item's origin before each move
    auto& w = makeWindow();
    layOut();
    const double h = w.contentHeight();
    struct Case {
        const char* why;
        std::optional<Rect> status;
        Rect before;
        Point origin;
    };
    const Case cases[] = {
        {"fits: left edge under the item", Rect{100, 878, 40, 22}, {0, 0, 200, h}, {100, 878 - h}},
        {"would leave the screen: right edges meet", Rect{1300, 878, 40, 22}, {1300, 700, 200, h}, {1300 - 160, 878 - h}},
        {"placed again where it was moved in", Rect{1300, 878, 40, 22}, {1140, 878 - h, 200, h}, {1300 - 160, 878 - h}},
        {"fits, wherever it was before", Rect{100, 878, 40, 22}, {1300, 700, 200, h}, {100, 878 - h}},
        {"no status item", std::nullopt, {50, 50, 200, h}, {0, -h}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        statusFrame = c.status;
        w.setFrame(c.before, false);
        statusItemOrigin() = kNotRemembered;
        w.windowDidMove();
        EXPECT_EQ(w.frame(), (Rect{c.origin.x, c.origin.y, 200, h}));
        const Point origin = c.status ? Point{c.status->x, c.status->y} : Point{};
        EXPECT_EQ(statusItemOrigin(), origin);
    }

    // A hidden window stays where it is; the origin is remembered all the same.
    w.hide();
    statusFrame = Rect{300, 878, 40, 22};
    w.setFrame({5, 6, 200, h}, false);
    statusItemOrigin() = kNotRemembered;
    w.windowDidMove();
    EXPECT_EQ(w.frame(), (Rect{5, 6, 200, h}));
    EXPECT_EQ(statusItemOrigin(), (Point{300, 878}));
}

TEST_F(MainWindow, TheWidthStaysWithinItsBoundsAndTheHeightIsTheContents) {
    auto& w = makeWindow();
    layOut();
    const double h = w.contentHeight();
    for (const auto& [asked, kept] : {std::pair{150.0, 200.0}, {900.0, 800.0}, {500.0, 500.0}}) {
        SCOPED_TRACE(asked);
        w.setFrame({10, 10, asked, 50}, false);  // posts the resize, which places the window
        EXPECT_EQ(w.frame(), (Rect{100, 878 - h, kept, h}));
        EXPECT_EQ(w.contentView()->frame(), (Rect{0, 0, kept, h}));
    }
    // Sized after it was placed (the first layout of a first opening), under an item at the
    // screen's right edge: the right edges meet, as at every placement.
    statusFrame = Rect{1300, 878, 40, 22};
    w.setFrame({1300, 10, 150, 50}, false);
    EXPECT_EQ(w.frame(), (Rect{1300 - 160, 878 - h, 200, h}));
    statusFrame = Rect{100, 878, 40, 22};
    w.ignoreResize = true;
    w.setFrame({10, 10, 150, 50}, false);
    EXPECT_EQ(w.frame(), (Rect{10, 10, 150, 50}));
}

TEST_F(MainWindow, ContentHeightFollowsTheHeaderAndThePresets) {
    auto& w = makeWindow();
    w.titleButton->setFrameSize({60, 18});
    // At width 200 with the fixed theme: E5 20, E8 5, E13 200, E14 10; empty inner panels of 3.
    ASSERT_EQ(w.effectsContainer->insideView->frame().height, 3);
    ASSERT_EQ(w.presetsContainer->insideView->frame().height, 3);
    const double row = 20 + 3 + 2;
    struct Case {
        bool header, presets;
        double height;
    };
    for (const auto& c : {Case{true, true, 28 + row + 20 + row + 5}, Case{true, false, 28 + row + 20},
                          Case{false, true, 5 + row + 20 + row + 5}, Case{false, false, 5 + row + 20}}) {
        SCOPED_TRACE(std::to_string(c.header) + std::to_string(c.presets));
        currentTheme()["Element Options"] = fnd::Dictionary{{"Show Header", c.header}, {"Show Presets", c.presets}};
        EXPECT_EQ(w.contentHeight(), c.height);
    }
}

TEST_F(MainWindow, ALiveResizeShowsTheSnapshotAndStoresTheWidthAtItsEnd) {
    appkit::ScopedQtTestMainQueue main;
    enginetest::StandinLink link;
    installDefaultsSync();
    currentPreset() = PresetStruct::initWithID("p", "Evening");  // nothing is synchronised before a real preset
    auto& w = makeWindow();
    layOut();
    const Rect start = w.frame();

    w._windowWillStartLiveResize();
    EXPECT_TRUE(w.isLiveResize);
    EXPECT_EQ(w.currentAspectRatio, (appkit::Size{1.0, start.height / start.width}));
    ASSERT_EQ(w.resizeScreenShot->parentWidget(), w.contentView());
    EXPECT_EQ(w.resizeScreenShot->alphaValue(), 0.3);
    EXPECT_EQ(w.resizeScreenShot->imageScaling(), appkit::ImageView::kImageScaleAxesIndependently);
    ASSERT_TRUE(w.resizeScreenShot->image());
    EXPECT_EQ(w.resizeScreenShot->image()->size(), QSizeF(start.width, start.height));
    EXPECT_TRUE(w.mainTableView->isHidden());
    EXPECT_TRUE(w.settingsMenu->isHidden());

    // The user drags the right edge out: the height follows at the aspect ratio, the window
    // stays where it was and the snapshot is stretched over it.
    w.setFrame({start.x, start.y, 333.7, start.height}, true);
    const double height = start.height / start.width * 333.7;
    EXPECT_EQ(w.frame(), (Rect{start.x, 878 - height, 333.7, height}));
    EXPECT_EQ(w.resizeScreenShot->frame().width, 333.7);

    // The model controller drew the window at this width: the refresh at the end compares once
    // (asking whether the theme editor shows) and, not forced, places nothing again.
    modelController().refresh(true);
    const Point notPlaced{-1, -1};
    statusItemOrigin() = notPlaced;
    int refreshes = 0;
    shellNeighbours().themeEditorIsVisible = [&] {
        ++refreshes;
        return false;
    };
    w._windowDidEndLiveResize();
    EXPECT_FALSE(w.isLiveResize);
    EXPECT_EQ(sharedDefaults().defaults["Interface Width"], fnd::Value(333.0));
    EXPECT_EQ(interfaceWidth(), 333);
    EXPECT_EQ(elementSize(ElementSize::fullWidth), 333);
    // The snapshot left the window's content and waits, held, never a window of its own.
    EXPECT_NE(w.resizeScreenShot->parentWidget(), w.contentView());
    EXPECT_FALSE(w.resizeScreenShot->isWindow());
    EXPECT_FALSE(w.mainTableView->isHidden());
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(statusItemOrigin(), notPlaced) << "the window was placed again";
    // The settings went to the engine with the store's sync.
    EXPECT_TRUE(pumpUntil(main, [&] {
        for (const auto& message : link.standin().decodedMessages()) {
            if (message->type == "DefaultSettings.Update") return true;
        }
        return false;
    }));
}

// The backing of any size, in any colour, drawn whole or in part, gives the pixels of filling its
// whole outline under a clip of that outline and then the dirty rectangle under the same clip,
// over a background that is not plain.
TEST_F(MainWindow, TheBackingGivesThePixelsOfFillingItsWholeOutline) {
    struct Case {
        QSize size;
        QColor colour;
        QRect dirty;  // empty: the whole view
        double scale = 1;  // the device pixels of a point
    };
    const Case cases[] = {
        {{300, 600}, QColor(22, 23, 27), {}},           // a window's usual shape
        {{300, 420}, QColor(22, 23, 27), {}},           // the same window, shorter
        {{257, 141}, QColor(200, 10, 10), {}},          // odd sizes
        {{300, 600}, QColor(22, 23, 27), {0, 0, 300, 200}},    // only the top redrawn
        {{300, 600}, QColor(22, 23, 27), {40, 560, 100, 40}},  // only a lower corner's part
        {{300, 600}, QColor(250, 250, 250, 128), {}},   // translucent: the whole outline
        {{60, 12}, QColor(10, 200, 10), {}},            // shorter than its corners
        {{300, 600}, QColor(22, 23, 27), {}, 2},        // a whole scale
        {{300, 600}, QColor(22, 23, 27), {}, 1.5},      // fractional scales: the band's top and
        {{257, 141}, QColor(200, 10, 10), {}, 1.25},    // the right edge fall inside pixels
        {{301, 601}, QColor(22, 23, 27), {0, 0, 301, 200}, 1.75},
    };
    auto background = [](QSize size, double scale) {
        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.setPixelColor(x, y, QColor((x * 7) % 256, (y * 5) % 256, 128));
        image.setDevicePixelRatio(scale);
        return image;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " dirty " << c.dirty.y() << " scale " << c.scale);
        currentTheme()["Main Menu Backing: Colour"] = fnd::Value(themeEntryForColour(c.colour));
        const QRect dirty = c.dirty.isEmpty() ? QRect(QPoint(), c.size) : c.dirty;

        OutlineFilledBacking whole;
        whole.resize(c.size);
        QImage expected = background(c.size, c.scale);
        whole.render(&expected, QPoint(), QRegion(dirty), QWidget::RenderFlags());

        MainMenuView view;
        view.setFrameSize({static_cast<double>(c.size.width()), static_cast<double>(c.size.height())});
        QImage drawn = background(c.size, c.scale);
        view.render(&drawn, QPoint(), QRegion(dirty), QWidget::RenderFlags());
        EXPECT_TRUE(drawn == expected);
    }
}

TEST_F(MainWindow, TheSnapshotShowsOnlyTheNamedPartsAndPutsEverythingBack) {
    currentTheme()["Main Menu Backing: Colour"] = fnd::Value(themeEntryForColour(QColor(0, 90, 0)));
    currentTheme()["Main Container(s) Border: Colour"] = fnd::Value(themeEntryForColour(QColor(120, 0, 0)));
    auto& w = makeWindow();
    layOut();
    const QPoint presets = w.presetsContainer->mapTo(w.contentView(), w.presetsContainer->rect().center());
    const Rect all = w.contentView()->bounds();
    noAntialiasingFlag() = false;

    const auto without = w.bitmapCapture({mainMenuBitmapCaptureFlags::pluginContainer}, {}, true, all);
    const auto with = w.bitmapCapture({mainMenuBitmapCaptureFlags::presetContainer}, {}, false, all);
    ASSERT_TRUE(without->image() && with->image());
    EXPECT_EQ(without->image()->image().pixelColor(presets), QColor(0, 90, 0));
    EXPECT_EQ(with->image()->image().pixelColor(presets.x(), presets.y() - 4), QColor(120, 0, 0));
    EXPECT_EQ(with->frame().width, all.width);
    EXPECT_FALSE(noAntialiasingFlag());
    EXPECT_TRUE(w.presetsContainer->isVisible() && w.effectsContainer->isVisible() && w.titleButton->isVisible());

    // Nothing to draw: an empty image view.
    EXPECT_FALSE(w.bitmapCapture({}, {}, true, Rect{})->image());
}

TEST_F(MainWindow, DraggingAContainerHeaderReordersTheRowsAndTheSettingsSaveTheOrder) {
    auto& w = makeWindow();
    layOut();
    auto& table = *w.mainTableView;
    ASSERT_EQ(rowTypes(), (std::vector{ContainerType::presets, ContainerType::effects}));
    const Point down = overRow(0);
    pressContainer(*w.presetsContainer, down);

    // Five points in any direction is no drag yet, nor six to the left while there is no hidden
    // floating window (it is made at the first opening).
    for (const Point by : {Point{0, 5}, Point{0, -5}, Point{5, 0}, Point{-5, 0}, Point{-6, 0}}) {
        dragTo({down.x + by.x, down.y + by.y});
        EXPECT_FALSE(table.mouseIsDragging);
    }
    dragTo({down.x + 6, down.y});
    EXPECT_TRUE(table.mouseIsDragging);
    dragTo({down.x, down.y + 6});
    EXPECT_TRUE(table.mouseIsDragging);
    EXPECT_EQ(rowTypes(), (std::vector{ContainerType::presets, ContainerType::effects}));

    // Over the effects row the two swap while the mouse is down, once however long it hovers.
    for (int event = 0; event < 3; ++event) {
        dragTo(overRow(1));
        EXPECT_EQ(rowTypes(), (std::vector{ContainerType::effects, ContainerType::presets}));
        EXPECT_EQ(table.rowForView(w.presetsContainer.get()), 1);
        EXPECT_EQ(table.lastRow, 1);
    }
    pressedContainer() = nullptr;
    saveDefaults();
    EXPECT_EQ(sharedDefaults().defaults["Main Menu Order"], names({"Effects", "Presets"}));

    // Back up over the top row: it swaps back.
    pressContainer(*w.presetsContainer, overRow(1));
    dragTo(overRow(0));
    EXPECT_EQ(rowTypes(), (std::vector{ContainerType::presets, ContainerType::effects}));
}

TEST_F(MainWindow, AContainerDragNeedsAPressedContainerDraggingOnAndNoPressedButton) {
    auto& w = makeWindow();
    layOut();
    const auto before = rowTypes();
    struct Case {
        const char* why;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"canDrag off", [&] { w.mainTableView->canDrag = false; }},
        {"a chain button pressed", [&] { pressedButton() = row(); }},
        {"no container pressed", [&] { pressedContainer() = nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        pressContainer(*w.presetsContainer, overRow(0));
        c.arrange();
        dragTo(overRow(1));
        EXPECT_FALSE(w.mainTableView->mouseIsDragging);
        EXPECT_EQ(rowTypes(), before);
        w.mainTableView->canDrag = true;
        pressedButton().reset();
    }
}

TEST_F(MainWindow, ReloadingWithoutAContainerToReloadLeavesTheRows) {
    auto& w = makeWindow();
    layOut();
    auto& table = *w.mainTableView;
    for (const auto& container : table.containerArray) container->needsReload = false;
    std::swap(table.containerArray[0], table.containerArray[1]);
    table.reloadData();
    EXPECT_EQ(table.rowForView(w.presetsContainer.get()), 0);
    w.effectsContainer->needsReload = true;
    table.reloadData();
    EXPECT_EQ(table.rowForView(w.presetsContainer.get()), 1);
}

TEST_F(MainWindow, AContainerTableIsHitWithinItsRowOfTheWindow) {
    auto& w = makeWindow();
    layOut();
    // The row in window coordinates: from H − (R.y + R.height + E5), R.height high.
    const Rect row = w.mainTableView->rectOfRow(w.mainTableView->rowForView(w.effectsContainer.get()));
    const double H = w.frame().height, bottom = H - (row.y + row.height + elementSize(ElementSize::buttonHeight));
    const auto& effects = *w.effectsContainer->tableView;
    for (const auto& [y, inside] : {std::pair{bottom + 1, true}, {bottom + row.height - 1, true}, {bottom - 1, false},
                                    {bottom + row.height + 1, false}}) {
        SCOPED_TRACE(y);
        appkit::setMouseLocation({w.frame().x + 10, w.frame().y + y});
        const auto result = effects.mouseInsideTest();
        EXPECT_EQ(result.inside, inside);
        EXPECT_FALSE(result.below);
    }
}

namespace {

// The preferences menu as the gear sees it: it counts its refreshes.
class CountingMenu final : public appkit::Menu {
public:
    using appkit::Menu::Menu;
    void update() override { ++updates; }
    int updates = 0;
};

}  // namespace

TEST_F(MainWindow, TheGearPopsUpOneMenuBesideItselfAndTheTitleOpensTheAbout) {
    auto presenter = std::make_shared<appkit::ScriptedMenuPresenter>();
    appkit::ScopedMenuPresenter scoped(presenter);
    std::vector<std::string> titles;
    std::shared_ptr<CountingMenu> menu;
    shellNeighbours().makePreferencesPopUp = [&](const std::string& title) {
        titles.push_back(title);
        menu = std::make_shared<CountingMenu>(title);
        menu->addItem(std::make_shared<appkit::MenuItem>("About"));
        return menu;
    };
    auto& w = makeWindow();
    w.settingsMenu->setFrameSize({16, 18});
    w.openSettingsPopUp(w.settingsMenu.get());
    w.openSettingsPopUp(w.settingsMenu.get());
    EXPECT_EQ(titles, std::vector<std::string>{""});
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->updates, 4);  // the gear's refresh before each showing, and the showing's own
    ASSERT_EQ(presenter->shown().size(), 2u);
    const auto& shown = presenter->shown().back();
    EXPECT_EQ(shown.positioningItem, menu->itemAtIndex(0));
    EXPECT_EQ(shown.view, static_cast<QWidget*>(w.settingsMenu.get()));
    // E0 is 5 at width 200: beside the gear, a little above its bottom, in its own y-down terms.
    EXPECT_EQ(shown.location, QPointF(16 + 5, 18 - 15));

    // The title button opens a new about window each time, centred and floating.
    int made = 0;
    windowNeighbours().makeAboutWindow = [&] {
        ++made;
        return std::make_unique<appkit::Window>(Rect{0, 0, 300, 200});
    };
    w.titleButton->performClick();
    ASSERT_TRUE(w.aboutWindow);
    EXPECT_TRUE(w.aboutWindow->isVisible());
    EXPECT_EQ(w.aboutWindow->level(), appkit::Window::kFloatingWindowLevel);
    EXPECT_EQ(w.aboutWindow->frame(), (Rect{570, 350, 300, 200}));  // centred on 1440 × 900
    w.openAbout();
    EXPECT_EQ(made, 2);
}
