// The routing views of the device menus: how each place's view groups the hardware channels into
// matrices and lays them out, which way round its rows and columns run and which routing its
// cells edit, what a click on a cell does, and the view as the shown device menu holds it.
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QTest>

#include <filesystem>

#include "DeviceMenuTestSupport.h"
#include "buttons/GridView.h"
#include "menus/RoutingViews.h"
#include "platform/appkit/QtMenu.h"

using devmenutest::DeviceMenuTest;
using Pairs = std::vector<std::vector<int>>;

namespace {

// The matrices among the widget's children (GridView has no meta-object of its own, so Qt's
// look-up by type cannot tell it from other widgets), direct ones only unless asked.
std::vector<GridView*> gridsOf(const QWidget& view, Qt::FindChildOptions options = Qt::FindDirectChildrenOnly) {
    std::vector<GridView*> grids;
    for (QWidget* child : view.findChildren<QWidget*>(options)) {
        if (auto* grid = dynamic_cast<GridView*>(child)) grids.push_back(grid);
    }
    return grids;
}

// Every cell's pair, as the drawing of the view has set them, sorted.
Pairs cellPairs(GridView& grid) {
    Pairs pairs;
    for (const RoutingButton* cell : grid.gridButtons) pairs.push_back(cell->associatedChannels);
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// Every [virtual, hardware] pair of that many virtual channels and that run of hardware ones.
Pairs virtualByHardware(int virtualChannels, int firstHardware, int hardwareChannels) {
    Pairs pairs;
    for (int v = 0; v < virtualChannels; ++v) {
        for (int h = firstHardware; h < firstHardware + hardwareChannels; ++h) pairs.push_back({v, h});
    }
    return pairs;
}

RoutingButton* cellFor(GridView& grid, const std::vector<int>& pair) {
    for (RoutingButton* cell : grid.gridButtons) {
        if (cell->associatedChannels == pair) return cell;
    }
    return nullptr;
}

class RoutingViewTest : public DeviceMenuTest {
protected:
    explicit RoutingViewTest(ca::UInt32 virtualChannels = 2) : DeviceMenuTest(virtualChannels) {}

    // A hardware device of that many channels on the output side (and on the input side for
    // inputs), added to the machine.
    std::string addDevice(int channels, bool inputs = false) {
        const std::string uid = (inputs ? "in" : "out") + std::to_string(channels);
        const auto count = static_cast<ca::UInt32>(channels);
        EXPECT_TRUE(audio.hardware().addDevice(devmenutest::device(uid, uid, inputs ? count : 0, inputs ? 0 : count)));
        return uid;
    }

    // The view drawn once, so that its cells know their pairs.
    static std::shared_ptr<QWidget> drawn(std::shared_ptr<QWidget> view) {
        (void)view->grab();
        return view;
    }
};

class RoutingViewWithoutVirtualDevice : public RoutingViewTest {
protected:
    RoutingViewWithoutVirtualDevice() : RoutingViewTest(0) {}
};

}  // namespace

// Up to eight hardware channels make one matrix; more make matrices of eight and a last one of
// the rest, laid two to a row from the top, the third under the first.
TEST_F(RoutingViewTest, HardwareChannelsGoIntoMatricesOfEightTwoToARow) {
    struct Case {
        int channels;
        std::vector<ChannelRange> groups;
    };
    const Case cases[] = {
        {2, {{0, 2}}},
        {8, {{0, 8}}},
        {10, {{0, 8}, {8, 2}}},
        {16, {{0, 8}, {8, 8}}},
        {18, {{0, 8}, {8, 8}, {16, 2}}},
        {24, {{0, 8}, {8, 8}, {16, 8}}},
    };
    for (const auto& c : cases) {
        preset->associatedOutputUID = addDevice(c.channels);
        const auto view = makeMainOutputRoutingView();
        const auto grids = gridsOf(*view);
        ASSERT_EQ(grids.size(), c.groups.size()) << c.channels;
        const double w = grids[0]->frame().width;
        const double h = grids[0]->frame().height;
        for (std::size_t k = 0; k < grids.size(); ++k) {
            SCOPED_TRACE(std::to_string(c.channels) + " channels, matrix " + std::to_string(k));
            // Output views: the virtual channels down the rows, this group's hardware channels across.
            EXPECT_EQ(grids[k]->numberOfInputs, 2);
            EXPECT_EQ(grids[k]->numberOfOutputs, c.groups[k].length);
            EXPECT_EQ(grids[k]->offset, c.groups[k].location);
            EXPECT_TRUE(grids[k]->isInputGrid);
            EXPECT_LE(grids[k]->frame().width, w);
            EXPECT_EQ(grids[k]->frame().height, h);
        }
        const int count = static_cast<int>(grids.size());
        const int rows = count > 2 ? 2 : 1;
        const auto frame = appkit::frameOf(*view);
        EXPECT_EQ(frame.width, (count > 2 ? 2 : count) * w) << c.channels;
        EXPECT_EQ(frame.height, rows * h) << c.channels;
        // The first row at the top (frames run y up), the second column at x = W.
        EXPECT_EQ(grids[0]->frame().x, 0);
        EXPECT_EQ(grids[0]->frame().y, (rows - 1) * h);
        if (count > 1) {
            EXPECT_EQ(grids[1]->frame().x, w);
            EXPECT_EQ(grids[1]->frame().y, grids[0]->frame().y);
        }
        if (count > 2) {
            EXPECT_EQ(grids[2]->frame().x, 0);
            EXPECT_EQ(grids[2]->frame().y, 0);
        }
    }
}

// The audio input runs its hardware channels down the rows and edits "output" pairs; every cell
// reads [virtual channel, hardware channel]. A shorter last matrix keeps to the top of its row.
TEST_F(RoutingViewTest, TheAudioInputRunsHardwareDownTheRows) {
    audioIn->associatedAudioDeviceUID = addDevice(10, true);
    const auto r = row("Audio In", "in1");
    const auto view = drawn(makeRoutingView(AudioMenuType::input, *r));
    const auto grids = gridsOf(*view);
    ASSERT_EQ(grids.size(), 2u);
    EXPECT_EQ(grids[0]->numberOfInputs, 8);
    EXPECT_EQ(grids[1]->numberOfInputs, 2);
    EXPECT_EQ(grids[1]->numberOfOutputs, 2);
    EXPECT_FALSE(grids[1]->isInputGrid);
    EXPECT_EQ(grids[1]->delegate.lock(), audioIn->routing);
    EXPECT_EQ(cellPairs(*grids[1]), virtualByHardware(2, 8, 2));
    EXPECT_FALSE(grids[1]->gridButtons[0]->isInputSide);
    // Both matrices' top edges meet the view's top edge.
    const double top = appkit::frameOf(*view).height;
    EXPECT_EQ(grids[0]->frame().y + grids[0]->frame().height, top);
    EXPECT_EQ(grids[1]->frame().y + grids[1]->frame().height, top);
    EXPECT_EQ(grids[1]->frame().x, grids[0]->frame().width);
}

// Each place reads its own device and edits its own routing; the output places make input-side
// grids whose cells read [virtual channel, hardware channel] too.
TEST_F(RoutingViewTest, EachPlaceEditsItsOwnRouting) {
    const auto wide = addDevice(10);
    audioOut->associatedAudioDeviceUID = "monitors";
    splitter->subGraph->subGraphOutputUID = wide;
    splitter->subGraph->subGraphOutputLayout = ChannelRouting::initWithRouting(std::nullopt);
    preset->associatedOutputUID = "odd";
    struct Case {
        AudioMenuType type;
        std::string pluginID;
        std::shared_ptr<ChannelRouting> routing;
        std::vector<int> columns;  // hardware channels per matrix
    };
    const Case cases[] = {
        {AudioMenuType::audioOutput, "out1", audioOut->routing, {6}},
        {AudioMenuType::subGraphOutput, "split1", splitter->subGraph->subGraphOutputLayout, {8, 2}},
        {AudioMenuType::mainOutput, "", preset->associatedChannelLayout, {3}},
    };
    for (const auto& c : cases) {
        const auto r = row("Row", c.pluginID);
        const auto view = drawn(c.type == AudioMenuType::mainOutput ? makeMainOutputRoutingView()
                                                                    : makeRoutingView(c.type, *r));
        const auto grids = gridsOf(*view);
        ASSERT_EQ(grids.size(), c.columns.size());
        for (std::size_t k = 0; k < grids.size(); ++k) {
            EXPECT_EQ(grids[k]->numberOfOutputs, c.columns[k]);
            EXPECT_EQ(grids[k]->delegate.lock(), c.routing);
            EXPECT_TRUE(grids[k]->gridButtons[0]->isInputSide);
        }
        const int first = grids.size() > 1 ? 8 : 0;
        EXPECT_EQ(cellPairs(*grids.back()), virtualByHardware(2, first, c.columns.back()));
    }
}

// A stage that is gone, a device that is absent or a place without a device shows one matrix
// without hardware channels; without a stage there is nothing to edit.
TEST_F(RoutingViewTest, AMissingStageOrDeviceShowsNoHardwareChannels) {
    audioOut->associatedAudioDeviceUID = "unplugged";
    struct Case {
        AudioMenuType type;
        std::string pluginID;
        std::shared_ptr<ChannelRouting> routing;
    };
    const Case cases[] = {
        {AudioMenuType::input, "gone", nullptr},
        {AudioMenuType::input, "in1", audioIn->routing},  // no device chosen yet
        {AudioMenuType::audioOutput, "out1", audioOut->routing},
        {AudioMenuType::subGraphOutput, "gone", nullptr},
    };
    for (const auto& c : cases) {
        const auto r = row("Row", c.pluginID);
        const auto view = makeRoutingView(c.type, *r);
        const auto grids = gridsOf(*view);
        ASSERT_EQ(grids.size(), 1u);
        const bool hardwareRows = c.type == AudioMenuType::input;
        EXPECT_EQ(hardwareRows ? grids[0]->numberOfInputs : grids[0]->numberOfOutputs, 0);
        EXPECT_EQ(hardwareRows ? grids[0]->numberOfOutputs : grids[0]->numberOfInputs, 2);
        EXPECT_EQ(grids[0]->delegate.lock(), c.routing);
        EXPECT_TRUE(grids[0]->gridButtons.empty());
    }
}

TEST_F(RoutingViewWithoutVirtualDevice, WithoutTheVirtualDeviceThereAreNoVirtualChannels) {
    preset->associatedOutputUID = "monitors";
    const auto view = makeMainOutputRoutingView();
    const auto grids = gridsOf(*view);
    ASSERT_EQ(grids.size(), 1u);
    EXPECT_EQ(grids[0]->numberOfInputs, 0);
    EXPECT_EQ(grids[0]->numberOfOutputs, 6);
    EXPECT_TRUE(grids[0]->gridButtons.empty());
}

// A click on a cell toggles its pair in the preset's routing and sends the preset each time; two
// clicks leave the same pairs, a removed pair coming back at the end.
TEST_F(RoutingViewTest, ClickingACellTogglesItsPairAndSendsThePreset) {
    preset->associatedOutputUID = "monitors";
    preset->associatedChannelLayout = ChannelRouting::initWithRouting(ChannelRouting::Routing{{"input", {{0, 0}, {1, 1}}}});
    const auto view = drawn(makeMainOutputRoutingView());
    view->show();
    GridView& grid = *gridsOf(*view).at(0);
    const auto pairs = [&] { return preset->associatedChannelLayout->routing.at("input"); };

    RoutingButton* unrouted = cellFor(grid, {1, 4});
    ASSERT_NE(unrouted, nullptr);
    QTest::mouseClick(unrouted, Qt::LeftButton);
    EXPECT_EQ(pairs(), (Pairs{{0, 0}, {1, 1}, {1, 4}}));
    EXPECT_EQ(engineCalls(), (std::vector<std::string>{"preset"}));
    QTest::mouseClick(unrouted, Qt::LeftButton);
    EXPECT_EQ(pairs(), (Pairs{{0, 0}, {1, 1}}));
    EXPECT_EQ(engineCalls(), (std::vector<std::string>{"preset"}));

    RoutingButton* routed = cellFor(grid, {0, 0});
    QTest::mouseClick(routed, Qt::LeftButton);
    QTest::mouseClick(routed, Qt::LeftButton);
    EXPECT_EQ(pairs(), (Pairs{{1, 1}, {0, 0}}));
    EXPECT_EQ(engineCalls(), (std::vector<std::string>{"preset", "preset"}));
}

// The device menu as Qt shows it: "Routing" opens the matrices of the main output, and a click
// on a cell routes the pair while the menu stays open. The screenshot goes to the test outputs.
TEST_F(RoutingViewTest, TheShownDeviceMenuRoutesFromItsRoutingSubmenu) {
    appkit::ScopedMenuPresenter qtPresenter{std::make_shared<appkit::QtMenuPresenter>()};
    preset->associatedOutputUID = "monitors";
    preset->associatedChannelLayout = ChannelRouting::initWithRouting(ChannelRouting::Routing{{"input", {{0, 0}, {1, 1}}}});
    const auto r = row("Main Output");
    r->show();
    bool reached = false;
    const auto whileShown = [&] {
        auto* top = dynamic_cast<appkit::QtMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(top, nullptr);
        QAction* routing = top->actions().value(0);
        ASSERT_NE(routing, nullptr);
        EXPECT_EQ(routing->text(), "Routing");
        const auto folder = std::filesystem::path(VX_TEST_OUTPUT_DIR);
        std::filesystem::create_directories(folder);
        top->grab().toImage().save(QString::fromStdString((folder / "device-menu.png").string()));
        top->setActiveAction(routing);
        QTest::keyClick(top, Qt::Key_Right);
        QCoreApplication::processEvents();
        auto* sub = dynamic_cast<appkit::QtMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(sub, top);
        ASSERT_NE(sub, nullptr);
        const auto grids = gridsOf(*sub, Qt::FindChildrenRecursively);
        ASSERT_EQ(grids.size(), 1u);
        EXPECT_TRUE(grids[0]->isVisible());
        EXPECT_TRUE(sub->rect().contains(QRect(grids[0]->mapTo(sub, QPoint(0, 0)), grids[0]->size())));

        RoutingButton* cell = cellFor(*grids[0], {1, 5});
        ASSERT_NE(cell, nullptr);
        QTest::mouseClick(cell, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_TRUE(sub->isVisible());
        sub->grab().toImage().save(QString::fromStdString((folder / "device-menu-routing.png").string()));
        reached = true;
    };
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            whileShown();
            // Closed whatever the checks found, so the menu's pop-up returns.
            while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
        },
        Qt::QueuedConnection);
    openAudioDeviceMenu(r, AudioMenuType::mainOutput);
    EXPECT_TRUE(reached);
    EXPECT_EQ(preset->associatedChannelLayout->routing.at("input"), (Pairs{{0, 0}, {1, 1}, {1, 5}}));
    EXPECT_EQ(preset->associatedOutputUID, "monitors");
}
