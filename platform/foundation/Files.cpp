#include "platform/foundation/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/foundation/Log.h"

namespace fnd {

namespace {

std::atomic<bool (*)(const fs::path&)> gInterruptHook{nullptr};

// The batch that collects this thread's atomic writes, if one is open.
thread_local AtomicWriteBatch* gOpenBatch = nullptr;
// The batches open on any thread: their temporary files wait for the commit, however long the
// batch takes, so no sweep of stale temporary files runs meanwhile.
std::atomic<int> gBatchesOpen{0};

// A neutral hidden name: a file left by a crash must not look like one of the folder's own
// (readers pick files by their extension, hidden ones included).
constexpr std::string_view kAtomicWritePrefix = ".vxwrite-";

// A temporary file this old was left by a write that never finished: a crash, a kill.
constexpr time_t kStaleTemporarySeconds = 60;

// Every error names the item it is about: a log line that only says "Permission denied" helps
// nobody find the file.
FileError errorFor(const fs::path& path, std::string_view reason) { return FileError{path.string() + ": " + std::string(reason)}; }
FileError errorFrom(const fs::path& path, const std::error_code& ec) { return errorFor(path, ec.message()); }
FileError errorFromErrno(const fs::path& path) { return errorFor(path, std::strerror(errno)); }

// The name mkstemp gives our temporary files: the prefix and six more characters.
bool isOurTemporaryName(std::string_view name) {
    return name.size() == kAtomicWritePrefix.size() + 6 && name.starts_with(kAtomicWritePrefix) &&
           name.find('/') == std::string_view::npos;
}

// Removes the folder's temporary files of atomic writes, only those older than `olderThan`
// seconds when given (symbolic links and other kinds of entry stay); the number removed.
std::size_t removeTemporaries(const fs::path& folder, std::optional<time_t> olderThan) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return 0;
    const time_t now = ::time(nullptr);
    std::size_t removed = 0;
    for (const auto& entry : it) {
        if (!isOurTemporaryName(entry.path().filename().string())) continue;
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (olderThan && now - st.st_mtime <= *olderThan) continue;
        if (::unlink(entry.path().c_str()) == 0) ++removed;
    }
    return removed;
}

// Removes the temporary files that interrupted writes left in the folder; a file being
// written right now is younger than a minute and stays, and while a batch is open nothing is
// swept (a batch of thousands of files may wait longer than that for its commit).
void removeStaleTemporaries(const fs::path& folder) {
    if (gBatchesOpen.load() > 0) return;
    // Once a minute per folder is enough to find what a crash left, and storing thousands of
    // presets in a row does not read the whole folder again for each of them.
    {
        static std::mutex mutex;
        static std::unordered_map<std::string, std::chrono::steady_clock::time_point> lastSweep;
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex);
        auto [it, first] = lastSweep.try_emplace(folder.lexically_normal().string(), now);
        if (!first && now - it->second < std::chrono::seconds(kStaleTemporarySeconds)) return;
        it->second = now;
    }
    removeTemporaries(folder, kStaleTemporarySeconds);
}

}  // namespace

FileResult createDirectories(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return errorFrom(path, ec);
    if (!fs::is_directory(path, ec)) return errorFor(path, "Not a directory");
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
    if (fs::exists(fs::symlink_status(to, ec))) return errorFor(to, "File exists");
    if (!fs::exists(fs::symlink_status(from, ec))) return errorFor(from, "No such file or directory");
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) return errorFrom(from, ec);
    return std::nullopt;
}

FileResult removeItem(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return errorFor(path, "No such file or directory");
    fs::remove_all(path, ec);
    if (ec) return errorFrom(path, ec);
    return std::nullopt;
}

FileResult moveItem(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) return errorFor(to, "File exists");
    fs::rename(from, to, ec);
    if (ec) return errorFrom(from, ec);
    return std::nullopt;
}

bool itemExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

