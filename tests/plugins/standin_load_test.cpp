// The engine stand-in loads the audio units of the presets it is given as far as the component
// registry lists them, and reports each load; in-process, and as the executable the
// application launches.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "engine/IPCNotificationManager.h"
#include "engine/PresetLoader.h"
#include "model/PluginSettings.h"
#include "model/RecordCoding.h"
#include "model/SubGraph.h"
#include "platform/foundation/Paths.h"
#include "tests/plugins/PluginsTestSupport.h"

using namespace pluginstest;
using atb::fourCC;
using enginetest::pumpUntil;

namespace {

std::shared_ptr<PluginSettings> stage(const std::string& id, subButtonType kind, std::int64_t position,
                                      atb::AudioComponentDescription description, PluginStorage& chain) {
    auto s = PluginSettings::initWithEnabled(true, std::nullopt);
    s->id = id;
    s->subType = kind;
    s->pluginPosition = position;
    s->componentDescription = description;
    addPluginToStorage(s, chain);
    return s;
}

// "<type> [true|false] (<stage>)" for the plug-in loading messages, "<type> (<stage>) bypassed"
// or "... on" for a bypass report, the type alone otherwise.
std::string line(const MessageDataClass& m) {
    std::string text = m.type;
    if (m.result) text += *m.result ? " true" : " false";
    if (m.associatedPluginID) text += " (" + *m.associatedPluginID + ")";
    if (m.type == "Plugin.Bypass.Value") {
        // Presence is tested before the value, so a missing or unreadable parameter shows as "?"
        // and fails the comparison instead of being dereferenced.
        const auto bypassed = m.param1 ? unarchivedBool(*m.param1) : std::nullopt;
        text += !bypassed ? " ?" : *bypassed ? " bypassed" : " on";
    }
    if (m.type == "Splitter.Latency.Value") {
        // The cast drops the fraction, so 480.5 would read as 480.
        const auto latency = m.param1 ? unarchivedFloat(*m.param1) : std::nullopt;
        text += latency ? " " + std::to_string(static_cast<int>(*latency)) : " ?";
    }
    return text;
}

// Records the loading messages of one stage as the application's receive path delivers them.
class LoadListener final : public IPCNotificationListener {
public:
    // The id stays fixed for the listener's life: the setters discard what they are given.
    explicit LoadListener(std::string id) : id_(std::move(id)) {}
    std::string associatedPluginID() const override { return id_; }
    void setAssociatedPluginID(std::string) override {}
    std::string associatedPresetID() const override { return {}; }
    void setAssociatedPresetID(std::string) override {}
    std::any receiveMessage(const std::shared_ptr<MessageDataClass>& message, const std::shared_ptr<IPCNotification>&) override {
        // The lock lets a test poll lines(), which returns a copy, while messages are still being
        // added.
        std::lock_guard lock(m_);
        lines_.push_back(line(*message));
        return {};
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(m_);
        return lines_;
    }

private:
    const std::string id_;
    mutable std::mutex m_;
    std::vector<std::string> lines_;
};

// The fixture keeps each registration it makes with the shared notification manager, so that the
// destructor can take them all back. Otherwise the manager would carry this test's listeners into
// the next one.
class StandinLoading : public CatalogueTest {
protected:
    StandinLoading() {
        fnd::Bundle::setMainBundlePath(VX_BUNDLE_DIR);
        preset = PresetStruct::initWithID("p", "Evening");
    }
    ~StandinLoading() override {
        for (const auto& r : registrations) sharedIPCNotificationManager().removeListener(r);
    }

    std::shared_ptr<LoadListener> listen(const std::string& id) {
        auto listener = std::make_shared<LoadListener>(id);
        // Only these two types are registered, so bypass and latency reports do not reach the
        // listener and a finished load leaves exactly two lines.
        for (auto type : {EngineWritesTypes::pluginBeginLoading, EngineWritesTypes::pluginLoadResult}) {
            registrations.push_back(std::make_shared<IPCNotification>(listener, type));
            sharedIPCNotificationManager().addListener(registrations.back());
        }
        return listener;
    }

    std::shared_ptr<PresetStruct> preset;
    std::vector<std::shared_ptr<IPCNotification>> registrations;
};

const atb::AudioComponentDescription kDelay{fourCC("aufx"), fourCC("sdly"), fourCC("appl"), 0, 0};
const atb::AudioComponentDescription kTone{fourCC("aumu"), fourCC("tone"), fourCC("SIAU"), 0, 0};
const atb::AudioComponentDescription kGone{fourCC("aufx"), fourCC("gone"), fourCC("SIAU"), 0, 0};

}  // namespace

