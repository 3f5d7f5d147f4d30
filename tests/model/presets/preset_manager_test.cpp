/*
 * Checks how the preset manager finds a preset or falls back to a default one, renumbers and
 * stores the list, and rebuilds the rows of the presets table. The global preset list is the
 * shared input, filled by each test before it calls the manager. For the rebuild, a fake table
 * installs factories for fake buttons, and these write each request they get into that table's
 * list of calls. The table must therefore exist before the rebuild runs, and notes made without
 * one are dropped.
 */
#include "PresetsTestSupport.h"
#include "model/PresetManager.h"
#include "tests/support/FakeMainWindow.h"

namespace {

class FakePresetsTable;
// Buttons come from factories that capture nothing, so they reach their table through this one
// pointer. Only one table can be current at a time, and it is null when there is none.
FakePresetsTable*& currentTable() {
    static FakePresetsTable* table = nullptr;
    return table;
}

// A preset row that writes what the rebuild asks of it into the current table's calls.
struct FakeButton : CustomButton {
    bool isNew = false;
    bool placeholder = false;

    bool isNamingNewPreset() const override { return isNew; }
    void resignFirstResponder() override { record("resign"); }
    void prepareForRemoval() override { record("remove"); }
    void stopLoadingSpinner() override { record("stopSpinner"); }
    void setShortcutId(const std::string& id) override { note("shortcut " + associatedPresetID + " " + id); }
    // Only notes the request and leaves _title alone, so the names that rowNames returns have to
    // be set on the button by the rebuild itself.
    void updateTitle(const std::string& title, BlankTextField*, bool) override { note("title " + title); }
    // A call without a reason leaves no note, so a row that shows no problem is simply absent from
    // the calls.
    void showProblem(const std::optional<std::string>& reason) override {
        if (reason) note("problem " + associatedPresetID + ": " + *reason);
    }

private:
    // Names the button by its title or, while that is empty, by its preset id. A button with
    // neither is noted with an empty name.
    void record(const std::string& what) { note(what + " " + (_title.empty() ? associatedPresetID : _title)); }
    // Defined further down, because it needs the complete table type.
    void note(std::string line);
};

// The presets table of a main window, recording what the rebuild asks of its buttons.
class FakePresetsTable {
public:
    // Passing false stands for a main window that has not been built yet, in which case a rebuild
    // must do nothing.
    explicit FakePresetsTable(bool windowBuilt = true) {
        currentTable() = this;
        window.presets = table_;
        window.present = windowBuilt;
        auto& n = presetButtonNeighbours();
        n.makePresetButton = [] { return std::make_shared<FakeButton>(); };
        n.makePlaceholderButton = [] {
            auto b = std::make_shared<FakeButton>();
            b->placeholder = true;
            return b;
        };
    }
    // Buttons can outlive the table; with the pointer cleared, their later notes are dropped
    // instead of reaching a destroyed object.
    ~FakePresetsTable() { currentTable() = nullptr; }

    std::vector<std::string> rowNames() const {
        std::vector<std::string> out;
        for (const auto& b : rows) {
            const auto& f = static_cast<const FakeButton&>(*b);
            out.push_back(f.placeholder ? "<placeholder>" : f.isNew ? "<naming>" : b->_title);
        }
        return out;
    }
    // Returns what follows the given word in each matching call, in call order: "title B" gives
    // "B" for "title". The blank is part of the match, so a word that merely starts the same way
    // does not count.
    std::vector<std::string> callsOf(const std::string& what) const {
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.starts_with(what + " ")) out.push_back(c.substr(what.size() + 1));
        return out;
    }

private:
    FakeMainWindow window;
    std::shared_ptr<CustomTableView> table_ = std::make_shared<CustomTableView>();

public:
    // Refers to the very list the rebuild changes, so tests can both preset and inspect the rows.
    // It must stay declared after table_, because members are initialised in that order.
    PresetButtonList& rows = table_->containerButtons;
    std::vector<std::string> calls;
};

void FakeButton::note(std::string line) {
    if (auto* table = currentTable()) table->calls.push_back(std::move(line));
}

// Appends to the global list whatever the position, so list order and position order can differ.
// Without an id, "A" gets "id-A".
std::shared_ptr<PresetStruct> addPreset(const std::string& name, std::int64_t position = 0, std::string id = "") {
    auto p = PresetStruct::initWithID(id.empty() ? "id-" + name : id, name);
    p->position = position;
    globalPresets().push_back(p);
    return p;
}

}  // namespace

class PresetList : public PresetsTest {};

