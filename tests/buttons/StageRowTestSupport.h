// Shared set-up of the stage-row suites: the chain-row set-up with the engine holding the preset
// and the global bypass off, stages of the current preset, rows made as the row factory leaves
// them, engine messages handed to the registry as the connection would, and menus that name
// what was asked for.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "buttons/ChainRowTestSupport.h"
#include "engine/EngineIPC.h"
#include "engine/IPCNotificationManager.h"
#include "model/PluginMenuFlags.h"
#include "model/PluginSettings.h"
#include "model/SettingsVariables.h"
#include "platform/foundation/KeyedArchiver.h"

class StageRowTest : public ChainRowTest {
protected:
    void SetUp() override {
        ChainRowTest::SetUp();
        link.engine->presetLoaded = true;
        globalBypassOn() = false;
    }
    void TearDown() override {
        appkit::setCurrentEventType(std::nullopt);
        link.engine->presetLoaded = false;
        ChainRowTest::TearDown();
    }

    static std::shared_ptr<PluginSettings> stage(const std::string& id, subButtonType kind) {
        auto s = PluginSettings::initWithEnabled(true, std::nullopt);
        s->id = id;
        s->subType = kind;
        return s;
    }
    static fnd::Data archived(const fnd::Value& value) {
        return *fnd::KeyedArchiver::archivedData(fnd::Object(value), false);
    }

    // A row as the row factory leaves it: its ids set after it was made, then a frame of its
    // preferred height in the view.
    template <class Row>
    std::shared_ptr<Row> stageRow(const std::string& pluginID = {}, bool shown = true) {
        auto row = makeRow<Row>();
        row->associatedPluginID = pluginID;
        row->associatedPresetID = preset->id;
        row->associatedPluginStorageID = preset->storageID;
        const double height = std::max(row->preferredSize().height, elementSize(ElementSize::buttonHeight));
        row->setFrame({10, 10, 200, height});
        superview->addSharedSubview(row.get());
        if (shown) {
            row->show();
            // In sight: its views are set up, as its first drawing in a window sets them up.
            row->setUpContents();
        }
        rows.push_back(row);
        return row;
    }
    // The row drawn now, as a paint would draw it.
    static void draw(QtCustomButton& row) { (void)row.grab(); }
    static std::string spoken(QtCustomButton& row) { return row.accessibilityLabel(); }

    // Menus that name what was asked for, in place of the menus' own.
    void recordMenus() {
        customButtonNeighbours().makeAudioDeviceMenu = [](const std::shared_ptr<CustomButton>& row, AudioMenuType type) {
            auto menu = std::make_shared<appkit::Menu>();
            menu->addItem(std::make_shared<appkit::MenuItem>("device " + std::to_string(static_cast<int>(type)) + " " +
                                                             (row ? row->associatedPluginID : "none")));
            return menu;
        };
        customButtonNeighbours().makePluginPopupMenu = [this](const std::string& storageID, const std::string& stageID,
                                                              const std::optional<PluginMenuFlagList>& flags, StageMenuItems) {
            auto menu = std::make_shared<appkit::Menu>();
            menu->addItem(std::make_shared<appkit::MenuItem>("stage " + storageID + " " + stageID));
            stageMenuFlags = flags;
            return menu;
        };
    }

    std::optional<PluginMenuFlagList> stageMenuFlags;  // those of the last stage menu asked for
};
