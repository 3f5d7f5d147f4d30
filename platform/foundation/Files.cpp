#include "platform/foundation/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace fnd {

namespace {

std::atomic<bool (*)(const fs::path&)> gInterruptHook{nullptr};

FileError errorFrom(const std::error_code& ec) { return FileError{ec.message()}; }
FileError errorFromErrno() { return FileError{std::strerror(errno)}; }

}  // namespace

FileResult createDirectories(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return errorFrom(ec);
    if (!fs::is_directory(path, ec)) return FileError{"Not a directory"};
    return std::nullopt;
}

std::optional<std::vector<std::string>> listDirectory(const fs::path& path, bool includeHidden) {
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& entry : it) {
        std::string name = entry.path().filename().string();
        if (!includeHidden && !name.empty() && name.front() == '.') continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

FileResult copyItem(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) return FileError{"File exists"};
    if (!fs::exists(fs::symlink_status(from, ec))) return FileError{"No such file or directory"};
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) return errorFrom(ec);
    return std::nullopt;
}

FileResult removeItem(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return FileError{"No such file or directory"};
    fs::remove_all(path, ec);
    if (ec) return errorFrom(ec);
    return std::nullopt;
}

FileResult moveItem(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) return FileError{"File exists"};
    fs::rename(from, to, ec);
    if (ec) return errorFrom(ec);
    return std::nullopt;
}

bool itemExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

std::optional<Data> readFile(const fs::path& path, FileError* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = errorFromErrno();
        return std::nullopt;
    }
    Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        if (error) *error = FileError{"Input/output error"};
        return std::nullopt;
    }
    return bytes;
}

FileResult writeFileAtomically(const fs::path& path, const void* bytes, std::size_t size) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return errorFromErrno();
    const fs::path temporary = pattern;
    auto fail = [&](FileError e) {
        ::unlink(temporary.c_str());
        return e;
    };
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::size_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            FileError e = errorFromErrno();
            ::close(fd);
            return fail(e);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::fchmod(fd, 0644);
    if (::fsync(fd) != 0 || ::close(fd) != 0) return fail(errorFromErrno());
    if (auto hook = gInterruptHook.load(); hook && !hook(temporary)) {
        return fail(FileError{"Interrupted"});
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errorFromErrno());
    return std::nullopt;
}

void setAtomicWriteInterruptHook(bool (*hook)(const fs::path&)) { gInterruptHook = hook; }

std::optional<Value> readPropertyListFile(const fs::path& path) {
    auto bytes = readFile(path);
    if (!bytes) return std::nullopt;
    return parsePropertyList(*bytes);
}

}  // namespace fnd
