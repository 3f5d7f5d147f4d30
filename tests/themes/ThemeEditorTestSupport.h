// The theme editor suites' set-up: a fresh Library folder with the themes' services installed,
// a main window that is only a visibility flag, drawn once, and a record of what the editor
// asks of it, rebuilds by the model controller included.
#pragma once

#include <QWidget>
#include <string>
#include <utility>
#include <vector>

#include "themes/ThemeModificationTable.h"
#include "shell/vxModelController.h"
#include "tests/support/FakeMainWindow.h"
#include "themes/ThemeServices.h"
#include "themes/ThemeTestSupport.h"

class ThemeEditorTest : public ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        installThemeServices();  // closing the editor then writes the theme file
        window_.present = true;
        windowDrawn();
    }

    // The model controller has just drawn the main window: from here an unforced refresh
    // rebuilds it only when the model, the width, the theme's name or the global bypass
    // changed, a forced one always ("reloadMainMenu").
    void windowDrawn() {
        modelController().refresh(true);
        calls.clear();
    }

    // The calls made since the last look, which clears them.
    std::vector<std::string> take() { return std::exchange(calls, {}); }

    static fnd::Dictionary shippedSizes() {
        return {{"Button Height Percentage", 100.0}, {"Container Width Percentage", 90.0},
                {"Corner Radius Percentage", 100.0}, {"Font Scale Percentage", 100.0},
                {"Glyph Scale", 100.0},              {"Padding Percentage", 100.0}};
    }
    static fnd::Dictionary shippedOptions() { return {{"Show Header", true}, {"Show Presets", true}}; }

    // A small theme with both sub-dictionaries.
    static fnd::Dictionary smallTheme() {
        return {{"Main Menu Backing: Colour", entry(0.1, 0.2, 0.3, 1.0)},
                {"Preset Button Colour: Open", entry(0.5, 0.5, 0.5, 0.5)},
                {"Element Sizes", fnd::Value(shippedSizes())},
                {"Element Options", fnd::Value(shippedOptions())}};
    }

    // The control of type T in the row of the key, from the last reload. The row controls carry
    // no meta-object of their own, so they are told apart by their C++ type.
    template <typename T>
    static T* control(ThemeModificationTable& table, const std::string& key) {
        for (std::size_t row = 0; row < table.themeKeys.size() && row < table.containerViews.size(); ++row) {
            if (table.themeKeys[row] != key || !table.containerViews[row]) continue;
            for (QWidget* child : table.containerViews[row]->findChildren<QWidget*>()) {
                if (auto* found = dynamic_cast<T*>(child)) return found;
            }
        }
        return nullptr;
    }

    bool mainWindowVisible = false;
    std::vector<std::string> calls;

private:
    // The main window as the editor drives it: its visibility is the flag above, and what it is
    // asked goes into calls (a frame change as the points it grew by, a rebuild as
    // "reloadMainMenu").
    class Window final : public FakeMainWindow {
    public:
        explicit Window(ThemeEditorTest& owner) : owner_(owner) { windowFrame = {0, 0, 200, 300}; }
        bool isVisible() const override { return owner_.mainWindowVisible; }
        void setIsLiveResize(bool on) override { owner_.calls.push_back(on ? "live resize on" : "live resize off"); }
        void setFrame(const fnd::Rect& frame, bool) override {
            owner_.calls.push_back("grow " + std::to_string(static_cast<int>(frame.width - windowFrame.width)));
            windowFrame = frame;
        }
        void resized() override { owner_.calls.push_back("resized"); }
        void reloadMainMenu() override { owner_.calls.push_back("reloadMainMenu"); }

    private:
        ThemeEditorTest& owner_;
    };
    Window window_{*this};
};
