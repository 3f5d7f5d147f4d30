// Shared set-up of the engine connection suites: message helpers, a connection object on an
// in-process peer (a recorder of raw calls, or the engine stand-in), a recording set of the
// neighbours the connection drives, and a fixture that resets the application's globals.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine-standin/StandinEngine.h"
#include "engine/CallbackType.h"
#include "engine/EngineIPC.h"
#include "engine/EngineNeighbours.h"
#include "engine/EngineReadouts.h"
#include "model/AppValues.h"
#include "model/Defaults.h"
#include "model/PresetGlobals.h"
#include "model/PresetManager.h"
#include "model/SharedEngineGUI.h"
#include "model/SettingsVariables.h"
#include "model/ShortcutManager.h"
#include "platform/appkit/Events.h"
#include "tests/support/FakeMainWindow.h"
#include "tests/support/ScopedAppState.h"
#include "tests/support/ScriptedAlertPresenter.h"
#include "platform/foundation/Dispatch.h"
#include "tests/platform/xpc/XpcTestSupport.h"

namespace enginetest {

using xpctest::bytes;
using xpctest::kEventBound;
using xpctest::Recorder;
using xpctest::Signal;

inline constexpr const char* kEngineService = "com.quillmere.Voxtrel-Engine";

inline fnd::Data archivedMessage(const std::string& type, std::optional<std::string> callbackID = std::nullopt,
                                 std::optional<std::string> pluginID = std::nullopt) {
    auto message = std::make_shared<MessageDataClass>(type);
    message->callbackID = std::move(callbackID);
    message->associatedPluginID = std::move(pluginID);
    return *archivedMessageData(message);
}

inline fnd::Data archivedMessage(const std::shared_ptr<MessageDataClass>& message) { return *archivedMessageData(message); }

inline fnd::Data archivedValue(const fnd::Object& object) { return *fnd::KeyedArchiver::archivedData(object); }

// The message a recorded "send" event carried.
inline std::shared_ptr<MessageDataClass> sentMessage(const std::string& event) {
    if (event.rfind("send ", 0) != 0) return nullptr;
    return unarchiveMessage(bytes(event.substr(5)));
}

// The messages among the recorded events, in order.
inline std::vector<std::shared_ptr<MessageDataClass>> sentMessages(const std::vector<std::string>& events) {
    std::vector<std::shared_ptr<MessageDataClass>> messages;
    for (const auto& event : events) {
        if (auto message = sentMessage(event)) messages.push_back(message);
    }
    return messages;
}

// The object a parameter archive holds.
inline fnd::Object parameter(const std::optional<fnd::Data>& data) {
    if (!data) return {};
    return fnd::KeyedUnarchiver::unarchiveObject(*data).value_or(fnd::Object());
}

inline std::string hex(const fnd::Data& data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    for (auto b : data) s += {kDigits[b >> 4], kDigits[b & 15]};
    return s;
}

// Pumps the main queue until another thread has made the condition true; false after a
// generous bound. No timed sleep: it only yields between rounds. Any test main queue (the plain
// one or the one on the Qt loop) will do.
template <class MainQueue, class Condition>
bool pumpUntil(MainQueue& main, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kEventBound);
    for (;;) {
        main.pump();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
}

// Takes the object's registrations out again when the test ends: the registry would keep it,
// and its connection, alive for the rest of the run.
struct Unregister {
    std::shared_ptr<IPCEngineConnection> object;
    ~Unregister() {
        if (object) object->removeListeners();
    }
};

class ApplicationSide;

// A connection object whose engine is an in-process recorder of raw calls. As the application's
// connection it is the current object, and what the peer sends reaches its receive path.
struct FakeEngineLink {
    xpctest::FakeServices services;
    std::shared_ptr<xpc::Connection> connection;
    std::shared_ptr<IPCEngineConnection> engine;
    bool current = false;

