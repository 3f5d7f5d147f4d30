// The plug-in row offscreen, over the recording engine peer: the window request it sends on a
// click (its anchor rectangle on the screen, the Command-click flag, the alpha until the answer),
// the engine's load and window reports, the title, rename and labels, and the end of its
// registrations at removal.
#include <gtest/gtest.h>

#include <QAccessible>

#include "buttons/StageRowTestSupport.h"
#include "buttons/PluginButton.h"
#include "buttons/RowListener.h"
#include "buttons/UnreadableStageButton.h"
#include "engine/EngineIPC.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/SettingsVariables.h"
#include "platform/appkit/QtGeometry.h"
#include "platform/foundation/KeyedArchiver.h"
#include "tests/support/ModifierFlags.h"

namespace {

using Flags = appkit::EventModifierFlags;
using vxtest::kCommand;
using vxtest::kShift;
using vxtest::kOption;

fnd::Object parameter(const std::optional<fnd::Data>& data) {
    return data ? fnd::KeyedUnarchiver::unarchiveObject(*data).value_or(fnd::Object()) : fnd::Object();
}

class PluginRowTest : public StageRowTest {
protected:
    void SetUp() override {
        StageRowTest::SetUp();
        preset->plugins = {plugin};
        customButtonNeighbours().audioUnitDisplayName = [this](const PluginSettings&) { return catalogueName; };
    }

    // A shown row as the row factory leaves it: ids set after it was made, its title refreshed.
    std::shared_ptr<PluginButton> pluginRow(const std::string& pluginID = "eq1") {
        auto row = stageRow<PluginButton>(pluginID);
        row->refreshTitle();
        return row;
    }

    std::shared_ptr<PluginSettings> plugin = stage("eq1", subButtonType::none);
    std::string catalogueName = "Equaliser";
};

}  // namespace

// MARK: the plug-in window

// A click dims the row and asks for the plug-in's window anchored at the row: its rectangle on
// the screen (y up from the primary screen's lower left), at the window's left edge and 6 points
// lower. Only Command alone makes it a Command-click. The answer brings the row back.
TEST_F(PluginRowTest, ClickAsksForTheWindowAnchoredAtTheRow) {
    const double screenHeight = appkit::primaryScreenHeight();
    ASSERT_GE(screenHeight, 560);
    // The row at (812, 500, 172, 20) on the screen, in a window whose left edge is at 800,
    // borderless as the main window is.
    QWidget host(nullptr, Qt::FramelessWindowHint);
    auto* content = new appkit::View(appkit::Rect{0, 0, 400, 300});
    content->setParent(&host);
    auto row = makeRow<PluginButton>();
    row->associatedPluginID = "eq1";
    content->addSharedSubview(row.get());
    row->setGeometry(12, 30, 172, 20);
    host.setGeometry(800, static_cast<int>(screenHeight) - 520 - 30, 400, 300);
    host.show();
    rows.push_back(row);
    ASSERT_EQ(row->mapToGlobal(QPoint(0, 0)), QPoint(812, static_cast<int>(screenHeight) - 520));

    struct Case {
        Flags held;
        bool commandClick;
    };
    for (const Case& c : {Case{0, false}, Case{kCommand, true}, Case{kCommand | kShift, false}, Case{kOption, false}}) {
        SCOPED_TRACE(c.held);
        flags = c.held;
        row->primaryAction();
        flags = 0;
        EXPECT_EQ(row->alphaValue(), 0.5);
        const auto sent = sentOf("Plugin.WindowOpen");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_FALSE(sent[0]->associatedPluginID);
        ASSERT_TRUE(parameter(sent[0]->param1).value());
        EXPECT_EQ(*parameter(sent[0]->param1).value()->string(), "eq1");
        ASSERT_TRUE(parameter(sent[0]->param2).rect());
        EXPECT_EQ(*parameter(sent[0]->param2).rect(), (fnd::Rect{800, 494, 172, 20}));
        ASSERT_TRUE(parameter(sent[0]->param3).value());
        EXPECT_EQ(*parameter(sent[0]->param3).value()->boolean(), c.commandClick);
        answer(*sent[0]);
        EXPECT_EQ(row->alphaValue(), 1.0);
    }

    // An answer after the row is gone finds nothing to bring back.
    row->primaryAction();
    const auto late = sentOf("Plugin.WindowOpen");
    ASSERT_EQ(late.size(), 1u);
    row->setParent(nullptr);
    rows.clear();
    row.reset();
    answer(*late[0]);
}

