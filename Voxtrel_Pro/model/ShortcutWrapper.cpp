#include "model/ShortcutWrapper.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>

#include "model/RecordCoding.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/KeyedCoding.h"
#include "platform/foundation/PropertyListCodec.h"

namespace {

std::shared_ptr<KeyShortcut> makeShortcut(const std::optional<std::uint64_t>& keyCode,
                                          const std::optional<std::uint64_t>& modifier) {
    if (!keyCode || !modifier) return nullptr;
    return std::make_shared<KeyShortcut>(*keyCode, *modifier);
}

// Most shortcuts have no packet, and that archive is always the same bytes: made once.
const std::optional<fnd::Data>& noPacketArchive() {
    static const auto noPacket = fnd::KeyedArchiver::archivedData(fnd::Object(fnd::NullObject{}), true);
    return noPacket;
}

// A packet travels as an archive of its own, written with secure coding required; with no
// packet the archive's root is the null object.
fnd::Object packetData(const std::shared_ptr<MyMidiPacket>& packet) {
    auto data = packet ? fnd::KeyedArchiver::archivedData(fnd::Object(packet), true) : noPacketArchive();
    return data ? fnd::Object(fnd::Value(std::move(*data))) : fnd::Object();
}

std::shared_ptr<MyMidiPacket> packetFromData(fnd::KeyedUnarchiver& coder, std::string_view key) {
    auto data = coder.decodeData(key);
    if (!data) return nullptr;
    // Those same bytes read as no packet; a chain of thousands of stages holds two per stage.
    if (*data == noPacketArchive()) return nullptr;
    return fnd::KeyedUnarchiver::unarchivedObjectOfClass<MyMidiPacket>(*data);
}

// The archive of a wrapper that holds only its two ids, for ids of given lengths: the archiver
// and the list writer place a text by its length alone, and its bytes go in unchanged (ASCII).
// Two wrappers of the same lengths with other placeholder bytes show where the ids go: their
// archives differ there and nowhere else. Ids equal to each other or to any other text of the
// archive would be shared with it, so they are archived in full instead.
class IdsOnlyArchive {
public:
    IdsOnlyArchive(std::size_t mainSize, std::size_t secondarySize) {
        const auto first = archiveOf(std::string(mainSize, '\x01'), std::string(secondarySize, '\x02'));
        const auto second = archiveOf(std::string(mainSize, '\x03'), std::string(secondarySize, '\x04'));
        if (!first || !second || first->size() != second->size()) return;
        std::vector<std::size_t> mainAt, secondaryAt;
        for (std::size_t i = 0; i < first->size(); ++i) {
            if ((*first)[i] == (*second)[i]) continue;
            if ((*first)[i] == 0x01 && (*second)[i] == 0x03) mainAt.push_back(i);
            else if ((*first)[i] == 0x02 && (*second)[i] == 0x04) secondaryAt.push_back(i);
            else return;
        }
        const auto run = [](const std::vector<std::size_t>& at, std::size_t size) {
            return at.size() == size && (size == 0 || at.back() - at.front() + 1 == size);
        };
        if (!run(mainAt, mainSize) || !run(secondaryAt, secondarySize)) return;
        const auto list = fnd::parsePropertyList(*first);
        if (!list) return;
        collectTexts(*list);
        texts_.erase(std::string(mainSize, '\x01'));
        texts_.erase(std::string(secondarySize, '\x02'));
        mainAt_ = mainAt.empty() ? 0 : mainAt.front();
        secondaryAt_ = secondaryAt.empty() ? 0 : secondaryAt.front();
        bytes_ = std::move(first);
    }

    // The archive with these ids (of this template's lengths), or nothing when they need the
    // archiver itself.
    std::optional<fnd::Data> with(const std::string& mainID, const std::string& secondaryID) const {
        if (!bytes_ || !fnd::plistcodec::isASCII(mainID) || !fnd::plistcodec::isASCII(secondaryID)) return std::nullopt;
        if (mainID == secondaryID && !mainID.empty()) return std::nullopt;
        for (const auto* id : {&mainID, &secondaryID}) {
            if (!id->empty() && texts_.count(*id) != 0) return std::nullopt;
        }
        fnd::Data out = *bytes_;
        std::copy(mainID.begin(), mainID.end(), out.begin() + static_cast<std::ptrdiff_t>(mainAt_));
        std::copy(secondaryID.begin(), secondaryID.end(), out.begin() + static_cast<std::ptrdiff_t>(secondaryAt_));
        return out;
    }

private:
    static std::optional<fnd::Data> archiveOf(std::string mainID, std::string secondaryID) {
        return fnd::KeyedArchiver::archivedData(
            fnd::Object(std::make_shared<ShortcutWrapper>(std::move(mainID), std::move(secondaryID))), false);
    }

