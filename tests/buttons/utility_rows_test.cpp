// The stereo/mono and recorder rows offscreen, over the recording engine peer: what a click,
// a fired shortcut or MIDI binding sends and changes, the engine's answers and reports each row
// follows or ignores, their captions, colours and names, the MIDI feedback of their state, the
// recorder's save folder as the start carries it, and their menus.
#include <gtest/gtest.h>

#include "buttons/RecorderButton.h"
#include "buttons/StageRowTestSupport.h"
#include "buttons/StereoMonoButton.h"
#include "model/Defaults.h"
#include "model/MyMidiPacket.h"
#include "model/RecordCoding.h"
#include "platform/foundation/KeyedArchiver.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class UtilityRowTest : public StageRowTest {
protected:
    void SetUp() override {
        StageRowTest::SetUp();
        for (const auto& [key, colour] : stateColours) currentTheme()[key] = fnd::Value(themeEntryForColour(colour));
        preset->plugins = {stereoMono, recorder};
    }
    void TearDown() override {
        sharedDefaults().set("customRecordLocation", std::nullopt, false);
        StageRowTest::TearDown();
    }

    // The row's controller binding: its own MIDI message, learned from Pads.
    static void bindController(QtCustomButton& row, Bytes bytes) {
        row.setMidiPacket(std::make_shared<MyMidiPacket>(bytes, ""));
        row.setShortcutBinding(ShortcutNotification::initWithID(row.shortcutId(), nullptr,
                                                                std::make_shared<MyMidiPacket>(bytes, "Pads")));
    }
    // What the controller heard since the last look.
    std::vector<Bytes> feedback() {
        std::vector<Bytes> heard;
        for (const auto& sent : monitor->feedback) {
            EXPECT_EQ(sent.endpoint, "Pads");
            heard.push_back(sent.message);
        }
        monitor->feedback.clear();
        return heard;
    }
    // The engine's answer to a command, with a result or none.
    void reply(const MessageDataClass& command, std::optional<bool> result) {
        auto answer = std::make_shared<MessageDataClass>("Plugin.Recorder.Start.Response");
        answer->callbackID = command.callbackID;
        answer->associatedPluginID = command.associatedPluginID;
        answer->result = result;
        link.engine->receiveEngineData(*archivedMessageData(answer));
        main.pump();
    }
    static std::string caption(QtCustomButton& row) {
        draw(row);
        return row.bigTitle()->stringValue();
    }
    static std::optional<appkit::Color> captionColour(QtCustomButton& row) {
        return row.bigTitle()->attributedStringValue().foregroundColor;
    }
    static appkit::Color colour(const QColor& colour) { return appkit::colorFromQt(colour); }
    std::size_t registrations() const { return sharedIPCNotificationManager().IPCListeners().size(); }

    std::shared_ptr<PluginSettings> stereoMono = stage("sm1", subButtonType::stereoMono);
    std::shared_ptr<PluginSettings> recorder = stage("rec1", subButtonType::recorder);
    const QColor monoBody{200, 20, 20}, stereoBody{20, 200, 20}, monoText{1, 2, 3}, stereoText{4, 5, 6},
        monoShortcut{7, 8, 9}, stereoShortcut{10, 11, 12}, recordingBody{220, 180, 0}, stoppedBody{0, 60, 220},
        recordingText{13, 14, 15}, stoppedText{16, 17, 18};
    const std::vector<std::pair<std::string, QColor>> stateColours{
        {"Stereo/Mono Button Colour: Mono", monoBody},
        {"Stereo/Mono Button Colour: Stereo", stereoBody},
        {"Stereo/Mono Font Colour: Mono", monoText},
        {"Stereo/Mono Font Colour: Stereo", stereoText},
        {"Stereo/Mono Shortcut Font Colour: Mono", monoShortcut},
        {"Stereo/Mono Shortcut Font Colour: Stereo", stereoShortcut},
        {"Recorder Button Colour: Recording", recordingBody},
        {"Recorder Button Colour: Stopped", stoppedBody},
        {"Recorder Button Font Colour: Recording", recordingText},
        {"Recorder Button Font Colour: Stopped", stoppedText},
    };
};

std::optional<fnd::Object> decoded(const std::optional<fnd::Data>& data) {
    return data ? fnd::KeyedUnarchiver::unarchiveObject(*data) : std::nullopt;
}

}  // namespace