    explicit FakeEngineLink(std::function<void(Recorder&)> configure = {}, double synchronousTimeout = 5.0,
                            bool asApplication = false);
    ~FakeEngineLink() {
        engine->removeListeners();
        connection->invalidate();
        if (current) setSharedEngineConnection(IPCEngineConnection::make(std::make_shared<xpc::Connection>()));
    }
    Recorder& service() { return services.service(0); }
    // What the connection sent since the last look, once it has reached the peer: sends keep
    // their order, so what arrived before a marker sent now is all of it.
    std::vector<std::shared_ptr<MessageDataClass>> newlySent() {
        const std::string marker = "marker " + std::to_string(++markers_);
        engine->sendToEngine(archivedMessage(marker));
        std::vector<std::shared_ptr<MessageDataClass>> messages;
        for (std::size_t count = 1;; ++count) {
            if (!service().waitForEvents(count)) {
                ADD_FAILURE() << "the marker never arrived";
                return {};
            }
            messages = sentMessages(service().events());
            if (!messages.empty() && messages.back()->type == marker) break;
        }
        messages.pop_back();
        messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(seen_));
        seen_ += messages.size() + 1;
        return messages;
    }

private:
    int markers_ = 0;
    std::size_t seen_ = 0;
};

// What the application's delegate exports: engine events go to the current connection object.
class ApplicationSide final : public xpc::ProtocolApplicationEngine {
public:
    void sendDataWithData(fnd::Data data) override { sharedEngineConnection()->receiveEngineData(data); }
    void setProcessPresetWithPreset(fnd::Data) override {}
    void getProcessPresetWithPreset(xpc::PresetReply) override {}
};

inline FakeEngineLink::FakeEngineLink(std::function<void(Recorder&)> configure, double synchronousTimeout, bool asApplication)
    : current(asApplication) {
    services.configure = std::move(configure);
    xpc::ConnectionOptions options;
    options.launcher = services.launcher();
    options.synchronousTimeout = synchronousTimeout;
    connection = std::make_shared<xpc::Connection>(kEngineService, options);
    if (asApplication) connection->setExportedObject(std::make_shared<ApplicationSide>());
    engine = IPCEngineConnection::make(connection);
    if (asApplication) setSharedEngineConnection(engine);
    connection->resume();
}

// Each launch makes a new in-process engine stand-in on the other end of a socket pair.
class StandinServices {
public:
    xpc::Launcher launcher() {
        return [this]() -> std::optional<xpc::LaunchedService> {
            int ends[2];
            if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
            auto connection = std::make_unique<xpc::Connection>(ends[1]);
            auto engine = std::make_shared<engine::StandinEngine>(connection->remoteObjectProxy(), nullptr);
            if (configure) configure(*engine);
            connection->setExportedObject(exported ? exported(engine) : engine);
            engine->announce();
            connection->resume();
            std::lock_guard lock(m_);
            engines_.push_back(engine);
            connections_.push_back(std::move(connection));
            launched_.notify();
            return xpc::LaunchedService{ends[0], -1};
        };
    }
    std::function<void(engine::StandinEngine&)> configure;
    // What each new engine is exported as; the engine itself when unset.
    std::function<std::shared_ptr<xpc::ProtocolApplicationEngine>(std::shared_ptr<engine::StandinEngine>)> exported;

    engine::StandinEngine& engine(std::size_t index) {
        launched_.waitFor(static_cast<int>(index) + 1);
        std::lock_guard lock(m_);
        return *engines_.at(index);
    }
    int launches() { return launched_.count(); }
    // Ends the index-th engine's side of the link, as a crash would.
    void kill(std::size_t index) {
        launched_.waitFor(static_cast<int>(index) + 1);
        std::lock_guard lock(m_);
        connections_.at(index)->invalidate();
    }

private:
    std::mutex m_;
    Signal launched_;
    std::vector<std::shared_ptr<engine::StandinEngine>> engines_;
    std::vector<std::unique_ptr<xpc::Connection>> connections_;
};

// The current connection object, connected as the application connects it, to an in-process
// stand-in. Declared after the main queue, so it goes first.
struct StandinLink {
    StandinServices services;
    std::shared_ptr<xpc::Connection> connection;
    std::shared_ptr<IPCEngineConnection> engine;

