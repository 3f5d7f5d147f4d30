// Opening and closing the main window offscreen, against the in-process engine stand-in and a
// scripted one: the toggle, the close permission, a waiting MIDI learn, Escape, title edits,
// and the outside-click rule with injected clicks and a scripted window list.
#include <unistd.h>

#include <QTest>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "MainWindowTestSupport.h"
#include "engine/EngineTestSupport.h"
#include "platform/appkit/DesktopEvents.h"
#include "platform/appkit/QtMainExecutor.h"
#include "buttons/BlankButton.h"
#include "themes/BlankTextField.h"
#include "themes/Globals.h"
#include "themes/ThemeModifierWindow.h"
#include "themes/ToolTipPopOver.h"

namespace {

// The stand-in, answering some commands as the test says instead: with a Bool, without one,
// or (after the stand-in's own answer was held) late.
class ScriptedEngine final : public xpc::ProtocolApplicationEngine {
public:
    explicit ScriptedEngine(std::shared_ptr<engine::StandinEngine> engine) : engine_(std::move(engine)) {}

    // Answers the command with the result (none: an answer without a Bool).
    void answer(const std::string& name, std::optional<bool> result) { script(name, Answer{true, result}); }
    // Never answers the command.
    void mute(const std::string& name) { script(name, Answer{false, std::nullopt}); }

    void sendDataWithData(fnd::Data data) override {
        const auto message = unarchiveMessage(data);
        engine_->sendDataWithData(data);
        Answer scripted;
        {
            // Held only while the answer is looked up and copied. The mutex is not recursive, so
            // injecting with it held would deadlock if the reply led back into this class on the
            // same thread.
            std::lock_guard lock(m_);
            if (!message || !answers_.count(message->type)) return;
            scripted = answers_[message->type];
        }
        if (!scripted.replies) return;
        auto reply = std::make_shared<MessageDataClass>("Engine.Callback");
        // The reply must carry the request's own callback id, which is what ties it to the waiting
        // request.
        reply->callbackID = message->callbackID;
        reply->result = scripted.result;
        engine_->inject(enginetest::archivedMessage(reply));
    }
    void setProcessPresetWithPreset(fnd::Data preset) override { engine_->setProcessPresetWithPreset(std::move(preset)); }
    void getProcessPresetWithPreset(xpc::PresetReply reply) override { engine_->getProcessPresetWithPreset(std::move(reply)); }

private:
    // Two separate questions: whether a reply comes at all, and whether it holds a Bool. {true,
    // nullopt} replies without a Bool, {true, false} refuses, and {false, nullopt} stays silent.
    struct Answer {
        bool replies = false;
        std::optional<bool> result;
    };
    void script(const std::string& name, Answer answer) {
        std::lock_guard lock(m_);
        answers_[name] = answer;
        engine_->drop(name);
    }

    std::shared_ptr<engine::StandinEngine> engine_;
    // Guards answers_, which script() writes and sendDataWithData reads.
    std::mutex m_;
    std::map<std::string, Answer> answers_;
};

// A chain row with what closing asks of rows: a MIDI learn that may wait, an alpha, a title
// field and an Escape monitor.
class LearningRow final : public appkit::View, public CustomButton {
public:
    LearningRow() : field(new BlankTextField(QRect(0, 0, 120, 20), this)) {}
    bool getCanPulse() const override { return canPulse; }
    void setCanPulse(bool pulse) override { canPulse = pulse; }
    void setButtonAlpha(double value) override { alpha = value; }
    void removeEscapeKeyMonitor() override { ++escapeMonitorsRemoved; }
    BlankTextField* titleTextField() override { return field; }

