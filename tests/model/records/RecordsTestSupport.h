// Shared set-up of the model record suites: the class-name map, a pumpable main queue, the
// application's state at launch values with an in-memory shortcut monitor of the test's, and
// archive surgery for bad-input tables.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/CustomTableView.h"
#include "model/MSGraph.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/PresetStruct.h"
#include "model/ShortcutManager.h"
#include "model/SubGraph.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"
#include "tests/support/ArchiveClassNames.h"
#include "tests/support/ScopedAppState.h"

class RecordsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { vxtest::installArchiveClassNames(); }

    void SetUp() override { shortcutManager().setMonitor(monitor); }

    fnd::ScopedTestMainQueue mainQueue;
    vxtest::ScopedAppState appState{vxtest::atLaunch};
    std::shared_ptr<InMemoryShortcutMonitor> monitor = std::make_shared<InMemoryShortcutMonitor>();
};

namespace support {

inline fnd::Data archive(const fnd::Object& root, bool secure = false) {
    auto data = fnd::KeyedArchiver::archivedData(root, secure);
    EXPECT_TRUE(data);
    return data.value_or(fnd::Data{});
}

template <class T>
std::shared_ptr<T> plainDecode(const fnd::Data& data) {
    auto root = fnd::KeyedUnarchiver::unarchiveObject(data);
    return root ? root->as<T>() : nullptr;
}

// Rewrites the keys of the archive's root object; `objects` is the archive's object table,
// to which edits may append objects they refer to.
using RootEdit = std::function<void(fnd::Dictionary& root, fnd::Array& objects)>;
inline fnd::Data editRoot(const fnd::Data& data, const RootEdit& edit) {
    fnd::Value plist = *fnd::parsePropertyList(data);
    auto& dict = *plist.dictionary();
    auto& objects = *dict.at("$objects").array();
    const auto rootUid = dict.at("$top").find("root")->uid()->value;
    fnd::Dictionary root = *objects.at(rootUid).dictionary();
    edit(root, objects);
    objects[rootUid] = fnd::Value(std::move(root));
    return *fnd::writePropertyList(plist, fnd::PlistFormat::Binary);
}

inline RootEdit removeKey(std::string key) {
    return [key](fnd::Dictionary& root, fnd::Array&) { root.erase(key); };
}
// The key refers to the given value, appended to the object table.
inline RootEdit referTo(std::string key, fnd::Value value) {
    return [key, value](fnd::Dictionary& root, fnd::Array& objects) {
        objects.push_back(value);
        root.insert_or_assign(key, fnd::Uid{objects.size() - 1});
    };
}
// The key holds the value inline, as scalars written by encodeBool/Int/Float/Double are.
inline RootEdit setInline(std::string key, fnd::Value value) {
    return [key, value](fnd::Dictionary& root, fnd::Array&) { root.insert_or_assign(key, value); };
}

// Renames every class of the archive called `from`.
inline fnd::Data renameClass(const fnd::Data& data, const std::string& from, const std::string& to) {
    fnd::Value plist = *fnd::parsePropertyList(data);
    for (auto& o : *plist.dictionary()->at("$objects").array()) {
        auto* dict = o.dictionary();
        if (dict && dict->count("$classname") && *dict->at("$classname").string() == from)
            dict->insert_or_assign("$classname", to);
    }
    return *fnd::writePropertyList(plist, fnd::PlistFormat::Binary);
}

// The root object's keys of an archive.
inline fnd::Dictionary rootKeys(const fnd::Data& data) {
    fnd::Dictionary out;
    editRoot(data, [&](fnd::Dictionary& root, fnd::Array&) { out = root; });
    return out;
}

inline std::shared_ptr<PluginSettings> stage(std::string name, subButtonType kind = subButtonType::none,
                                             std::int64_t position = 0) {
    auto s = PluginSettings::initWithEnabled(true, std::nullopt);
    s->pluginName = std::move(name);
    s->subType = kind;
    s->pluginPosition = position;
    return s;
}

inline bool isIdentifier(const std::string& id) {
    return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A binding as addShortcuts makes them.
inline void addBinding(const std::string& id, std::optional<std::uint64_t> keyCode, std::optional<std::uint64_t> modifier,
                 std::shared_ptr<MyMidiPacket> packet = nullptr) {
    ShortcutWrapper w(id);
    w.mainButtonKeyCode = keyCode;
    w.mainButtonModifier = modifier;
    w.mainButtonMidiPacket = std::move(packet);
    shortcutManager().addShortcuts(w, std::nullopt);
}

inline std::vector<std::string> bindingIDs() {
    std::vector<std::string> ids;
    for (const auto& n : shortcutManager().notifications) ids.push_back(n->shorcutID.value_or("<none>"));
    return ids;
}

}  // namespace support
