// File operations used across the system, on std::filesystem. Errors come back as text
// (the system's description) rather than exceptions.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/PropertyList.h"

namespace fnd {

namespace fs = std::filesystem;

// The outcome of a file operation: empty on success, else the system's description.
struct FileError {
    std::string description;
};
using FileResult = std::optional<FileError>;  // nullopt = success

// Creates a folder and every missing intermediate folder; an existing folder is success.
FileResult createDirectories(const fs::path& path);
// Names of the entries of a folder, sorted; hidden entries (leading ".") only when asked.
std::optional<std::vector<std::string>> listDirectory(const fs::path& path, bool includeHidden);
// Copies a file or folder tree; fails when the destination exists.
FileResult copyItem(const fs::path& from, const fs::path& to);
// Removes a file or a folder with everything in it; a missing item is an error.
FileResult removeItem(const fs::path& path);
// Moves or renames; fails when the destination exists.
FileResult moveItem(const fs::path& from, const fs::path& to);
bool itemExists(const fs::path& path);

// The largest file the system reads, as large as the largest message between processes:
// ample for any preset, settings or theme file, and a bound on what a hostile file can cost.
inline constexpr std::uint64_t kLargestReadableFile = std::uint64_t{64} << 20;

// Reads a whole regular file. A larger file than kLargestReadableFile is not read (logged).
std::optional<Data> readFile(const fs::path& path, FileError* error = nullptr);
// Writes a whole file: to a temporary file in the same folder, flushed, then renamed over the
// destination, so a crash leaves the old file or the new one, never a mix. Temporary files that
// earlier interrupted writes left in the folder are removed once they are a minute old.
FileResult writeFileAtomically(const fs::path& path, const void* bytes, std::size_t size);
inline FileResult writeFileAtomically(const fs::path& path, const Data& d) {
    return writeFileAtomically(path, d.data(), d.size());
}
inline FileResult writeFileAtomically(const fs::path& path, const std::string& s) {
    return writeFileAtomically(path, s.data(), s.size());
}
// As writeFileAtomically, except that a file holding exactly these bytes already is left as it
// is, neither written nor touched: a quit stores every setting and the theme, changed or not.
FileResult writeFileAtomicallyIfChanged(const fs::path& path, const std::string& s);

// Stores many files durably together (every preset at quit). While a batch is open on a thread,
// writeFileAtomically there writes each file's temporary file, unsynced, and leaves it; its
// result then says only that the temporary file was written. Committing the batch makes all of
// them durable with one sync of their file system, renames each over its file in the order
// written, then syncs their folders: one wait for the disk instead of one per file, and a crash
// at any moment still leaves each file old or new. A batch opened while another is open on the
// same thread joins it (the outer one commits).
class AtomicWriteBatch {
public:
    AtomicWriteBatch();
    ~AtomicWriteBatch();  // commits what is left
    AtomicWriteBatch(const AtomicWriteBatch&) = delete;
    AtomicWriteBatch& operator=(const AtomicWriteBatch&) = delete;
    // Puts the files written so far in place. The errors of those that were not (each names its
    // file, and is logged); their old files stay.
    std::vector<FileError> commit();

private:
    struct Pending {
        fs::path temporary, target;
    };
    friend FileResult writeFileAtomically(const fs::path&, const void*, std::size_t);
    friend class PropertyListFileWriter;
    std::vector<Pending> pending_;
    bool joined_ = false;  // another batch of this thread collects the writes
};

// Writes many property lists as XML files, each atomically, with a few threads making their
// text and temporary files while the calling thread hands over the next values: the writes of
// thousands of presets at quit. Every temporary file joins the batch open on the calling thread
// in the order the files were added, which commits them (crash safety as for any batch);
// without an open batch, finish() opens and commits one. A file's value is written as
// writeXMLPropertyList writes it, byte for byte.
class PropertyListFileWriter {
public:
    // How a file fared: its temporary file written (in place once the batch commits), its value
    // no property list XML can hold, or the file system's error (naming the file).
    struct Outcome {
        enum class Kind { Written, NotWritable, Failed } kind = Kind::Written;
        FileError error;
    };
    explicit PropertyListFileWriter(unsigned threads);
    ~PropertyListFileWriter();  // finishes
    PropertyListFileWriter(const PropertyListFileWriter&) = delete;
    PropertyListFileWriter& operator=(const PropertyListFileWriter&) = delete;
    // Queues a file to write; waits while the threads are far behind, so few values are held.
    void add(fs::path target, Value value);
    // Waits for every file added, hands their temporary files to the batch, and gives each
    // file's outcome in the order added. Nothing may be added afterwards.
    std::vector<Outcome> finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Whether a folder entry is the temporary file of an atomic write that a crash left behind;
// readers that take every file of a folder skip these.
bool isAtomicWriteTemporary(std::string_view name);
// Removes every temporary file of an atomic write in the folder, however young: for a start,
// when no write of ours can be running. The number removed.
std::size_t removeAtomicWriteTemporaries(const fs::path& folder);

// Test seam: called between writing the temporary file and renaming it (in a batch, before each
// rename); returning false abandons the write there, as a crash would.
void setAtomicWriteInterruptHook(bool (*hook)(const fs::path& temporary));

// Reads a property-list file (XML or binary); nothing when missing or unreadable.
std::optional<Value> readPropertyListFile(const fs::path& path);
// The same; on failure `problem` says why (the file's own error, or what is wrong with its text).
std::optional<Value> readPropertyListFile(const fs::path& path, std::string& problem);

}  // namespace fnd
