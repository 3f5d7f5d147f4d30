// The kinds that buttons and chain stages carry, stored and sent as their raw texts.
#pragma once

#include <optional>
#include <string_view>

// The kind of a button or stage row.
enum class myButtonType {
    normal,
    popUp,
    plugin,
    preset,
    renaming,
    new_,  // raw text "new"
    shortcut,
    blankButton,
    deleteMe,
    floating,
    slider,
    recorder,
    buttonButton,
    bypassButton,
    newBlank,
};

// The kind of a chain stage.
enum class subButtonType {
    inputTrim,
    panner,
    audioInPlugin,
    audioOut,
    subGraphOutputPopUp,
    stereoMono,
    preset,
    delay,
    none,  // an audio-unit plug-in
    splitter,
    subSplitter,
    ms,     // raw text "m/s"
    subMs,  // raw text "subm/s"
    recorder,
    addButton,  // raw text "addPlugin"
};

// Which variant of the stage or device menu a row opens.
enum class pluginMenuType { normal, splitter, subSplitter, msAdd, subAdd, ms, subMs, input };

// The place a device menu serves: the main output, a splitter branch's output, an audio-in or an
// audio-out stage. The device rows name it when they ask the menus for their menu.
enum class AudioMenuType { mainOutput, subGraphOutput, input, audioOutput };

std::string_view rawValue(myButtonType type);
std::string_view rawValue(subButtonType type);

// The case whose raw text equals the text exactly (case-sensitive, no trimming).
template <typename Kind>
std::optional<Kind> fromRawValue(std::string_view text);
template <>
std::optional<myButtonType> fromRawValue<myButtonType>(std::string_view text);
template <>
std::optional<subButtonType> fromRawValue<subButtonType>(std::string_view text);