    bool canPulse = false;
    // Starts away from 1.0, so that a reset to full alpha can be told from a row nobody touched.
    double alpha = 0.5;
    int escapeMonitorsRemoved = 0;
    BlankTextField* field;
};

// Runs the window against a scripted engine on a main queue that the tests pump by hand. Tests act
// on the window, then compare sent() with the messages they expect; each sent() uses up what it
// returns, so the next one starts after it.
class Opening : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        link.services.exported = [this](std::shared_ptr<engine::StandinEngine> standin) {
            scripted = std::make_shared<ScriptedEngine>(standin);
            return scripted;
        };
        status.item->highlightChanged = [this](bool on) { highlights.push_back(on); };
        makeWindow();
        layOut();
        // Tests start with the window hidden, because makeKeyAndOrderFront is a toggle and would
        // close a visible one.
        window().hide();
        marker();  // the engine runs from here on, and what it received so far is seen
    }
    // The window list source and the click monitors are global, not the fixture's. A monitor left
    // behind would break the later tests that expect a count of exactly 1.
    void TearDown() override {
        appkit::setWindowListSourceForTesting({});
        if (window().mouseClickEvent) appkit::removeMonitor(*window().mouseClickEvent);
        MainWindowTest::TearDown();
    }

    template <class Condition>
    bool pumpUntil(Condition condition) {
        return enginetest::pumpUntil(main, condition);
    }
    // What the application sent the engine since the last look (acknowledgements left out):
    // messages keep their order, so all of it has arrived once a marker sent now has.
    std::vector<std::string> sent() {
        const auto all = marker();
        std::vector<std::string> types;
        // Starts where the last look ended and stops before the final entry, where the marker just
        // sent is expected. With seen_ at 3 and 6 entries, it reads entries 3 and 4, and seen_
        // becomes 6.
        for (std::size_t i = seen_; i + 1 < all.size(); ++i) {
            if (all[i] != "GUI.Callback" && all[i] != kMarker) types.push_back(all[i]);
        }
        seen_ = all.size();
        return types;
    }
    // Sends a marker and pumps until the record holds one more than before, then returns the types
    // of all messages so far. For the third marker markers_ is 2, so the wait ends when 3 are
    // counted.
    std::vector<std::string> marker() {
        link.engine->sendToEngine(enginetest::archivedMessage(kMarker));
        std::vector<std::string> types;
        EXPECT_TRUE(pumpUntil([&] {
            // Each try reads the whole record again. Without the clear, an old marker would be
            // counted once per try and end the wait before the new one had arrived.
            types.clear();
            for (const auto& message : link.standin().decodedMessages()) types.push_back(message->type);
            return std::count(types.begin(), types.end(), kMarker) > markers_;
        }));
        ++markers_;
        return types;
    }
    // Makes this row the chain's only one, replacing whatever rows the table listed.
    std::shared_ptr<LearningRow> learningRow() {
        auto row = std::make_shared<LearningRow>();
        window().effectsContainer->tableView->containerButtons = {row};
        return row;
    }
    // Needs a hidden window, since the call toggles. The closing sent() discards the opening's
    // messages, so a test's next sent() shows only what its own steps caused. A failed ASSERT here
    // leaves this helper, not the calling test.
    void open() {
        window().makeKeyAndOrderFront();
        main.pump();
        ASSERT_TRUE(window().isVisible());
        sent();
    }

    static constexpr const char* kMarker = "Test.Marker";
    // Declared before link, so it is built first and outlives it.
    appkit::ScopedQtTestMainQueue main;
    enginetest::StandinLink link;
    std::shared_ptr<ScriptedEngine> scripted;
    std::vector<bool> highlights;  // the status item's, as drawn

private:
    // How many markers have been sent; marker() waits for the record to hold more than this.
    long markers_ = 0;
    std::size_t seen_ = 0;
};

using Sent = std::vector<std::string>;

}  // namespace

TEST_F(Opening, TheStatusItemOpensTheWindowAndASecondClickClosesItThroughThePermission) {
    auto& w = window();
    w.makeKeyAndOrderFront();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.level(), appkit::Window::kPopUpMenuWindowLevel);
    EXPECT_EQ(w.alphaValue(), 1.0);
    // The frame's y is its lower edge and grows upward, so the window's top sits at 878 whatever
    // its height: contents 400 points tall would give y 478.
    EXPECT_EQ(w.frame().y, 878 - w.contentHeight());
    EXPECT_EQ(w.accessibilityDefaultButton(), static_cast<QWidget*>(w.effectsContainer->actionButton));  // no stages yet
    EXPECT_EQ(appkit::globalMonitorCount(), 1u);
    main.pump();
    EXPECT_EQ(highlights, std::vector<bool>{true});
    EXPECT_EQ(sent(), Sent{"MainMenu.OrderFront"});

    // A second toggle asks the engine, which allows it; the window is not placed again. The
    // status item's title is made anew.
    sharedDefaults().defaults["Status Image Text"] = fnd::Array{fnd::Value(std::string("preset"))};
    // A wrong title and an odd position are planted first, so the checks below can tell a title
    // made anew and a window left where it was.
    status.view->title().string = "stale";
    w.setFrameOrigin({5, 5});
    // The window is already hidden when this returns, with no pump in between: closing waits for
    // the engine's answer inside the call.
    w.makeKeyAndOrderFront();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.frame().x, 5);
    main.pump();
    EXPECT_EQ(highlights, (std::vector<bool>{true, false}));
    EXPECT_EQ(status.view->title().string, currentPreset()->name);
    EXPECT_EQ(sent(), (Sent{"MainMenu.OrderFront", "MainMenu.OrderOut.Permission.Request", "MainMenu.OrderOut",
                            "Plugin.WindowClose.All"}));
}

