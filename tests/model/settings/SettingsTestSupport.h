// Shared set-up of the settings suites: the class-name map, a pumpable main queue, a fresh
// Library folder, an empty settings store, the mirrored values at their launch values, an
// empty shortcut registry and preset list, the neighbours' launch sources, and a sync handler
// that counts.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "model/AppValues.h"
#include "model/Defaults.h"
#include "model/PresetGlobals.h"
#include "model/SettingsNeighbours.h"
#include "model/SettingsVariables.h"
#include "model/SharedEngineGUI.h"
#include "model/ShortcutManager.h"
#include "platform/foundation/Dispatch.h"
#include "tests/support/ArchiveClassNames.h"

class SettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vxtest::installArchiveClassNames(); }

    void SetUp() override {
        char pattern[] = "/tmp/vx-settings-XXXXXX";
        root_ = mkdtemp(pattern);
        if (const char* saved = std::getenv("XDG_DATA_HOME")) savedDataHome_ = saved;
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
        resetDataFolderValuesForTesting();
        resetState();
        settingsNeighbours().syncDefaultsWithEngine = [this] { ++syncs; };
    }

    void TearDown() override {
        settingsNeighbours().syncDefaultsWithEngine = {};
        resetState();
        if (savedDataHome_) {
            setenv("XDG_DATA_HOME", savedDataHome_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        resetDataFolderValuesForTesting();
        std::filesystem::remove_all(root_);
    }

    // The launch state of everything the settings touch.
    static void resetState() {
        sharedDefaults().defaults.clear();
        resetVariables();
        shortcutManager().notifications.clear();
        globalPresets().clear();
        currentPreset() = placeholderPreset();
        currentPresetID().clear();
        // The settings' sync to the engine stays as the fixture installed it.
        const auto sync = settingsNeighbours().syncDefaultsWithEngine;
        settingsNeighbours() = SettingsNeighbours{};
        settingsNeighbours().syncDefaultsWithEngine = sync;
        firstLaunch() = false;
    }

    static void resetVariables() {
        subscribeToBeta() = false;
        recentPresetIDs().clear();
        safetyBufferCount() = 2;
        deviceVolumes().clear();
        secondsPerSilence() = 1.0;
        globalBypassOn() = false;
        aggregateMode() = true;
        aggregateDriftCorrection() = true;
        multichannelCount() = 6;
    }

    // A real preset in the list, made current.
    static std::shared_ptr<PresetStruct> makeCurrent(const std::string& id, const std::string& outputUID = "") {
        auto preset = PresetStruct::initWithID(id, "Preset " + id);
        preset->associatedOutputUID = outputUID;
        globalPresets().push_back(preset);
        currentPreset() = preset;
        currentPresetID() = id;
        return preset;
    }

    static std::optional<fnd::Value> stored(const std::string& key) { return sharedDefaults().value(key); }

    fnd::ScopedTestMainQueue mainQueue;
    int syncs = 0;  // synchronisations that reached the handler

private:
    std::filesystem::path root_;
    std::optional<std::string> savedDataHome_;
};
