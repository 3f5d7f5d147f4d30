// Shared set-up of the shortcut-button suites, offscreen: the shared widgets' fresh Library
// folder, main queue on the Qt loop with a fake clock, recording window neighbours and engine
// link; an empty registry reaching an in-memory monitor; a MIDI system with one enabled
// source; modifier flags the test sets; a status item that counts its flashes; and a window
// with a view holding the buttons, so the popover has a view two levels up.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "model/ShortcutManager.h"
#include "platform/appkit/Events.h"
#include "platform/appkit/View.h"
#include "platform/coremidi/InMemoryMidiSystem.h"
#include "platform/shortcuts/ShortcutValidator.h"
#include "shortcuts/MIDIListener.h"
#include "shortcuts/ShortcutButton.h"
#include "tests/support/TestStatusItem.h"
#include "themes/Globals.h"
#include "themes/ThemeWidgetTestSupport.h"

// A chain row as the learn meets it: it counts the refreshes of its shortcut label.
class LabelRow final : public CustomButton {
public:
    int labelUpdates = 0;
    void updateShortcutLabel() override { ++labelUpdates; }
};

class ShortcutButtonTest : public ThemeWidgetTest {
protected:
    void SetUp() override {
        ThemeWidgetTest::SetUp();
        shortcutManager().setMonitor(monitor);
        status.item->highlightChanged = [this](bool on) { flashes += on ? 1 : 0; };
        appkit::setModifierFlagsSource([this] { return flags; });
        shortcuts::ShortcutValidator::shared().allowAnyShortcutWithOptionModifier = true;
        installMidiListener(midi);
        pads = midi->addSource("Pads");
        main.pump();
        midiListener().connectMidiEndpointWithEndpointName("Pads");

        window.setGeometry(100, 100, 400, 300);
        superview = new appkit::View(appkit::Rect{20, 20, 300, 200});
        superview->setParent(&window);
        superview->setFrameOrigin({20, 20});
        window.show();
        QApplication::setActiveWindow(&window);
    }
    void TearDown() override {
        closeOpenPopovers();
        openPopovers().clear();
        main.pump();
        delete superview;
        shortcuts::ShortcutValidator::shared().allowAnyShortcutWithOptionModifier = false;
        ThemeWidgetTest::TearDown();
    }

    // A shown button of the view that counts the actions it sends.
    template <class Kind = ShortCutButton>
    Kind* shownButton(const std::string& id, appkit::Rect frame = {10, 150, 60, 20}) {
        auto* button = new Kind(frame);
        superview->addSubview(button);
        button->setAction([this](appkit::Button&) { ++actions; });
        button->setShortcutId(id);
        button->show();
        return button;
    }
    // A click with the given modifiers held on the keyboard.
    void clickWith(QWidget* widget, appkit::EventModifierFlags held) {
        flags = held;
        QTest::mouseClick(widget, Qt::LeftButton);
        flags = 0;
    }
    // The binding of a key shortcut and a MIDI note of Pads for the id, as a preset holds it.
    std::shared_ptr<ShortcutNotification> bound(const std::string& id, bool key, bool note) {
        auto binding = ShortcutNotification::initWithID(
            id, key ? std::make_shared<KeyShortcut>(40, appkit::kEventModifierFlagCommand) : nullptr,
            note ? std::make_shared<MyMidiPacket>(std::vector<std::uint8_t>{0x90, 60, 100}, "Pads") : nullptr);
        shortcutManager().notifications.push_back(binding);
        return binding;
    }
    // A MIDI message from Pads, as the device sends it.
    void play(std::vector<std::uint8_t> bytes) {
        midi->inject(pads, {{0, std::move(bytes)}});
        main.pump();
    }
    std::vector<std::string> sentNames() {
        std::vector<std::string> names;
        for (const auto& message : link.newlySent()) names.push_back(message->type);
        return names;
    }
    static std::shared_ptr<appkit::Popover> shownPopover() {
        for (const auto& popover : openPopovers())
            if (popover && popover->isShown()) return popover;
        return nullptr;
    }

    std::shared_ptr<InMemoryShortcutMonitor> monitor = std::make_shared<InMemoryShortcutMonitor>();
    std::shared_ptr<coremidi::InMemoryMidiSystem> midi = std::make_shared<coremidi::InMemoryMidiSystem>();
    coremidi::MIDIObjectRef pads = 0;
    appkit::EventModifierFlags flags = 0;
    QWidget window;
    appkit::View* superview = nullptr;
    int actions = 0;
    vxtest::ScopedStatusItem status;
    int flashes = 0;  // the status item's highlight shown
};
