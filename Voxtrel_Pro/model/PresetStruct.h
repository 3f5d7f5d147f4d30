// One preset: the main chain with the output assignment of the main output, the buffer size,
// the loading rules and the shortcuts of the preset's own button and of the main output.
// Presets are shared records; two presets are equal when their ids are.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ChannelRouting.h"
#include "model/KeyShortcut.h"
#include "model/PluginStorage.h"
#include "model/ShortcutWrapper.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "platform/foundation/PropertyList.h"

class PresetStruct final : public fnd::Codable, public PluginStorage, public std::enable_shared_from_this<PresetStruct> {
public:
    static constexpr std::string_view kArchiveIdentity = "PresetStruct";

    // A new preset with an empty chain, a new storage id and new shortcut wrappers: two ids for
    // the main output, a main id only for its own button.
    static std::shared_ptr<PresetStruct> initWithID(std::string id, std::string name);
    ~PresetStruct() override;

    std::string id;  // archived as "ID"
    std::string name;
    std::int64_t position = 0;
    std::shared_ptr<ShortcutWrapper> mainOutputShortcut;
    bool isLaunchPreset = false;
    std::string presetToLoadOnDeviceDisconnect;
    bool outputMuted = false;
    bool autoLoadWithDevice = false;
    std::uint32_t bufferSize = 512;  // archived as a signed 32-bit integer: keep it below 2^31
    std::string associatedOutputName;
    std::string customOutputName;
    std::string associatedOutputUID;
    std::shared_ptr<ChannelRouting> associatedChannelLayout;
    std::uint32_t dataSource = 0;  // archived as a signed 32-bit integer: keep it below 2^31
    double autoLoadWithSampleRate = 0;
    double setSampleRateOnLoad = 0;
    std::shared_ptr<ShortcutWrapper> shortcuts;
    std::shared_ptr<KeyShortcut> shortcut;  // set by the preset file reader only; never archived
    fnd::Date lastLaunch;
    bool hasLaunched = false;
    // What the preset's file holds at its top level and in "Options" that this version does not
    // read (a newer version's keys): written back unchanged. Never archived.
    fnd::Dictionary unreadFileKeys;
    fnd::Dictionary unreadOptionKeys;
    // Why the preset's file could not be read, for a preset listed from such a file: it has no
    // chain, is never stored over its file and is never switched to. Never archived.
    std::optional<std::string> loadProblem;

    friend bool operator==(const PresetStruct& a, const PresetStruct& b) { return a.id == b.id; }
    // The object's own description, then ":" and the name, for log lines.
    std::string description() const;

    // The stages of the main chain of kind splitter, or of kind m/s, in list order; the
    // sub-chains are not looked into.
    PluginList splitterPlugins() const;
    PluginList midSidePlugins() const;

    // The stage list of the chain with that storage id: the preset's own, else the SubGraph,
    // then the MSGraph, of each top-level stage in list order; nothing for no id or an id no
    // chain of this preset has. One level deep only. The list stays the chain's own (it lives
    // as long as the result), so callers change the chain through it.
    std::shared_ptr<PluginList> pluginsForStorageID(const std::optional<std::string>& storageID);
    // Every chain of the preset: itself, then the SubGraph of each top-level stage, then the
    // MSGraph of each that has one, in list order.
    std::vector<std::shared_ptr<PluginStorage>> allStorages();

    // An independent copy with the same id, made by archiving this preset and reading it back
    // (both without secure coding), with both coding steps' effects on the shortcut registry.
    std::shared_ptr<PresetStruct> deepCopy();

    std::string_view classIdentity() const override { return kArchiveIdentity; }
    // Refreshes the shortcut data from the shortcut registry and makes mainOutputShortcut the
    // shared globalMainOutputShortcut before they are archived. Main queue.
    void encodeWithCoder(fnd::KeyedArchiver& coder) override;
    // What archiving the preset does to its shortcut records and to those of every stage it
    // archives (sub-chains included), without making the archive. Main queue.
    void refreshShortcutRecords();
    // No object without "ID", "name", "associatedOutputName", "customOutputName",
    // "associatedOutputUID" and "associatedChannelLayout", or with a negative "bufferSize" or
    // "dataSource". A decoded preset becomes globalMainOutputShortcut's source and registers
    // its shortcuts, on the main queue.
    static std::shared_ptr<fnd::Codable> decode(fnd::KeyedUnarchiver& coder);

private:
    void refreshOwnShortcutRecords();
    PresetStruct(std::string id, std::string name);
};