TEST_F(PresetList, LookUpFallbacks) {
    enum class By { id, name };
    struct Case {
        const char* what;
        std::vector<std::string> list;  // names; ids are "id-" + name
        By by;
        std::string key;
        std::string expectedName;  // of the preset returned
        std::size_t expectedSize;
        bool madeFallback;
    };
    // Without a match, a list of two or more gives its first preset. A shorter list gives the
    // fallback, which is made and added unless it is already the one preset there.
    const Case cases[] = {
        {"match by id", {"A", "B"}, By::id, "id-B", "B", 2, false},
        {"match by name", {"A", "B"}, By::name, "B", "B", 2, false},
        {"by id, empty list", {}, By::id, "x", "Default Preset", 1, true},
        {"by name, empty list", {}, By::name, "x", "Default Preset", 1, true},
        {"by id, one other preset", {"A"}, By::id, "x", "Default Preset", 2, true},
        {"by name, one other preset", {"A"}, By::name, "x", "Default Preset", 2, true},
        {"by id, the one preset is the fallback", {"Default Preset"}, By::id, "x", "Default Preset", 1, false},
        {"by name, the one preset is the fallback", {"Default Preset"}, By::name, "x", "Default Preset", 1, false},
        {"by id, three presets: the first, even the fallback", {"Default Preset", "A", "B"}, By::id, "x", "Default Preset", 3, false},
        {"by name, three presets: the first", {"A", "B", "C"}, By::name, "x", "A", 3, false},
        {"canonically equivalent names match", {"A", "Caf\u00e9"}, By::name, "Cafe\u0301", "Caf\u00e9", 2, false},
        {"case matters", {"A", "live"}, By::name, "Live", "A", 2, false},
    };
    for (const auto& c : cases) {
        globalPresets().clear();
        // Files from an earlier case would otherwise make the check for a newly stored fallback
        // pass or fail wrongly.
        fs::remove_all(presetsFolder());
        for (const auto& name : c.list) addPreset(name);
        const auto before = globalPresets();
        auto found = c.by == By::id ? presetManager().presetForID(c.key) : presetManager().presetForName(c.key);
        ASSERT_TRUE(found) << c.what;
        EXPECT_EQ(found->name, c.expectedName) << c.what;
        EXPECT_EQ(globalPresets().size(), c.expectedSize) << c.what;
        EXPECT_EQ(fs::exists(fileOf("Default Preset")), c.madeFallback) << c.what;
        if (!c.madeFallback) continue;
        EXPECT_EQ(globalPresets().back(), found) << c.what;
        EXPECT_EQ(found->position, 0) << c.what;
        // The two lookups make different fallbacks: by id it gets the fixed id "Default Preset"
        // and no output, by name an identifier of its own and the priority output.
        if (c.by == By::id) {
            EXPECT_EQ(found->id, "Default Preset") << c.what;
            EXPECT_EQ(found->associatedOutputUID, "") << c.what;
        } else {
            EXPECT_TRUE(presets::isIdentifier(found->id)) << c.what;
            EXPECT_EQ(found->associatedOutputUID, "priority-output") << c.what;
        }
    }
}

TEST_F(PresetList, TheFallbackIsNeverStoredOverADefaultPresetFileThatDidNotRead) {
    for (bool byID : {true, false}) {
        // The list has to be empty in each round, so that the lookup is forced to make the
        // fallback.
        globalPresets().clear();
        writeFile(fileOf("Default Preset"), "damaged");
        devicetest::LogCapture log;
        auto fallback = byID ? presetManager().presetForID("x") : presetManager().presetForName("x");
        presetManager().normalisePresetList();  // stores every preset, as quitting does
        ASSERT_TRUE(fallback);
        EXPECT_EQ(fallback->name, "Default Preset");
        EXPECT_EQ(globalPresets(), std::vector{fallback}) << "kept in memory";
        // The damaged file has to survive two attempts to store over it: one when the fallback is
        // made and one when the list is normalised.
        EXPECT_EQ(fnd::readFile(fileOf("Default Preset")), fnd::Data({'d', 'a', 'm', 'a', 'g', 'e', 'd'}));
        const auto lines = log.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("could not be read; it is kept, and the preset \"Default Preset\" was not saved over it.") != std::string::npos;
        }));
    }
}

// Presets are numbered from 0 by their old position, and equal positions keep their list order: 2
// (TwoA), 2 (TwoB), 5, 9 become 0, 1, 2, 3. The fallback takes no number and keeps its 1, even
// though TwoB now has that too.
TEST_F(PresetList, RenumberingSkipsTheFallbackAndStoresEveryPreset) {
    auto five = addPreset("Five", 5), twoA = addPreset("TwoA", 2), fallback = addPreset("Default Preset", 1),
         twoB = addPreset("TwoB", 2), nine = addPreset("Nine", 9);
    const auto order = globalPresets();
    presetManager().normalisePresetList();
    EXPECT_EQ(twoA->position, 0);
    EXPECT_EQ(twoB->position, 1);
    EXPECT_EQ(five->position, 2);
    EXPECT_EQ(nine->position, 3);
    EXPECT_EQ(fallback->position, 1);
    // Only the positions change; the list itself is not reordered.
    EXPECT_EQ(globalPresets(), order);
    for (const auto& p : order) {
        ASSERT_TRUE(fs::exists(fileOf(p->name))) << p->name;
        EXPECT_EQ(*readPlist(fileOf(p->name)).at("Options").find("Position"), fnd::Value(p->position)) << p->name;
    }
}

