// The sub-chain of a mid/side wrapper stage: the stages it wraps.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/PluginStorage.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

class CustomTableView;

class MSGraph final : public fnd::Codable, public PluginStorage {
public:
    static constexpr std::string_view kArchiveIdentity = "MSGraph";

    // A new sub-chain: a new storage id, no stages, no name, no table.
    MSGraph();

    std::optional<std::string> msGraphName;
    std::weak_ptr<CustomTableView> msTable;  // set by the mid/side button

    std::string_view classIdentity() const override { return kArchiveIdentity; }
    void encodeWithCoder(fnd::KeyedArchiver& coder) override;
    // Never fails: no stage list gives none, no name "M/S Wrapper", no storage id a new one.
    static std::shared_ptr<fnd::Codable> decode(fnd::KeyedUnarchiver& coder);
};