std::optional<Data> readFile(const fs::path& path, FileError* error) {
    auto fail = [&](FileError e) -> std::optional<Data> {
        if (error) *error = std::move(e);
        return std::nullopt;
    };
    // Non-blocking open, so a FIFO or device in a data folder cannot hang the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(errorFromErrno(path));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        FileError e = errorFor(path, S_ISDIR(st.st_mode) ? "Is a directory" : "Not a regular file");
        ::close(fd);
        return fail(e);
    }
    auto tooLarge = [&] {
        ::close(fd);
        systemLog(path.string() + " is larger than " + std::to_string(kLargestReadableFile >> 20) + " MiB; it was not read.");
        return fail(errorFor(path, "File too large"));
    };
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kLargestReadableFile) return tooLarge();
    Data bytes;
    // Short of memory, the file reads as unreadable rather than ending the process.
    auto grow = [&](std::size_t size) {
        try {
            bytes.resize(size);
            return true;
        } catch (const std::exception& e) {
            ::close(fd);
            systemLog(path.string() + " could not be read: " + e.what());
            return false;
        }
    };
    // Room for one byte more than measured: the read that finds the end of the file needs no
    // larger buffer, so the bytes are neither moved nor copied.
    if (!grow(static_cast<std::size_t>(st.st_size) + 1)) return fail(errorFor(path, "Not enough memory"));
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            // The file has grown since it was measured: it may, but not past the limit.
            if (got > kLargestReadableFile) return tooLarge();
            const std::size_t larger = std::min<std::size_t>(bytes.size() + 4096, kLargestReadableFile + 1);
            if (!grow(larger)) return fail(errorFor(path, "Not enough memory"));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            FileError e = errorFromErrno(path);
            ::close(fd);
            return fail(e);
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

bool isAtomicWriteTemporary(std::string_view name) { return name.starts_with(kAtomicWritePrefix); }

std::size_t removeAtomicWriteTemporaries(const fs::path& folder) {
    return removeTemporaries(folder, std::nullopt);
}

namespace {

// The temporary file of an atomic write of `path`, written whole and closed: its name, or the
// error (the file then removed). For a batch, its write-back starts at once, so the disk works
// while the next files are made and the batch's one sync finds little left to wait for; only
// that sync makes it durable. Otherwise it is synced here.
struct Temporary {
    fs::path name;
    FileResult error;
};
Temporary writeTemporary(const fs::path& path, const void* bytes, std::size_t size, bool forBatch) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    removeStaleTemporaries(folder);
    std::string pattern = (folder / (std::string(kAtomicWritePrefix) + "XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return {{}, errorFromErrno(path)};
    fs::path temporary = pattern;
    auto fail = [&](FileError e) {
        ::unlink(temporary.c_str());
        return Temporary{{}, std::move(e)};
    };
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::size_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            FileError e = errorFromErrno(path);
            ::close(fd);
            return fail(e);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::fchmod(fd, 0644);
    if (forBatch) {
        ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    } else if (::fsync(fd) != 0) {
        FileError e = errorFromErrno(path);
        ::close(fd);
        return fail(e);
    }
    if (::close(fd) != 0) return fail(errorFromErrno(path));
    return {std::move(temporary), std::nullopt};
}

}  // namespace

FileResult writeFileAtomicallyIfChanged(const fs::path& path, const std::string& s) {
    if (const auto onDisk = readFile(path); onDisk && std::equal(onDisk->begin(), onDisk->end(), s.begin(), s.end())) {
        return std::nullopt;
    }
    return writeFileAtomically(path, s);
}

FileResult writeFileAtomically(const fs::path& path, const void* bytes, std::size_t size) {
    Temporary t = writeTemporary(path, bytes, size, gOpenBatch != nullptr);
    if (t.error) return t.error;
    if (gOpenBatch != nullptr) {
        // The batch syncs every temporary file at once before any rename.
        gOpenBatch->pending_.push_back({std::move(t.name), path});
        return std::nullopt;
    }
    auto fail = [&](FileError e) {
        ::unlink(t.name.c_str());
        return e;
    };
    if (auto hook = gInterruptHook.load(); hook && !hook(t.name)) {
        return fail(errorFor(path, "Interrupted"));
    }
    if (::rename(t.name.c_str(), path.c_str()) != 0) return fail(errorFromErrno(path));
    return std::nullopt;
}

// The files queued, and the outcomes so far, shared with the threads under one lock.
struct PropertyListFileWriter::State {
    struct Job {
        std::size_t index;
        fs::path target;
        Value value;
        Outcome outcome = {};
        fs::path temporary = {};
    };
    std::mutex mutex;
    std::condition_variable work, room;  // a job to take; room in the queue
    std::deque<Job> queue;
    // Values written, handed back to be freed where they were made: the threads freeing them
    // would wait on the allocator's lock the adding thread holds while it makes the next ones.
    std::vector<Value> written;
    std::vector<Outcome> outcomes;
    std::vector<fs::path> targets, temporaries;  // by index; no temporary when none was written
    std::size_t added = 0;
    bool closing = false, finished = false;
    std::vector<std::thread> threads;
    std::string callerText;  // the buffer of the files add() writes itself when no thread started

