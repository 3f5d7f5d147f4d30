#include "model/Archiver.h"

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <gtest/gtest.h>

using namespace fnd;

namespace {

// Stands in for each model record: a record of the given identity with one key.
struct Named : Codable {
    std::string identity;
    explicit Named(std::string id) : identity(std::move(id)) {}
    std::string_view classIdentity() const override { return identity; }
    void encodeWithCoder(KeyedArchiver& coder) override { coder.encodeObject(identity, "identity"); }
};

// Follows the archive's own references: "$top" holds the index of the root in "$objects", and the
// root's "$class" holds the index of the entry with the name. Nothing is checked on the way, so
// the archive must be well formed.
std::string writtenClassName(const Data& archive) {
    auto v = parsePropertyList(archive);
    const Array& objects = *v->find("$objects")->array();
    const Value& root = objects[v->find("$top")->find("root")->uid()->value];
    return *objects[root.find("$class")->uid()->value].find("$classname")->string();
}

}  // namespace

// One test: the map is process-wide and nothing removes it, so "before" must come first.
TEST(Archiver, InstallsTheElevenClassNames) {
    auto registerStandIns = [] {
        for (const auto& entry : Archiver::kClassNames) {
            const std::string identity(entry.identity);
            registerCodableClass({identity, true, [identity](KeyedUnarchiver& coder) -> std::shared_ptr<Codable> {
                                      // The stored identity is compared so that a name mapped to
                                      // the wrong record fails to decode instead of passing as
                                      // another one.
                                      if (coder.decodeString("identity") != identity) return nullptr;
                                      return std::make_shared<Named>(identity);
                                  }});
        }
    };
    registerStandIns();
    // Before the map is installed, a record is written under its identity and the engine's
    // names mean nothing.
    const Data unmapped = *KeyedArchiver::archivedData(std::make_shared<Named>("MSGraph"));
    EXPECT_EQ(writtenClassName(unmapped), "MSGraph");
    Value renamed = *parsePropertyList(unmapped);
    Array& objects = *renamed.dictionary()->at("$objects").array();
    // Only class entries carry "$classname"; the other objects are left as they are.
    for (auto& o : objects)
        if (o.find("$classname")) o.dictionary()->insert_or_assign("$classname", "Voxtrel_Pro.msGraph");
    const Data msGraph = *writePropertyList(renamed, PlistFormat::Binary);
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObject(msGraph));

    Archiver archiver;
    registerStandIns();  // the Archiver registers the real records; the names are what is checked here
    // These are the same bytes that were refused above.
    ASSERT_TRUE(KeyedUnarchiver::unarchiveObject(msGraph));
    EXPECT_TRUE(KeyedUnarchiver::unarchiveObject(msGraph)->as<Named>());

    const std::vector<std::string> expected = {
        "Voxtrel.MessageDataClass",    "Voxtrel_Pro.SubGraph",       "Voxtrel_Pro.msGraph",
        "Voxtrel_Pro.ShortcutWrapper", "Voxtrel_Pro.Routing",        "Voxtrel.PluginSettings",
        "Voxtrel_Pro.midiMapping",     "Voxtrel_Pro.MyMidiPacket",   "Voxtrel_Pro.PresetStruct",
        "Voxtrel_Pro.componentDescriptionForData", "Voxtrel_Pro.KeyShortcut"};
    // Equal lengths keep the index loop within both lists, which are matched by position.
    ASSERT_EQ(std::size(Archiver::kClassNames), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const std::string identity(Archiver::kClassNames[i].identity);
        SCOPED_TRACE(identity);
        auto data = KeyedArchiver::archivedData(std::make_shared<Named>(identity), true);
        ASSERT_TRUE(data);
        EXPECT_EQ(writtenClassName(*data), expected[i]);
        // The permitted class is given by identity although the archive holds the mapped name, so
        // reading has to translate it back first.
        auto back = KeyedUnarchiver::unarchivedObjectOfClasses({Archiver::kClassNames[i].identity}, *data);
        ASSERT_TRUE(back);
        auto named = back->as<Named>();
        ASSERT_TRUE(named);
        EXPECT_EQ(named->identity, identity);
    }
}
