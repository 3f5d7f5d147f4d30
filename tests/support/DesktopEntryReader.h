#pragma once
// A small reader of Desktop Entry files, as the desktop reads an autostart entry: the keys of
// the "[Desktop Entry]" group with their string escapes undone, and the arguments of an Exec
// value by its quoting rules. Written from the format's rules alone, to check what we write.

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vxtest {

inline std::string unescapeDesktopValue(const std::string& value) {
    static const std::map<char, char> escapes = {{'s', ' '}, {'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'\\', '\\'}};
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size() && escapes.count(value[i + 1])) {
            out += escapes.at(value[++i]);
        } else {
            out += value[i];
        }
    }
    return out;
}

// Nothing when the file cannot be read or has no "[Desktop Entry]" group.
inline std::optional<std::map<std::string, std::string>> readDesktopEntry(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::map<std::string, std::string> keys;
    std::string line;
    bool inGroup = false, seenGroup = false;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inGroup = line == "[Desktop Entry]";
            seenGroup = seenGroup || inGroup;
            continue;
        }
        const auto equals = line.find('=');
        if (inGroup && equals != std::string::npos) {
            keys.emplace(line.substr(0, equals), unescapeDesktopValue(line.substr(equals + 1)));
        }
    }
    if (!seenGroup) return std::nullopt;
    return keys;
}

// The arguments of an Exec value: blanks separate them, a double-quoted argument takes a
// backslash before '"', '`', '$' and '\', "%%" is a percent sign. Nothing when a quote is left
// open, a reserved character stands unquoted, or an escape is not one of those.
inline std::optional<std::vector<std::string>> execArguments(const std::string& exec) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ') {
            ++i;
            continue;
        }
        std::string argument;
        if (exec[i] == '"') {
            for (++i;; ++i) {
                if (i >= exec.size()) return std::nullopt;
                if (exec[i] == '"') break;
                if (exec[i] == '\\') {
                    if (++i >= exec.size() || std::string("\"`$\\").find(exec[i]) == std::string::npos) return std::nullopt;
                }
                argument += exec[i];
            }
            ++i;
        } else {
            for (; i < exec.size() && exec[i] != ' '; ++i) {
                if (std::string("\"'\\><~|&;$*?#()`\t\n").find(exec[i]) != std::string::npos) return std::nullopt;
                argument += exec[i];
            }
        }
        std::string unpercented;
        for (std::size_t k = 0; k < argument.size(); ++k) {
            if (argument[k] == '%') {
                if (k + 1 >= argument.size() || argument[k + 1] != '%') return std::nullopt;  // a field code
                ++k;
            }
            unpercented += argument[k];
        }
        arguments.push_back(unpercented);
    }
    return arguments;
}

}  // namespace vxtest