TEST_F(StandinLoading, ReportsTheLoadOfEveryAudioUnitStageTheBypassOfEveryStageAndEachSplittersLatencyInChainOrder) {
    // The tone has no name, so the catalogue would not list it, but the engine is still expected
    // to load it: only the description has to match.
    atb::setComponentCatalogue({entry("aufx", "sdly", "appl", "Apple: AUSampleDelay"), entry("aumu", "tone", "SIAU")});
    // Stages are added from position 4 down to 0, so reports in chain order must come from the
    // positions and not from the order of adding.
    stage("zeros", subButtonType::none, 4, {}, *preset);  // matches everything, but is no unit
    stage("unlisted", subButtonType::none, 3, kGone, *preset);
    // The splitter and the input trim carry the description of a registered unit, yet no load is
    // expected for either: the kind of stage decides whether a unit is loaded.
    const auto splitter = stage("split", subButtonType::splitter, 2, kDelay, *preset);
    stage("nested", subButtonType::none, 0, kTone, *splitter->subGraph);
    stage("gain", subButtonType::inputTrim, 1, kDelay, *preset)->enabled = false;
    stage("listed", subButtonType::none, 0, kDelay, *preset);

    auto application = std::make_shared<enginetest::Recorder>();
    engine::StandinEngine standin(application, nullptr);
    std::size_t seen = 0;
    // Each call returns only what arrived since the one before, because seen lives outside the
    // lambda and moves on.
    auto answers = [&] {
        std::vector<std::string> lines;
        const auto events = application->events();
        for (; seen < events.size(); ++seen) lines.push_back(line(*enginetest::sentMessage(events[seen])));
        return lines;
    };
    // All loads come first, then a bypass report for each of the six stages, then the splitter's
    // latency. The nested stage takes its place right after its splitter, before position 3.
    const std::vector<std::string> loads{"Plugin.Load.Begin (listed)",   "Plugin.Load.Result true (listed)",
                                         "Plugin.Load.Begin (nested)",   "Plugin.Load.Result true (nested)",
                                         "Plugin.Load.Begin (unlisted)", "Plugin.Load.Result false (unlisted)",
                                         "Plugin.Load.Begin (zeros)",    "Plugin.Load.Result false (zeros)",
                                         "Plugin.Bypass.Value (listed) on", "Plugin.Bypass.Value (gain) bypassed",
                                         "Plugin.Bypass.Value (split) on",  "Plugin.Bypass.Value (nested) on",
                                         "Plugin.Bypass.Value (unlisted) on", "Plugin.Bypass.Value (zeros) on",
                                         "Splitter.Latency.Value (split) 480"};
    // The lines are taken by value, so loads stays unchanged for the second comparison.
    auto framed = [](std::vector<std::string> lines) {
        lines.insert(lines.begin(), "Preset.BeginLoad.Response");
        lines.push_back("Preset.Load.Response");
        return lines;
    };

    standin.setProcessPresetWithPreset(*fnd::KeyedArchiver::archivedData(fnd::Object(preset), true));
    EXPECT_EQ(answers(), framed(loads));
    // The same preset sent as a reset message must give the same answers as setting it directly.
    auto load = std::make_shared<MessageDataClass>("Preset.Reset", enginetest::archivedValue(fnd::Object(preset)));
    standin.sendDataWithData(enginetest::archivedMessage(load));
    EXPECT_EQ(answers(), framed(loads));
    // Data that holds no preset still gets the begin and end responses, with no stage reported
    // between them.
    standin.setProcessPresetWithPreset(enginetest::bytes("no preset"));
    EXPECT_EQ(answers(), framed({}));
}

TEST_F(StandinLoading, TheLaunchedEngineUsesTheShippedListWhenTheDataFolderFileIsMalformed) {
    const auto simulated = atb::simulatedCataloguePath();
    // The folder has to exist before the stream opens, or the file would silently not be created.
    std::filesystem::create_directories(simulated.parent_path());
    // The text is a well-formed property list whose array holds a string where a component
    // belongs. It is written before the connection is resumed, so the engine process finds it when
    // it reads the list.
    std::ofstream(simulated) << "<plist><array><string>not a component</string></array></plist>";

    stage("shipped", subButtonType::none, 0, kDelay, *preset);
    stage("absent", subButtonType::none, 1, kGone, *preset);
    globalPresets().push_back(preset);
    currentPreset() = preset;
    const auto shipped = listen("shipped");
    const auto absent = listen("absent");

    xpc::ConnectionOptions options;
    options.synchronousTimeout = enginetest::kEventBound;
    auto connection = std::make_shared<xpc::Connection>(enginetest::kEngineService, options);
    // The receiving object is set before resume, so it is in place when the first message comes
    // in.
    connection->setExportedObject(std::make_shared<enginetest::ApplicationSide>());
    setSharedEngineConnection(IPCEngineConnection::make(connection));
    connection->resume();
    PresetLoader::load(currentPreset(), true);

    // Both stages are awaited until begin and result are in. If that takes too long, the
    // comparisons below still show which lines did arrive.
    EXPECT_TRUE(pumpUntil(main, [&] { return shipped->lines().size() == 2 && absent->lines().size() == 2; }));
    EXPECT_EQ(shipped->lines(), (std::vector<std::string>{"Plugin.Load.Begin (shipped)", "Plugin.Load.Result true (shipped)"}));
    EXPECT_EQ(absent->lines(), (std::vector<std::string>{"Plugin.Load.Begin (absent)", "Plugin.Load.Result false (absent)"}));
    connection->invalidate();
    // The shared connection outlives the test, so the invalidated one is replaced.
    setSharedEngineConnection(IPCEngineConnection::make(std::make_shared<xpc::Connection>()));
}