TEST_F(Opening, TheEnginesPermissionDecidesTheClose) {
    struct Case {
        const char* why;
        std::function<void()> script;
        bool closes;
    };
    // The unscripted case has to come first, because a script lasts for the rest of the test. The
    // others each replace the script before them.
    const Case cases[] = {
        {"allowed", [] {}, true},
        {"refused", [&] { scripted->answer("MainMenu.OrderOut.Permission.Request", false); }, false},
        {"an answer without a Bool allows", [&] { scripted->answer("MainMenu.OrderOut.Permission.Request", std::nullopt); }, true},
        {"no answer within the wait", [&] { scripted->mute("MainMenu.OrderOut.Permission.Request"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        c.script();
        open();
        window().orderOut();
        EXPECT_EQ(window().isVisible(), !c.closes);
        // A close sends three messages: the permission request, the order-out and the closing of
        // the plug-in windows. A refused one stops after the request.
        EXPECT_EQ(sent().size(), c.closes ? 3u : 1u);
        // A refused close leaves the window showing, and the toggle in the next open() would then
        // close it.
        window().hide();
    }
}

TEST_F(Opening, ALateAllowanceAfterTheWaitTouchesNothing) {
    open();
    link.standin().hold(true);
    window().orderOut();
    EXPECT_FALSE(window().isVisible());  // the wait ran out: closed
    window().makeKeyAndOrderFront();
    link.standin().hold(false);  // the answer to the closed request arrives now
    // Answers keep their order: once a later one is in, the late allowance has been handled.
    bool answered = false;
    link.engine->queryVisibleWindows([&](const auto&) { answered = true; });
    ASSERT_TRUE(pumpUntil([&] { return answered; }));
    // The order-out and the plug-in close appear once each, from the first close. Had the late
    // allowance been acted on, they would appear again after the reopening.
    EXPECT_EQ(sent(), (Sent{"MainMenu.OrderOut.Permission.Request", "MainMenu.OrderOut", "Plugin.WindowClose.All",
                            "MainMenu.OrderFront", "Get.Visible.Windows.Query"}));
    EXPECT_TRUE(window().isVisible());
}

TEST_F(Opening, AWaitingMidiLearnIsStoppedInsteadOfClosing) {
    auto row = learningRow();
    open();
    // Three ways to stop a learn: closing the window, Escape, and an ordinary key.
    for (const auto& stop : std::vector<std::function<void()>>{
             [&] { window().orderOut(); },
             [&] { QTest::keyClick(&window(), Qt::Key_Escape); },
             [&] { QTest::keyClick(&window(), Qt::Key_A); }}) {
        // Set up anew on each pass, since every stop clears the pulse, the alpha and the handler.
        row->canPulse = true;
        row->alpha = 0.5;
        // Only the handler's presence matters here, so it does nothing.
        shortcutManager().registrationHandler = [](const std::shared_ptr<MyMidiPacket>&) {};
        stop();
        main.pump();
        EXPECT_FALSE(row->canPulse);
        EXPECT_EQ(row->alpha, 1.0);
        EXPECT_FALSE(shortcutManager().registrationHandler);
        EXPECT_TRUE(window().isVisible());
    }
    // Not even a permission request went out in the three passes: a waiting learn is dealt with
    // before the engine is asked.
    EXPECT_EQ(sent(), Sent{});
}

TEST_F(Opening, EscapeClosesThePluginWindowsFirstAndNothingWhileAShortcutRecords) {
    open();
    // A global flag, so it is put back before the next step; while it is set, Escape sends
    // nothing.
    shortcutRecordingActive() = true;
    QTest::keyClick(&window(), Qt::Key_Escape);
    main.pump();
    EXPECT_EQ(sent(), Sent{});
    shortcutRecordingActive() = false;

    // A plug-in window is open: it closes and the main window stays.
    link.engine->sendToEngine(*makeWindowOpenMessage("s1", {}, [](const auto&) {}));
    // The window must be open in the engine before Escape is pressed, because the engine's answer
    // about visible windows decides what Escape closes.
    ASSERT_TRUE(pumpUntil([&] { return !link.standin().openWindows().empty(); }));
    QTest::keyClick(&window(), Qt::Key_Escape);
    // Escape only sends the query; the plug-in windows close once the answer has come through the
    // pumped queue.
    ASSERT_TRUE(pumpUntil([&] { return link.standin().openWindows().empty(); }));
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(sent(), (Sent{"Plugin.WindowOpen", "Get.Visible.Windows.Query", "Plugin.WindowClose.All"}));

    // None open, or an answer without a Bool: the main window closes.
    for (const std::optional<bool> answer : {std::optional<bool>(false), std::optional<bool>()}) {
        scripted->answer("Get.Visible.Windows.Query", answer);
        // On the first pass the window is still open from the step above; that pass closes it, so
        // the second has to open it again.
        if (!window().isVisible()) open();
        QTest::keyClick(&window(), Qt::Key_Escape);
        EXPECT_TRUE(pumpUntil([&] { return !window().isVisible(); }));
        EXPECT_EQ(sent(), (Sent{"Get.Visible.Windows.Query", "MainMenu.OrderOut.Permission.Request", "MainMenu.OrderOut",
                                "Plugin.WindowClose.All"}));
    }
}

TEST_F(Opening, ClosingCancelsATitleEditAndRemovesTheEscapeMonitors) {
    auto row = learningRow();
    // The title before the edit, which a cancelled edit must bring back; "New" below is never
    // committed.
    row->field->setStringValue("Old");
    open();
    row->field->startEditing();
    // Editing does not have to begin within startEditing itself; this lets the queue's delayed
    // work run before the check.
    main.advance(0.1);
    ASSERT_TRUE(row->field->doubleClickEditing);
    row->field->setStringValue("New");
    window().orderOut();
    EXPECT_FALSE(window().isVisible());
    EXPECT_FALSE(row->field->doubleClickEditing);
    EXPECT_EQ(row->field->stringValue(), "Old");
    EXPECT_EQ(row->escapeMonitorsRemoved, 1);
}

// In that order: the popovers, the theme editor (only when it shows), the shared tooltip.
TEST_F(Opening, ClosingAlsoClosesPopoversTheThemeEditorAndTheTooltip) {
    QWidget anchor;
    anchor.setGeometry(100, 120, 80, 30);
    anchor.show();
    for (const bool editorShows : {true, false}) {
        SCOPED_TRACE(editorShows ? "the theme editor shows" : "no theme editor");
        auto popover = std::make_shared<MyPopOver>();
        auto* content = new QWidget;
        content->resize(40, 20);
        popover->setContentView(content);
        popover->show(QRect(0, 0, 80, 30), &anchor, appkit::RectEdge::minY);
        // Closing works through this shared list, so the popover is entered by hand here.
        openPopovers().push_back(popover);
        const auto tip = showToolTip({"Tip", std::nullopt, std::nullopt, nullptr}, &anchor);
        ASSERT_TRUE(popover->isShown() && tip->isShown());
        shellNeighbours().themeEditorIsVisible = [editorShows] { return editorShows; };
        std::vector<std::string> closed;
        // Notes, at the moment the editor is closed, what is still showing. That one string proves
        // the order: popover already closed, tooltip not yet.
        windowNeighbours().closeThemeEditor = [&] {
            closed.push_back(std::string("theme editor; popover ") + (popover->isShown() ? "shown" : "closed") +
                             "; tooltip " + (tip->isShown() ? "shown" : "closed"));
        };

        window().orderOut();  // closed already: the engine's plug-in windows close too
        if (editorShows) {
            EXPECT_EQ(closed, std::vector<std::string>{"theme editor; popover closed; tooltip shown"});
        } else {
            EXPECT_TRUE(closed.empty());
        }
        EXPECT_FALSE(popover->isShown());
        EXPECT_TRUE(openPopovers().empty());
        EXPECT_FALSE(tip->isShown());
        EXPECT_EQ(sharedToolTip(), nullptr);
        // With the window already hidden there is no permission to ask and no order-out to report,
        // only the plug-in windows to close.
        EXPECT_EQ(sent(), Sent{"Plugin.WindowClose.All"});
    }
}

TEST_F(Opening, AClickOutsideClosesTheWindowUnlessItLandsOnOursOrTheEnginesOrTheThemeEditorIsOpen) {
    const auto ours = static_cast<std::int64_t>(getpid());
    // The click is what the monitor receives, windows is what the window list returns when asked
    // about it, and stays is whether the main window survives.
    struct Case {
        const char* why;
        appkit::GlobalEvent click;
        fnd::Array windows;
        bool stays;
        bool editorOpen = false;
    };
    auto entry = [](std::int64_t pid, std::string owner) {
        return fnd::Value(fnd::Dictionary{{appkit::kCGWindowOwnerPID, pid}, {appkit::kCGWindowOwnerName, owner}});
    };
    // Process 4242 plays a process other than ours, so the owner's name alone separates the
    // engine's window from another application's. An empty list means the clicked window no longer
    // exists, and then the main window stays. The last two cases repeat closing clicks with the
    // theme editor open, which keeps the window.
    const Case cases[] = {
        {"one of our windows", {appkit::EventType::leftMouseUp, 7, true}, {entry(ours, "voxtrel")}, true},
        {"our process", {appkit::EventType::rightMouseUp, 7, false}, {entry(ours, "voxtrel")}, true},
        {"the engine's plug-in window", {appkit::EventType::leftMouseUp, 7, false}, {entry(4242, "Voxtrel Engine")}, true},
        {"a window that went", {appkit::EventType::leftMouseUp, 7, false}, {}, true},
        {"another application", {appkit::EventType::leftMouseUp, 7, false}, {entry(4242, "Editor")}, false},
        {"the desktop", {appkit::EventType::rightMouseUp, std::nullopt, false}, {entry(0, "")}, false},
        {"another application, editor open", {appkit::EventType::leftMouseUp, 7, false}, {entry(4242, "Editor")}, true, true},
        {"the desktop, editor open", {appkit::EventType::rightMouseUp, std::nullopt, false}, {entry(0, "")}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::optional<std::uint64_t>> asked;
        appkit::setWindowListSourceForTesting([&](std::optional<std::uint64_t> number) {
            asked.push_back(number);
            return c.windows;
        });
        open();
        // Set only after open() and cleared before the next case, as the flag is global.
        themeEditorIsOpen() = c.editorOpen;
        appkit::dispatchGlobalEvent(c.click);
        EXPECT_EQ(window().isVisible(), c.stays);
        themeEditorIsOpen() = false;
        // The list is asked exactly once, about the clicked window: number 7, or no number for the
        // desktop. Clicks on our own windows and clicks with the editor open are not held to this.
        if (!c.click.hasWindow && !c.editorOpen) {
            EXPECT_EQ(asked, std::vector<std::optional<std::uint64_t>>{c.click.windowNumber});
        }
        // Cases where the window stays would otherwise make the next open() close it.
        window().hide();
    }
}

TEST_F(Opening, OneMonitorHoweverOftenTheWindowOpenedClosesThePluginWindowsOnceWhileClosed) {
    appkit::setWindowListSourceForTesting([](std::optional<std::uint64_t>) {
        return fnd::Array{fnd::Value(fnd::Dictionary{{appkit::kCGWindowOwnerPID, 4242}, {appkit::kCGWindowOwnerName, "Editor"}})};
    });
    // Four toggles: open, close, open, close. The window ends hidden after two openings, each of
    // which could have added a monitor.
    window().makeKeyAndOrderFront();
    window().makeKeyAndOrderFront();
    window().makeKeyAndOrderFront();
    window().makeKeyAndOrderFront();
    EXPECT_FALSE(window().isVisible());
    // The monitor stays in place while the window is closed, which is how the click below is still
    // noticed.
    EXPECT_EQ(appkit::globalMonitorCount(), 1u);
    sent();
    appkit::dispatchGlobalEvent({appkit::EventType::leftMouseUp, 9, false});
    EXPECT_FALSE(window().isVisible());
    // One message for one click; a second monitor would have sent it twice.
    EXPECT_EQ(sent(), Sent{"Plugin.WindowClose.All"});
}
