// The copy job's commit at a drop: when it forgets the job, when it moves nothing, and how the
// stages of both chains take their positions from the rows the main window's tables show.
#include <gtest/gtest.h>

#include "PresetsTestSupport.h"
#include "model/CopyJob.h"
#include "tests/support/FakeMainWindow.h"

namespace {

std::shared_ptr<PluginSettings> stage(const std::string& id, std::int64_t position) {
    auto made = PluginSettings::initWithEnabled(true, std::nullopt);
    made->id = id;
    made->pluginPosition = position;
    return made;
}

std::shared_ptr<CustomButton> rowOf(const std::string& id) {
    auto row = std::make_shared<CustomButton>();
    row->associatedPluginID = id;
    return row;
}

std::vector<std::string> idsOf(const PluginStorage& chain) {
    std::vector<std::string> ids;
    for (const auto& s : pluginsOfStorage(chain)) ids.push_back(s->id + "@" + std::to_string(s->pluginPosition));
    return ids;
}

class CopyJobCommit : public PresetsTest {
protected:
    void SetUp() override {
        PresetsTest::SetUp();
        home = PresetStruct::initWithID("home", "Home");
        home->plugins = {stage("a", 0), stage("b", 1), stage("c", 2)};
        other = PresetStruct::initWithID("other", "Other");
        other->plugins = {stage("x", 0)};
        globalPresets() = {home, other};
        currentPreset() = home;
        window.effects = std::make_shared<CustomTableView>();
        window.present = true;
    }
    // A job that moves the stage with that id to the chain with the storage id `to`.
    std::shared_ptr<CopyJob> job(const std::string& id, const std::string& to) {
        auto made = CopyJob::forChain(home->storageID);
        made->destSettings = to;
        made->settingsCopy = pluginInAllPlugins(*home, id);
        made->indexToCopy = 0;
        return made;
    }
    void showRows(std::vector<std::string> ids) {
        window.effects->containerButtons.clear();
        for (const auto& id : ids) window.effects->containerButtons.push_back(rowOf(id));
    }

    std::shared_ptr<PresetStruct> home, other;
    FakeMainWindow window;
};

TEST_F(CopyJobCommit, MovesNothingWithoutAPlaceToGoOrAStageToMove) {
    showRows({"c", "a", "b"});
    struct Case {
        const char* why;
        std::function<void(CopyJob&)> spoil;
        bool inside = true;
        bool keepsStage = false;  // settingsCopy survives
    };
    const Case cases[] = {
        {"released outside the main window", [](CopyJob&) {}, false},
        {"no stage", [](CopyJob& j) { j.settingsCopy.reset(); }},
        {"never over a row of its table", [](CopyJob& j) { j.indexToCopy.reset(); }},
        {"home chain gone", [](CopyJob& j) { j.homeSettings = "gone"; }},
        {"destination gone", [](CopyJob& j) { j.destSettings = "gone"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto pending = job("c", home->storageID);
        c.spoil(*pending);
        EXPECT_FALSE(pending->commit(c.inside));
        EXPECT_FALSE(pending->settingsCopy);
        EXPECT_EQ(idsOf(*home), (std::vector<std::string>{"a@0", "b@1", "c@2"}));
        if (!c.inside) {
            EXPECT_FALSE(pending->homeSettings || pending->destSettings);
        }
    }
}

TEST_F(CopyJobCommit, TheStagesTakeTheRowsOfTheTablesAsPositions) {
    showRows({"c", "a", "b"});
    auto pending = job("c", home->storageID);
    pending->indexToCopy = 2;  // where it was last over a row does not decide the order
    EXPECT_TRUE(pending->commit(true));
    EXPECT_FALSE(pending->settingsCopy);
    EXPECT_EQ(idsOf(*home), (std::vector<std::string>{"a@1", "b@2", "c@0"}));
}

TEST_F(CopyJobCommit, AStageDroppedIntoAnotherPresetsChainLeavesTheCurrentOne) {
    showRows({"x", "c"});  // the effects table previews the other preset's chain
    EXPECT_TRUE(job("c", other->storageID)->commit(true));
    EXPECT_EQ(idsOf(*other), (std::vector<std::string>{"x@0", "c@1"}));
    EXPECT_EQ(idsOf(*home), (std::vector<std::string>{"a@0", "b@1"}));  // no rows: positions kept
}

}  // namespace
