// The engine stand-in as the application meets it: launched from the built bundle.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "engine-standin/ReceiveLog.h"
#include "platform/foundation/Paths.h"
#include "platform/xpc/Connection.h"
#include "tests/platform/xpc/XpcTestSupport.h"

using namespace xpctest;
namespace fs = std::filesystem;

namespace {

constexpr const char* kEngineService = "com.quillmere.Voxtrel-Engine";

class EngineStandin : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "engine-standin-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        received_ = root_ / "received.txt";
        // Has to be set before the first send, since the child copies the environment when it is
        // launched.
        setenv(engine::kReceiveLogVariable, received_.c_str(), 1);
        fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
    }
    void TearDown() override {
        // Keeps services launched later in this process from logging into a directory that is
        // gone.
        unsetenv(engine::kReceiveLogVariable);
        fs::remove_all(root_);
    }

    std::optional<std::string> fetch(xpc::Connection& connection) {
        std::optional<std::string> preset;
        // No error handler is passed, so a failed fetch shows as an empty optional.
        connection.synchronousRemoteObjectProxyWithErrorHandler({})->getProcessPresetWithPreset(
            [&](fnd::Data d) { preset = text(d); });
        return preset;
    }

    std::vector<std::string> receivedLines() {
        std::ifstream in(received_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path root_;
    fs::path received_;
};

}  // namespace

TEST_F(EngineStandin, HandsBackTheLastPresetItWasGiven) {
    xpc::Connection connection(kEngineService);
    connection.resume();
    EXPECT_EQ(fetch(connection), "");
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end. The bytes 0 and 0xff check that presets pass through as binary.
    const std::string preset("\0\x01preset\xff", 9);
    connection.remoteObjectProxy()->setProcessPresetWithPreset(bytes("older"));
    connection.remoteObjectProxy()->setProcessPresetWithPreset(bytes(preset));
    EXPECT_EQ(fetch(connection), preset);
    // The log holds the data as lower-case hex, two digits a byte: "older" is 6f 6c 64 65 72.
    EXPECT_EQ(receivedLines(), (std::vector<std::string>{"getProcessPresetWithPreset:",
                                                         "setProcessPresetWithPreset: 6f6c646572",
                                                         "setProcessPresetWithPreset: 0001707265736574ff",
                                                         "getProcessPresetWithPreset:"}));
}

TEST_F(EngineStandin, RecordsEveryMessageInArrivalOrder) {
    xpc::ConnectionOptions options;
    // The fetch waits behind 10000 messages, so it gets the tests' general time bound.
    options.synchronousTimeout = kEventBound;
    xpc::Connection connection(kEngineService, options);
    connection.resume();
    constexpr int kCount = 10000;
    // Sends i as two bytes, high byte first: 300 goes out as 01 2c and is logged as "012c". The
    // largest, 9999, is 270f and fits.
    for (int i = 0; i < kCount; ++i) connection.remoteObjectProxy()->sendDataWithData(fnd::Data{std::uint8_t(i >> 8), std::uint8_t(i)});
    ASSERT_TRUE(fetch(connection));  // answered after every message before it

    const auto lines = receivedLines();
    // One line for each message and one for the fetch. The check also keeps the indexing below in
    // range.
    ASSERT_EQ(lines.size(), kCount + 1u);
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < kCount; ++i) {
        const std::string hex{kDigits[(i >> 12) & 15], kDigits[(i >> 8) & 15], kDigits[(i >> 4) & 15], kDigits[i & 15]};
        ASSERT_EQ(lines[i], "sendDataWithData: " + hex);
    }
    EXPECT_EQ(lines.back(), "getProcessPresetWithPreset:");
}
