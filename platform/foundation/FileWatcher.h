// Follows one file by watching its folder (inotify), so an edit in place, an atomic replace by a
// rename, a creation and a removal are all seen. `changed` runs on the watcher's own thread for
// every batch of events that may concern the file — including one where the kernel dropped
// events, since a lost event may have been the file's. Stops when destroyed.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace fnd {

class FileWatcher {
public:
    using Callback = std::function<void()>;

    // None when the folder cannot be watched; `error` then says why.
    static std::unique_ptr<FileWatcher> start(const std::filesystem::path& file, Callback changed, std::string& error);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

private:
    struct State;
    explicit FileWatcher(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace fnd
