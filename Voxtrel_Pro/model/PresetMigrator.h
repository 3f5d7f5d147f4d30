// Upgrades the dictionary read from a preset file of format 0 to 6 to the layout of format 7,
// after copying the presets folder, once per format, into a hidden backup folder ".v" + N.
// The migrated dictionary is not written back here: start-up stores every preset again when
// presetsMigrated is set. Main queue.
#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/PropertyList.h"

class PresetMigrator {
public:
    // The dictionary itself for a version outside 0 to 6; otherwise the migrated dictionary,
    // and presetsMigrated becomes true. Either way the backup for the version is made first.
    fnd::Dictionary migratePreset(std::int32_t version, fnd::Dictionary dictionary);
    // Migrates one stage of formats 1 to 3, with its sub-chain, into `into` under its new key.
    void migratePluginSettings(const std::string& key, const fnd::Dictionary& stage, fnd::Dictionary& into);
};

// The one migrator, made on first use.
PresetMigrator& presetMigrator();
// Whether any preset of format 0 to 6 was read during this run.
bool& presetsMigrated();