// A row in no window sends nothing and stays dimmed.
TEST_F(PluginRowTest, NoWindowRequestFromARowInNoWindow) {
    auto row = makeRow<PluginButton>();
    row->associatedPluginID = "eq1";
    row->setGeometry(12, 30, 172, 20);
    row->primaryAction();
    EXPECT_EQ(row->alphaValue(), 0.5);
    EXPECT_TRUE(sentOf("Plugin.WindowOpen").empty());
}

// MARK: engine reports

// The load's beginning spins in the title's place; its result stops the spinner and shows the
// warning glyph, in the mini-button's place from the next drawing, unless the result is true.
TEST_F(PluginRowTest, LoadResultDecidesTheWarningGlyph) {
    auto row = pluginRow();
    struct Case {
        std::optional<bool> result;
        bool warning;
    };
    for (const Case& c : {Case{false, true}, Case{true, false}, Case{std::nullopt, true}, Case{true, false}}) {
        SCOPED_TRACE(c.result ? (*c.result ? "true" : "false") : "absent");
        deliver("Plugin.Load.Begin", "eq1", std::nullopt);
        main.advance(0.2);
        EXPECT_TRUE(row->loadingSpinner()->isAnimating());
        deliver("Plugin.Load.Result", "eq1", std::nullopt, c.result);
        EXPECT_FALSE(row->loadingSpinner()->isAnimating());
        EXPECT_EQ(!row->warningImage()->isHidden(), c.warning);
        draw(*row);
        EXPECT_EQ(row->bypassButton()->isHidden(), c.warning);
        EXPECT_EQ(row->_title, "Equaliser");
    }
    // Another stage's result is not this row's.
    deliver("Plugin.Load.Result", "other", std::nullopt, false);
    EXPECT_TRUE(row->warningImage()->isHidden());
}

// The plug-in's window open highlights the row until it closes, and a controller bound to the
// row sees it.
TEST_F(PluginRowTest, WindowReportsHighlightTheRowWithFeedback) {
    auto row = pluginRow();
    bound("eq-main", false, true);
    row->setShortcutId("eq-main");
    deliver("Plugin.Window.Open.Response", "eq1", std::nullopt);
    EXPECT_TRUE(row->_isHighlighted);
    deliver("Plugin.Window.Close.Response", "eq1", std::nullopt);
    EXPECT_FALSE(row->_isHighlighted);
    ASSERT_EQ(monitor->feedback.size(), 2u);
    EXPECT_EQ(monitor->feedback[0].message, (std::vector<std::uint8_t>{0x90, 60, 127}));
    EXPECT_EQ(monitor->feedback[1].message, (std::vector<std::uint8_t>{0x90, 60, 0}));
}

// Removal ends every registration: no report reaches the row afterwards.
TEST_F(PluginRowTest, AfterRemovalNoReportReachesTheRow) {
    auto row = pluginRow();
    const auto before = sharedIPCNotificationManager().IPCListeners().size();
    row->prepareForRemoval();
    EXPECT_EQ(sharedIPCNotificationManager().IPCListeners().size(), before - 5);
    deliver("Plugin.Window.Open.Response", "eq1", std::nullopt);
    deliver("Plugin.Load.Result", "eq1", std::nullopt, false);
    deliver("Plugin.Bypass.Value", "eq1", archived(fnd::Value(true)));
    EXPECT_FALSE(row->_isHighlighted);
    EXPECT_TRUE(row->warningImage()->isHidden());
    EXPECT_FALSE(plugin->pluginBypassed);
}

