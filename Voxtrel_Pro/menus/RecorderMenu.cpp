/*
 * Builds a recorder stage's context menu, then on update() reads the shared settings back into
 * ticks, hidden rows and enabled items. Choices travel through the settings: an action turns the
 * chosen item's title into a value and stores it, and the ticks follow when update() next reads
 * it. Titles therefore double as data, so the item texts, the parsing in the actions and the
 * comparisons in update() have to agree. A shared_ptr must own the menu before build() runs,
 * because actions are bound through shared_from_this().
 */
#include "menus/RecorderMenu.h"

#include <charconv>
#include <optional>
#include <system_error>

#include "devices/Alerts.h"
#include "devices/PresetRemoval.h"
#include "engine/EngineIPC.h"
#include "menus/MenusNeighbours.h"
#include "model/Defaults.h"
#include "model/GuiLog.h"
#include "model/PresetGlobals.h"
#include "model/SettingsVocabulary.h"
#include "model/SharedEngineGUI.h"
#include "platform/appkit/Workspace.h"
#include "platform/foundation/Localized.h"

using appkit::ControlStateValue;
using appkit::Menu;
using appkit::MenuItem;

namespace fs = std::filesystem;

namespace {

// setFileType() compares a chosen title with this function's result, so the format items must get
// their titles from here too.
std::string recorderString(const std::string& text) { return fnd::localized(text, "Recorder Menu Item"); }

std::shared_ptr<MenuItem> item(const std::string& title) { return std::make_shared<MenuItem>(title); }

// A title that is a whole unsigned 32-bit decimal number; none otherwise.
std::optional<std::uint32_t> unsignedFromTitle(const std::string& text) {
    // from_chars stops at the first character that is no digit, so the end check matters: "24"
    // gives 24, "24 bit" stops early and gives none, and "4294967296" fails as out of range.
    std::uint32_t number = 0;
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, number);
    if (text.empty() || error != std::errc() || last != end) return std::nullopt;
    return number;
}

// The setting as an unsigned 32-bit number; none when missing or of another type.
std::optional<std::uint32_t> uint32Setting(const std::string& key) {
    const auto value = sharedDefaults().value(key);
    return value ? value->exactUInt32() : std::nullopt;
}

// An empty value is allowed: the bit depth and bit rate actions pass one when the title holds no
// number.
void store(const std::string& key, std::optional<fnd::Value> value) { sharedDefaults().set(key, std::move(value), true); }

// Compares items by identity, not by title, so the ticked item must be one of the menu's own for a
// tick to show.
void tickOnly(const Menu& menu, const std::shared_ptr<MenuItem>& ticked) {
    for (const auto& entry : menu.items()) entry->setState(entry == ticked ? ControlStateValue::on : ControlStateValue::off);
}

// The six recording rates, as their items show them.
constexpr std::uint32_t kRecordingRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

}  // namespace

fs::path defaultRecordingsFolder() { return libraryURL() / supportFolderName() / "Recordings"; }

// MARK: construction

RecorderMenu::RecorderMenu(Passkey, const std::string& pluginID, const std::string& storageID)
    : Menu("RecorderMenu"),
      PluginPopUpMenuProtocol(pluginID, storageID),
      fileTypeMenu(std::make_shared<Menu>()),
      fileTypeItem(item(recorderString("Format"))),
      fileTypeWav(item(recorderString("Wav"))),
      fileTypeAIFF(item(recorderString("AIFF"))),
      fileTypeM4A(item(recorderString("m4a"))),
      bitDepthMenu(std::make_shared<Menu>()),
      bitDepthItem(item(recorderString("Bit Depth"))),
      bitDepth32(item("32")),
      bitDepth24(item("24")),
      bitDepth16(item("16")),
      bitRateMenu(std::make_shared<Menu>()),
      bitRateItem(item(recorderString("Bit Rate"))),
      bitRate320kbps(item("320 kbps")),
      bitRate256kbps(item("256 kbps")),
      bitRate192kbps(item("192 kbps")),
      sampleRateMenu(std::make_shared<Menu>()),
      sampleRateItem(item(recorderString("Sample Rate"))),
      smp44(item("44100")),
      smp48(item("48000")),
      smp88(item("88200")),
      smp96(item("96000")),
      smp176(item("176400")),
      smp196(item("192000")),
      customLocation(item(recorderString("Set Custom Save Location"))),
      showRecordings(item(recorderString("Show In Finder"))) {}

