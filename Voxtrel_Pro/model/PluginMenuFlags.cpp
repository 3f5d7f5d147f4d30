/*
 * Builds the ordered entry lists for stage menus and filters them. Longer lists are joined from
 * shorter ones, so a kind added to the utility list also reaches the add, plug-in stage and fixed
 * stage lists. Each list is a function-local static, so one that needs another finds it built
 * whatever the order of first use.
 */
#include "model/PluginMenuFlags.h"

#include <algorithm>

namespace {

PluginMenuFlagList joined(std::initializer_list<PluginMenuFlagList> parts) {
    PluginMenuFlagList all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

const PluginMenuFlagList& utilityMenuFlags() {
    using enum pluginMenuFlags;
    static const PluginMenuFlagList flags{gain, stereomono, audioin, audioout, splitter, mswrapper, recorder, delay};
    return flags;
}

const PluginMenuFlagList& shortcutMenuFlags() {
    using enum pluginMenuFlags;
    static const PluginMenuFlagList flags{keyboardshortcut, midishortcut, touchbar, seperator};
    return flags;
}

const PluginMenuFlagList& addPluginMenuFlags() {
    using enum pluginMenuFlags;
    static const PluginMenuFlagList flags = joined({utilityMenuFlags(), {seperator, search, plugins}});
    return flags;
}

const PluginMenuFlagList& pluginStageMenuFlags() {
    using enum pluginMenuFlags;
    // 3 + 4 + 11 = 18 entries. The shortcut part ends in its own seperator, so none is added after
    // it.
    static const PluginMenuFlagList flags = joined({{remove, rename, seperator}, shortcutMenuFlags(), addPluginMenuFlags()});
    return flags;
}

const PluginMenuFlagList& subTableMenuFlags() {
    using enum pluginMenuFlags;
    // Written out, not joined: a kind new to the utility list does not appear here by itself.
    static const PluginMenuFlagList flags{remove,   rename,   seperator, gain,      stereomono, audioin,
                                          audioout, recorder, delay,     seperator, search,     plugins};
    return flags;
}

const PluginMenuFlagList& subGraphAddMenuFlags() {
    using enum pluginMenuFlags;
    static const PluginMenuFlagList flags{gain, stereomono, audioin, audioout, recorder, delay, seperator, search, plugins};
    return flags;
}

const PluginMenuFlagList& fixedStageMenuFlags() {
    using enum pluginMenuFlags;
    static const PluginMenuFlagList flags = joined({{remove, seperator}, utilityMenuFlags(), {seperator, search, plugins}});
    return flags;
}

PluginMenuFlagList withoutFlags(PluginMenuFlagList flags, std::initializer_list<pluginMenuFlags> dropped) {
    // Works on the caller's copy; dropping seperator removes every one in the list.
    std::erase_if(flags, [&](pluginMenuFlags flag) { return std::find(dropped.begin(), dropped.end(), flag) != dropped.end(); });
    return flags;
}

PluginMenuFlagList flagsBelow(PluginMenuFlagList flags, std::uint8_t limit) {
    // A limit of 12 applied to the add list drops plugins (12) and keeps delay (11).
    std::erase_if(flags, [limit](pluginMenuFlags flag) { return static_cast<std::uint8_t>(flag) >= limit; });
    return flags;
}