// Each registration of a row does its own part, whichever of the row's registrations share
// their listener: two of one name both act, one ended alone no longer does while the others
// still do, and one made after it acts as its own.
TEST_F(PluginRowTest, EachRegistrationOfARowActsAsItsOwnUntilItEnds) {
    auto row = pluginRow();
    std::vector<std::string> acted;
    const auto note = [&acted](const std::string& what) {
        return [&acted, what](QtCustomButton&, const std::shared_ptr<MessageDataClass>&) { acted.push_back(what); };
    };
    const auto first = registerRowListener(*row, EngineWritesTypes::pluginWindowOpenResponse, note("first"));
    const auto second = registerRowListener(*row, EngineWritesTypes::pluginWindowOpenResponse, note("second"));
    const auto other = registerRowListener(*row, EngineWritesTypes::pluginBeginLoading, note("other"));
    deliver("Plugin.Window.Open.Response", "eq1", std::nullopt);
    EXPECT_EQ(acted, (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(row->_isHighlighted);

    acted.clear();
    sharedIPCNotificationManager().removeListener(first);
    const auto later = registerRowListener(*row, EngineWritesTypes::pluginWindowOpenResponse, note("later"));
    deliver("Plugin.Window.Open.Response", "eq1", std::nullopt);
    deliver("Plugin.Load.Begin", "eq1", std::nullopt);
    deliver("Plugin.Window.Open.Response", "other", std::nullopt);
    EXPECT_EQ(acted, (std::vector<std::string>{"second", "later", "other"}));

    acted.clear();
    row->prepareForRemoval();
    deliver("Plugin.Window.Open.Response", "eq1", std::nullopt);
    deliver("Plugin.Load.Begin", "eq1", std::nullopt);
    EXPECT_TRUE(acted.empty());
}

// MARK: title, rename, mini-button and menu

// The title is the stage's name, else the catalogue's name of its plug-in (empty for one not
// installed); a rename takes any text. The row reads "Plugin: …", its mini-button "Bypass: …".
TEST_F(PluginRowTest, TitleFromTheNameOrTheCatalogue) {
    auto row = pluginRow();
    EXPECT_EQ(row->_title, "Equaliser");
    EXPECT_EQ(row->accessibilityLabel(), "Plugin: Equaliser");
    EXPECT_EQ(row->bypassButton()->accessibilityLabel(), "Bypass: Equaliser");

    EXPECT_EQ(row->textEditCommitted("Old Reverb"), std::nullopt);
    EXPECT_EQ(plugin->pluginName, "Old Reverb");
    row->refreshTitle();
    EXPECT_EQ(row->_title, "Old Reverb");
    EXPECT_EQ(row->bypassButton()->accessibilityLabel(), "Bypass: Old Reverb");

    plugin->pluginName = "";
    catalogueName = "";
    row->refreshTitle();
    EXPECT_EQ(row->_title, "");

    // A row whose stage is not in the preset keeps its title and renames nothing.
    auto stray = pluginRow("gone");
    stray->_title = "Kept";
    stray->refreshTitle();
    EXPECT_EQ(stray->_title, "Kept");
    EXPECT_EQ(stray->textEditCommitted("Lost"), std::nullopt);
    EXPECT_EQ(plugin->pluginName, "");
}

// The mini-button bypasses the stage (exactly Option: its shortcut instead); the engine's bypass
// report shows and is recorded. The menu is the stage menu of the row's chain.
TEST_F(PluginRowTest, MiniButtonBypassReportAndStageMenu) {
    auto row = pluginRow();
    EXPECT_FALSE(row->bypassButton()->isHidden());
    EXPECT_FALSE(row->shortcutTextRepresentation()->isHidden());
    flags = kOption;
    row->secondaryButtonAction(row->bypassButton());
    flags = 0;
    EXPECT_TRUE(plugin->enabled);
    row->secondaryButtonAction(row->bypassButton());
    EXPECT_FALSE(plugin->enabled);

    deliver("Plugin.Bypass.Value", "eq1", archived(fnd::Value(true)));
    EXPECT_FALSE(row->_enabled());
    EXPECT_TRUE(plugin->pluginBypassed);
    EXPECT_EQ(row->bypassButton()->image(), row->bypassedImage);

    recordMenus();
    row->openMenu(row.get());
    ASSERT_FALSE(menus->shown().empty());
    EXPECT_EQ(menus->shown().back().menu, row->viewMenu());
    EXPECT_EQ(row->viewMenu()->itemAtIndex(0)->title(), "stage " + preset->storageID + " eq1");
    EXPECT_EQ(stageMenuFlags, pluginStageMenuFlags());
}

// A row out of sight holds its stage's bypass shortcut without making its mini-button, unless a
// binding of it is there to fire the mini-button. Whatever reaches the row meanwhile (an engine
// report, a relink, a binding that comes with or without one), once in sight it shows, says,
// fires and feeds back exactly what a row whose mini-button was made at once does.
TEST_F(PluginRowTest, AMiniButtonMadeLateHoldsTheShortcutAsOneMadeAtOnce) {
    enum class Step { none, bypassReport, relink, bindingThenRelink, bindingWithoutRelink, bindingBefore };
    struct Seen {
        bool made = false;  // before the row came into sight
        std::string id;
        std::string packet;  // "told", "bound" (the binding's) or none
        bool attached = false;
        bool checked = false, hidden = true;
        QAccessible::Role role = QAccessible::NoRole;
        std::string name;
        QRect geometry;
        bool bypassedByKey = false;
        std::size_t feedback = 0;
        bool operator==(const Seen&) const = default;
    };
    const auto packet = std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0xB0, 7, 1}, "Pads");
    auto run = [&](bool madeAtOnce, Step step) {
        shortcutManager().notifications.clear();
        monitor->feedback.clear();
        plugin->enabled = true;
        plugin->pluginBypassed = false;
        if (step == Step::bindingBefore) bound("eq1-bypass", true, true);
        auto row = stageRow<PluginButton>("eq1", false);
        if (madeAtOnce) row->bypassButton();
        row->setBypassShortcut("eq1-bypass", packet);
        switch (step) {
            case Step::bypassReport: deliver("Plugin.Bypass.Value", "eq1", archived(fnd::Value(true))); break;
            case Step::relink: row->relinkBypassShortcut(); break;
            case Step::bindingThenRelink:
                bound("eq1-bypass", true, true);
                row->relinkBypassShortcut();
                break;
            case Step::bindingWithoutRelink:
                bound("eq1-bypass", true, true);
                deliver("Plugin.Bypass.Value", "eq1", archived(fnd::Value(true)));
                break;
            case Step::none:
            case Step::bindingBefore: break;
        }
        Seen seen;
        seen.made = row->madeBypassButton() != nullptr;
        seen.feedback = monitor->feedback.size();
        row->show();
        row->refreshTitle();
        row->setUpContents();
        BlankButton* bypass = row->bypassButton();
        seen.id = bypass->shortcutId();
        const auto binding = shortcutManager().firstBinding("eq1-bypass");
        const auto& held = bypass->myMidiPacket;
        seen.packet = !held ? "" : held == packet ? "told" : binding && held == binding->midiPacket ? "bound" : "other";
        seen.attached = binding && bypass->shortcutNotification == binding &&
                        binding->listener.lock() == bypass->shortcutListener();
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(bypass);
        seen.checked = spoken->state().checked;
        seen.role = spoken->role();
        seen.name = bypass->accessibilityLabel();
        seen.hidden = bypass->isHidden();
        seen.geometry = bypass->geometry();
        shortcutManager().handleShortcut("eq1-bypass");
        seen.bypassedByKey = !plugin->enabled;
        row->prepareForRemoval();
        return seen;
    };
    for (const Step step : {Step::none, Step::bypassReport, Step::relink, Step::bindingThenRelink,
                            Step::bindingWithoutRelink, Step::bindingBefore}) {
        SCOPED_TRACE(static_cast<int>(step));
        const Seen atOnce = run(true, step);
        const Seen late = run(false, step);
        // Made for a binding there to attach to, else only when the row comes into sight.
        EXPECT_EQ(late.made, step == Step::bindingBefore || step == Step::bindingThenRelink);
        Seen lateMade = late;
        lateMade.made = true;
        EXPECT_EQ(lateMade, atOnce);
    }
    // The cases tell something apart: a bypass shows checked, an attached binding fires.
    EXPECT_TRUE(run(false, Step::bypassReport).checked);
    EXPECT_TRUE(run(false, Step::bindingThenRelink).attached);
    EXPECT_TRUE(run(false, Step::bindingThenRelink).bypassedByKey);
    EXPECT_FALSE(run(false, Step::bindingWithoutRelink).attached);
    EXPECT_EQ(run(false, Step::bindingWithoutRelink).feedback, 1u);
    EXPECT_EQ(run(false, Step::none).packet, "told");
    EXPECT_EQ(run(false, Step::relink).packet, "");
    EXPECT_EQ(run(false, Step::bindingThenRelink).packet, "bound");
}