    void collectTexts(const fnd::Value& v) {
        if (const auto* text = v.string()) texts_.insert(*text);
        if (const auto* array = v.array()) {
            for (const auto& item : *array) collectTexts(item);
        }
        if (const auto* dictionary = v.dictionary()) {
            for (const auto& [key, item] : *dictionary) {
                texts_.insert(key);
                collectTexts(item);
            }
        }
    }

    std::optional<fnd::Data> bytes_;
    std::size_t mainAt_ = 0, secondaryAt_ = 0;
    std::set<std::string, std::less<>> texts_;  // every other text of the archive
};

// The archive of a wrapper with nothing but its ids, from the template for their lengths; nothing
// for any other wrapper, or when no template serves.
std::optional<fnd::Data> idsOnlyArchive(const ShortcutWrapper& wrapper, std::uint64_t generation) {
    if (wrapper.mainButtonModifier || wrapper.mainButtonKeyCode || wrapper.secondaryButtonModifier ||
        wrapper.secondaryButtonKeyCode || wrapper.mainButtonMASShortcut || wrapper.secondaryButtonMASShortcut ||
        wrapper.mainButtonMidiPacket || wrapper.secondaryButtonMidiPacket) {
        return std::nullopt;
    }
    // Identifiers come in a few lengths; a wrapper of any other stays with the archiver.
    constexpr std::size_t kLongest = 64, kTemplates = 8;
    const std::size_t mainSize = wrapper.mainButtonID.size(), secondarySize = wrapper.secondaryButtonID.size();
    if (mainSize > kLongest || secondarySize > kLongest) return std::nullopt;
    struct Kept {
        std::uint64_t generation;
        std::size_t mainSize, secondarySize;
        std::shared_ptr<const IdsOnlyArchive> archive;
    };
    static std::mutex lock;
    static std::vector<Kept> kept;
    std::shared_ptr<const IdsOnlyArchive> archive;
    {
        std::lock_guard guard(lock);
        std::erase_if(kept, [&](const Kept& k) { return k.generation != generation; });
        for (const auto& k : kept) {
            if (k.mainSize == mainSize && k.secondarySize == secondarySize) archive = k.archive;
        }
    }
    if (!archive) {
        // Made outside the lock: it archives wrappers itself.
        archive = std::make_shared<const IdsOnlyArchive>(mainSize, secondarySize);
        // Class tables changed meanwhile: the template is of the new ones.
        if (fnd::archiveWritingGeneration() != generation) return std::nullopt;
        std::lock_guard guard(lock);
        if (kept.size() < kTemplates) kept.push_back(Kept{generation, mainSize, secondarySize, archive});
    }
    return archive->with(wrapper.mainButtonID, wrapper.secondaryButtonID);
}

}  // namespace

std::mutex& ShortcutWrapper::ArchiveMemoSlot::lock() const {
    // Spread by address over a small table: archives are made on a few threads at most.
    static std::array<std::mutex, 16> locks;
    return locks[(reinterpret_cast<std::uintptr_t>(this) / alignof(ShortcutWrapper)) % locks.size()];
}

std::vector<std::pair<std::string, std::shared_ptr<KeyShortcut>>> ShortcutWrapper::shortcutObjects() {
    mainButtonMASShortcut = makeShortcut(mainButtonKeyCode, mainButtonModifier);
    secondaryButtonMASShortcut = makeShortcut(secondaryButtonKeyCode, secondaryButtonModifier);
    std::vector<std::pair<std::string, std::shared_ptr<KeyShortcut>>> pairs;
    if (mainButtonMASShortcut) pairs.emplace_back(mainButtonID, mainButtonMASShortcut);
    if (secondaryButtonMASShortcut) pairs.emplace_back(secondaryButtonID, secondaryButtonMASShortcut);
    return pairs;
}

void ShortcutWrapper::encodeWithCoder(fnd::KeyedArchiver& coder) {
    coder.encodeObject(mainButtonID, "mainButtonID");
    coder.encodeObject(secondaryButtonID, "secondaryButtonID");
    coder.encodeObject(records::numberObject(mainButtonModifier), "mainButtonModifier");
    coder.encodeObject(records::numberObject(mainButtonKeyCode), "mainButtonKeyCode");
    coder.encodeObject(packetData(mainButtonMidiPacket), "mainButtonMidiPacket");
    coder.encodeObject(records::numberObject(secondaryButtonModifier), "secondaryButtonModifier");
    coder.encodeObject(records::numberObject(secondaryButtonKeyCode), "secondaryButtonKeyCode");
    coder.encodeObject(packetData(secondaryButtonMidiPacket), "secondaryButtonMidiPacket");
    coder.encodeObject(mainButtonMASShortcut, "mainButtonMASShortcut");
    coder.encodeObject(secondaryButtonMASShortcut, "secondaryButtonMASShortcut");
}