TEST_F(PresetList, RebuildKeepsLiveButtonsAndAddsNewOnesAtTheEnd) {
    FakePresetsTable table;
    auto naming = std::make_shared<FakeButton>();
    naming->isNew = true;
    auto placeholder = std::make_shared<FakeButton>();
    placeholder->placeholder = true;
    auto gone = std::make_shared<FakeButton>();
    gone->associatedPresetID = "id-Gone";
    auto b = addPreset("B", 0);
    auto bButton = std::make_shared<FakeButton>();
    bButton->associatedPresetID = b->id;
    // Both flags are set although B is not the current preset, so the rebuild has to clear them
    // and not just set them on A.
    bButton->enabled = true;
    bButton->_isHighlighted = true;
    table.rows = {placeholder, naming, gone, bButton};
    auto a = addPreset("A", 1);
    // The fallback is in the list but must get no row.
    addPreset("Default Preset", 0);
    auto c = addPreset("C", 2);
    currentPreset() = a;
    currentPresetID() = a->id;

    presetManager().reloadPresetButtons();
    EXPECT_EQ(table.rowNames(), (std::vector<std::string>{"<naming>", "B", "A", "C"}));
    EXPECT_EQ(table.rows[1], bButton);
    // The empty name is the placeholder, which has neither title nor id. The row being named has
    // neither as well, but it is kept and so gets no call.
    EXPECT_EQ(table.callsOf("resign"), (std::vector<std::string>{"", "id-Gone"}));
    EXPECT_EQ(table.callsOf("remove"), (std::vector<std::string>{"", "id-Gone"}));
    // Each note carries the preset id, which shows that the button was tied to its preset before
    // it got its shortcut.
    EXPECT_EQ(table.callsOf("shortcut"), (std::vector<std::string>{"id-B " + b->shortcuts->mainButtonID, "id-A " + a->shortcuts->mainButtonID,
                                                                   "id-C " + c->shortcuts->mainButtonID}));
    EXPECT_EQ(table.callsOf("title"), (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_FALSE(bButton->enabled || bButton->_isHighlighted);
    EXPECT_EQ(bButton->preSpinnerTitle, "B");
    EXPECT_EQ(bButton->associatedPluginStorageID, b->storageID);
    const auto& aButton = table.rows[2];
    EXPECT_TRUE(aButton->enabled && aButton->_isHighlighted);
    EXPECT_TRUE(table.callsOf("stopSpinner").empty());  // the engine has not reported the load

    // Once it has, the current preset's spinner stops; a preset added now goes to the end,
    // whatever its position.
    presetLoaded = true;
    // Sorting by position would put -5 first; the rows already there must not move, so it is
    // expected last.
    addPreset("First", -5);
    presetManager().reloadPresetButtons();
    // The calls add up over both rebuilds, so the single entry also shows that no other row's
    // spinner was stopped.
    EXPECT_EQ(table.callsOf("stopSpinner"), std::vector<std::string>{"A"});
    EXPECT_EQ(table.rowNames(), (std::vector<std::string>{"<naming>", "B", "A", "C", "First"}));
}

TEST_F(PresetList, RebuildLeavesThePlaceholderWhenOnlyTheFallbackIsLeft) {
    {
        // The inner scope ends this table before the next one is made, since both use the one
        // current table pointer.
        FakePresetsTable noWindow(false);
        addPreset("A");
        presetManager().reloadPresetButtons();
        EXPECT_TRUE(noWindow.calls.empty());
        EXPECT_TRUE(noWindow.rows.empty());
    }
    // Removing preset A leaves the old button without a preset, so the rebuild has to remove it.
    globalPresets().clear();
    FakePresetsTable table;
    auto old = std::make_shared<FakeButton>();
    old->associatedPresetID = "id-A";
    table.rows = {old};
    addPreset("Default Preset");
    presetManager().reloadPresetButtons();
    // The fallback gets no row, so the table would be empty; the placeholder takes its place.
    EXPECT_EQ(table.rowNames(), std::vector<std::string>{"<placeholder>"});
    EXPECT_EQ(table.callsOf("remove"), std::vector<std::string>{"id-A"});
}

// A preset whose file could not be read keeps its row, marked with the reason; the others show none.
TEST_F(PresetList, ARowOfAPresetThatCannotBeLoadedShowsWhy) {
    FakePresetsTable table;
    addPreset("Live", 0);
    // The reason is set by hand, so no file is needed; the row is expected to show it wrapped in a
    // full sentence.
    addPreset("Deep", 1)->loadProblem = "it nests more than 256 levels deep";
    presetManager().reloadPresetButtons();
    EXPECT_EQ(table.rowNames(), (std::vector<std::string>{"Live", "Deep"}));
    EXPECT_EQ(table.callsOf("problem"),
              std::vector<std::string>{
                  "id-Deep: This preset cannot be loaded: its file cannot be read (it nests more than 256 levels deep)."});
}