std::shared_ptr<RecorderMenu> RecorderMenu::initWithPluginID(const std::string& associatedPluginID,
                                                             const std::string& associatedPluginStorageID) {
    // Building waits until make_shared has returned: target() calls shared_from_this(), which has
    // no owner to hand out while the constructor runs.
    auto menu = std::make_shared<RecorderMenu>(Passkey{}, associatedPluginID, associatedPluginStorageID);
    menu->build();
    return menu;
}

std::shared_ptr<PluginPopUpMenuProtocol> RecorderMenu::roleTarget() {
    // The cast goes down to the full class first, and the return then converts to the role's base;
    // both pointers share one ownership.
    return std::static_pointer_cast<RecorderMenu>(shared_from_this());
}

void RecorderMenu::target(MenuItem& entry, const std::string& selector, Action action) {
    entry.setAction(selector, std::static_pointer_cast<RecorderMenu>(shared_from_this()), action);
}

// Runs once, from initWithPluginID(). update() uses the remove, shortcut and MIDI items without a
// null check, so they have to be made here first.
void RecorderMenu::build() {
    fileTypeItem->setSubmenu(fileTypeMenu);
    for (const auto& entry : {fileTypeWav, fileTypeAIFF, fileTypeM4A}) fileTypeMenu->addItem(entry);
    sampleRateItem->setSubmenu(sampleRateMenu);
    for (const auto& entry : {smp44, smp48, smp88, smp96, smp176, smp196}) sampleRateMenu->addItem(entry);
    bitDepthItem->setSubmenu(bitDepthMenu);
    for (const auto& entry : {bitDepth16, bitDepth24, bitDepth32}) bitDepthMenu->addItem(entry);
    bitRateItem->setSubmenu(bitRateMenu);
    for (const auto& entry : {bitRate320kbps, bitRate256kbps, bitRate192kbps}) bitRateMenu->addItem(entry);
    // Comes after the submenus are filled, because it walks their items to attach the actions; an
    // item added later would have none until the next update().
    enableSettings(true);
    // Bound here and not in enableSettings(), so the folder can still be shown while a recording
    // runs.
    target(*showRecordings, "showInFinder:", &RecorderMenu::showInFinder);

    removeItem = std::make_shared<PluginPopUpMenuItem>(recorderString(fnd::localized("Remove", "Remove Menu Title")),
                                                       "removePlugin:", associatedPluginID, associatedPluginStorageID);
    target(*removeItem, "removePlugin:", &RecorderMenu::removePlugin);

    addItem(removeItem);
    addItem(MenuItem::separatorItem());
    assignShortcutItem = makeShortcutItem();
    assignMidiItem = makeMIDIItem();
    addItem(assignShortcutItem);
    addItem(assignMidiItem);
    addItem(MenuItem::separatorItem());
    for (const auto& entry : {fileTypeItem, sampleRateItem, bitDepthItem, bitRateItem, customLocation, showRecordings}) {
        addItem(entry);
    }
}

void RecorderMenu::enableSettings(bool enabled) {
    // Pairs each submenu with the one action its items share; the handler tells them apart by the
    // sender's title. A new settings submenu needs a row here, or its items stay without an
    // action.
    const std::pair<const Menu*, std::pair<const char*, Action>> submenus[] = {
        {fileTypeMenu.get(), {"setFileType:", &RecorderMenu::setFileType}},
        {sampleRateMenu.get(), {"setSampleRate:", &RecorderMenu::setSampleRate}},
        {bitDepthMenu.get(), {"setBitDepth:", &RecorderMenu::setBitDepth}},
        {bitRateMenu.get(), {"setBitRate:", &RecorderMenu::setBitRate}},
    };
    // An item without an action shows disabled.
    for (const auto& [submenu, action] : submenus) {
        for (const auto& entry : submenu->items()) {
            if (enabled) {
                target(*entry, action.first, action.second);
            } else {
                entry->removeAction();
            }
        }
    }
    if (enabled) {
        // This item sits in the main menu, outside the submenus of the table, so it is switched
        // separately.
        target(*customLocation, "setLocation:", &RecorderMenu::setLocation);
    } else {
        customLocation->removeAction();
    }
}

