// Shared by the catalogue suites: units as one line of text, and a fixture with the engine
// suites' fresh application state, a registry of given components and neutral neighbours.
#pragma once

#include <string>
#include <vector>

#include "plugins/AudioUnitCatalogue.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/platform/audiotoolbox/AudiotoolboxTestSupport.h"

namespace pluginstest {

using atbtest::entry;

// Four printable characters as they are, any other code as its number.
inline std::string code(std::uint32_t c) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char ch = static_cast<char>((c >> shift) & 0xFF);
        if (ch < 0x20 || ch > 0x7E) return std::to_string(c);
        s.push_back(ch);
    }
    return s;
}

// "Maker / Name type subtype maker flags mask".
inline std::string text(const CustomAVComponent& unit) {
    const auto& d = unit.audioComponentDescription;
    return unit.manufacturerName + " / " + unit.name + " " + code(d.componentType) + " " + code(d.componentSubType) + " " +
           code(d.componentManufacturer) + " " + std::to_string(d.componentFlags) + " " + std::to_string(d.componentFlagsMask);
}

inline std::vector<std::string> texts(const std::vector<CustomAVComponent>& units) {
    std::vector<std::string> lines;
    for (const auto& unit : units) lines.push_back(text(unit));
    return lines;
}

class CatalogueTest : public enginetest::EngineTest {
protected:
    ~CatalogueTest() override { atb::resetComponentRegistry(); }

    // Runs a scan here and publishes it: what the catalogue then lists.
    std::vector<std::string> scan(std::vector<atb::CatalogueEntry> components) {
        atb::setComponentCatalogue(std::move(components));
        updateAudioUnitList();
        main.pump();
        return texts(installedAudioUnits());
    }

    enginetest::ScopedLibrary library;
};

}  // namespace pluginstest