    explicit StandinLink(double synchronousTimeout = 5.0, std::function<void(engine::StandinEngine&)> configure = {}) {
        services.configure = std::move(configure);
        xpc::ConnectionOptions options;
        options.launcher = services.launcher();
        options.synchronousTimeout = synchronousTimeout;
        connection = std::make_shared<xpc::Connection>(kEngineService, options);
        connection->setExportedObject(std::make_shared<ApplicationSide>());
        connection->setInterruptionHandler([] { engineConnectionInterrupted(); });
        engine = IPCEngineConnection::make(connection);
        setSharedEngineConnection(engine);
        connection->resume();
    }
    ~StandinLink() {
        connection->invalidate();
        setSharedEngineConnection(IPCEngineConnection::make(std::make_shared<xpc::Connection>()));
    }
    engine::StandinEngine& standin(std::size_t index = 0) { return services.engine(index); }
};

// A fresh Library folder for the scope, so stored presets land in a temporary presets folder.
class ScopedLibrary {
public:
    ScopedLibrary() {
        char pattern[] = "/tmp/vx-engine-XXXXXX";
        root_ = mkdtemp(pattern);
        if (const char* saved = std::getenv("XDG_DATA_HOME")) saved_ = saved;
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
        resetDataFolderValuesForTesting();
    }
    ~ScopedLibrary() {
        if (saved_) {
            setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        resetDataFolderValuesForTesting();
        std::error_code ignored;  // an engine still ending may remove its own files meanwhile
        std::filesystem::remove_all(root_, ignored);
    }
    ScopedLibrary(const ScopedLibrary&) = delete;
    ScopedLibrary& operator=(const ScopedLibrary&) = delete;
    std::filesystem::path presetFile(const std::string& name) const {
        return std::filesystem::path(libraryPath()) / presetsFolderPath() / (name + ".plist");
    }

private:
    std::filesystem::path root_;
    std::optional<std::string> saved_;
};

// A table of chain buttons.
// A table whose rows are `buttons`; the engine's preset coming back for a copy it started is
// written into the recording neighbours of the test as "didFetch".
class FakeTable final : public CustomTableView {
public:
    ButtonList buttons;
    std::vector<std::shared_ptr<CustomButton>> tableButtons() const override { return buttons; }
    void didFetchEnginePreset() override;
};

class RecordingNeighbours;

// A row that writes what it is asked to do into the recording neighbours of the test, as short
// lines; it is a splitter when its title is among their splitter titles.
class RecordingButton final : public CustomButton {
public:
    explicit RecordingButton(RecordingNeighbours*& recorder) : recorder_(recorder) {}
    void startLoadingSpinner() override { record("spin"); }
    void stopLoadingSpinner() override { record("stop"); }
    void sendHighlightFeedback() override { record("feedback"); }
    void setNeedsDisplay() override { record("display"); }
    void openSubGraphTable() override { record("open"); }
    void closeSubGraphTable() override;
    bool isSplitterButton() const override;

private:
    void record(const std::string& what);
    RecordingNeighbours*& recorder_;
};

// The recording neighbours of the test that runs now; none outside one.
inline RecordingNeighbours*& currentRecorder() {
    static RecordingNeighbours* recorder = nullptr;
    return recorder;
}

inline std::shared_ptr<CustomButton> button(std::string title, std::string pluginID = {}, std::string presetID = {}) {
    auto b = std::make_shared<RecordingButton>(currentRecorder());
    b->_title = std::move(title);
    b->associatedPluginID = std::move(pluginID);
    b->associatedPresetID = std::move(presetID);
    return b;
}

// Neighbours that record what the engine asks of them, in order, as short lines. The window
// is built from the fields below (no window until `window` is set).
class RecordingNeighbours {
public:
    RecordingNeighbours() {
        install();
        currentRecorder() = this;
        port_.effects = effects;
        port_.presets = presets;
    }
    ~RecordingNeighbours() { currentRecorder() = nullptr; }

    // The main window, while `window` is true: its tables are the fields below.
    class MainWindow final : public FakeMainWindow {
    public:
        explicit MainWindow(RecordingNeighbours& owner) : owner_(owner) {}
        std::vector<std::shared_ptr<CustomTableView>> allTableViews() const override {
            std::vector<std::shared_ptr<CustomTableView>> tables{owner_.effects, owner_.presets};
            tables.insert(tables.end(), owner_.subChains.begin(), owner_.subChains.end());
            return tables;
        }
        std::shared_ptr<CustomTableView> effectsTableView() const override { return owner_.effects; }
        std::shared_ptr<CustomTableView> presetsTableView() const override {
            // The preset rows are rebuilt from the presets table: it is read first.
            owner_.calls.push_back("reloadPresetButtons");
            return nullptr;
        }
        std::vector<std::shared_ptr<CustomButton>> presetsContainerButtons() const override { return owner_.presets->buttons; }
        std::vector<std::shared_ptr<CustomButton>> effectsContainerButtons() const override { return owner_.effects->buttons; }
        bool isVisible() const override { return owner_.visible; }
        void reloadMainMenu() override { owner_.calls.push_back("reloadMainMenu"); }

