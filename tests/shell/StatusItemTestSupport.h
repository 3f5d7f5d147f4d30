// The status item's tests: a fresh manager and view on an item that shows nothing, the built
// bundle's images, engine messages through the connection's receive path and the real listener
// registry, a pumpable main queue with a fake clock, no update waiting, and a main window and a
// quit sequence that record what they are asked.
#pragma once

#include <gtest/gtest.h>

#include <QColor>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devices/Alerts.h"
#include "devices/DevicesNeighbours.h"
#include "engine/EngineIPC.h"
#include "engine/EngineNeighbours.h"
#include "engine/EngineReadouts.h"
#include "engine/MessageHelperFunctions.h"
#include "model/Defaults.h"
#include "model/PresetGlobals.h"
#include "model/SettingsNeighbours.h"
#include "model/SharedEngineGUI.h"
#include "platform/appkit/Events.h"
#include "platform/appkit/StatusBarItem.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Paths.h"
#include "shell/ShellNeighbours.h"
#include "shell/SoftwareUpdate.h"
#include "shell/StatusItemManager.h"
#include "shell/StatusView.h"
#include "tests/support/FakeMainWindow.h"
#include "tests/support/ScopedAppState.h"
#include "themes/myTintedImage.h"

namespace statustest {

inline fnd::Data archived(const fnd::Value& value) { return *fnd::KeyedArchiver::archivedData(fnd::Object(value), false); }

class StatusItemTest : public ::testing::Test {
public:  // the steps of table-driven tests call these
    StatusItemTest() {
        registerEngineMessageClasses();
        previousBundle_ = fnd::Bundle::main().bundlePath();
        fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
        lastSoundTime() = fnd::clock()->now();
        sharedEngineConnection()->setNumberOfRecorders(0);
        sharedEngineConnection()->sampleRate = 44100;
        appkit::setModifierFlagsSource([this] { return modifiers; });
        recordWindow();
        item = std::make_shared<appkit::NullStatusBarItem>();
        statusItem() = item;
    }

    ~StatusItemTest() override {
        main.pump();
        sharedEngineConnection()->setNumberOfRecorders(0);
        fnd::Bundle::setMainBundlePath(previousBundle_);
    }

    // What set-up does: the view with "statusImage" installed, then the stored style applied.
    void setUpStatusItem() {
        view = std::make_shared<StatusView>(fnd::Rect{0, 0, 20, appkit::kStatusBarThickness});
        view->icon = appkit::Image::named("statusImage");
        view->layoutStatusView();
        view->icon->setTemplate(true);
        item->setView(view);
        setStatusItemManager(StatusItemManager::make());
        manager().applyStoredStatusStyle();
    }

    static StatusItemManager& manager() { return statusItemManager(); }

    void setSetting(const char* key, fnd::Value value) { sharedDefaults().defaults[key] = std::move(value); }

    // One engine message through the receive path, then the main queue.
    void deliver(EngineWritesTypes type, std::optional<fnd::Data> param1 = std::nullopt,
                 std::optional<fnd::Data> param2 = std::nullopt) {
        auto message = std::make_shared<MessageDataClass>(std::string(rawValue(type)), std::move(param1), std::move(param2));
        sharedEngineConnection()->receiveEngineData(*archivedMessageData(message));
        main.pump();
    }
    void silence(bool silent) { deliver(EngineWritesTypes::engineSilence, archived(fnd::Value(silent))); }
    void clipping(bool clipping) { deliver(EngineWritesTypes::engineClipping, archived(fnd::Value(clipping))); }

    // The name of the bundle image the view shows, or "" for another image.
    std::string shownImage() const {
        std::vector<std::string> names = {"NoSignal", "Healthy Signal", "statusBarSoundMeter Peak", "statusImage"};
        for (int i = 0; i <= 8; ++i) names.push_back("Animate " + std::to_string(i));
        for (const auto& name : names) {
            if (view->icon == appkit::Image::named(name)) return name;
        }
        return "";
    }

    // Calls made on the main window and the menu since the last look, which clears them.
    std::vector<std::string> take() { return std::exchange(calls, {}); }

    fnd::ScopedTestMainQueue main;
    vxtest::ScopedAppState appState{vxtest::atLaunch};
    std::shared_ptr<appkit::NullStatusBarItem> item;
    std::shared_ptr<StatusView> view;
    appkit::EventModifierFlags modifiers = 0;
    bool windowVisible = false;
    double contentHeight = 300;
    std::vector<std::string> quits;  // the quit sequence's reasons
    std::vector<std::string> calls;
    bool windowToggles = false;  // opening and closing the window change windowVisible

private:
    // The main window as the status item drives it: what it is asked goes into calls.
    class Window final : public FakeMainWindow {
    public:
        explicit Window(StatusItemTest& owner) : owner_(owner) { log = &owner.calls; }
        bool isVisible() const override { return owner_.windowVisible; }
        double contentHeight() const override { return owner_.contentHeight; }
        void setFrame(const fnd::Rect& f, bool) override {
            record("frame " + std::to_string(int(f.x)) + " " + std::to_string(int(f.y)) + " " + std::to_string(int(f.width)) +
                   " " + std::to_string(int(f.height)));
        }
        void makeKeyAndOrderFront() override {
            record("makeKeyAndOrderFront");
            if (owner_.windowToggles) owner_.windowVisible = true;
        }
        void orderOut() override {
            record("orderOut");
            if (owner_.windowToggles) owner_.windowVisible = false;
        }
        void setAlphaValue(double alpha) override { record("alpha " + std::to_string(int(alpha))); }

    private:
        StatusItemTest& owner_;
    };
    Window window_{*this};

    void recordWindow() {
        auto& n = shellNeighbours();
        window_.present = true;
        // The preferences menu popped up from the item: recorded, none shown.
        n.makePreferencesPopUp = [this](const std::string& title) -> std::shared_ptr<appkit::Menu> {
            calls.push_back("menu " + title);
            return nullptr;
        };
        devicesNeighbours().quitApplication = [this](const std::string& reason) { quits.push_back(reason); };
        n.tintIcon = tintImage;
        engineNeighbours().closeToolTip = [this] { calls.push_back("tooltip closed"); };
    }

    std::filesystem::path previousBundle_;
};

}  // namespace statustest
