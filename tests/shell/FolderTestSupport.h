// What a folder holds, to check that an operation left it exactly as it was.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>

namespace shelltest {

// Every entry below the folder, hidden ones included, by relative path: "folder", "link to "
// and its target, or the file's content.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string key = it->path().lexically_relative(folder).string();
        const fs::file_status status = it->symlink_status();
        if (fs::is_symlink(status)) {
            entries[key] = "link to " + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(status)) {
            entries[key] = "folder";
        } else if (fs::is_regular_file(status)) {
            std::ostringstream content;
            content << std::ifstream(it->path()).rdbuf();
            entries[key] = content.str();
        } else {
            entries[key] = "other";
        }
    }
    return entries;
}

inline void writeText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

}  // namespace shelltest
