"""The utility rows: the stereo/mono row and the recorder row with its settings menu; what the
recorder's and the preset's menus clear (a key, a MIDI control, a rule); a stereo/mono stage
added to an empty data folder's preset and removed from its row's menu.

Fixture `utility`: the presets "Utility" (current: a stereo/mono stage in stereo, then a
recorder) and "Other"; no MIDI source.
"""

import os
import plistlib
import time
import urllib.parse

from ..basics import APP_NAME, check, poll, run
from ..files import (COMMAND_OPTION, edit_preset_file, edit_property_list, key_of, preset_names_sent, presets_handed,
                     sent_setting, settings_file, stored_stages, unarchive)
from ..registry import scenario
from ..steps import (chain_row, chain_row_names, close_menu, effects_part, named_nodes, open_add_menu, open_main_window,
                     open_stage_menu, preset_row, quit_with_ctrl_q, wait_for_rows, window_with_rows)

UTILITY_ROWS = ["Stereo / Mono Button: Mono", "Recorder Button: Stopped", "Main Output: Desk Speakers"]
RECORDER_MENU = ["Remove", "Assign Shortcut", "Assign MIDI", "Format", "Sample Rate", "Bit Depth",
                 "Set Custom Save Location", "Show In Finder"]
REFUSED_REMOVAL = "You need to stop the current recording session before removing this plugin."
REFUSED_SWITCH = "You can't change presets during an active recording session!"


# MARK: helpers


def rec_folder(application):
    return os.path.join(application.home, "Rec Folder")


def store_location(application, text):
    """Writes "customRecordLocation" into the fixture's settings before the application starts."""
    edit_property_list(settings_file(application), lambda settings: settings.update(customRecordLocation=text))


def with_folder_location(application):
    os.makedirs(rec_folder(application))
    store_location(application, "file://" + urllib.parse.quote(rec_folder(application) + "/"))


def caption(walk, row, text):
    """The row's large caption reads the text."""
    return named_nodes(walk, row, text)


def wait_for_caption(walk, window, prefix, text):
    poll(f'"{text}" on the row {prefix}…', lambda: caption(walk, chain_row(walk, window, prefix), text), bound=10,
         pump=walk.a11y.pump)


