#include "shell/FolderMoves.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/foundation/Crypto.h"

namespace fs = std::filesystem;

namespace {

// Hidden, so that a copy a crash left behind is skipped by readers of the folder.
constexpr std::string_view kTemporaryPrefix = ".vxmove-";

fnd::FileError errorAt(const fs::path& path, const std::string& description) {
    return fnd::FileError{path.string() + ": " + description};
}

// A name beside `place` that nothing uses yet.
fs::path temporaryBeside(const fs::path& place) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (;;) {
        std::string name(kTemporaryPrefix);
        for (std::uint32_t bits = fnd::randomUInt32(), i = 0; i < 8; ++i, bits >>= 4) name += kHex[bits & 0xf];
        const fs::path candidate = place.parent_path() / name;
        if (!fnd::itemExists(candidate)) return candidate;
    }
}

// Renames only while nothing is at `to`; 0 or the system's error number.
int renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace rename: check, then rename.
    if (fnd::itemExists(to)) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Copies into place beside the targets first and puts the copies in place at commit; whatever
// was not committed is removed again when it goes.
class Staging {
public:
    Staging() = default;
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;
    ~Staging() { rollBack(); }

    fnd::FileResult stageFolder(const fs::path& from, const fs::path& to) {
        std::error_code ec;
        // Links are followed only here: a linked folder given as source or target is used as the
        // folder; inside, links are copied as links.
        if (!fs::is_directory(fs::status(from, ec))) return errorAt(from, "Not a folder");
        if (auto error = ensureFolder(to)) return error;
        fs::directory_iterator it(from, ec);
        if (ec) return errorAt(from, ec.message());
        for (const fs::directory_entry& entry : it) {
            const fs::path place = to / entry.path().filename();
            const fs::file_status status = entry.symlink_status(ec);
            if (ec) return errorAt(entry.path(), ec.message());
            auto error = fs::is_directory(status) ? stageFolder(entry.path(), place) : stageLeaf(entry.path(), status, place);
            if (error) return error;
        }
        return std::nullopt;
    }

    fnd::FileResult commit() {
        for (; committed_ < staged_.size(); ++committed_) {
            const auto& [temporary, place] = staged_[committed_];
            std::error_code ec;
            fs::rename(temporary, place, ec);
            if (ec) return errorAt(place, ec.message());
        }
        madeFolders_.clear();  // they hold the committed files now
        return std::nullopt;
    }

private:
    fnd::FileResult ensureFolder(const fs::path& folder) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(folder, ec);
        if (fs::is_directory(fs::status(folder, ec))) return std::nullopt;
        if (fs::exists(status)) return errorAt(folder, "A file is where a folder is copied");
        if (folder.has_relative_path() && folder.has_parent_path()) {
            if (auto error = ensureFolder(folder.parent_path())) return error;
        }
        if (!fs::create_directory(folder, ec)) return errorAt(folder, ec ? ec.message() : "Cannot be made");
        madeFolders_.push_back(folder);
        return std::nullopt;
    }

    // A file with its permissions and modification time, or a symbolic link as a link.
    fnd::FileResult stageLeaf(const fs::path& from, fs::file_status status, const fs::path& place) {
        std::error_code ec;
        if (fs::is_directory(fs::symlink_status(place, ec))) return errorAt(place, "A folder is where a file is copied");
        if (!fs::is_regular_file(status) && !fs::is_symlink(status)) return errorAt(from, "Not a file, folder or link");
        const fs::path temporary = temporaryBeside(place);
        if (fs::is_symlink(status)) {
            fs::copy_symlink(from, temporary, ec);
        } else if (fs::copy_file(from, temporary, ec)) {
            std::error_code timeError;  // a lost time stamp loses no data
            fs::last_write_time(temporary, fs::last_write_time(from, timeError), timeError);
        }
        if (ec) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return errorAt(from, ec.message());
        }
        staged_.emplace_back(temporary, place);
        return std::nullopt;
    }

    void rollBack() {
        std::error_code ec;
        for (std::size_t i = committed_; i < staged_.size(); ++i) fs::remove(staged_[i].first, ec);
        // Made folders go only when empty: a half commit keeps what it put in place.
        for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it) fs::remove(*it, ec);
    }

    std::vector<std::pair<fs::path, fs::path>> staged_;  // temporary copy, its place
    std::size_t committed_ = 0;
    std::vector<fs::path> madeFolders_;
};

}  // namespace

fnd::FileResult mergeCopyFolders(const std::vector<FolderCopy>& copies) {
    Staging staging;
    for (const auto& copy : copies) {
        if (auto error = staging.stageFolder(copy.from, copy.to)) return error;
    }
    return staging.commit();
}

fnd::FileResult mergeCopyFolder(const fs::path& from, const fs::path& to) { return mergeCopyFolders({{from, to}}); }

fnd::FileResult mergeMoveFolder(const fs::path& from, const fs::path& to) {
    if (auto error = mergeCopyFolder(from, to)) return error;
    if (auto error = fnd::removeItem(from)) return errorAt(from, error->description);
    return std::nullopt;
}

fnd::FileResult renameFolder(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!fs::is_directory(fs::status(from, ec))) return errorAt(from, "Not a folder");
    const int error = renameNoReplace(from, to);
    if (error == 0) return std::nullopt;
    if (error != EXDEV) return errorAt(to, std::strerror(error));

    // Another file system: the target appears only whole.
    const fs::path temporary = temporaryBeside(to);
    fnd::FileResult copyError;
    {
        Staging staging;
        copyError = staging.stageFolder(from, temporary);
        if (!copyError) copyError = staging.commit();
    }
    if (copyError) {
        fs::remove_all(temporary, ec);  // a half commit leaves files in it
        return copyError;
    }
    if (const int placeError = renameNoReplace(temporary, to); placeError != 0) {
        fs::remove_all(temporary, ec);
        return errorAt(to, std::strerror(placeError));
    }
    if (auto removeError = fnd::removeItem(from)) return errorAt(from, removeError->description);
    return std::nullopt;
}