    private:
        RecordingNeighbours& owner_;
    };

private:
    MainWindow port_{*this};

public:
    FakeMainWindow::Presence& window = port_.present;
    bool visible = false;
    std::shared_ptr<FakeTable> effects = std::make_shared<FakeTable>();
    std::shared_ptr<FakeTable> presets = std::make_shared<FakeTable>();
    std::vector<std::shared_ptr<FakeTable>> subChains;
    std::vector<std::string> splitterTitles;  // buttons with these titles are splitters
    std::function<void(const CustomButton&)> onCloseSubGraphTable;  // after the line is recorded
    std::uint64_t modifiers = 0;  // the modifier keys the event system reports held
    bool fontInstalled = false;
    std::vector<std::string> calls;

private:
    void install() {
        auto& n = engineNeighbours();
        n.rebuildTableFromPreset = [this](const std::shared_ptr<PresetStruct>& p, const std::shared_ptr<CustomTableView>& t) {
            calls.push_back("rebuild " + p->name + (t == effects ? " effects" : t ? " other" : " none"));
        };
        n.refresh = [this](bool force) { calls.push_back(force ? "refresh force" : "refresh"); };
        n.updateSharedAudioDeviceMenu = [this] { calls.push_back("device menu"); };
        n.showPresetLoadingNotice = [this](const std::string& name) { calls.push_back("notice " + name); };
        n.updateStatusSampleRate = [this] { calls.push_back("status rate"); };
        n.closeToolTip = [this] { calls.push_back("tooltip closed"); };
        n.fontIsAvailable = [this](const std::string& name) { return fontInstalled && name == kLatencyFontName; };
        appkit::setModifierFlagsSource([this] { return modifiers; });
    }
};

inline void FakeTable::didFetchEnginePreset() {
    if (auto* recorder = currentRecorder()) recorder->calls.push_back("didFetch");
}

inline bool RecordingButton::isSplitterButton() const {
    if (!recorder_) return false;
    const auto& titles = recorder_->splitterTitles;
    return std::find(titles.begin(), titles.end(), _title) != titles.end();
}

inline void RecordingButton::closeSubGraphTable() {
    record("close");
    if (recorder_ && recorder_->onCloseSubGraphTable) recorder_->onCloseSubGraphTable(*this);
}

inline void RecordingButton::record(const std::string& what) {
    if (recorder_) recorder_->calls.push_back(what + " " + _title);
}

// Starts the application's state from launch values for the scope of the test, and installs a
// pumpable main queue, recording neighbours, an in-memory shortcut monitor and a scripted
// alert presenter.
class EngineTest : public ::testing::Test {
protected:
    EngineTest() : alerts_(alerts) {
        shortcutManager().setMonitor(monitor);
        clearPendingCallbacks();
    }
    ~EngineTest() override {
        main.pump();
        // A test that made its own connection current leaves a placeholder behind, as a first use
        // finds it: later tests of this process must not reach that test's engine.
        setSharedEngineConnection(IPCEngineConnection::make(std::make_shared<xpc::Connection>()));
        clearPendingCallbacks();
    }

    // A preset in the global list.
    std::shared_ptr<PresetStruct> listed(const std::string& id, const std::string& name) {
        auto preset = PresetStruct::initWithID(id, name);
        globalPresets().push_back(preset);
        return preset;
    }

    fnd::ScopedTestMainQueue main;
    vxtest::ScopedAppState appState{vxtest::atLaunch};
    RecordingNeighbours neighbours;
    std::shared_ptr<InMemoryShortcutMonitor> monitor = std::make_shared<InMemoryShortcutMonitor>();
    std::shared_ptr<appkit::ScriptedAlertPresenter> alerts = std::make_shared<appkit::ScriptedAlertPresenter>();

private:
    appkit::ScopedAlertPresenter alerts_;
};

}  // namespace enginetest
