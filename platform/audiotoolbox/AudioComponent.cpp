/*
 * Keeps the process's list of audio components and answers searches over it. A handle is a pointer
 * to an element of a list, so lists are neither changed nor freed once installed; replacing the
 * list just makes another one current. The first count or the first new enumeration loads the
 * installed catalogue if no list is current. One mutex guards the choice of list and the limit,
 * while reading a component through its handle needs no lock.
 */
#include "platform/audiotoolbox/AudioComponent.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/audiotoolbox/ComponentCatalogue.h"

namespace atb {

struct Catalogue;

struct OpaqueAudioComponent {
    const Catalogue* catalogue = nullptr;
    // The component's own position in its list, which lets a search go on from a handle without
    // looking for it first.
    std::size_t index = 0;
    AudioComponentDescription description;
    std::optional<std::string> name;
};

// One list of components, never changed once made.
struct Catalogue {
    std::vector<OpaqueAudioComponent> components;
};

namespace {

struct Registry {
    std::mutex m;
    // Every list ever used, so that handles stay valid after a test replaces the list.
    std::vector<std::unique_ptr<Catalogue>> catalogues;
    const Catalogue* current = nullptr;  // read from the installed catalogue at first use
    // Counts positions in the list, not matches.
    std::optional<UInt32> limit;
};

Registry& registry() {
    static auto* r = new Registry;  // lives as long as the process
    return *r;
}

// The caller holds r.m, as for currentCatalogue.
const Catalogue* install(Registry& r, std::vector<CatalogueEntry> entries) {
    auto catalogue = std::make_unique<Catalogue>();
    catalogue->components.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The back pointer names the heap object, so it stays right when the unique_ptr moves into
        // r.catalogues.
        catalogue->components.push_back({catalogue.get(), i, entries[i].description, std::move(entries[i].name)});
    }
    r.catalogues.push_back(std::move(catalogue));
    r.current = r.catalogues.back().get();
    return r.current;
}

const Catalogue& currentCatalogue(Registry& r) {
    // The files are read with the mutex held, so installedCatalogue must not call a registry
    // function that locks it again. An empty result is installed too and is not read again until a
    // reset.
    if (r.current == nullptr) install(r, installedCatalogue());
    return *r.current;
}

}  // namespace

bool componentMatches(const AudioComponentDescription& search, const AudioComponentDescription& component) {
    // The wildcard works one way: a zero in the component matches only a zero in the search.
    auto fits = [](UInt32 wanted, UInt32 has) { return wanted == 0 || wanted == has; };
    return fits(search.componentType, component.componentType) &&
           fits(search.componentSubType, component.componentSubType) &&
           fits(search.componentManufacturer, component.componentManufacturer);
}

UInt32 AudioComponentCount(const AudioComponentDescription& search) {
    auto& r = registry();
    std::lock_guard lock(r.m);
    const auto& components = currentCatalogue(r).components;
    return static_cast<UInt32>(std::count_if(components.begin(), components.end(),
                                             [&](const auto& c) { return componentMatches(search, c.description); }));
}

AudioComponent AudioComponentFindNext(AudioComponent previous, const AudioComponentDescription& search) {
    auto& r = registry();
    std::lock_guard lock(r.m);
    // An enumeration goes on in the list it began in.
    const Catalogue& catalogue = previous ? *previous->catalogue : currentCatalogue(r);
    const auto& components = catalogue.components;
    // With 5 components and a limit of 3, end is 3: a search after index 2 starts at 3 and returns
    // null. A limit of 8 gives 5.
    const std::size_t end = r.limit ? std::min<std::size_t>(components.size(), *r.limit) : components.size();
    for (std::size_t i = previous ? previous->index + 1 : 0; i < end; ++i) {
        if (componentMatches(search, components[i].description)) return &components[i];
    }
    return nullptr;
}

OSStatus AudioComponentGetDescription(AudioComponent component, AudioComponentDescription& description) {
    if (component == nullptr) return kAudio_ParamError;
    description = component->description;  // never changes once made: no lock needed
    return kAudio_NoError;
}

std::optional<std::string> AudioComponentCopyName(AudioComponent component) {
    if (component == nullptr) return std::nullopt;
    return component->name;
}

void setComponentCatalogue(std::vector<CatalogueEntry> entries) {
    auto& r = registry();
    std::lock_guard lock(r.m);
    install(r, std::move(entries));
}

void setComponentEnumerationLimit(std::optional<UInt32> n) {
    auto& r = registry();
    std::lock_guard lock(r.m);
    r.limit = n;
}

void resetComponentRegistry() {
    auto& r = registry();
    std::lock_guard lock(r.m);
    // Only the choice of list is dropped; the old lists stay in catalogues, so earlier handles
    // still point to live components.
    r.current = nullptr;
    r.limit.reset();
}

}  // namespace atb
