// Shared set-up of the preset file, folder and list suites: a fresh Library folder, the
// class-name map, a pumpable main queue, the application's state at launch values, and device
// services answered by the test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/AppValues.h"
#include "model/CustomTableView.h"
#include "model/PluginSettings.h"
#include "model/PresetFunctions.h"
#include "model/PresetGlobals.h"
#include "model/PresetMigrator.h"
#include "model/PresetNeighbours.h"
#include "model/SharedEngineGUI.h"
#include "model/ShortcutManager.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Files.h"
#include "tests/devices/DeviceTestSupport.h"
#include "tests/support/ArchiveClassNames.h"
#include "tests/support/ScopedAppState.h"

namespace fs = std::filesystem;

// Members are built before SetUp and destroyed in reverse order, so the application state goes
// first and the data folder last.
class PresetsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vxtest::installArchiveClassNames(); }

    // A derived suite with its own SetUp must call this one first, or the device services below
    // are not the test's.
    void SetUp() override {
        // The three answers capture the fixture and read its fields at each call, so a test can
        // change a field midway and the next query sees it.
        presetNeighbours().priorityOutputUID = [this] { return priorityUID; };
        presetNeighbours().isDevicePresent = [this](const std::string& uid) { return presentDevices.count(uid) != 0; };
        presetNeighbours().enginePresetLoaded = [this] { return presetLoaded; };
    }

    fs::path presetsFolder() const { return fs::path(libraryPath()) / presetsFolderPath(); }
    // The suffix is appended, not substituted, so "v1.2" gives "v1.2.plist".
    fs::path fileOf(const std::string& name) const { return presetsFolder() / (name + ".plist"); }
    // Overwrites an existing file in place; a test that needs a new inode writes beside it and
    // renames. The temporary stream closes before the return, so the bytes can be read at once.
    void writeFile(const fs::path& path, const std::string& bytes) const {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    void writePlist(const fs::path& path, const fnd::Value& value) const { writeFile(path, *fnd::writeXMLPropertyList(value)); }
    // A failed read is recorded but does not stop the test: the caller gets an empty dictionary,
    // on which at() throws.
    fnd::Dictionary readPlist(const fs::path& path) const {
        auto value = fnd::readPropertyListFile(path);
        EXPECT_TRUE(value && value->dictionary()) << path;
        return value && value->dictionary() ? *value->dictionary() : fnd::Dictionary{};
    }
    // A folder that cannot be listed also gives an empty list, so an empty result does not prove
    // that the folder exists.
    std::vector<std::string> listing(const fs::path& folder, bool hidden = true) const {
        return fnd::listDirectory(folder, hidden).value_or(std::vector<std::string>{});
    }

    std::string priorityUID = "priority-output";
    std::set<std::string> presentDevices;
    bool presetLoaded = false;
    devicetest::ScopedDataFolder data_;
    fnd::ScopedTestMainQueue mainQueue_;
    vxtest::ScopedAppState appState_{vxtest::atLaunch};
};

namespace presets {

// Position defaults to 0 for every stage, so chains whose order matters must number them.
inline std::shared_ptr<PluginSettings> stage(std::string name, subButtonType kind = subButtonType::none, std::int64_t position = 0) {
    auto s = PluginSettings::initWithEnabled(true, std::nullopt);
    s->pluginName = std::move(name);
    s->subType = kind;
    s->pluginPosition = position;
    return s;
}

// Keeps the list's own order and does not sort by position; a null stage shows up as text.
inline std::vector<std::string> names(const PluginList& stages) {
    std::vector<std::string> out;
    for (const auto& s : stages) out.push_back(s ? s->pluginName : "<null>");
    return out;
}

// The form md5Hex gives: upper-case digits fail.
inline bool isIdentifier(const std::string& id) {
    return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

inline fnd::Data archive(const fnd::Object& root) { return *fnd::KeyedArchiver::archivedData(root, false); }

// A missing file reads as an empty string, so two missing files compare equal.
inline std::string bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace presets