    // A few files per thread waiting is enough to keep every thread busy.
    std::size_t queueLimit() const { return threads.size() * 4; }

    void run() {
        std::string text;  // each thread's one buffer, reused for every file
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [&] { return closing || !queue.empty(); });
            if (queue.empty()) return;
            Job job = std::move(queue.front());
            queue.pop_front();
            room.notify_one();
            lock.unlock();
            write(job, text);
            lock.lock();
            record(job);
        }
    }

    // Makes a job's text and temporary file, unlocked; record() then keeps how it fared.
    void write(Job& job, std::string& text) {
        if (!writeXMLPropertyList(job.value, text)) {
            job.outcome.kind = Outcome::Kind::NotWritable;
        } else if (Temporary t = writeTemporary(job.target, text.data(), text.size(), true); t.error) {
            job.outcome = {Outcome::Kind::Failed, std::move(*t.error)};
        } else {
            job.temporary = std::move(t.name);
        }
    }
    void record(Job& job) {
        written.push_back(std::move(job.value));
        outcomes[job.index] = std::move(job.outcome);
        temporaries[job.index] = std::move(job.temporary);
    }
};

PropertyListFileWriter::PropertyListFileWriter(unsigned threads) : state_(std::make_unique<State>()) {
    // A thread that cannot be started (no memory for its stack, too many threads) leaves the
    // work to those that did; with none, add() writes each file itself.
    try {
        for (unsigned i = 0; i < std::max(1u, threads); ++i) state_->threads.emplace_back([s = state_.get()] { s->run(); });
    } catch (const std::system_error&) {
    }
}

PropertyListFileWriter::~PropertyListFileWriter() {
    if (!state_->finished) finish();
}

void PropertyListFileWriter::add(fs::path target, Value value) {
    State& s = *state_;
    if (s.threads.empty()) {
        State::Job job{s.added++, std::move(target), std::move(value)};
        s.outcomes.emplace_back();
        s.targets.push_back(job.target);
        s.temporaries.emplace_back();
        s.write(job, s.callerText);
        s.outcomes[job.index] = std::move(job.outcome);
        s.temporaries[job.index] = std::move(job.temporary);
        return;
    }
    std::vector<Value> written;
    {
        std::unique_lock lock(s.mutex);
        s.room.wait(lock, [&] { return s.queue.size() < s.queueLimit(); });
        const std::size_t index = s.added++;
        s.outcomes.emplace_back();
        s.targets.push_back(target);
        s.temporaries.emplace_back();
        s.queue.push_back({index, std::move(target), std::move(value)});
        written.swap(s.written);
    }
    s.work.notify_one();
    // `written` frees the values the threads are done with, here, outside the lock.
}