// MARK: stereo/mono

// A click sends the new state and flips the stage's flag; the row shows it at the next drawing
// in the state's colours and is read as the state a click switches to. No registration is made.
TEST_F(UtilityRowTest, StereoMonoClickSwitchesTheState) {
    const auto before = registrations();
    auto row = stageRow<StereoMonoButton>("sm1");
    EXPECT_EQ(registrations(), before);
    EXPECT_EQ(caption(*row), "STEREO");
    EXPECT_EQ(spoken(*row), "Stereo / Mono Button: Mono");
    for (const bool mono : {true, false}) {
        SCOPED_TRACE(mono);
        QTest::mouseClick(row.get(), Qt::LeftButton);
        const auto sent = sentOf("Plugin.Set.StereoMono");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]->associatedPluginID, "sm1");
        ASSERT_TRUE(sent[0]->param1);
        EXPECT_EQ(unarchivedBool(*sent[0]->param1), mono);
        EXPECT_EQ(stereoMono->buttonActive, mono);
        EXPECT_EQ(caption(*row), mono ? "MONO" : "STEREO");
        EXPECT_EQ(captionColour(*row), colour(mono ? monoText : stereoText));
        EXPECT_TRUE(row->bigTitle()->attributedStringValue().font->bold);
        EXPECT_TRUE(near(pixel(*row, 100, 2), mono ? monoBody : stereoBody));
        EXPECT_EQ(spoken(*row), mono ? "Stereo / Mono Button: Stereo" : "Stereo / Mono Button: Mono");
        EXPECT_EQ(row->alphaValue(), 1.0);
    }
    EXPECT_TRUE(row->bypassButton()->isHidden());
    EXPECT_TRUE(row->titleTextField()->isHidden());
}

// A fired key shortcut and a bound MIDI message toggle as a click does.
TEST_F(UtilityRowTest, StereoMonoShortcutAndMidiToggleLikeAClick) {
    auto row = stageRow<StereoMonoButton>("sm1");
    bound("sm-main", true, true);
    row->setShortcutId("sm-main");
    shortcutManager().handleShortcut("sm-main");
    EXPECT_TRUE(stereoMono->buttonActive);
    play({0x90, 60, 100});
    EXPECT_FALSE(stereoMono->buttonActive);
    EXPECT_EQ(sentOf("Plugin.Set.StereoMono").size(), 2u);
}

// With a controller bound, every refresh of the title and of the shortcut caption sends the
// state: 0x7F in mono, 0x00 in stereo. The caption is the controller number in the state's
// colours.
TEST_F(UtilityRowTest, StereoMonoSendsItsStateOnEveryDrawing) {
    auto row = stageRow<StereoMonoButton>("sm1");
    bindController(*row, {0xB0, 0x15, 0x40});
    for (const bool mono : {true, false}) {
        SCOPED_TRACE(mono);
        stereoMono->buttonActive = mono;
        feedback();
        draw(*row);
        const auto heard = feedback();
        EXPECT_GE(heard.size(), 2u);
        for (const auto& bytes : heard) EXPECT_EQ(bytes, (Bytes{0xB0, 0x15, static_cast<std::uint8_t>(mono ? 0x7F : 0x00)}));
        const auto& shortcut = row->shortcutTextRepresentation()->attributedStringValue();
        EXPECT_EQ(shortcut.string, "21");
        EXPECT_EQ(shortcut.foregroundColor, colour(mono ? monoShortcut : stereoShortcut));
        EXPECT_EQ(shortcut.font->name, "Helvetica Neue");
    }
}

// The engine's bypass reports change nothing; a click whose stage left the preset sends nothing
// and only ends the press.
TEST_F(UtilityRowTest, StereoMonoIgnoresBypassReportsAndStrayClicks) {
    auto row = stageRow<StereoMonoButton>("sm1");
    draw(*row);
    const bool enabled = row->_enabled();
    deliver("Plugin.Bypass.Value", "sm1", archived(fnd::Value(true)));
    EXPECT_EQ(row->_enabled(), enabled);
    EXPECT_FALSE(stereoMono->pluginBypassed);

    preset->plugins = {recorder};
    row->setAlphaValue(0.5);
    row->primaryAction();
    EXPECT_TRUE(sentOf("Plugin.Set.StereoMono").empty());
    EXPECT_FALSE(stereoMono->buttonActive);
    EXPECT_EQ(row->alphaValue(), 1.0);
    EXPECT_EQ(caption(*row), "STEREO");
}

