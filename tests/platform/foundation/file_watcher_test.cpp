#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "platform/foundation/FileWatcher.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

class FileWatcherTest : public ::testing::Test {
protected:

    // Runs `change` and waits (bounded) for the watcher to report the file once more.
    bool reports(const std::function<void()>& change) {
        std::unique_lock lock(m_);
        const int before = calls_;
        lock.unlock();
        change();
        lock.lock();
        return called_.wait_for(lock, std::chrono::seconds(10), [&] { return calls_ > before; });
    }

    fnd::FileWatcher::Callback counter() {
        return [this] {
            std::lock_guard lock(m_);
            ++calls_;
            called_.notify_all();
        };
    }

    vxtest::TempFolder folder_{"vx-watch"};
    const fs::path& root_ = folder_.path();
    std::mutex m_;
    std::condition_variable called_;
    int calls_ = 0;
};

}  // namespace

// Every way the file can change is seen through its folder: a replace by a rename (how settings
// files are written), an edit in place, a removal.
TEST_F(FileWatcherTest, SeesTheFileReplacedEditedAndRemoved) {
    const fs::path file = root_ / "watched.plist";
    std::string error;
    auto watcher = fnd::FileWatcher::start(file, counter(), error);
    ASSERT_TRUE(watcher) << error;

    EXPECT_TRUE(reports([&] {
        std::ofstream(root_ / "watched.plist.tmp") << "one";
        fs::rename(root_ / "watched.plist.tmp", file);
    }));
    EXPECT_TRUE(reports([&] { std::ofstream(file, std::ios::app) << "two"; }));
    EXPECT_TRUE(reports([&] { fs::remove(file); }));
    watcher.reset();  // ends its thread without a further event
}

TEST_F(FileWatcherTest, AFolderThatIsNotThereIsRefusedWithItsReason) {
    std::string error;
    EXPECT_FALSE(fnd::FileWatcher::start(root_ / "missing" / "file", counter(), error));
    EXPECT_FALSE(error.empty());
}
