// A main window for tests of the layers below it: tables and settings set by the test, every
// operation written into `calls` as a short line. It is the main-window port only while
// installed (`present = true`), and leaves the port when it goes.
#pragma once

#include <charconv>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/MainWindowPort.h"
#include "shell/StatusStyle.h"

class FakeMainWindow : public MainWindowPort {
public:
    FakeMainWindow() = default;
    FakeMainWindow(const FakeMainWindow&) = delete;
    FakeMainWindow& operator=(const FakeMainWindow&) = delete;
    ~FakeMainWindow() override {
        if (mainWindowPort() == this) setMainWindowPort(nullptr);
    }

    // `window.present = true` makes the fake the main window; false takes it away.
    class Presence {
    public:
        explicit Presence(FakeMainWindow& owner) : owner_(owner) {}
        Presence& operator=(bool on) {
            if (on) {
                setMainWindowPort(&owner_);
            } else if (mainWindowPort() == &owner_) {
                setMainWindowPort(nullptr);
            }
            return *this;
        }
        operator bool() const { return mainWindowPort() == &owner_; }  // NOLINT: reads like the flag it stands for

    private:
        FakeMainWindow& owner_;
    };
    Presence present{*this};

    std::shared_ptr<CustomTableView> effects;
    std::shared_ptr<CustomTableView> presets;
    std::vector<std::shared_ptr<CustomTableView>> subChains;
    bool visible = false;
    bool floatingVisible = false;                // the floating drag window shows
    std::shared_ptr<CustomButton> floatingButton;  // the row it carries
    fnd::Rect windowFrame{};
    double height = 0;
    MainMenuWindowSettings settings;
    int relinks = 0;              // relinkButtons calls
    int presetsMenuUpdates = 0;   // updatePresetsActionButtonMenu calls
    std::vector<std::string> calls;
    // Where the lines go instead of `calls`, to keep them in order with a test's own.
    std::vector<std::string>* log = nullptr;

    std::vector<std::shared_ptr<CustomTableView>> allTableViews() const override {
        std::vector<std::shared_ptr<CustomTableView>> tables;
        if (effects) tables.push_back(effects);
        if (presets) tables.push_back(presets);
        tables.insert(tables.end(), subChains.begin(), subChains.end());
        return tables;
    }
    std::shared_ptr<CustomTableView> effectsTableView() const override { return effects; }
    std::shared_ptr<CustomTableView> presetsTableView() const override { return presets; }
    std::vector<std::shared_ptr<CustomButton>> presetsContainerButtons() const override {
        return presets ? presets->containerButtons : std::vector<std::shared_ptr<CustomButton>>();
    }
    std::vector<std::shared_ptr<CustomButton>> effectsContainerButtons() const override {
        return effects ? effects->containerButtons : std::vector<std::shared_ptr<CustomButton>>();
    }
    MainMenuWindowSettings storedSettings() const override { return settings; }

    void reloadMainMenu() override { record("reloadMainMenu"); }
    void windowDidMove() override { record("windowDidMove"); }
    void resized() override { record("resized"); }
    void setIsLiveResize(bool live) override { record(live ? "live on" : "live off"); }

    bool isVisible() const override { return visible; }
    fnd::Rect frame() const override { return windowFrame; }
    void setFrame(const fnd::Rect& frame, bool) override {
        windowFrame = frame;
        record("frame " + number(frame.x) + " " + number(frame.y) + " " + number(frame.width) + " " +
                           number(frame.height));
    }
    double contentHeight() const override { return height; }
    void makeKeyAndOrderFront() override {
        record("makeKeyAndOrderFront");
        visible = !visible;
    }
    void orderOut() override {
        record("orderOut");
        visible = false;
    }
    void setAlphaValue(double alpha) override { record("alpha " + number(alpha)); }
    void setStyleOnOpen(statusStyle style) override { record("styleOnOpen " + std::string(rawValue(style))); }
    void openAbout() override { record("openAbout"); }
    void endEffectsContainerDrag() override { record("endEffectsContainerDrag"); }
    bool floatingWindowIsVisible() const override { return floatingVisible; }
    std::shared_ptr<CustomButton> floatingWindowButton() const override { return floatingButton; }
    void orderOutFloatingWindow() override {
        record("orderOutFloatingWindow");
        floatingVisible = false;
    }
    void relinkButtons() override { ++relinks; }
    void updatePresetsActionButtonMenu() override { ++presetsMenuUpdates; }

protected:
    void record(std::string line) { (log ? *log : calls).push_back(std::move(line)); }

private:
    // Shortest round-trip digits, whatever the locale.
    static std::string number(double value) {
        char text[32];
        const auto end = std::to_chars(text, text + sizeof text, value).ptr;
        return std::string(text, end);
    }
};