def click_row(walk, window, prefix):
    x, y, width, height = walk.a11y.extents(chain_row(walk, window, prefix))
    walk.desktop.click(x + width // 3, y + height // 2)


def start_messages(application):
    return application.engine_messages("Plugin.Recorder.Start")


def start_recording(walk, application, window):
    starts = len(start_messages(application))
    click_row(walk, window, "Recorder Button:")
    poll('"Plugin.Recorder.Start" sent', lambda: len(start_messages(application)) > starts)
    wait_for_rows(walk, window, [UTILITY_ROWS[0], "Recorder Button: Recording", UTILITY_ROWS[2]], "the recording row")
    wait_for_caption(walk, window, "Recorder Button:", "STOP")
    return start_messages(application)[-1]


def stop_recording(walk, application, window):
    stops = len(application.engine_messages("Plugin.Recorder.Stop"))
    click_row(walk, window, "Recorder Button:")
    poll('"Plugin.Recorder.Stop" sent', lambda: len(application.engine_messages("Plugin.Recorder.Stop")) > stops)
    wait_for_rows(walk, window, UTILITY_ROWS, "the stopped row")
    wait_for_caption(walk, window, "Recorder Button:", "RECORD")


def refusal(walk, application, text):
    """The modal alert that reads the text."""
    return poll(f"the alert {text!r}",
                lambda: next((win for win in application.windows() if named_nodes(walk, win, text)), None),
                pump=walk.a11y.pump)


def dismiss(walk, alert):
    buttons = walk.a11y.find_all(alert, role="push button", name="Cancel")
    check(len(buttons) == 1, f"the alert shows {len(buttons)} Cancel buttons")
    walk.menus.click(buttons[0])
    poll("the alert to close", lambda: "showing" not in walk.a11y.states(alert), pump=walk.a11y.pump)


def region_hash(path, box):
    x, y, width, height = box
    return run(["convert", path, "-crop", f"{width}x{height}+{x}+{y}", "+repage", "-format", "%#", "info:-"]).stdout


def shown_titles(walk, menu):
    """The titles of the items the menu shows (a hidden item stays listed, showing nothing)."""
    return [title for title, role, states in walk.menus.items(menu) if role != "separator" and "showing" in states]


def item_enabled(walk, menu, title):
    return "enabled" in walk.a11y.states(walk.menus.item(menu, title))


def open_recorder_menu(walk, window):
    return open_stage_menu(walk, chain_row(walk, window, "Recorder Button:"))


def stage_names(application, name):
    return [stage.get("subButtonType") for stage in stored_stages(application.stored_preset(name))]


# MARK: scenarios


@scenario("utility")
def stereo_mono_toggle(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, UTILITY_ROWS, "Utility's chain")
    wait_for_caption(walk, window, "Stereo / Mono Button:", "STEREO")
    click_row(walk, window, "Stereo / Mono Button:")
    poll('"Plugin.Set.StereoMono" sent', lambda: application.engine_messages("Plugin.Set.StereoMono"))
    wait_for_rows(walk, window, ["Stereo / Mono Button: Stereo"] + UTILITY_ROWS[1:], "the row in mono")
    wait_for_caption(walk, window, "Stereo / Mono Button:", "MONO")
    sent = application.engine_messages("Plugin.Set.StereoMono")
    check(len(sent) == 1 and sent[0].get("param1") is True, f'one click sent {sent}')
    check(sent[0].get("pluginID") == "walkutilitystage0", f'the click sent {sent[0]}')
    walk.screenshot("-mono")

    menu = open_stage_menu(walk, chain_row(walk, window, "Stereo / Mono Button:"))
    titles = walk.menus.titles(menu)
    check("Remove" in titles and "Rename" not in titles, f"the stereo/mono row's menu shows {titles}")
    walk.screenshot("-menu")
    close_menu(walk, menu)

    # Alt+click opens the shortcut popover; Ctrl+Alt+M (Command-Option-M) is recorded.
    x, y, width, height = walk.a11y.extents(chain_row(walk, window, "Stereo / Mono Button:"))
    gui_updates = len(application.engine_messages("Preset.GUI.Update"))
    windows = len(walk.desktop.top_level_windows(application.pid))
    walk.desktop.xdotool("mousemove", x + width // 3, y + height // 2, "keydown", "alt", "click", 1)
    try:
        # Alt stays held until the popover shows: the click is read with the keys held then.
        poll("the shortcut popover", lambda: len(walk.desktop.top_level_windows(application.pid)) > windows, bound=10)
    finally:
        walk.desktop.xdotool("keyup", "alt")
    walk.screenshot("-popover")
    walk.desktop.key("ctrl+alt+m")
    poll("the shortcut stored and sent", lambda: len(application.engine_messages("Preset.GUI.Update")) > gui_updates)
    check(len(application.engine_messages("Plugin.Set.StereoMono")) == 1, "recording the shortcut switched the stage")
    poll("the shortcut's caption", lambda: [n for n in walk.a11y.find_all(chain_row(walk, window, "Stereo / Mono"))
                                            if n.name.endswith("M")], bound=10, pump=walk.a11y.pump)
    walk.screenshot("-shortcut")

    # With the window closed the shortcut switches the stage back. Losing the focus, the
    # application takes the engine's copy of the preset: that comes first.
    fetches = len(application.engine_calls("getProcessPresetWithPreset:"))
    application.click_tray_icon(1)
    poll("the main window to close", lambda: not any(win.name == f"{APP_NAME} Window" for win in application.windows()),
         pump=walk.a11y.pump)
    poll("the engine's copy fetched", lambda: len(application.engine_calls("getProcessPresetWithPreset:")) > fetches)
    time.sleep(0.5)
    walk.desktop.key("ctrl+alt+m")
    poll('a second "Plugin.Set.StereoMono"', lambda: len(application.engine_messages("Plugin.Set.StereoMono")) == 2)
    second = application.engine_messages("Plugin.Set.StereoMono")[1]
    check(second.get("param1") is False, f"the shortcut sent {second}")

    window = window_with_rows(walk, application, UTILITY_ROWS, "the row in stereo again")
    wait_for_caption(walk, window, "Stereo / Mono Button:", "STEREO")
    walk.screenshot("-stereo")
    quit_with_ctrl_q(walk, application, window)
    stage = application.stored_preset("Utility")["Plugins"]["Plugin 0"]
    check(stage.get("buttonActive") is False, f'"buttonActive" is {stage.get("buttonActive")!r} after the quit')


@scenario("utility")
def recorder_start_stop(walk, fixture):
    application = walk.launch(fixture, with_folder_location)
    window = window_with_rows(walk, application, UTILITY_ROWS, "Utility's chain")
    wait_for_caption(walk, window, "Recorder Button:", "RECORD")
    start = start_recording(walk, application, window)
    url = "file://" + urllib.parse.quote(rec_folder(application) + "/")
    check(start.get("pluginID") == "walkutilitystage1", f"the start names {start.get('pluginID')!r}")
    check(url in repr(start.get("param1")), f"the start carries {start.get('param1')!r}, not {url}")

    # The spinner turns at the row's right end while it records.
    x, y, width, height = walk.a11y.extents(chain_row(walk, window, "Recorder Button:"))
    box = (x + width - height, y, height, height)
    first = region_hash(walk.screenshot("-recording"), box)
    poll("the spinner to turn", lambda: region_hash(walk.screenshot("-turning"), box) != first, bound=5)

    # No preset switch while it records.
    handed = presets_handed(application)
    walk.menus.click(effects_part(walk, window, "Preset: Other"))
    alert = refusal(walk, application, REFUSED_SWITCH)
    walk.screenshot("-refused")
    dismiss(walk, alert)
    check(presets_handed(application) == handed, "the refused switch handed a preset to the engine")
    check(preset_names_sent(application)[-1:] == ["Utility"], f"presets handed: {preset_names_sent(application)}")

    stop_recording(walk, application, window)
    stop = application.engine_messages("Plugin.Recorder.Stop")
    check(len(stop) == 1 and stop[0].get("pluginID") == "walkutilitystage1", f"the stop sent {stop}")
    walk.screenshot("-stopped")


@scenario("utility")
def recorder_menu(walk, fixture):
    def prepare(application):
        with_folder_location(application)
        application.record_opener()

    application = walk.launch(fixture, prepare)
    window = window_with_rows(walk, application, UTILITY_ROWS, "Utility's chain")
    menu = open_recorder_menu(walk, window)
    check(shown_titles(walk, menu) == RECORDER_MENU, f"the recorder's menu shows {shown_titles(walk, menu)}")
    formats = walk.menus.open(lambda: walk.menus.click(walk.menus.item(menu, "Format")))
    check(walk.menus.titles(formats) == ["Wav", "AIFF", "m4a"], f"Format shows {walk.menus.titles(formats)}")
    walk.screenshot("-menu")
    close_menu(walk, formats)
    close_menu(walk, menu)

    # While it records the settings are disabled and the removal is refused.
    start_recording(walk, application, window)
    menu = open_recorder_menu(walk, window)
    for title in ("Format", "Sample Rate", "Bit Depth"):
        submenu = walk.menus.open(lambda title=title: walk.menus.click(walk.menus.item(menu, title)))
        titles = shown_titles(walk, submenu)
        disabled = [t for t in titles if not item_enabled(walk, submenu, t)]
        check(titles and disabled == titles, f"while recording {title} shows {titles}, {disabled} disabled")
        close_menu(walk, submenu)
    check(not item_enabled(walk, menu, "Set Custom Save Location"), '"Set Custom Save Location" is enabled while recording')
    walk.screenshot("-recording")
    walk.menus.click(walk.menus.item(menu, "Remove"))
    alert = refusal(walk, application, REFUSED_REMOVAL)
    walk.screenshot("-refused")
    dismiss(walk, alert)
    check(chain_row_names(walk, window)[1] == "Recorder Button: Recording", "the refused removal took the row")
    stop_recording(walk, application, window)

    # Stopped: a format is chosen and reaches the engine.
    updates = len(application.engine_messages("DefaultSettings.Update"))
    menu = open_recorder_menu(walk, window)
    walk.menus.choose(menu, ["Format", "AIFF"])
    poll('"DefaultSettings.Update" sent', lambda: len(application.engine_messages("DefaultSettings.Update")) > updates)
    time.sleep(0.5)
    sent = len(application.engine_messages("DefaultSettings.Update")) - updates
    check(sent == 1, f'choosing AIFF sent "DefaultSettings.Update" {sent} times')
    check(sent_setting(application, "recordingFileType") == 1095321158,
          f'the engine has "recordingFileType" {sent_setting(application, "recordingFileType")!r}')

    # "Show In Finder" hands the folder to the opener, as one argument.
    menu = open_recorder_menu(walk, window)
    walk.menus.click(walk.menus.item(menu, "Show In Finder"))
    opened = poll("the opener to run", application.opened)
    check(len(opened) == 1 and len(opened[0]) == 1 and os.path.normpath(opened[0][0]) == rec_folder(application),
          f"the opener was called with {opened}")

    # Stopped, the removal goes through.
    menu = open_recorder_menu(walk, window)
    walk.menus.click(walk.menus.item(menu, "Remove"))
    wait_for_rows(walk, window, [UTILITY_ROWS[0], UTILITY_ROWS[2]], "the chain without the recorder")
    walk.screenshot("-removed")
    quit_with_ctrl_q(walk, application, window)
    file_type = application.settings().get("recordingFileType")
    check(file_type == 1095321158, f'"recordingFileType" is {file_type!r} after the quit')
    check(stage_names(application, "Utility") == ["stereoMono"], f"Utility holds {stage_names(application, 'Utility')}")


@scenario("utility")
def recorder_bad_location(walk, fixture):
    # A location that is no file URL: the start carries none.
    application = walk.launch(fixture, lambda app: store_location(app, "abc"))
    window = window_with_rows(walk, application, UTILITY_ROWS, "Utility's chain")
    start = start_recording(walk, application, window)
    check("file://" not in repr(start.get("param1")), f"the start carries {start.get('param1')!r}")
    check(isinstance(start.get("param1"), dict) and start["param1"].get("$class") == "NSNull",
          f"the start carries {start.get('param1')!r}, not the null object")
    walk.screenshot("-recording")
    stop_recording(walk, application, window)
    quit_with_ctrl_q(walk, application, window)

    # A location that is a file: "Show In Finder" shows the default folder, never the file.
    def prepare(app):
        take = os.path.join(app.home, "take.wav")
        with open(take, "w") as f:
            f.write("not a folder")
        store_location(app, "file://" + urllib.parse.quote(take))
        app.record_opener()

    second = walk.launch(fixture, prepare)
    window = window_with_rows(walk, second, UTILITY_ROWS, "Utility's chain")
    menu = open_recorder_menu(walk, window)
    walk.menus.click(walk.menus.item(menu, "Show In Finder"))
    opened = poll("the opener to run", second.opened)
    recordings = os.path.join(second.data, "Recordings")
    check(opened == [[recordings]], f"the opener was called with {opened}, not {[[recordings]]}")
    check(os.path.isdir(recordings), "the default Recordings folder was not made")
    walk.screenshot("-shown")


# MARK: what the menus clear

# The key shortcuts stored for the preset and the stereo/mono stage: Ctrl+Alt+4 and Ctrl+Alt+5 here.
KEY_4, KEY_5 = 21, 23


def bound(wrapper, key=None, midi=False):
    """The archived shortcut wrapper with, on its main side, the key (Command-Option) or a MIDI
    packet (a control change from "Walk Keys")."""
    archive = plistlib.loads(wrapper)
    objects = archive["$objects"]
    root = objects[archive["$top"]["root"].data]

    def add(item):
        objects.append(item)
        return plistlib.UID(len(objects) - 1)

    if key is not None:
        root["mainButtonKeyCode"] = add(key)
        root["mainButtonModifier"] = add(COMMAND_OPTION)
    if midi:
        packet = ["$null", {"$class": plistlib.UID(4), "packet": plistlib.UID(2), "endPoint": plistlib.UID(3)},
                  {"$class": plistlib.UID(5), "NS.objects": [176, 7, 100]}, "Walk Keys",
                  {"$classname": "Voxtrel_Pro.MyMidiPacket", "$classes": ["Voxtrel_Pro.MyMidiPacket", "NSObject"]},
                  {"$classname": "NSArray", "$classes": ["NSArray", "NSObject"]}]
        root["mainButtonMidiPacket"] = add(plistlib.dumps(
            {"$archiver": "NSKeyedArchiver", "$objects": packet, "$top": {"root": plistlib.UID(1)}, "$version": 100000},
            fmt=plistlib.FMT_BINARY))
    return plistlib.dumps(archive, fmt=plistlib.FMT_BINARY)


@scenario("utility")
def clear_bindings_and_rule(walk, fixture):
    """Utility stored with a key of its own and the rule to load on a device's connection, its
    stereo/mono stage with a key and its recorder with a MIDI control: "Clear MIDI" from the
    recorder's menu, "Clear Shortcut" from the stage's and the preset's, the rule unticked, and
    the file holds none of them."""

    def prepare(application):
        def bind(stored):
            stored["Options"]["shortcuts"] = bound(stored["Options"]["shortcuts"], key=KEY_4)
            stored["Options"]["autoLoadOnDeviceDiscovery"] = True
            stages = stored["Plugins"]
            stages["Plugin 0"]["shortcuts"] = bound(stages["Plugin 0"]["shortcuts"], key=KEY_5)
            stages["Plugin 1"]["shortcuts"] = bound(stages["Plugin 1"]["shortcuts"], midi=True)

        edit_preset_file(application, "Utility", bind)

    application = walk.launch(fixture, prepare)
    window = window_with_rows(walk, application, UTILITY_ROWS, "Utility's chain")
    for prefix, clear in (("Recorder Button:", "Clear MIDI"), ("Stereo / Mono Button:", "Clear Shortcut")):
        menu = open_stage_menu(walk, chain_row(walk, window, prefix))
        check(clear in shown_titles(walk, menu), f"the menu of {prefix!r} shows {shown_titles(walk, menu)}")
        walk.menus.click(walk.menus.item(menu, clear))
        poll("the menu to close", lambda: not walk.menus.is_showing(menu), pump=walk.a11y.pump)
        menu = open_stage_menu(walk, chain_row(walk, window, prefix))
        check(not [t for t in shown_titles(walk, menu) if t.startswith("Clear")],
              f"after {clear!r} the menu of {prefix!r} shows {shown_titles(walk, menu)}")
        close_menu(walk, menu)

    menu = open_stage_menu(walk, preset_row(walk, window, "Utility"))
    walk.menus.click(walk.menus.item(menu, "Clear Shortcut"))
    poll("the menu to close", lambda: not walk.menus.is_showing(menu), pump=walk.a11y.pump)
    walk.menus.choose(open_stage_menu(walk, preset_row(walk, window, "Utility")),
                      ["Preset Rules", "Load On Device Connection"])
    menu = open_stage_menu(walk, preset_row(walk, window, "Utility"))
    check("Assign Shortcut" in shown_titles(walk, menu), f"the preset's menu shows {shown_titles(walk, menu)}")
    rules = walk.menus.open(lambda: walk.menus.click(walk.menus.item(menu, "Preset Rules")))
    check("checked" not in walk.a11y.states(walk.menus.item(rules, "Load On Device Connection")),
          '"Load On Device Connection" is still ticked')
    walk.screenshot("-cleared")
    close_menu(walk, rules)
    close_menu(walk, menu)

    quit_with_ctrl_q(walk, application, window)
    stored = application.stored_preset("Utility")
    check(key_of(stored["Options"]["shortcuts"])[0] is None, f"Utility keeps the key {key_of(stored['Options']['shortcuts'])}")
    check(stored["Options"].get("autoLoadOnDeviceDiscovery") is False,
          f'Utility keeps "autoLoadOnDeviceDiscovery" {stored["Options"].get("autoLoadOnDeviceDiscovery")!r}')
    stereo, recorder = (unarchive(stored["Plugins"][f"Plugin {n}"]["shortcuts"]) for n in (0, 1))
    check(stereo.get("mainButtonKeyCode") is None, f"the stereo/mono stage keeps its key: {stereo}")
    check(recorder.get("mainButtonMidiPacket") == {"$class": "NSNull"}, f"the recorder keeps its MIDI control: {recorder}")


# MARK: a stereo/mono stage added and removed


def handed_kinds(application):
    """The kinds of the stages of the chain last handed to the engine."""
    preset = application.engine_calls("setProcessPresetWithPreset:")[-1][1]
    return [stage.get("subType") for stage in preset.get("plugins") or [] if isinstance(stage, dict)]


@scenario("fresh")
def stereo_mono_remove(walk, fixture):
    """An empty data folder: a stereo/mono stage added from the add menu is kept in the preset's
    file; at the next launch "Remove" in its row's menu takes it from the chain, from what the
    engine is handed and from the file."""
    application = walk.launch(fixture)
    window = open_main_window(walk, application)
    wait_for_rows(walk, window, ["", "Main Output: Built-in Output"], "the empty chain")
    handed = presets_handed(application)
    walk.menus.click(walk.menus.item(open_add_menu(walk, window), "Stereo/Mono"))
    added = ["Stereo / Mono Button: Mono", "Main Output: Built-in Output"]
    wait_for_rows(walk, window, added, "the stereo/mono row")
    poll("the chain with the stage handed to the engine",
         lambda: presets_handed(application) > handed and handed_kinds(application) == ["stereoMono"])
    quit_with_ctrl_q(walk, application, window)
    check(stage_names(application, "Default Preset") == ["stereoMono"],
          f"the file holds {stage_names(application, 'Default Preset')} after the stage was added")

    application.start()
    window = window_with_rows(walk, application, added, "the stored stage at the next launch")
    menu = open_stage_menu(walk, chain_row(walk, window, "Stereo / Mono Button:"))
    walk.screenshot("-menu")
    handed = presets_handed(application)
    walk.menus.click(walk.menus.item(menu, "Remove"))
    wait_for_rows(walk, window, ["", "Main Output: Built-in Output"], "the chain without the stage")
    poll("the empty chain handed to the engine",
         lambda: presets_handed(application) > handed and handed_kinds(application) == [])
    walk.screenshot("-removed")
    quit_with_ctrl_q(walk, application, window)
    check(stage_names(application, "Default Preset") == [],
          f"the file holds {stage_names(application, 'Default Preset')} after the removal")