// The stage menu has no "Rename"; in a splitter branch no nesting entries either.
TEST_F(UtilityRowTest, StereoMonoMenuHasNoRename) {
    recordMenus();
    auto row = stageRow<StereoMonoButton>("sm1");
    row->openMenu(row.get());
    EXPECT_EQ(stageMenuFlags, withoutFlags(pluginStageMenuFlags(), {pluginMenuFlags::rename}));
    EXPECT_EQ(menus->shown().back().menu, row->viewMenu());
    const auto branch = std::make_shared<CustomTableView>();
    branch->_tableType = tableType::subTable;
    row->p_associatedTableView = branch;
    row->openMenu(row.get());
    EXPECT_EQ(stageMenuFlags, withoutFlags(pluginStageMenuFlags(), {pluginMenuFlags::rename, pluginMenuFlags::splitter,
                                                                    pluginMenuFlags::mswrapper}));
}

// MARK: recorder

// The start carries the stored folder when the setting is the text of a file URL, and the null
// object for anything else. The click changes nothing by itself.
TEST_F(UtilityRowTest, RecorderStartCarriesTheFolderOrNone) {
    auto row = stageRow<RecorderButton>("rec1");
    struct Case {
        std::optional<fnd::Value> setting;
        std::optional<std::string> folder;  // none: the null object
    };
    const Case cases[] = {
        {fnd::Value("file:///home/me/Rec%20Folder/"), "/home/me/Rec Folder/"},
        {fnd::Value("abc"), std::nullopt},
        {fnd::Value("/home/me/Rec Folder"), std::nullopt},
        {fnd::Value("file://relative/path"), std::nullopt},
        {fnd::Value(std::int64_t{7}), std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.value_or("null"));
        sharedDefaults().set("customRecordLocation", c.setting, false);
        row->primaryAction();
        const auto sent = sentOf("Plugin.Recorder.Start");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0]->associatedPluginID, "rec1");
        if (c.folder) {
            const auto param = decoded(sent[0]->param1);
            ASSERT_TRUE(param && param->fileURL());
            EXPECT_EQ(param->fileURL()->path, *c.folder);
        } else {
            EXPECT_EQ(sent[0]->param1, fnd::KeyedArchiver::archivedData(fnd::Object(fnd::NullObject{})));
        }
        EXPECT_FALSE(row->isRecording);
        EXPECT_EQ(caption(*row), "RECORD");
    }
}

// The state follows the engine's answers only: a start reply with true records, one without a
// result or with false leaves it; the stop response ends it. A start response that comes as a
// message, a bypass report and a level without a number change nothing.
TEST_F(UtilityRowTest, RecorderFollowsTheEnginesAnswers) {
    auto row = stageRow<RecorderButton>("rec1");
    EXPECT_EQ(spoken(*row), "Recorder Button: Stopped");
    const auto start = [&] {
        row->primaryAction();
        auto sent = sentOf("Plugin.Recorder.Start");
        EXPECT_EQ(sent.size(), 1u);
        return sent.at(0);
    };
    reply(*start(), std::nullopt);
    EXPECT_EQ(caption(*row), "RECORD");
    reply(*start(), false);
    EXPECT_EQ(caption(*row), "RECORD");
    EXPECT_FALSE(row->spinner()->isAnimating());

    reply(*start(), true);
    EXPECT_TRUE(row->isRecording);
    EXPECT_EQ(caption(*row), "STOP");
    EXPECT_EQ(captionColour(*row), colour(recordingText));
    EXPECT_TRUE(row->spinner()->isAnimating());
    EXPECT_EQ(row->shortcutTextRepresentation()->alphaValue(), 0.0);
    EXPECT_EQ(spoken(*row), "Recorder Button: Recording");

    for (const auto& type : {"Plugin.Recorder.Start.Response", "Plugin.Bypass.Value"})
        deliver(type, "rec1", archived(fnd::Value(false)));
    deliver("Plugin.Signal.Level", "rec1", archived(fnd::Value("loud")));
    EXPECT_TRUE(row->isRecording);
    EXPECT_TRUE(row->_enabled());
    EXPECT_EQ(row->signalView()->alphaValue(), 0.0);

    // A click while recording asks to stop and waits for the answer.
    row->primaryAction();
    const auto stop = sentOf("Plugin.Recorder.Stop");
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_EQ(stop[0]->associatedPluginID, "rec1");
    EXPECT_FALSE(stop[0]->param1);
    EXPECT_EQ(caption(*row), "STOP");
    deliver("Plugin.Recorder.Stop.Response", "rec1", std::nullopt);
    EXPECT_EQ(caption(*row), "RECORD");
    EXPECT_EQ(captionColour(*row), colour(stoppedText));
    EXPECT_FALSE(row->spinner()->isAnimating());
    EXPECT_EQ(row->shortcutTextRepresentation()->alphaValue(), 1.0);
    EXPECT_EQ(spoken(*row), "Recorder Button: Stopped");
}

