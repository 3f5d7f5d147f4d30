// Shared set-up of the shortcut suites: the application's state at launch values, with an empty
// registry that reaches the system through the application's monitor, an in-process
// global-shortcut monitor, a MIDI listener on an empty MIDI system, a pumpable main queue, and
// elements that record when they fire.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/PresetGlobals.h"
#include "model/ShortcutManager.h"
#include "platform/coremidi/InMemoryMidiSystem.h"
#include "platform/foundation/Dispatch.h"
#include "platform/shortcuts/InProcessShortcutMonitor.h"
#include "shortcuts/MIDIListener.h"
#include "shortcuts/SystemShortcutMonitor.h"
#include "tests/support/ScopedAppState.h"

namespace support {

// An element of the window as the registry sees it: it notes its id in the log when fired.
class FakeElement final : public ShortcutListener {
public:
    FakeElement(std::string id, std::vector<std::string>& log) : id_(std::move(id)), log_(log) {}
    std::string shortcutId() const override { return id_; }
    void shortcutTriggered() override { log_.push_back(id_); }

private:
    std::string id_;
    std::vector<std::string>& log_;
};

}  // namespace support

class ShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override {
        shortcuts::GlobalShortcutMonitor::setShared(keys);
        installSystemShortcutMonitor();
        installMidiListener(std::make_shared<coremidi::InMemoryMidiSystem>());  // no MIDI device
    }
    void TearDown() override { shortcuts::GlobalShortcutMonitor::setShared(nullptr); }

    std::shared_ptr<support::FakeElement> element(const std::string& id) {
        auto e = std::make_shared<support::FakeElement>(id, fired);
        elements.push_back(e);
        return e;
    }
    // Presses the combination anywhere and lets the main queue run the actions.
    std::vector<std::string> press(std::uint64_t keyCode, std::uint64_t flags) {
        fired.clear();
        keys->press({keyCode, flags});
        mainQueue.pump();
        return fired;
    }

    fnd::ScopedTestMainQueue mainQueue;
    vxtest::ScopedAppState appState{vxtest::atLaunch};
    std::shared_ptr<shortcuts::InProcessShortcutMonitor> keys = std::make_shared<shortcuts::InProcessShortcutMonitor>();
    std::vector<std::shared_ptr<support::FakeElement>> elements;
    std::vector<std::string> fired;
};
