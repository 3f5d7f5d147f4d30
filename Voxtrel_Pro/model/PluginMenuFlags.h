// What a stage menu shows, as an ordered list of entry kinds, and the lists its openers use.
// Raw values are fixed: some openers keep only the kinds below a raw value. Main queue only.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

enum class pluginMenuFlags : std::uint8_t {
    search = 0,
    remove = 1,
    rename = 2,
    seperator = 3,
    gain = 4,
    stereomono = 5,
    audioin = 6,
    audioout = 7,
    splitter = 8,
    mswrapper = 9,
    recorder = 10,
    delay = 11,
    plugins = 12,
    touchbar = 13,
    keyboardshortcut = 14,
    midishortcut = 15,
};

using PluginMenuFlagList = std::vector<pluginMenuFlags>;

// The named lists, each made once on first use.
const PluginMenuFlagList& utilityMenuFlags();
const PluginMenuFlagList& shortcutMenuFlags();
const PluginMenuFlagList& addPluginMenuFlags();
const PluginMenuFlagList& pluginStageMenuFlags();
const PluginMenuFlagList& subTableMenuFlags();
const PluginMenuFlagList& subGraphAddMenuFlags();
const PluginMenuFlagList& fixedStageMenuFlags();

// The list without any of the given kinds, the others in their order.
PluginMenuFlagList withoutFlags(PluginMenuFlagList flags, std::initializer_list<pluginMenuFlags> dropped);
// The kinds of the list whose raw value is below the limit, in their order.
PluginMenuFlagList flagsBelow(PluginMenuFlagList flags, std::uint8_t limit);