std::shared_ptr<fnd::Codable> ShortcutWrapper::decode(fnd::KeyedUnarchiver& coder) {
    auto mainID = coder.decodeString("mainButtonID");
    auto secondaryID = coder.decodeString("secondaryButtonID");
    if (!mainID || !secondaryID) return nullptr;
    auto wrapper = std::make_shared<ShortcutWrapper>(std::move(*mainID), std::move(*secondaryID));
    wrapper->mainButtonModifier = records::unsignedWord(coder.decodeObjectOfClasses({}, "mainButtonModifier"));
    wrapper->mainButtonKeyCode = records::unsignedWord(coder.decodeObjectOfClasses({}, "mainButtonKeyCode"));
    // An unknown class here reads as no shortcut rather than failing the wrapper, which would
    // make its owner fall back to new ids.
    wrapper->mainButtonMASShortcut = coder.decodeObjectOfClass<KeyShortcut>("mainButtonMASShortcut");
    wrapper->mainButtonMidiPacket = packetFromData(coder, "mainButtonMidiPacket");
    wrapper->secondaryButtonModifier = records::unsignedWord(coder.decodeObject("secondaryButtonModifier"));
    wrapper->secondaryButtonKeyCode = records::unsignedWord(coder.decodeObject("secondaryButtonKeyCode"));
    wrapper->secondaryButtonMidiPacket = packetFromData(coder, "secondaryButtonMidiPacket");
    wrapper->secondaryButtonMASShortcut = coder.decodeObjectOfClass<KeyShortcut>("secondaryButtonMASShortcut");
    return wrapper;
}

ShortcutWrapper::ArchiveInput ShortcutWrapper::archiveInput() const {
    const auto shortcut = [](const std::shared_ptr<KeyShortcut>& s) -> ArchiveInput::Shortcut {
        if (!s) return std::nullopt;
        return std::pair{s->keyCode, s->modifierFlags};
    };
    const auto packet = [](const std::shared_ptr<MyMidiPacket>& p) -> ArchiveInput::Packet {
        if (!p) return std::nullopt;
        return std::pair{p->packet, p->endpoint};
    };
    return {mainButtonID,
            secondaryButtonID,
            mainButtonModifier,
            mainButtonKeyCode,
            secondaryButtonModifier,
            secondaryButtonKeyCode,
            shortcut(mainButtonMASShortcut),
            shortcut(secondaryButtonMASShortcut),
            packet(mainButtonMidiPacket),
            packet(secondaryButtonMidiPacket),
            fnd::archiveWritingGeneration()};
}

void ShortcutWrapper::keepArchiveOf(const ShortcutWrapper& earlier) {
    if (&earlier == this) return;
    auto input = archiveInput();
    std::unique_ptr<std::pair<ArchiveInput, std::optional<fnd::Data>>> kept;
    {
        std::lock_guard guard(earlier.archiveMemo_.lock());
        const auto& memo = earlier.archiveMemo_.memo;
        if (!memo || !(memo->first == input)) return;
        kept = std::make_unique<std::pair<ArchiveInput, std::optional<fnd::Data>>>(*memo);
    }
    std::lock_guard guard(archiveMemo_.lock());
    archiveMemo_.memo = std::move(kept);
}

std::optional<fnd::Data> archivedWrapper(const std::shared_ptr<ShortcutWrapper>& wrapper) {
    if (!wrapper) return fnd::KeyedArchiver::archivedData(fnd::Object(wrapper), false);
    // Taken before archiving: a change of the class tables meanwhile only makes the next call
    // archive again.
    auto input = wrapper->archiveInput();
    std::lock_guard guard(wrapper->archiveMemo_.lock());
    auto& memo = wrapper->archiveMemo_.memo;
    if (memo && memo->first == input) return memo->second;
    auto data = idsOnlyArchive(*wrapper, input.classesGeneration);
    if (!data) data = fnd::KeyedArchiver::archivedData(fnd::Object(wrapper), false);
    memo = std::make_unique<std::pair<ShortcutWrapper::ArchiveInput, std::optional<fnd::Data>>>(std::move(input), data);
    return data;
}