// MARK: a stage that could not be read

namespace {

class UnreadableStageRowTest : public StageRowTest {
protected:
    void SetUp() override {
        StageRowTest::SetUp();
        unreadable->pluginName = "Old Comp";
        unreadable->unreadableEntry = std::make_shared<const fnd::Value>(fnd::Dictionary{{"PluginName", "Old Comp"}});
        preset->plugins = {unreadable};
    }
    std::shared_ptr<PluginSettings> unreadable = stage("bad1", subButtonType::none);
};

}  // namespace

// The row names the stage and says it cannot be read and why; it has no bypass, is not
// dragged, and either click opens a menu that offers Remove alone.
TEST_F(UnreadableStageRowTest, SaysSoAndOffersOnlyRemove) {
    auto row = stageRow<UnreadableStageButton>("bad1");
    row->refreshTitle();
    EXPECT_EQ(row->_title, "Old Comp (unreadable)");
    EXPECT_EQ(spoken(*row), "Unreadable Stage: Old Comp (unreadable)");
    EXPECT_FALSE(row->warningImage()->isHidden());
    EXPECT_TRUE(row->bypassButton()->isHidden());
    EXPECT_NE(row->toolTip().toStdString().find("(it has no id)"), std::string::npos) << row->toolTip().toStdString();
    EXPECT_TRUE(row->lockPosition());

    recordMenus();
    row->primaryAction();
    ASSERT_FALSE(menus->shown().empty());
    EXPECT_EQ(stageMenuFlags, PluginMenuFlagList{pluginMenuFlags::remove});
    unreadable->unreadableEntry = std::make_shared<const fnd::Value>("a string");
    row->refreshTitle();
    EXPECT_NE(row->toolTip().toStdString().find("(it is no dictionary)"), std::string::npos);
}