// A controller bound to the row hears the recording state from the engine's answers.
TEST_F(UtilityRowTest, RecorderSendsItsStateToTheController) {
    auto row = stageRow<RecorderButton>("rec1");
    bindController(*row, {0x90, 0x24, 0x64});
    row->primaryAction();
    reply(*sentOf("Plugin.Recorder.Start").at(0), true);
    EXPECT_EQ(feedback(), (std::vector<Bytes>{{0x90, 0x24, 0x7F}}));
    deliver("Plugin.Recorder.Stop.Response", "rec1", std::nullopt);
    EXPECT_EQ(feedback(), (std::vector<Bytes>{{0x90, 0x24, 0x00}}));
}

// The body in the stopped and recording colours, always drawn as active, without the
// mini-button; the level shows on the meter.
TEST_F(UtilityRowTest, RecorderBodyMeterAndMiniButton) {
    auto row = stageRow<RecorderButton>("rec1");
    recorder->enabled = false;
    EXPECT_TRUE(near(pixel(*row, 100, 2), stoppedBody));
    row->recordingReported(true);
    EXPECT_TRUE(near(pixel(*row, 100, 2), recordingBody));
    EXPECT_TRUE(row->_enabled());
    EXPECT_TRUE(row->bypassButton()->isHidden());
    EXPECT_FALSE(row->signalView()->isHidden());
    EXPECT_TRUE(row->signalMeter->isHidden());

    deliver("Plugin.Signal.Level", "rec1", archived(fnd::Value(1.2)));
    EXPECT_EQ(row->signalView()->image(), appkit::Image::named("soundMeter Peak"));
    const double padding = elementSize(ElementSize::padding);
    EXPECT_EQ(row->spinner()->frame().width, row->height() - padding);
    EXPECT_EQ(row->spinner()->frame().x, 200 - padding - row->spinner()->frame().width);
    EXPECT_EQ(row->signalView()->frame().width, appkit::rounded(elementSize(ElementSize::buttonHeight) / 1.4));
}

// A click whose stage left the preset sends nothing; after removal no answer reaches the row.
TEST_F(UtilityRowTest, RecorderStrayClickAndRemoval) {
    auto row = stageRow<RecorderButton>("rec1");
    preset->plugins = {stereoMono};
    row->primaryAction();
    EXPECT_TRUE(sentOf("Plugin.Recorder.Start").empty());
    preset->plugins = {stereoMono, recorder};

    const auto before = registrations();
    row->prepareForRemoval();
    EXPECT_EQ(registrations(), before - 3);
    row->recordingReported(true);
    deliver("Plugin.Recorder.Stop.Response", "rec1", std::nullopt);
    EXPECT_TRUE(row->isRecording);
}

// The menu is the recorder's own, made for the row's stage and chain at each opening.
TEST_F(UtilityRowTest, RecorderOpensItsSettingsMenu) {
    std::vector<std::pair<std::string, std::string>> asked;
    customButtonNeighbours().makeRecorderMenu = [&](const std::string& stageID, const std::string& storageID) {
        asked.emplace_back(stageID, storageID);
        auto menu = std::make_shared<appkit::Menu>();
        menu->addItem(std::make_shared<appkit::MenuItem>("Format"));
        return menu;
    };
    auto row = stageRow<RecorderButton>("rec1");
    row->openMenu(row.get());
    const auto first = row->viewMenu();
    row->openMenu(row.get());
    EXPECT_NE(row->viewMenu(), first);
    EXPECT_EQ(menus->shown().back().menu, row->viewMenu());
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>(2, {"rec1", preset->storageID})));
}
