// The application and the engine stand-in executable, launched from the built bundle through
// the transport as the application launches it, with the stand-in scripted over its control
// socket.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine-standin/ReceiveLog.h"
#include "engine-standin/StandinControl.h"
#include "engine/PresetLoader.h"
#include "platform/foundation/Paths.h"
#include "tests/engine/EngineTestSupport.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

// A client of the stand-in's control socket.
class StandinControl {
public:
    explicit StandinControl(const fs::path& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~StandinControl() { ::close(fd_); }
    // Sends one command and waits for its answer line.
    std::string operator()(const std::string& command) {
        if (!connected_) return "not connected";
        const std::string line = command + "\n";
        if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return "send failed";
        std::string answer;
        char c;
        while (::recv(fd_, &c, 1, 0) == 1 && c != '\n') answer.push_back(c);
        return answer;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

class EngineStandinProcess : public EngineTest {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "standin-link-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setenv(engine::kReceiveLogVariable, (root_ / "received.txt").c_str(), 1);
        setenv(engine::kControlSocketVariable, (root_ / "control").c_str(), 1);
        fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
    }
    void TearDown() override {
        unsetenv(engine::kReceiveLogVariable);
        unsetenv(engine::kControlSocketVariable);
        std::error_code ignored;  // an engine still ending may remove its own files meanwhile
        fs::remove_all(root_, ignored);
    }

    // Connects as the application does: the delegate exported, the interruption handler set,
    // the new object current, then the connection resumed and the current preset loaded.
    std::shared_ptr<xpc::Connection> connectToEngine(double synchronousTimeout) {
        xpc::ConnectionOptions options;
        options.synchronousTimeout = synchronousTimeout;
        auto connection = std::make_shared<xpc::Connection>(kEngineService, options);
        connection->setExportedObject(std::make_shared<ApplicationSide>());
        connection->setInterruptionHandler([] { engineConnectionInterrupted(); });
        setSharedEngineConnection(IPCEngineConnection::make(connection));
        connection->resume();
        PresetLoader::load(currentPreset(), true);
        return connection;
    }

    // The payloads of the calls the engine received, in order, as the receive log has them.
    std::vector<fnd::Data> received(const std::string& call) {
        std::vector<fnd::Data> payloads;
        std::ifstream in(root_ / "received.txt");
        const std::string prefix = call + " ";
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(prefix, 0) != 0) continue;
            // A line cut short by a killed engine, with the next engine's line run on, is skipped.
            const std::string digits = line.substr(prefix.size());
            if (digits.size() % 2 != 0 || digits.find_first_not_of("0123456789abcdef") != std::string::npos) continue;
            fnd::Data data;
            for (std::size_t i = 0; i < digits.size(); i += 2) {
                data.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
            }
            payloads.push_back(std::move(data));
        }
        return payloads;
    }
    std::vector<std::shared_ptr<PresetStruct>> handedPresets() {
        std::vector<std::shared_ptr<PresetStruct>> presets;
        for (const auto& data : received("setProcessPresetWithPreset:")) {
            presets.push_back(fnd::KeyedUnarchiver::unarchivedObjectOfClass<PresetStruct>(data));
        }
        return presets;
    }
    bool acknowledged(const std::string& callbackID) {
        for (const auto& data : received("sendDataWithData:")) {
            const auto message = unarchiveMessage(data);
            if (message && message->type == "GUI.Callback" && message->callbackID == callbackID) return true;
        }
        return false;
    }

    fs::path root_;
};

bool loaded() { return sharedEngineConnection()->presetLoaded && sharedEngineConnection()->connected; }

}  // namespace

TEST_F(EngineStandinProcess, HandsOffSwitchesSurvivesASlowEngineAndReloadsAfterACrash) {
    const auto morning = listed("m", "Morning");
    const auto evening = listed("e", "Evening");
    currentPreset() = morning;
    const auto connection = connectToEngine(0.3);
    ASSERT_TRUE(pumpUntil(main, loaded));  // greeted, handed the preset, told it is loaded
    EXPECT_EQ(currentPreset(), morning);

    switchTo(evening, true, true);
    ASSERT_TRUE(pumpUntil(main, [] { return currentPresetID() == "e" && loaded(); }));
    EXPECT_EQ(recentPresetIDs(), (std::vector<std::string>{"m", "e"}));
    EXPECT_EQ(globalPresets()[0]->id, "m");
    EXPECT_NE(globalPresets()[0], morning);  // the engine's copy of the outgoing preset
    EXPECT_EQ(globalPresets()[1], evening);

    // An engine slower than the bound: the fetch gives up, the current preset stays.
    StandinControl control(root_ / "control");
    ASSERT_EQ(control("hold"), "ok");
    bool followedUp = false;
    sharedEngineConnection()->fetchEnginePreset(true, [&] { followedUp = true; });
    EXPECT_TRUE(followedUp);
    EXPECT_EQ(currentPreset(), evening);
    ASSERT_EQ(control("release"), "ok");  // the late answer finds nobody waiting

    const pid_t first = connection->processIdentifier();
    ASSERT_GT(first, 0);
    const auto handedBefore = handedPresets().size();
    ASSERT_EQ(kill(first, SIGKILL), 0);
    // The interruption sends the current preset again, to a newly launched engine.
    ASSERT_TRUE(pumpUntil(main, [&] {
        const auto handed = handedPresets();
        return handed.size() > handedBefore && handed.back() && handed.back()->id == "e" && loaded();
    }));
    EXPECT_NE(connection->processIdentifier(), first);
    EXPECT_EQ(currentPreset(), evening);
    connection->invalidate();
}

TEST_F(EngineStandinProcess, InjectedRequestsAreAnsweredAndQuitEndsTheEngineAfterItsAnswer) {
    currentPreset() = listed("m", "Morning");
    const auto connection = connectToEngine(kEventBound);
    ASSERT_TRUE(pumpUntil(main, loaded));
    StandinControl control(root_ / "control");

    // The engine's message reaches the connection's listener and is acknowledged.
    auto request = std::make_shared<MessageDataClass>("Engine.SampleRate.Change", archivedValue(fnd::Value(48000.0f)));
    request->callbackID = "engine-asks";
    ASSERT_EQ(control("inject " + hex(archivedMessage(request))), "ok");
    ASSERT_EQ(control("inject 00ff"), "ok");  // no message: ignored
    ASSERT_TRUE(pumpUntil(main, [&] { return sharedEngineConnection()->sampleRate == 48000 && acknowledged("engine-asks"); }));
    EXPECT_EQ(control("bogus"), "error unknown command");

    const pid_t engine = connection->processIdentifier();
    Signal answered;
    sharedEngineConnection()->sendEngineQuit([&](std::any) { answered.notify(); });
    ASSERT_TRUE(answered.waitFor(1));
    // It acknowledges "GUI.Callback" for the answer, then ends; the interruption relaunches it.
    ASSERT_TRUE(pumpUntil(main, [&] { return connection->processIdentifier() != engine && loaded(); }));

    const pid_t relaunched = connection->processIdentifier();
    StandinControl again(root_ / "control");  // the relaunched engine's
    again("crash");                            // no answer: it is gone at once
    ASSERT_TRUE(pumpUntil(main, [&] { return connection->processIdentifier() != relaunched && loaded(); }));
    connection->invalidate();
}
