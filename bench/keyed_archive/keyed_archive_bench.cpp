// Encode + decode of 200 small records, against libplist parsing and writing the same bytes.
// The last line printed is "ratio: X", our time over libplist's.
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include "BenchRatio.h"

#include <plist/plist.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

// Encoding and decoding meet only through the key strings, so a key changed on one side must
// change on the other. The routing is encoded as a nested value and comes back through
// decodePropertyList.
struct Record : fnd::Codable {
    static constexpr std::string_view kArchiveIdentity = "BenchRecord";
    std::string id, name;
    std::int32_t position = 0;
    double gain = 0;
    bool enabled = false;
    fnd::Value routing;  // nested arrays of numbers

    std::string_view classIdentity() const override { return kArchiveIdentity; }
    void encodeWithCoder(fnd::KeyedArchiver& coder) override {
        coder.encodeObject(id, "id");
        coder.encodeObject(name, "name");
        coder.encodeInt32(position, "position");
        coder.encodeDouble(gain, "gain");
        coder.encodeBool(enabled, "enabled");
        coder.encodeObject(routing, "routing");
    }
    static std::shared_ptr<fnd::Codable> decode(fnd::KeyedUnarchiver& coder) {
        auto r = std::make_shared<Record>();
        auto id = coder.decodeString("id");
        // The id is the one required field: without it the record decodes to null, while a missing
        // name or routing falls back to a default.
        if (!id) return nullptr;
        r->id = std::move(*id);
        r->name = coder.decodeString("name").value_or("");
        r->position = coder.decodeInt32("position");
        r->gain = coder.decodeDouble("gain");
        r->enabled = coder.decodeBool("enabled");
        r->routing = coder.decodePropertyList("routing").value_or(fnd::Value());
        return r;
    }
};

fnd::Object graph() {
    fnd::Object::Array records;
    for (int i = 0; i < 200; ++i) {
        auto r = std::make_shared<Record>();
        // The suffix runs from 1000 to 1199, so the ids are distinct and all 32 characters long.
        r->id = "4f6b2c0e9d8a7b6c5d4e3f2a1b0c" + std::to_string(1000 + i);
        r->name = "Stage " + std::to_string(i);
        r->position = i;
        r->gain = i * 0.25;
        r->enabled = i % 2 == 0;
        // For i = 9 this gives {{0, 1}, {1, 2}}, beside position 9, gain 2.25 and enabled false;
        // at i = 7 the second pair wraps to {1, 0}.
        r->routing = fnd::Array{fnd::Array{0, i % 8}, fnd::Array{1, (i + 1) % 8}};
        records.emplace_back(r);
    }
    return records;
}

// The comma operator runs the registration before graph(), and globals of one file are initialised
// in order, so kGraph is complete when kBytes archives it. Keep the two definitions in this order.
const fnd::Object kGraph = (fnd::registerCodableClass({"BenchRecord", true, &Record::decode}), graph());
const fnd::Data kBytes = *fnd::KeyedArchiver::archivedData(kGraph);

void ours(benchmark::State& state) {
    for (auto _ : state) {
        auto data = fnd::KeyedArchiver::archivedData(kGraph);
        auto back = fnd::KeyedUnarchiver::unarchiveObject(*data);
        if (!back || back->array()->size() != 200) state.SkipWithError("round trip failed");
        benchmark::DoNotOptimize(back);
    }
}

void libplist(benchmark::State& state) {
    for (auto _ : state) {
        plist_t root = nullptr;
        // Parsing yields a tree and writing a separate buffer; both are released inside the loop,
        // so freeing them counts in the reference time.
        plist_from_bin(reinterpret_cast<const char*>(kBytes.data()), static_cast<std::uint32_t>(kBytes.size()), &root);
        char* out = nullptr;
        std::uint32_t length = 0;
        plist_to_bin(root, &out, &length);
        benchmark::DoNotOptimize(out);
        plist_to_bin_free(out);
        plist_free(root);
    }
}

BENCHMARK(ours)->Name("keyed_archive/encode_decode_200_records");
BENCHMARK(libplist)->Name("libplist/parse_write_same_bytes");

}  // namespace

int main(int argc, char** argv) {
    runBenchmarksAndPrintRatio(argc, argv, "keyed_archive/encode_decode_200_records", "libplist/parse_write_same_bytes");
    return 0;
}