// A key or MIDI message bound to the bypass of a stage whose row never came into sight bypasses
// the stage, whether the binding was there when the row was made or came with a relink.
TEST_F(PluginRowTest, AnOutOfSightRowsBypassShortcutBypassesItsStage) {
    const auto note = std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0x90, 60, 127}, "Pads");
    for (const bool boundBefore : {true, false}) {
        for (const bool byKey : {true, false}) {
            SCOPED_TRACE(std::string(boundBefore ? "bound before" : "bound, then relinked") + (byKey ? ", key" : ", MIDI"));
            shortcutManager().notifications.clear();
            plugin->enabled = true;
            plugin->pluginBypassed = false;
            if (boundBefore) bound("eq1-bypass", true, true);
            auto row = stageRow<PluginButton>("eq1", false);
            row->setBypassShortcut("eq1-bypass", nullptr);
            if (!boundBefore) {
                bound("eq1-bypass", true, true);
                row->relinkBypassShortcut();
            }
            if (byKey) {
                shortcutManager().handleShortcut("eq1-bypass");
            } else {
                shortcutManager().handleMidiPacket(note);
            }
            EXPECT_FALSE(plugin->enabled);
            EXPECT_FALSE(row->contentsSetUp());
            row->prepareForRemoval();
        }
    }
}
