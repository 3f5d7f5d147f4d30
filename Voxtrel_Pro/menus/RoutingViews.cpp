/*
 * Resolves a menu type and its button to a device UID, a side and a routing, then builds a
 * container of channel grids for them. targetFor() looks these up in the current preset;
 * buildView() asks the device for its channel count, splits it into groups and places one grid for
 * each. Channel counts and sizes are read once, while building, so a view does not follow a later
 * change of device.
 */
#include "menus/RoutingViews.h"

#include <algorithm>
#include <string>
#include <vector>

#include "buttons/GridView.h"
#include "devices/AudioDevice.h"
#include "devices/DeviceLookups.h"
#include "devices/PresetQueries.h"
#include "menus/PreferencesSupport.h"
#include "model/GuiLog.h"
#include "model/PluginSettings.h"
#include "model/PresetGlobals.h"
#include "model/SubGraph.h"
#include "platform/appkit/View.h"
#include "platform/foundation/Localized.h"

namespace {

// What a view edits: the hardware device by UID and side, and the routing of the preset.
struct RoutingTarget {
    // Empty when there is no device; buildView() then looks nothing up and counts no hardware
    // channels.
    std::string uid;
    bool isInput = false;
    std::shared_ptr<ChannelRouting> routing;
};

RoutingTarget targetFor(AudioMenuType type, const CustomButton& button) {
    const auto& preset = currentPreset();
    // Answered before the stage lookup, because the main output's device and layout belong to the
    // preset itself and need no stage.
    if (type == AudioMenuType::mainOutput) return {preset->associatedOutputUID, false, preset->associatedChannelLayout};
    const auto stage = pluginForButton(*preset, &button);
    // A stage no longer in the preset shows no hardware channels and edits nothing.
    if (!stage) return {{}, type == AudioMenuType::input, nullptr};
    switch (type) {
        case AudioMenuType::input:
            guiLog(stage->associatedAudioDeviceUID);
            return {stage->associatedAudioDeviceUID, true, stage->routing};
        case AudioMenuType::audioOutput:
            return {stage->associatedAudioDeviceUID, false, stage->routing};
        case AudioMenuType::subGraphOutput:
            // A splitter stage without a branch gives an empty target: no device and no routing.
            if (!stage->subGraph) return {};
            return {stage->subGraph->subGraphOutputUID, false, stage->subGraph->subGraphOutputLayout};
        case AudioMenuType::mainOutput:
            break;
    }
    return {};
}

// The hardware channels in groups of at most eight; below eight (none included) one group.
std::vector<ChannelRange> hardwareGroups(int channels) {
    // Each range is a first channel and a count. 20 channels give {0, 8}, {8, 8} and {16, 4}; 0
    // channels give {0, 0}, so buildView() still has one grid to size the container by.
    if (channels < kRoutingGroupChannels) return {{0, channels}};
    std::vector<ChannelRange> groups;
    for (int first = 0; first < channels; first += kRoutingGroupChannels) {
        groups.push_back({first, std::min(kRoutingGroupChannels, channels - first)});
    }
    return groups;
}

std::shared_ptr<QWidget> buildView(AudioMenuType type, const RoutingTarget& target) {
    auto container = std::make_shared<appkit::View>();
    const ca::AudioObjectID deviceID = target.uid.empty() ? 0 : deviceIDForUID(target.uid);
    const int hardware = deviceID ? AudioDevice(deviceID, target.isInput).channelCount() : 0;
    const ChannelRange virtualChannels{0, virtualDeviceChannelCount()};
    const std::string in = fnd::localized("In", "In Title");
    const std::string out = fnd::localized("Out", "Out Title");
    // The audio input runs its hardware channels down the rows; the outputs across the columns.
    const bool hardwareRows = type == AudioMenuType::input;

    std::vector<GridView*> grids;
    for (const ChannelRange& group : hardwareGroups(hardware)) {
        auto grid = hardwareRows ? GridView::initWithRouting(group, virtualChannels, false, out, in)
                                 : GridView::initWithRouting(virtualChannels, group, true, out, in);
        grid->delegate = target.routing;
        // The plain pointer is kept for the layout below, as release() on the next line hands the
        // grid to the container.
        grids.push_back(grid.get());
        container->addSubview(grid.release());
    }

    double width = 0;
    double height = 0;
    for (const GridView* grid : grids) {
        width = std::max(width, grid->frame().width);
        height = std::max(height, grid->frame().height);
    }
    const int count = static_cast<int>(grids.size());
    // Three grids need (3 + 1) / 2 = 2 rows; one or two share a single row.
    const int rows = count <= 2 ? 1 : (count + 1) / 2;
    container->setFrameSize({count > 2 ? width * 2 : width * count, height * rows});
    for (int k = 0; k < count; ++k) {
        const double own = grids[k]->frame().height;
        // The origin is at the bottom left, so y is counted down from the container's top. With
        // three grids of height h the container is 2h high: the third, k = 2, gets x = 0 and y =
        // 2h - (h + h) = 0. Using the grid's own height keeps a shorter last grid aligned to the
        // top of its row.
        grids[k]->setFrameOrigin({(k % 2) * width, container->frame().height - (own + (k / 2) * height)});
    }
    return container;
}

}  // namespace

std::shared_ptr<QWidget> makeRoutingView(AudioMenuType type, const CustomButton& button) {
    return buildView(type, targetFor(type, button));
}

std::shared_ptr<QWidget> makeMainOutputRoutingView() {
    const auto& preset = currentPreset();
    // The same target as the main output branch of targetFor(), for callers without a button; the
    // two must stay in step.
    return buildView(AudioMenuType::mainOutput, {preset->associatedOutputUID, false, preset->associatedChannelLayout});
}