std::vector<PropertyListFileWriter::Outcome> PropertyListFileWriter::finish() {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        s.closing = true;
    }
    s.work.notify_all();
    for (auto& t : s.threads) t.join();
    s.threads.clear();
    s.finished = true;
    std::optional<AtomicWriteBatch> own;
    if (gOpenBatch == nullptr) own.emplace();
    std::vector<Outcome> outcomes = std::move(s.outcomes);
    auto& pending = gOpenBatch->pending_;
    // The order they were added, which is the order the batch renames them in.
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i].kind != Outcome::Kind::Written) continue;
        pending.push_back({std::move(s.temporaries[i]), s.targets[i]});
    }
    if (own) {
        // Committed here, so a file that did not reach its place is told as failed. The batch's
        // errors come in the order of its files, each naming its file.
        std::vector<FileError> errors = own->commit();
        auto error = errors.begin();
        for (std::size_t i = 0; i < outcomes.size() && error != errors.end(); ++i) {
            if (outcomes[i].kind != Outcome::Kind::Written || !error->description.starts_with(s.targets[i].string() + ": ")) continue;
            outcomes[i] = {Outcome::Kind::Failed, std::move(*error++)};
        }
    }
    return outcomes;
}

AtomicWriteBatch::AtomicWriteBatch() : joined_(gOpenBatch != nullptr) {
    if (joined_) return;
    gOpenBatch = this;
    ++gBatchesOpen;
}

AtomicWriteBatch::~AtomicWriteBatch() {
    if (joined_) return;
    commit();
    gOpenBatch = nullptr;
    --gBatchesOpen;
}

namespace {

// Opens a folder for syncing; -1 (errno set) when it cannot be.
int openFolder(const fs::path& folder) { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

}  // namespace

std::vector<FileError> AtomicWriteBatch::commit() {
    std::vector<Pending> pending = std::exchange(pending_, {});
    std::vector<FileError> errors;
    auto fail = [&](const Pending& p, FileError e) {
        ::unlink(p.temporary.c_str());
        systemLog(e.description);
        errors.push_back(std::move(e));
    };
    std::vector<fs::path> folders;
    for (const auto& p : pending) {
        fs::path folder = p.temporary.parent_path();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    }
    // One sync per file system holding the temporary files: they are all on the disk before the
    // first of them replaces a file.
    std::vector<dev_t> synced;
    for (const auto& folder : folders) {
        struct stat st {};
        const int fd = openFolder(folder);
        const bool ok = fd >= 0 && ::fstat(fd, &st) == 0 &&
                        (std::find(synced.begin(), synced.end(), st.st_dev) != synced.end() || ::syncfs(fd) == 0);
        const FileError why = errorFromErrno(folder);
        if (fd >= 0) ::close(fd);
        if (!ok) {
            for (const auto& p : pending) fail(p, FileError{p.target.string() + ": not stored, " + why.description});
            return errors;
        }
        synced.push_back(st.st_dev);
    }
    for (const auto& p : pending) {
        if (auto hook = gInterruptHook.load(); hook && !hook(p.temporary)) {
            fail(p, errorFor(p.target, "Interrupted"));
        } else if (::rename(p.temporary.c_str(), p.target.c_str()) != 0) {
            fail(p, errorFromErrno(p.target));
        }
    }
    // The renames themselves are on the disk once their folders are.
    for (const auto& folder : folders) {
        const int fd = openFolder(folder);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    return errors;
}

void setAtomicWriteInterruptHook(bool (*hook)(const fs::path&)) { gInterruptHook = hook; }

std::optional<Value> readPropertyListFile(const fs::path& path) {
    auto bytes = readFile(path);
    if (!bytes) return std::nullopt;
    return parsePropertyList(*bytes);
}

std::optional<Value> readPropertyListFile(const fs::path& path, std::string& problem) {
    FileError error;
    auto bytes = readFile(path, &error);
    if (!bytes) {
        // The reason alone: whoever reports the problem names the file.
        const std::string prefix = path.string() + ": ";
        problem = error.description.starts_with(prefix) ? error.description.substr(prefix.size()) : error.description;
        return std::nullopt;
    }
    return parsePropertyList(bytes->data(), bytes->size(), problem);
}

}  // namespace fnd
