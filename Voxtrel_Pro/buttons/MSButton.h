// MSButton: the row of a mid/side wrapper stage, which runs a chain of its own on the signal's
// mid and side parts. The row always shows that chain as a nested table below its header band,
// which holds the chain's name ("M/S Wrapper" without one), the bypass mini-button and a "+"
// that adds stages to the chain. Unlike the splitter it has no open state, no output row and no
// latency. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "buttons/QtCustomButton.h"

class IPCNotification;
class MSGraph;
class PluginSettings;
namespace appkit {
class ViewHolder;
}

class MSButton : public QtCustomButton {
public:
    // initWithPlugin: the only way a mid/side row is made (with makeRow): registers for the
    // stage's bypass, takes the stage's ids, makes the "+" menu for the chain and loads the
    // chain's table. Draggable, no dotted border.
    explicit MSButton(const PluginSettings& stage);
    MSButton() = delete;
    explicit MSButton(const appkit::Rect& frame) = delete;
    static std::shared_ptr<MSButton> initWithPlugin(const PluginSettings& stage);

    // The registration (the registry holds it) and the chain's table (subGraphTables holds it
    // too).
    std::weak_ptr<IPCNotification> pluginBypassNotification;
    std::shared_ptr<CustomTableView> subGraphTable;

    // Takes or makes the chain's table, rebuilds it from the chain and shows it. Nothing without
    // a stage or a chain.
    void loadSubGraphTable();

    void prepareForRemoval() override;
    fnd::Size preferredSize() const override;
    // The "+"'s name for assistive software, then the base.
    void updateTitle(const std::string& title, BlankTextField* label, bool indent) override;
    SpokenName spokenRowName() const override;
    SpokenName spokenBypassName() const override;
    // The chain's name as the title, the row's name for assistive software with it.
    void refreshTitle() override;
    // The "+" gives way to the rename field, and comes back after it.
    void titleEditingBegan() override;
    void titleEditingEnded() override;
    void setupButton() override;
    void openMenu(appkit::Button* sender) override;
    void secondaryButtonAction(appkit::Button* sender) override;
    // "Name Taken!" for a title of the effects container's rows; otherwise the chain's name.
    std::optional<std::string> textEditCommitted(const std::string& text) override;
    void drawRect(QPainter& painter, const QRectF& dirtyRect) override;
    void setFrameSize(const appkit::Size& size) override;

private:
    // The stage's chain, looked up in the current preset; none without one.
    std::shared_ptr<MSGraph> sideChain() const;
    // The title: the chain's name, else the localised "M/S Wrapper".
    std::string chainTitle() const;

    appkit::ViewHolder* const tableHolder_;
};
