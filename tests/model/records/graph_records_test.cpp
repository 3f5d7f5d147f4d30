// SubGraph and MSGraph, and the storage operations over chains.
#include "RecordsTestSupport.h"

using namespace support;
using fnd::Value;

namespace {

// A table that shows the buttons it is given.
class FakeTable final : public CustomTableView {
public:
    // Holds its rows directly, so tests can say what a table shows without filling
    // containerButtons.
    explicit FakeTable(std::vector<std::shared_ptr<CustomButton>> rows = {}) : rows_(std::move(rows)) {}
    std::vector<std::shared_ptr<CustomButton>> tableButtons() const override { return rows_; }

private:
    std::vector<std::shared_ptr<CustomButton>> rows_;
};

// Follows every pointer, so the list must have no holes; a list with a null entry is checked by
// other means.
std::vector<std::string> names(const PluginList& stages) {
    std::vector<std::string> out;
    for (const auto& s : stages) out.push_back(s->pluginName);
    return out;
}

}  // namespace

using GraphRecords = RecordsTest;

TEST_F(GraphRecords, SubGraphRoundTripAndDecodingFallbacks) {
    // The stage helper yields a PluginSettings that already owns a branch, which is why the test
    // fills owner->subGraph without creating one.
    auto owner = stage("splitter", subButtonType::splitter);
    auto& graph = owner->subGraph;
    graph->plugins = {stage("a"), stage("b")};
    graph->associatedOutputName = "Phones";
    graph->subGraphOutputUID = "uid-phones";
    // Moves the layout away from its initial state, so the comparison after decoding cannot be met
    // by a freshly built default.
    graph->subGraphOutputLayout->toggle(false, {0, 1});
    graph->latency = 256;
    graph->outputMuted = true;
    const fnd::Data data = archive(graph, true);

    auto back = fnd::KeyedUnarchiver::unarchivedObjectOfClass<SubGraph>(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(names(back->plugins), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(back->storageID, graph->storageID);
    // The name was given when the branch was made: the current preset at launch has no splitters,
    // so the count in the name is 0.
    EXPECT_EQ(back->subGraphName, "Split 0");
    EXPECT_EQ(back->_associatedPluginID, owner->id);
    EXPECT_EQ(back->subGraphOutputLayout->routing, graph->subGraphOutputLayout->routing);
    EXPECT_EQ(back->latency, 256u);
    // The test never set compensateLatency, so the true here is the value of a new branch carried
    // through the archive.
    EXPECT_TRUE(back->outputMuted && back->compensateLatency);
    // Encoding the decoded branch again must give the same bytes, which covers fields that have no
    // check of their own above.
    EXPECT_EQ(archive(back, true), data);

    // Each decoding without a storage id makes a new one; no "compensateLatency" reads false
    // although a new branch has true; no name stays none.
    fnd::Data stripped = data;
    for (const char* key : {"storageID", "compensateLatency", "subGraphName"}) stripped = editRoot(stripped, removeKey(key));
    // Decoded twice from the same bytes, to tell a newly made storage ID from one derived from the
    // archive's content.
    auto first = plainDecode<SubGraph>(stripped);
    auto second = plainDecode<SubGraph>(stripped);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(isIdentifier(first->storageID));
    EXPECT_NE(first->storageID, second->storageID);
    EXPECT_NE(first->storageID, graph->storageID);
    EXPECT_FALSE(first->compensateLatency);
    EXPECT_FALSE(first->subGraphName);
}

TEST_F(GraphRecords, SubGraphRequiredKeys) {
    auto owner = stage("splitter", subButtonType::splitter);
    auto keyed = stage("a");
    // Gives the stage a shortcut that decoding would register, so the empty registry checked
    // further down means something.
    addBinding(keyed->shortcuts->mainButtonID, 3, 0x100);
    owner->subGraph->plugins = {keyed};
    const fnd::Data good = archive(owner->subGraph);
    // Cleared after archiving, because encoding reads the registry. From here on an entry can come
    // only from decoding.
    shortcutManager().notifications.clear();
    for (const char* key : {"associatedOutputName", "subGraphPlugins", "subGraphOutputUID", "subGraphOutputLayout",
                            "associatedPresetID", "associatedPluginID", "latency"}) {
        // Each pass removes one key from the intact archive, so a refusal is due to that key
        // alone.
        EXPECT_FALSE(plainDecode<SubGraph>(editRoot(good, removeKey(key)))) << key;
    }
    // A refused branch registers none of its stages' shortcuts.
    mainQueue.pump();
    EXPECT_TRUE(shortcutManager().notifications.empty());
    // A stage list holding something that is no stage refuses the branch.
    const fnd::Data foreign = editRoot(good, [](fnd::Dictionary& root, fnd::Array& objects) {
        // Lists are archived indirectly: the key holds a UID into the object table, and the entry
        // there keeps its members as further UIDs under "NS.objects". Adding a member takes both a
        // new table object and a reference to it.
        const auto list = root.at("subGraphPlugins").uid()->value;
        auto& refs = *objects[list].dictionary()->at("NS.objects").array();
        objects.push_back(Value("not a stage"));
        refs.push_back(fnd::Uid{objects.size() - 1});
    });
    EXPECT_FALSE(plainDecode<SubGraph>(foreign));
}

TEST_F(GraphRecords, NewBranchIsNamedAfterTheSplittersOfTheCurrentPreset) {
    // Without a given name the branch is numbered by counting splitters in the current preset,
    // here the placeholder with none.
    EXPECT_EQ(SubGraph::initWithPluginID(std::nullopt, "s", "p")->subGraphName, "Split 0");
    EXPECT_EQ(SubGraph::initWithPluginID(std::string("Mine"), "s", "p")->subGraphName, "Mine");

    auto preset = PresetStruct::initWithID("P", "P");
    auto wrapper = stage("ms", subButtonType::ms);
    // Created by hand because the stage helper makes no mid/side graph, whatever the kind.
    wrapper->msGraph = std::make_shared<MSGraph>();
    // This splitter sits one level down and must not be counted: with s1 and s2 in the main chain
    // the next name is "Split 2", where a deep count would give "Split 3".
    wrapper->msGraph->plugins = {stage("nested splitter", subButtonType::splitter)};
    preset->plugins = {stage("s1", subButtonType::splitter), wrapper, stage("s2", subButtonType::splitter)};
    // The name is taken from currentPreset() and not from the preset ID passed in, so the preset
    // has to be made current first.
    currentPreset() = preset;
    EXPECT_EQ(SubGraph::initWithPluginID(std::nullopt, "s", "p")->subGraphName, "Split 2");
    EXPECT_EQ(names(preset->splitterPlugins()), (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(names(preset->midSidePlugins()), (std::vector<std::string>{"ms"}));
}

TEST_F(GraphRecords, BranchLinksToTheTableOpenForItsStage) {
    auto other = std::make_shared<FakeTable>();
    auto open = std::make_shared<FakeTable>();
    auto later = std::make_shared<FakeTable>();
    // Two tables are open for "owner"; the link goes to the first one in list order.
    subGraphTables() = {{"other", other}, {"owner", open}, {"owner", later}};
    auto graph = SubGraph::initWithPluginID(std::nullopt, "owner", "p");
    EXPECT_EQ(graph->subGraphTable.lock(), open);
    EXPECT_FALSE(SubGraph::initWithPluginID(std::nullopt, "nobody", "p")->subGraphTable.lock());
    const fnd::Data data = archive(graph);
    // The table itself is not restored from the archive. Decoding looks it up again by the stage
    // ID, at once when it runs on the main queue.
    EXPECT_EQ(plainDecode<SubGraph>(data)->subGraphTable.lock(), open);

    // Decoded on another queue, the branch links on the main queue.
    std::shared_ptr<SubGraph> decoded;
    // sync returns when the decoding is done, so decoded is set by the next line although its link
    // still waits on the main queue.
    fnd::DispatchQueue::serial("decoder")->sync([&] { decoded = plainDecode<SubGraph>(data); });
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->subGraphTable.lock());
    mainQueue.pump();
    EXPECT_EQ(decoded->subGraphTable.lock(), open);
    // The table link is weak.
    subGraphTables().clear();
    open.reset();
    EXPECT_FALSE(graph->subGraphTable.lock());
}

TEST_F(GraphRecords, MSGraphNeverFailsAndNamesItselfOnDecoding) {
    auto graph = std::make_shared<MSGraph>();
    EXPECT_TRUE(isIdentifier(graph->storageID));
    // A new graph has no name; the one seen after decoding is filled in by the decoder.
    EXPECT_FALSE(graph->msGraphName);
    graph->plugins = {stage("mid"), stage("side")};
    const fnd::Data data = archive(graph, true);
    auto back = fnd::KeyedUnarchiver::unarchivedObjectOfClass<MSGraph>(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(names(back->plugins), (std::vector<std::string>{"mid", "side"}));
    EXPECT_EQ(back->storageID, graph->storageID);
    EXPECT_EQ(back->msGraphName, "M/S Wrapper");  // archived without a name

    // Without its list and its storage ID the graph still decodes, with no stages and a new ID. A
    // SubGraph missing its stage list is refused instead.
    auto bare = plainDecode<MSGraph>(editRoot(editRoot(data, removeKey("pluginsStore")), removeKey("storageID")));
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->plugins.empty());
    EXPECT_TRUE(isIdentifier(bare->storageID));
    EXPECT_NE(bare->storageID, graph->storageID);
}

TEST_F(GraphRecords, RemovePluginFromStorageFollowsStoragesThatHoldTheStage) {
    // A stage standing in the preset's own list and in a splitter branch goes from both.
    auto preset = PresetStruct::initWithID("P", "P");
    auto doubled = stage("doubled");
    auto splitter = stage("splitter", subButtonType::splitter);
    splitter->subGraph->plugins = {stage("keep"), doubled};
    // The stage stands twice in the main chain and once in the branch, and one call must take out
    // all three.
    preset->plugins = {doubled, splitter, doubled};
    removePluginFromStorage(*doubled, preset);
    EXPECT_EQ(names(preset->plugins), (std::vector<std::string>{"splitter"}));
    EXPECT_EQ(names(splitter->subGraph->plugins), (std::vector<std::string>{"keep"}));

    // A stage only in a mid/side graph inside a branch stays: the branch does not hold it.
    auto deep = stage("deep");
    auto wrapper = stage("ms", subButtonType::ms);
    wrapper->msGraph = std::make_shared<MSGraph>();
    wrapper->msGraph->plugins = {deep};
    splitter->subGraph->plugins.push_back(wrapper);
    // The search covers the preset's chain and the branches of its stages. The mid/side graph lies
    // inside a branch, one level further down, so it is not reached.
    removePluginFromStorage(*deep, preset);
    EXPECT_EQ(names(wrapper->msGraph->plugins), (std::vector<std::string>{"deep"}));
    // Called on the graph that holds it, it goes; equality is by id, not object.
    auto sameID = stage("other object");
    // A different object with the same ID, to show that the pointer plays no part in finding the
    // stage.
    sameID->id = deep->id;
    removePluginFromStorage(*sameID, wrapper->msGraph);
    EXPECT_TRUE(wrapper->msGraph->plugins.empty());

    // By now the splitter is the preset's only stage. The mid/side wrapper inside its branch adds
    // no storage to the count.
    EXPECT_EQ(nestedStorages(preset).size(), 2u);  // the preset and the splitter's branch
}

TEST_F(GraphRecords, AppendingAndChainOrder) {
    auto preset = PresetStruct::initWithID("P", "P");
    // The last argument is the stage's position. The order of the calls deliberately disagrees
    // with it: 2, 1, 2, 0.
    addPluginToStorage(stage("b", subButtonType::none, 2), *preset);
    addPluginToStorage(stage("a", subButtonType::none, 1), *preset);
    addPluginToStorage(stage("b2", subButtonType::none, 2), *preset);
    addPluginToStorage(stage("z", subButtonType::none, 0), *preset);
    EXPECT_EQ(names(preset->plugins), (std::vector<std::string>{"b", "a", "b2", "z"}));  // appended, unsorted
    // Stages at the same position keep their list order: b and b2 are both at 2, and b was added
    // first.
    EXPECT_EQ(names(sortedByPluginPosition(pluginsOfStorage(*preset))), (std::vector<std::string>{"z", "a", "b", "b2"}));

    // A hole in a list spoils it: no stages, and archived as an empty list.
    auto splitter = stage("splitter", subButtonType::splitter);
    // The valid stage beside the hole is lost too; the list is not filtered down to its good
    // entries.
    splitter->subGraph->plugins = {stage("x"), nullptr};
    EXPECT_TRUE(pluginsOfStorage(*splitter->subGraph).empty());
    auto back = plainDecode<SubGraph>(archive(splitter->subGraph));
    // The branch itself still decodes, because the required key is present, although its list is
    // empty.
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->plugins.empty());

    preset->plugins = {stage("s1", subButtonType::splitter), stage("plain"), splitter};
    preset->plugins[0]->subGraph->plugins = {stage("x1"), stage("x2")};
    // A stage without a branch has to be skipped, not followed. Together with the spoiled branch
    // of the last stage, that leaves x1 and x2 from the first one.
    preset->plugins[1]->subGraph.reset();
    EXPECT_EQ(names(subGraphPlugins(preset->plugins)), (std::vector<std::string>{"x1", "x2"}));
}

TEST_F(GraphRecords, ButtonsOfTablesKeepTableThenRowOrder) {
    EXPECT_TRUE(buttonsOfTables({}).empty());
    auto b1 = std::make_shared<CustomButton>();
    auto b2 = std::make_shared<CustomButton>();
    auto b3 = std::make_shared<CustomButton>();
    // The empty table in the middle adds nothing and must not cut the walk short before b3.
    const auto buttons = buttonsOfTables({std::make_shared<FakeTable>(std::vector<std::shared_ptr<CustomButton>>{b1, b2}),
                                          std::make_shared<FakeTable>(),
                                          std::make_shared<FakeTable>(std::vector<std::shared_ptr<CustomButton>>{b3})});
    EXPECT_EQ(buttons, (std::vector<std::shared_ptr<CustomButton>>{b1, b2, b3}));
}

TEST_F(GraphRecords, StorageLookUpsOfAPresetSearchOneLevel) {
    auto preset = PresetStruct::initWithID("P", "P");
    auto split = stage("split", subButtonType::splitter);
    // A splitter would not normally need this graph; it is here to show that the lookup goes by
    // what a stage holds and not by its kind.
    split->msGraph = std::make_shared<MSGraph>();
    auto plain = stage("plain");  // a branch of its own, no mid/side graph
    auto wrap = stage("wrap", subButtonType::ms);
    wrap->msGraph = std::make_shared<MSGraph>();
    auto deep = stage("deep", subButtonType::ms);  // inside the splitter's branch: one level too deep
    deep->msGraph = std::make_shared<MSGraph>();
    split->subGraph->plugins = {deep};
    preset->plugins = {split, plain, wrap};
    auto other = PresetStruct::initWithID("Q", "Q");
    other->plugins = {stage("theirs", subButtonType::splitter)};

    // The expected values are addresses of the lists themselves, so returning an equal copy would
    // fail. Other presets' chains and anything below the first level give null, as does having no
    // ID.
    const std::pair<std::optional<std::string>, PluginList*> cases[] = {
        {preset->storageID, &preset->plugins},
        {split->subGraph->storageID, &split->subGraph->plugins},
        {split->msGraph->storageID, &split->msGraph->plugins},
        {plain->subGraph->storageID, &plain->subGraph->plugins},
        {wrap->msGraph->storageID, &wrap->msGraph->plugins},
        {other->storageID, nullptr},
        {other->plugins[0]->subGraph->storageID, nullptr},
        {deep->subGraph->storageID, nullptr},
        {deep->msGraph->storageID, nullptr},
        {std::string("no such chain"), nullptr},
        {std::nullopt, nullptr},
    };
    for (const auto& [id, expected] : cases) {
        EXPECT_EQ(preset->pluginsForStorageID(id).get(), expected) << id.value_or("(none)");
    }

    // The result is the chain's own list, alive as long as it is held.
    auto branch = preset->pluginsForStorageID(plain->subGraph->storageID);
    branch->push_back(stage("added"));
    EXPECT_EQ(names(plain->subGraph->plugins), (std::vector<std::string>{"added"}));
    // Drops the last owners of the plain stage. Its list has to survive through branch alone, so
    // the returned pointer shares ownership of the chain behind it.
    preset->plugins.clear();
    plain.reset();
    EXPECT_EQ(names(*branch), (std::vector<std::string>{"added"}));

    // Every chain: the preset, the branches, then the mid/side graphs, in list order.
    preset->plugins = {split, wrap};
    const auto storages = preset->allStorages();
    // The mid/side stage has a branch too, and it is listed although it is empty. The chains of
    // the stage nested in the splitter's branch are left out.
    const std::vector<std::shared_ptr<PluginStorage>> order{preset, split->subGraph, wrap->subGraph, split->msGraph,
                                                            wrap->msGraph};
    EXPECT_EQ(storages, order);
}

// A stage by id, on every level a preset's rows show: the main chain first, then the mid/side
// graphs, then the branches; the first stage with the id wins. Ids that end alike, or that one
// begins the other, are different ids.
TEST_F(GraphRecords, AStageIsFoundByItsWholeIDMainChainFirst) {
    auto preset = PresetStruct::initWithID("P", "P");
    const auto withID = [](std::string name, std::string id, subButtonType kind = subButtonType::none) {
        auto s = stage(std::move(name), kind);
        s->id = std::move(id);
        return s;
    };
    auto split = withID("split", "a1", subButtonType::splitter);
    auto wrap = withID("wrap", "b1", subButtonType::ms);
    wrap->msGraph = std::make_shared<MSGraph>();
    // "dup" is used here and again in the splitter's branch, to settle which level is searched
    // first.
    wrap->msGraph->plugins = {withID("mid", "c1"), withID("mid twin", "dup")};
    // The last stage repeats the splitter's own ID "a1", so a search that began in the branches
    // would return the wrong one.
    split->subGraph->plugins = {withID("branch", "d1"), withID("branch twin", "dup"), withID("branch of a1", "a1")};
    preset->plugins = {split, wrap, withID("plain", "xa1"), withID("empty", "")};

    // "xa1" ends in "a1", "1" ends several IDs, "a" begins one and "ba1" contains one. A
    // comparison by prefix or suffix would give a false match for at least one of them.
    const std::pair<std::string, const char*> cases[] = {
        {"a1", "split"}, {"b1", "wrap"},       {"xa1", "plain"}, {"c1", "mid"},   {"d1", "branch"},
        {"dup", "mid twin"}, {"", "empty"}, {"1", nullptr},   {"ba1", nullptr}, {"a", nullptr},
    };
    for (const auto& [id, expected] : cases) {
        SCOPED_TRACE("id \"" + id + "\"");
        const auto found = pluginInAllPlugins(*preset, id);
        if (!expected) {
            EXPECT_FALSE(found);
            continue;
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(found->pluginName, expected);
    }
}

namespace {

class CountingButton final : public CustomButton {
public:
    // Counts calls instead of noting that one happened, so tearing a button down twice would be
    // seen.
    int removals = 0;
    void prepareForRemoval() override { ++removals; }
};

}  // namespace

TEST_F(GraphRecords, ATableLeavingTheSubGraphListIsTornDown) {
    auto a = std::make_shared<CountingButton>();
    auto b = std::make_shared<CountingButton>();
    auto kept = std::make_shared<CountingButton>();
    auto table = std::make_shared<CustomTableView>();
    table->containerButtons = {a, nullptr, b};
    // The null slot is passed over and the remaining buttons keep their order.
    EXPECT_EQ(table->tableButtons(), (std::vector<std::shared_ptr<CustomButton>>{a, b}));
    auto second = std::make_shared<CustomTableView>();
    auto other = std::make_shared<CustomTableView>();
    other->containerButtons = {kept};
    // "S" is listed twice with "T" between, so the removal must take out both entries and step
    // over the one in the middle.
    subGraphTables() = {{"S", table}, {"T", other}, {"S", second}};

    removeSubGraphTables("S");
    ASSERT_EQ(subGraphTables().size(), 1u);
    EXPECT_EQ(subGraphTables()[0].first, "T");
    // The test holds its own pointers to the buttons, so they can still be read after the table
    // has let them go.
    EXPECT_EQ(a->removals, 1);
    EXPECT_EQ(b->removals, 1);
    EXPECT_TRUE(table->containerButtons.empty());
    EXPECT_EQ(kept->removals, 0);
    EXPECT_EQ(other->containerButtons.size(), 1u);
}