// MARK: update

void RecorderMenu::update() {
    // removePlugin() takes the stage id from the chosen item, so the items must carry the menu's
    // present ids.
    for (const auto& entry : {removeItem, assignShortcutItem, assignMidiItem}) {
        entry->associatedPluginID = associatedPluginID;
        entry->associatedPluginStorageID = associatedPluginStorageID;
    }

    // A missing setting compares unequal to every format code, so it ends at Wav like an unknown
    // code does. The fallbacks below work the same way: they choose a tick and store nothing.
    const auto fileType = uint32Setting(std::string(kRecordingFileTypeKey));
    const bool m4a = fileType == kRecordingFileTypeM4A;
    tickOnly(*fileTypeMenu, m4a ? fileTypeM4A : fileType == kRecordingFileTypeAIFF ? fileTypeAIFF : fileTypeWav);
    // Compressed files have a bit rate; uncompressed ones a bit depth and a sample rate.
    bitRateItem->setHidden(!m4a);
    bitDepthItem->setHidden(m4a);
    sampleRateItem->setHidden(m4a);

    const auto bitRate = uint32Setting(std::string(kRecordingBitRateKey));
    // The setting holds the number in the title, in kbps: 256 ticks "256 kbps". Without a listed
    // value 320 is ticked.
    tickOnly(*bitRateMenu, bitRate == 192u ? bitRate192kbps : bitRate == 256u ? bitRate256kbps : bitRate320kbps);
    const auto bitDepth = uint32Setting(std::string(kRecordingBitDepthKey));
    // 24 bits is the fallback, for a missing value as well as for one like 20 that has no item.
    tickOnly(*bitDepthMenu, bitDepth == 16u ? bitDepth16 : bitDepth == 32u ? bitDepth32 : bitDepth24);
    const auto sampleRate = uint32Setting(std::string(kRecordingSampleRateKey));
    // Starts at 44100 and moves only on a match: a stored 96000 becomes "96000" and finds that
    // item, while 22050 finds none and leaves 44100 ticked.
    std::shared_ptr<MenuItem> rateItem = smp44;
    for (const auto& entry : sampleRateMenu->items()) {
        if (sampleRate && std::to_string(*sampleRate) == entry->title()) rateItem = entry;
    }
    tickOnly(*sampleRateMenu, rateItem);

    // The settings stay as they are while a recording runs.
    enableSettings(sharedEngineConnection()->numberOfRecorders() <= 0);
}

// MARK: setting actions

void RecorderMenu::setFileType(const std::shared_ptr<MenuItem>& sender) {
    const std::string& title = sender->title();
    // Wav needs no comparison: any title that is not one of the two below stores its code, the
    // same fallback as in update().
    std::uint32_t fileType = kRecordingFileTypeWAVE;
    if (title == recorderString("AIFF")) fileType = kRecordingFileTypeAIFF;
    if (title == recorderString("m4a")) fileType = kRecordingFileTypeM4A;
    store(std::string(kRecordingFileTypeKey), fnd::Value(fileType));
}

void RecorderMenu::setSampleRate(const std::shared_ptr<MenuItem>& sender) {
    std::uint32_t rate = 44100;
    // Compares the title with the text of each listed rate, so only a rate from the list can be
    // stored. A new rate needs an entry there and a menu item with exactly those digits as title.
    for (const std::uint32_t listed : kRecordingRates) {
        if (sender->title() == std::to_string(listed)) rate = listed;
    }
    store(std::string(kRecordingSampleRateKey), fnd::Value(rate));
}

void RecorderMenu::setBitDepth(const std::shared_ptr<MenuItem>& sender) {
    // The title is the value: "16" stores the number 16, which update() compares with directly.
    const auto depth = unsignedFromTitle(sender->title());
    store(std::string(kRecordingBitDepthKey), depth ? std::optional<fnd::Value>(*depth) : std::nullopt);
}

