// The binary writer's bytes are part of stored files and of byte-for-byte comparisons of
// archives: these trees must keep giving exactly the bytes recorded here.
#include "platform/foundation/PropertyList.h"
#include "tests/support/DigestText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>

using namespace fnd;

namespace {

// Every kind of value, with scalars repeated within a record, across records and between keys
// and values, strings and data on both sides of the 15-unit length marker, and integers and
// UIDs of every stored size. records sets how many objects (and so which reference size) the
// list needs.
Value variedTree(int records, bool bigData) {
    const double reals[] = {0.0, -0.0, 0.5, -1e300, std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(), 3.0};
    const std::int64_t ints[] = {0, 1, 14, 15, 255, 256, 65535, 65536, 4294967295, 4294967296,
                                 std::numeric_limits<std::int64_t>::max(), -1, std::numeric_limits<std::int64_t>::min()};
    const std::uint64_t uids[] = {0, 255, 256, 65536, 4294967296ull, std::numeric_limits<std::uint64_t>::max()};
    const std::string texts[] = {"", "name", "fifteen chars!!", "a text of more than fifteen characters",
                                 std::string("nul\0inside", 10), "Grüße", "Ünïcödé text longer than fifteen",
                                 "\xF0\x9F\x8E\xB8 guitar", "日本語のテキストです。十五文字以上あります"};
    Array list;
    for (int i = 0; i < records; ++i) {
        const auto n = static_cast<std::size_t>(i);
        Dictionary record{
            {"name", texts[n % std::size(texts)]},
            {"title", "Record " + std::to_string(i % 50)},
            {"index", i},
            {"int", Value(ints[n % std::size(ints)])},
            {"negative", -i - 1},
            {"bigUnsigned", Value(std::numeric_limits<std::uint64_t>::max() - n % 3)},
            {"real", reals[n % std::size(reals)]},
            {"fraction", i * 0.25},
            {"flag", i % 3 == 0},
            {"when", Date{i * 86400.5 - 1e9}},
            {"blob", Data(n % 20, static_cast<std::uint8_t>(i % 4))},
            {"uid", Uid{uids[n % std::size(uids)]}},
            {"nested", Array{Array{i % 3, "name"}, Dictionary{{"deep", Array{}}, {"name", Dictionary{}}}}},
            {"Grüße", "key not in ASCII"},
        };
        if (i % 5 == 0) {
            Array wide;
            for (int k = 0; k < 17; ++k) {
                if (k % 4 == 0) {
                    wide.emplace_back("name");
                } else {
                    wide.emplace_back(k);
                }
            }
            record.emplace("wide", std::move(wide));
        }
        list.emplace_back(std::move(record));
    }
    Dictionary manyKeys;
    for (int k = 0; k < 20; ++k) {
        if (k % 2) {
            manyKeys.emplace("key " + std::to_string(k), k);
        } else {
            manyKeys.emplace("key " + std::to_string(k), "name");
        }
    }
    Dictionary root{{"records", std::move(list)}, {"manyKeys", std::move(manyKeys)}, {"name", "name"}};
    if (bigData) {
        Data big(70000);
        for (std::size_t k = 0; k < big.size(); ++k) big[k] = static_cast<std::uint8_t>(k * 31);
        root.emplace("big", std::move(big));
        root.emplace("longText", std::string(300, 'x') + "é");
    }
    return root;
}

struct Golden {
    int records;
    bool bigData;
    int offsetSize, refSize;
    std::size_t size;
    const char* sha256;
};

}  // namespace

TEST(BinaryWriter, KeepsItsBytesForEveryKindOfValue) {
    const Golden cases[] = {
        // Written by the first writer, whose bytes stored lists have.
        {0, false, 1, 1, 299, "4c4c2412186d9ae1e0aa6ba06ffd639d78e313a2e76e95ffb6bad5148337d5a6"},
        {2, false, 2, 1, 801, "c59e4490e04789ceae05feba04fee9e1e84cad7425e488b3b435e304f53c56ea"},
        {40, false, 2, 2, 7168, "e2ce706c3c9fa57437446c4a49547a3d759dcbef403bd29a5e6c0618f505c90d"},
        {8000, true, 4, 4, 2000533, "c3e6b20f3469d08465df85093ee0d372429da9b6614be487acd1b071c994cc3b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.records);
        const Value tree = variedTree(c.records, c.bigData);
        const auto bytes = writePropertyList(tree, PlistFormat::Binary);
        ASSERT_TRUE(bytes);
        // The trailer's offset and reference sizes: every size the tables can take here.
        EXPECT_EQ((*bytes)[bytes->size() - 26], c.offsetSize);
        EXPECT_EQ((*bytes)[bytes->size() - 25], c.refSize);
        EXPECT_EQ(bytes->size(), c.size);
        EXPECT_EQ(vxtest::sha256Hex(bytes->data(), bytes->size()), c.sha256);
        const auto back = parsePropertyList(*bytes);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, tree);
    }
}

TEST(BinaryWriter, AnUnwritableValueAnywhereGivesNothing) {
    auto nestedArrays = [](int depth) {
        Value v = 1;
        for (int i = 0; i < depth; ++i) v = Array{v};
        return v;
    };
    struct Fault {
        const char* key;
        Value value;
    };
    // Each fault sits at the end of a large tree, after most of it has been laid out.
    const Fault faults[] = {
        {"null", Array{1, "name", Value()}},
        {"cutText", Dictionary{{"k", std::string("ok \xC3")}}},
        {"overlong", std::string("\xC0\x80")},
        {"surrogate", std::string("\xED\xA0\x80")},
        {"badKey", Dictionary{{"fine", 1}, {std::string("\xFF"), 2}}},
        {"deep", nestedArrays(kMaxNestingDepth)},  // inside the record, one level more than the readers take
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.key);
        Value tree = variedTree(300, false);
        tree.dictionary()->at("records").array()->back().dictionary()->insert_or_assign(fault.key, fault.value);
        EXPECT_FALSE(isSerializable(tree));
        EXPECT_FALSE(writePropertyList(tree, PlistFormat::Binary));
    }
}
