/*
 * Turns catalogue files into the entries the component registry installs. A file is read as a
 * property list, its array is walked in order, and each dictionary is checked key by key before
 * its values are taken. The first mistake ends the reading with a text that passes up through the
 * error parameter, and the outermost functions log it with what happens instead. Nothing here
 * locks the registry except through setComponentCatalogue, which is called after reading is done.
 */
#include "platform/audiotoolbox/ComponentCatalogue.h"

#include <cstdio>
#include <set>

#include "platform/foundation/Files.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/Paths.h"

namespace atb {

namespace fs = std::filesystem;

namespace {

// A key outside this set rejects the entry, so a misspelling such as "subType" is reported instead
// of being ignored.
const std::set<std::string> kEntryKeys{"type", "subtype", "manufacturer", "flags", "flagsMask", "name"};

// Four printable ASCII characters, or a number that fits 32 bits unsigned.
std::optional<UInt32> code(const fnd::Value& v) {
    // Text is always taken as characters: "1234" becomes the codes of its four digits, and "12" is
    // refused, not read as a number.
    if (const auto* text = v.string()) {
        if (text->size() != 4) return std::nullopt;
        UInt32 c = 0;
        for (const unsigned char ch : *text) {
            if (ch < 0x20 || ch > 0x7E) return std::nullopt;
            // The first character ends up in the highest byte, as in fourCC: "aufx" gives
            // 0x61756678.
            c = (c << 8) | ch;
        }
        return c;
    }
    return v.exactUInt32();
}

// On failure error holds the message, begun with where so that a person can find the entry.
std::optional<CatalogueEntry> entryFrom(const fnd::Value& v, const std::string& where, std::string& error) {
    const auto* d = v.dictionary();
    if (d == nullptr) {
        error = where + ": must be a dictionary";
        return std::nullopt;
    }
    for (const auto& [key, value] : *d) {
        if (kEntryKeys.count(key) == 0) {
            error = where + ": \"" + key + "\" is no key of a component";
            return std::nullopt;
        }
    }
    CatalogueEntry entry;
    // Each key is paired with the field it fills, so one loop checks all three in the same way.
    const std::pair<const char*, UInt32*> codes[] = {{"type", &entry.description.componentType},
                                                     {"subtype", &entry.description.componentSubType},
                                                     {"manufacturer", &entry.description.componentManufacturer}};
    for (const auto& [key, field] : codes) {
        const auto* value = v.find(key);
        // A missing key and an unusable value both end as an empty c and share one message.
        const auto c = value ? code(*value) : std::nullopt;
        if (!c) {
            error = where + ": \"" + key + "\" must be four characters or a number from 0 to 4294967295";
            return std::nullopt;
        }
        *field = *c;
    }
    const std::pair<const char*, UInt32*> flags[] = {{"flags", &entry.description.componentFlags},
                                                     {"flagsMask", &entry.description.componentFlagsMask}};
    for (const auto& [key, field] : flags) {
        const auto* value = v.find(key);
        // The field keeps the zero it was initialised with.
        if (value == nullptr) continue;
        const auto n = value->exactUInt32();
        if (!n) {
            error = where + ": \"" + key + "\" must be a number from 0 to 4294967295";
            return std::nullopt;
        }
        *field = *n;
    }
    if (const auto* name = v.find("name")) {
        if (name->string() == nullptr) {
            error = where + ": \"name\" must be a string";
            return std::nullopt;
        }
        // A name that is not UTF-8 could be neither shown nor stored nor sent: it is repaired here.
        entry.name = fnd::repairedUTF8(*name->string());
        // A repaired name is only logged; the entry remains valid and the file is still used.
        if (*entry.name != *name->string()) {
            fnd::systemLog("Audio components: " + where + ": the name is not UTF-8; it reads as \"" + *entry.name + "\"");
        }
    }
    return entry;
}

// The last argument tells the reader the consequence, which differs with each caller.
void logProblem(const fs::path& file, const std::string& problem, const char* instead) {
    const std::string line = "Audio components: " + file.string() + ": " + problem + "; " + instead;
    fnd::systemLog(line);
    std::fprintf(stderr, "%s\n", line.c_str());
}

}  // namespace

std::optional<std::vector<CatalogueEntry>> catalogueFromPropertyList(const fnd::Value& plist, std::string& error) {
    // Callers may reuse one string for several files, as installedCatalogue does, so an older
    // message must not remain.
    error.clear();
    const auto* list = plist.array();
    if (list == nullptr) {
        error = "the file must hold an array of component dictionaries";
        return std::nullopt;
    }
    std::vector<CatalogueEntry> entries;
    for (std::size_t i = 0; i < list->size(); ++i) {
        // Messages count from 1: the element at index 0 is "component 1".
        auto entry = entryFrom((*list)[i], "component " + std::to_string(i + 1), error);
        if (!entry) return std::nullopt;
        entries.push_back(std::move(*entry));
    }
    return entries;
}

std::optional<std::vector<CatalogueEntry>> readCatalogueFile(const fs::path& file, std::string& error) {
    const auto plist = fnd::readPropertyListFile(file);
    if (!plist) {
        // Existence is looked at only after a failed read, to choose the message.
        error = fnd::itemExists(file) ? "the file cannot be read as a property list" : "the file is missing";
        return std::nullopt;
    }
    return catalogueFromPropertyList(*plist, error);
}

fs::path shippedCataloguePath() { return fnd::Bundle(fnd::Bundle::applicationBundlePath()).resourcePath() / "Audio Components.plist"; }

fs::path simulatedCataloguePath() {
    // The folder follows the application's bundle name, with a fixed name when the bundle gives
    // none.
    const std::string name = fnd::Bundle(fnd::Bundle::applicationBundlePath()).infoString("CFBundleName").value_or("Voxtrel");
    return fnd::applicationDataFolder(name) / "Simulated Audio Components.plist";
}

std::vector<CatalogueEntry> installedCatalogue() {
    std::string error;
    // A missing replacement is the normal case and is not logged. One that exists but fails is
    // logged, and control falls through to the shipped file.
    if (const auto simulated = simulatedCataloguePath(); fnd::itemExists(simulated)) {
        if (auto entries = readCatalogueFile(simulated, error)) return *entries;
        logProblem(simulated, error, "using the shipped audio components");
    }
    const auto shipped = shippedCataloguePath();
    if (auto entries = readCatalogueFile(shipped, error)) return *entries;
    logProblem(shipped, error, "no audio components are installed");
    return {};
}

bool loadComponentCatalogue(const fs::path& file) {
    std::string error;
    auto entries = readCatalogueFile(file, error);
    if (!entries) {
        logProblem(file, error, "the registry is unchanged");
        return false;
    }
    // Reached only with a complete list, so a failed read leaves the registry as it was.
    setComponentCatalogue(std::move(*entries));
    return true;
}

}  // namespace atb
