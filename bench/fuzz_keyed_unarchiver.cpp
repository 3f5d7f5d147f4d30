// libFuzzer target: arbitrary bytes through the unarchiver, plain and secure, with a record
// class registered so that record decoding is reached too. Built only with clang (see
// bench/keyed_archive/CMakeLists.txt); not part of ./test.
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedUnarchiver.h"

#include <cstddef>
#include <cstdint>

namespace {

struct FuzzRecord : fnd::Codable {
    static constexpr std::string_view kArchiveIdentity = "FuzzRecord";
    std::string_view classIdentity() const override { return kArchiveIdentity; }
    void encodeWithCoder(fnd::KeyedArchiver&) override {}
    static std::shared_ptr<fnd::Codable> decode(fnd::KeyedUnarchiver& coder) {
        if (!coder.decodeString("name")) return nullptr;
        coder.decodeInt32("count");
        coder.decodeInt64("big");
        coder.decodeFloat("ratio");
        coder.decodeBool("flag");
        coder.decodePoint("corner");
        coder.decodePropertyList("list");
        coder.decodeObjectOfClass<FuzzRecord>("link");
        // Archives nested in data, as the shortcut records carry them.
        if (auto inner = coder.decodeData("inner")) fnd::KeyedUnarchiver::unarchiveObject(*inner);
        return std::make_shared<FuzzRecord>();
    }
};

const bool kRegistered = [] {
    fnd::registerCodableClass({"FuzzRecord", true, &FuzzRecord::decode});
    fnd::setUnarchiveClass("Voxtrel_Pro.FuzzRecord", "FuzzRecord");
    return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)kRegistered;
    const fnd::Data bytes(data, data + size);
    if (auto plain = fnd::KeyedUnarchiver::unarchiveObject(bytes)) {
        // Whatever decodes must archive again without trouble.
        fnd::KeyedArchiver::archivedData(*plain);
        (void)plain->propertyList();
    }
    fnd::KeyedUnarchiver::unarchivedObjectOfClasses({FuzzRecord::kArchiveIdentity, fnd::classes::NSURL}, bytes);
    return 0;
}
