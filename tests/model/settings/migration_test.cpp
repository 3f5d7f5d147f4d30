// Bringing settings of older layouts up to the current one.
#include <gtest/gtest.h>

#include <vector>

#include "model/SettingsMigration.h"
#include "tests/model/settings/SettingsTestSupport.h"

namespace {

// Runs migrateDefaults on hand-written dictionaries and compares the complete result. The layout
// is passed as an argument, and a layout's own steps are followed by those of each later one:
// layout 1 splits the style text, layout 2 turns the image text into a list, layout 3 converts the
// device history and the engine settings. Each run ends by stamping layout 4.
class SettingsMigration : public SettingsTest {};

fnd::Value list(fnd::Array items) { return fnd::Value(std::move(items)); }
fnd::Value dict(fnd::Dictionary entries) { return fnd::Value(std::move(entries)); }

}  // namespace

TEST_F(SettingsMigration, EachLayoutRunsItsOwnStepsAndEveryLaterOne) {
    // Only device A has a channel layout, so it must turn up in A's new entry and nowhere else.
    const fnd::Value routing = list({list({0, 0}), list({1, 1})});
    // Counts 5, 1 and 3; an entry that is no dictionary and one without a count.
    const fnd::Value oldHistory = dict({
        {"A", dict({{"Selection Count", 5}, {"Channel Layout", routing}})},
        {"B", dict({{"Selection Count", 1}})},
        {"C", dict({{"Selection Count", 3}})},
        {"D", "not an entry"},
        {"E", dict({{"Selection Count", "many"}})},
    });
    // Entries are ordered by rising selection count, the most used last: E without a usable count,
    // B with 1, C with 3, A with 5. The counts themselves are dropped, and so is D, which is no
    // dictionary.
    const fnd::Value newHistory = list({
        dict({{"Output Device", "E"}}),
        dict({{"Output Device", "B"}}),
        dict({{"Output Device", "C"}}),
        dict({{"Output Device", "A"}, {"Channel Layout", routing}}),
    });
    // Engine settings of a layout-3 dictionary and what the migration makes of them.
    const fnd::Dictionary engineBefore = {{"Aggregate Drift Correction", true}, {"Aggregate Mode", false}, {"Multichannel Count", 8}};
    // The drift correction is removed, the aggregate mode is turned on and the count of 8 becomes
    // 2. The count is reset because multichannel is not on; the rows that turn it on keep their
    // count.
    const fnd::Dictionary engineAfter = {{"Aggregate Mode", true}, {"Multichannel Count", 2}};

    struct Row {
        const char* what;
        std::int64_t version;
        fnd::Dictionary before;
        fnd::Dictionary after;  // without "Defaults Version", which always ends as 4
    };
    // Takes the first dictionary by value, so the shared ones stay unchanged between rows. On a
    // key in both, the second one wins.
    auto with = [](fnd::Dictionary d, const fnd::Dictionary& more) {
        for (const auto& [k, v] : more) d.insert_or_assign(k, v);
        return d;
    };
    const fnd::Dictionary fullOld = with({{"Status Item Style", "animated coloured"}, {"Output Device History", oldHistory}}, engineBefore);
    // The old history stays in place beside the new list. The style "animated coloured" splits
    // into the style "coloured", an animation switch of true and the image text "none".
    const fnd::Dictionary fullNew = with({{"Status Item Style", "coloured"},
                                          {"Status Image Animates", true},
                                          {"Status Image Text", list({"none"})},
                                          {"Output Device History", oldHistory},
                                          {"Output History", newHistory}},
                                         engineAfter);
    // Layouts 0 and -3 take the same path as 1, and 4 and 7 take no step but the stamp.
    // "Multichannel" has to be a real Bool to protect the count: the number 1 does not, so that
    // row ends with 2 channels.
    const std::vector<Row> rows = {
        {"layout 1", 1, fullOld, fullNew},
        {"layout 0 migrates like 1", 0, fullOld, fullNew},
        {"a negative layout migrates like 1", -3, fullOld, fullNew},
        {"spartan with the preset name", 1, {{"Status Item Style", "spartan Preset"}},
         with({{"Status Item Style", "spartan"}, {"Status Image Text", list({"preset"})}}, engineAfter)},
        {"the sample rate, words compared with their case", 1, {{"Status Item Style", "Coloured sampleRate"}},
         with({{"Status Item Style", "Coloured sampleRate"}, {"Status Image Text", list({"samplerate"})}}, engineAfter)},
        {"a style that is no text", 1, {{"Status Item Style", 3}}, with({{"Status Item Style", 3}}, engineAfter)},
        {"layout 2 makes the image text a list", 2,
         {{"Status Item Style", "animated"}, {"Status Image Text", "preset"}},
         with({{"Status Item Style", "animated"}, {"Status Image Text", list({"preset"})}}, engineAfter)},
        {"layout 2 leaves a list alone", 2, {{"Status Image Text", list({"preset", "samplerate"})}},
         with({{"Status Image Text", list({"preset", "samplerate"})}}, engineAfter)},
        {"layout 3 converts the history", 3, with({{"Output Device History", oldHistory}}, engineBefore),
         with({{"Output Device History", oldHistory}, {"Output History", newHistory}}, engineAfter)},
        {"layout 3 without an old history keeps the current one", 3,
         with({{"Output History", list({dict({{"Output Device", "X"}})})}}, engineBefore),
         with({{"Output History", list({dict({{"Output Device", "X"}})})}}, engineAfter)},
        {"multichannel on keeps the channel count", 3, {{"Multichannel", true}, {"Multichannel Count", 8}},
         {{"Multichannel", true}, {"Multichannel Count", 8}, {"Aggregate Mode", true}}},
        {"multichannel on with no count", 3, {{"Multichannel", true}}, {{"Multichannel", true}, {"Aggregate Mode", true}}},
        {"multichannel that is no Bool", 3, {{"Multichannel", 1}}, with({{"Multichannel", 1}}, engineAfter)},
        {"layout 4 only stamps the layout", 4, fullOld, fullOld},
        {"a newer layout is stamped back to 4", 7, fullOld, fullOld},
    };
    for (const auto& row : rows) {
        // Replaces the entire store, so nothing from the previous row can reach this one.
        sharedDefaults().defaults = row.before;
        migrateDefaults(row.version);
        // An exact comparison: a key that a step should have removed, or one it added without
        // need, fails the row.
        EXPECT_EQ(sharedDefaults().defaults, with(row.after, {{"Defaults Version", 4}})) << row.what;
    }
    EXPECT_EQ(syncs, 0);  // the placeholder is current while settings migrate
}