void RecorderMenu::setBitRate(const std::shared_ptr<MenuItem>& sender) {
    std::string title = sender->title();
    // Takes the unit off before parsing, since unsignedFromTitle() accepts digits only. In "320
    // kbps" the unit is found at 3 and its 5 characters are erased, leaving "320".
    for (auto found = title.find(" kbps"); found != std::string::npos; found = title.find(" kbps")) title.erase(found, 5);
    const auto rate = unsignedFromTitle(title);
    store(std::string(kRecordingBitRateKey), rate ? std::optional<fnd::Value>(*rate) : std::nullopt);
}

// MARK: the save folder

void RecorderMenu::setLocation(const std::shared_ptr<MenuItem>&) {
    // The field holds the panel after this method returns; the handler below has only a weak
    // pointer and cannot keep it alive.
    customLocationPanel = appkit::OpenPanel::openPanel();
    customLocationPanel->setCanChooseDirectories(true);
    customLocationPanel->setCanCreateDirectories(true);
    customLocationPanel->setPrompt(recorderString("Save"));
    customLocationPanel->setLevel(3);
    const std::weak_ptr<appkit::OpenPanel> weakPanel = customLocationPanel;
    customLocationPanel->begin([weakPanel](appkit::ModalResponse response) {
        const auto panel = weakPanel.lock();
        // A cancelled panel, one already gone or one without a folder leaves the stored location
        // as it was.
        if (response != appkit::kModalResponseOK || !panel || !panel->directoryURL()) return;
        // Stored as file URL text, not as a plain path, because showInFinder() parses it with
        // fileURLFromString(). Both sides must keep the same form.
        store(std::string(kCustomRecordLocationKey), fnd::Value(fnd::fileURLString(*panel->directoryURL())));
    });
}

void RecorderMenu::showInFinder(const std::shared_ptr<MenuItem>&) {
    const auto stored = sharedDefaults().value(std::string(kCustomRecordLocationKey));
    // A value that is missing, not a string or not a file URL ends in an empty url, and so in the
    // default folder.
    const std::string* text = stored ? stored->string() : nullptr;
    const auto url = text ? fnd::fileURLFromString(*text) : std::nullopt;
    // Selects the filesystem overloads that do not throw; a custom folder that cannot be examined
    // then counts as no folder.
    std::error_code error;
    fs::path folder;
    // Only a folder is handed over: a file would open in the program that opens its kind.
    if (url && fs::is_directory(url->path, error)) {
        folder = url->path;
    } else {
        // A custom folder that has gone is not made again, and its setting stays; only the default
        // folder is created.
        folder = defaultRecordingsFolder();
        // Before the first recording the folder does not exist yet; the desktop could not show it.
        fs::create_directories(folder, error);
    }
    // The path is one argument of the opener: no character of a folder name is interpreted.
    if (const auto failure = appkit::Workspace::shared().openURL(folder.string())) {
        guiLog("showInFinder: " + *failure);
    }
}

// MARK: removal

void RecorderMenu::removePlugin(const std::shared_ptr<MenuItem>& sender) {
    auto& engine = *sharedEngineConnection();
    if (!engine.presetLoaded.load()) return;
    // A sender of the plain item type carries no stage id, so the menu's own id is used.
    const auto entry = std::dynamic_pointer_cast<PluginPopUpMenuItem>(sender);
    const std::string stageID = entry ? entry->associatedPluginID : associatedPluginID;
    if (const auto button = stageButtonWithID(stageID)) button->removeMenuTrackingObservers();
    // The count is the engine's, not this stage's, so a recording in another recorder stage blocks
    // the removal too.
    if (engine.numberOfRecorders() > 0) {
        showAlert(fnd::localized("You need to stop the current recording session before removing this plugin.",
                                 "Recorder stop warning dialog"),
                  std::nullopt, false, fnd::localized("Cancel", "Cancel Button"), {});
        return;
    }
    // The stage's shortcut binding stays in the registry, unlike the stage menu's removal.
    ::removePlugin(currentPreset(), stageID);
}
