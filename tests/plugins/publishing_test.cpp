// Publishing a scan: from the "Audio Unit Update" queue to the main queue, into the catalogue,
// the settings store, the settings file and the engine.
#include <gtest/gtest.h>

#include <thread>

#include "model/SettingsNeighbours.h"
#include "engine/DefaultsSync.h"
#include "tests/plugins/PluginsTestSupport.h"
#include "tests/support/FakeMainWindow.h"

using namespace pluginstest;
using enginetest::pumpUntil;

namespace {

// Whether the settings the engine was last handed list the unit under the key.
bool engineHasUnit(engine::StandinEngine& standin, const std::string& key) {
    const auto settings = standin.settings();
    const auto dictionary = settings ? fnd::parsePropertyList(*settings) : std::nullopt;
    const auto* list = dictionary ? dictionary->find("Plugin List") : nullptr;
    return list && list->find(key);
}

}  // namespace

TEST_F(CatalogueTest, AScanOnItsQueueIsPublishedOnTheMainQueueAndReachesTheEngine) {
    enginetest::StandinLink link;
    installDefaultsSync();
    currentPreset() = listed("p", "Evening");  // nothing is synchronised before a real preset is current
    atb::setComponentCatalogue({entry("aufx", "dely", "appl", "Apple: AUDelay"), entry("aumu", "tone", "SIAU", "Stand-in: Tone")});
    installedAudioUnits() = {{{atb::fourCC("aufx"), atb::fourCC("old "), atb::fourCC("SIAU"), 0, 0}, "Old", "Stand-in"}};

    // The main window notes on which thread it is asked to update the presets' add menu.
    struct Window final : FakeMainWindow {
        std::vector<std::thread::id> menuUpdates;
        void updatePresetsActionButtonMenu() override { menuUpdates.push_back(std::this_thread::get_id()); }
    } window;
    window.present = true;
    const auto& menuUpdates = window.menuUpdates;
    const auto queue = fnd::DispatchQueue::serial("Audio Unit Update");
    fnd::Semaphore scanned;
    queue->async([&] {
        updateAudioUnitList();
        scanned.signal();
    });
    ASSERT_TRUE(scanned.wait(enginetest::kEventBound));
    EXPECT_EQ(texts(installedAudioUnits()), std::vector<std::string>{"Stand-in / Old aufx old  SIAU 0 0"});  // not yet

    main.pump();
    EXPECT_EQ(texts(installedAudioUnits()),
              (std::vector<std::string>{"Apple / AUDelay aufx dely appl 0 0", "Stand-in / Tone aumu tone SIAU 0 0"}));
    EXPECT_EQ(menuUpdates, std::vector<std::thread::id>{std::this_thread::get_id()});
    EXPECT_TRUE(pumpUntil(main, [&] { return engineHasUnit(link.standin(), "Tone/Stand-in"); }));
}

TEST_F(CatalogueTest, WithoutAMainWindowTheScanIsStillPublishedAndStored) {
    audioUnitsFound({{{atb::fourCC("aufx"), atb::fourCC("dely"), atb::fourCC("appl"), 0, 0}, "AUDelay", "Apple"}});
    EXPECT_EQ(texts(installedAudioUnits()), std::vector<std::string>{"Apple / AUDelay aufx dely appl 0 0"});
    EXPECT_EQ(texts(getStoredAudioUnitList()), texts(installedAudioUnits()));
    const auto file = readDefaultsFile();
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->at("Plugin List").find("AUDelay/Apple"));
}
