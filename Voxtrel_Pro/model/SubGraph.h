// The parallel branch of an audio-splitter stage: its own chain and its own output device.
// Every stage made by PluginSettings::initWithEnabled carries one, empty unless the stage is
// a splitter.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/ChannelRouting.h"
#include "model/PluginStorage.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

class CustomTableView;

class SubGraph final : public fnd::Codable, public PluginStorage {
public:
    static constexpr std::string_view kArchiveIdentity = "SubGraph";

    // A new branch of the splitter stage pluginID in the preset presetID. Without a name it is
    // called "Split" and the number of splitter stages the current preset holds (0 while the
    // placeholder is current). It links to the sub-chain table open for its stage, if any.
    // Main queue.
    static std::shared_ptr<SubGraph> initWithPluginID(std::optional<std::string> name, std::string pluginID,
                                                      std::string presetID);

    std::weak_ptr<CustomTableView> subGraphTable;  // the table that shows the branch
    std::string associatedOutputName;
    bool outputMuted = false;
    bool compensateLatency = true;
    std::uint32_t latency = 0;  // beside the flags: every stage holds a branch, and they add up
    std::optional<std::string> subGraphName;
    std::string subGraphOutputUID;
    std::shared_ptr<ChannelRouting> subGraphOutputLayout;
    std::string _associatedPresetID;  // the preset that holds the splitter stage
    std::string _associatedPluginID;  // the splitter stage that owns the branch

    // The branch now belongs to the splitter stage pluginID (a stage read with an id another
    // one already has gets a new one): linked to that stage's sub-chain table, if any.
    void setAssociatedPluginID(std::string pluginID);

    std::string_view classIdentity() const override { return kArchiveIdentity; }
    void encodeWithCoder(fnd::KeyedArchiver& coder) override;
    // No object without "associatedOutputName", "subGraphPlugins" (a list of stages),
    // "subGraphOutputUID", "subGraphOutputLayout", "associatedPresetID", "associatedPluginID" and
    // "latency". Without "storageID" the branch gets a new one.
    static std::shared_ptr<fnd::Codable> decode(fnd::KeyedUnarchiver& coder);

private:
    // Made only through initWithPluginID and decode, as one allocation with its shared count
    // (the key lets make_shared call the constructor).
    struct Made {
        explicit Made() = default;
    };
    // Links subGraphTable to the table of the first sub-chain table entry of the owner stage.
    void linkTable();

public:
    explicit SubGraph(Made);
};
