// SplitterButton: the row of an audio splitter stage, which copies the signal at its place in
// the main chain into a parallel branch with a chain and an output device of its own. A click
// opens or closes the branch: its chain shows as a nested table below the header band, framed,
// ending in the branch's output row. The header band holds the branch's name, the bypass
// mini-button, a "+" that adds stages to the branch, and the branch's latency as the engine
// reports it, whose menu switches latency compensation. Whether the branch is open belongs to
// the stage and travels with the preset; the row follows it whenever it loads or draws. While
// the branch is open, Escape closes it (without telling the engine) and still reaches the
// window. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "buttons/QtCustomButton.h"

class IPCNotification;
class PluginSettings;
class SubGraph;
namespace appkit {
class ViewHolder;
}

class SplitterButton : public QtCustomButton {
public:
    // initWithPlugin: the only way a splitter row is made (with makeRow): registers for the
    // branch's latency, then for the stage's bypass; takes the stage's ids; makes the "+" menu
    // for the branch; loads the branch table. Draggable, no dotted border, no shortcut of its own.
    explicit SplitterButton(const PluginSettings& stage);
    SplitterButton() = delete;
    explicit SplitterButton(const appkit::Rect& frame) = delete;
    ~SplitterButton() override;
    static std::shared_ptr<SplitterButton> initWithPlugin(const PluginSettings& stage);

    // The registrations (the registry holds them), the branch table (subGraphTables holds it)
    // and the Escape monitor, installed while the branch is open.
    std::weak_ptr<IPCNotification> pluginBypassNotification;
    std::weak_ptr<IPCNotification> splitterLatencyChangeNotification;
    std::weak_ptr<CustomTableView> subGraphTable;
    std::optional<appkit::EventMonitorToken> escKeyMonitor;

    // Takes or makes the branch table, rebuilds it from the branch and ends it with the
    // branch's output row unless every row is an output row already. Nothing without a stage
    // or a branch.
    void loadSubGraphTable();
    // With a value, stores it as the stage's open state; answers the stage's open state (false
    // without a stage).
    bool setTableShowing(std::optional<bool> showing);
    // Opens the branch (the table shown, the preset sent with "Preset.GUI.Update", the window
    // refreshed, the Escape monitor installed); closes it (nothing sent, no refresh); toggles.
    void openSubGraphTable() override;
    void closeSubGraphTable() override;
    void toggleSubGraphTable();
    bool isSplitterButton() const override { return true; }
    // The Escape monitor's body: Escape closes the open branch, unless a rename or a shortcut
    // recording is under way; the key always goes on to the window.
    std::optional<appkit::Event> handleEscapeKey(const appkit::Event& event);

    void prepareForRemoval() override;
    fnd::Size preferredSize() const override;
    // The "+"'s name for assistive software, then the base.
    void updateTitle(const std::string& title, BlankTextField* label, bool indent) override;
    SpokenName spokenRowName() const override;
    SpokenName spokenBypassName() const override;
    // The branch's name as the title, the row's name for assistive software with it.
    void refreshTitle() override;
    // The "+" and the latency readout give way to the rename field, and come back after it.
    void titleEditingBegan() override;
    void titleEditingEnded() override;
    void setupButton() override;
    void openMenu(appkit::Button* sender) override;
    // The click (the base's), then the branch toggles.
    void primaryAction() override;
    void secondaryButtonAction(appkit::Button* sender) override;
    // "Name Taken!" for a title of the effects container's rows; otherwise the branch's name.
    std::optional<std::string> textEditCommitted(const std::string& text) override;
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    void setFrameSize(const appkit::Size& size) override;

    // The latency readout. A "Splitter.Latency.Value" report: param1's Float cut toward zero
    // (0 without one, for a value that is not a number or negative; the largest count for one
    // beyond it) is logged and shown.
    void splitterLatencyChanged(const MessageDataClass& message);
    // Shows the latency in samples, or in whole milliseconds rounded up when
    // "displayMsForMainReadOut" is stored as false, at the virtual device's rate, in the colours
    // of the row's state; the branch keeps it. Nothing changes while the virtual device is absent.
    void updateLatencyReadout(std::uint32_t latency);
    // openLatencyMenu: the readout's one-item menu, "Latency Compensation" ticked while the
    // branch compensates.
    void openLatencyMenu(appkit::Button* sender);
    // compensateLatency: once the engine's copy of the preset is current, the item and the
    // branch's compensation switch and the preset goes to the engine.
    void compensateLatency(const std::shared_ptr<appkit::MenuItem>& item);

private:
    // The stage's branch, looked up in the current preset; none without one.
    std::shared_ptr<SubGraph> branch() const;
    // The title: the branch's name, empty without one.
    std::string branchTitle() const;
    bool isOpen() const;
    void removeEscKeyMonitor();

    appkit::ViewHolder* const tableHolder_;
    std::shared_ptr<appkit::Menu> latencyMenu_;  // the readout's menu, made by the set-up
    std::weak_ptr<SubGraph> escapeSubGraph_;     // the branch the Escape monitor was installed for
};

// A latency as the readout counts it: a whole number of samples from 0 to 4294967295, cut toward
// zero; a value that is not a number counts as 0.
std::uint32_t latencyCount(double value);
