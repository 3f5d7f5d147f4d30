"""The chain's device rows: the audio input, the outputs and the main output with their menus."""

import os
import plistlib
import time

from ..basics import APP_NAME, WalkFailure, check, poll
from ..files import preset_names_sent, preset_options, stored_stages
from ..registry import scenario
from ..steps import (chain_row, chain_row_names, chain_rows, click_routing_box, close_menu, open_main_window, open_stage_menu, preset_row,
                     quit_with_ctrl_q, rename_from_menu, wait_for_preset_rows, wait_for_rows, window_with_rows)

MORNING_ROWS = ["Audio Input: USB Headset", "Audio Output: Rehearsal Room Moni", "Audio Output: Output Missing",
                "Main Output: Desk Speakers"]


def open_row_menu(walk, row, bands=1):
    """Clicks the row's title band: the upper one of a row of two (its slider is in the lower)."""
    x, y, w, h = walk.a11y.extents(row)
    return walk.menus.open(lambda: walk.desktop.click(x + w // 3, y + h // (2 * bands)))


def menu_entries(walk, menu):
    """The menu's titles with "-" for a separator, in order."""
    return [title for title, _, _ in walk.menus.items(menu)]


@scenario("chain_devices")
def chain_devices_open(walk, fixture):
    application = walk.launch(fixture)
    window = open_main_window(walk, application)
    wait_for_rows(walk, window, MORNING_ROWS, "Morning's chain")
    names = [node.name for node in walk.a11y.find_all(window)]
    for expected in (f"{APP_NAME} v2", "Preset: Evening", "Preset: Morning", "Preset: Night"):
        check(expected in names, f"the main window shows no {expected!r}: {names}")
    wx, wy, ww, wh = walk.a11y.extents(window)
    for row in chain_rows(walk, window):
        x, y, w, h = walk.a11y.extents(row)
        check(w > 0 and h > 0 and wx <= x and x + w <= wx + ww and wy <= y and y + h <= wy + wh,
              f"the row {row.name!r} at {(x, y, w, h)} is not inside the window at {(wx, wy, ww, wh)}")


@scenario("chain_devices")
def output_device_menu(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, MORNING_ROWS, "Morning's chain")
    menu = open_row_menu(walk, chain_row(walk, window, "Main Output:"))
    entries = menu_entries(walk, menu)
    check(entries == ["Routing", "Rename", "-", "Desk Speakers", "USB Headset", "Rehearsal Room M..."],
          f"the main output's menu shows {entries}")
    walk.screenshot("-menu")
    before = len(application.engine_calls("setProcessPresetWithPreset:"))
    check(click_routing_box(walk, menu), "the box In 1 \u2192 Out 2 was already checked")
    poll("the preset handed to the engine", lambda: len(application.engine_calls("setProcessPresetWithPreset:")) > before)
    time.sleep(1)
    sent = len(application.engine_calls("setProcessPresetWithPreset:")) - before
    check(sent == 1, f"checking one box handed the preset to the engine {sent} times")
    walk.screenshot("-routed")
    walk.desktop.key("Escape")
    walk.desktop.key("Escape")


@scenario("chain_devices")
def choose_output_device(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, MORNING_ROWS, "Morning's chain")
    menu = open_row_menu(walk, chain_row(walk, window, "Main Output:"))
    loads = len(application.engine_messages("Preset.Load"))
    walk.menus.click(walk.menus.item(menu, "USB Headset"))
    wait_for_rows(walk, window, MORNING_ROWS[:-1] + ["Main Output: USB Headset"], "the chosen output")
    poll('"Preset.Load" sent', lambda: len(application.engine_messages("Preset.Load")) > loads)
    walk.screenshot("-chosen")
    quit_with_ctrl_q(walk, application, window)
    device = preset_options(application, "Morning").get("Output Device")
    check(device == "USBHeadset", f"Morning's \"Output Device\" is {device!r} after the quit")


@scenario("chain_devices")
def input_row(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, MORNING_ROWS, "Morning's chain")
    row = chain_row(walk, window, "Audio Input:")
    menu = open_row_menu(walk, row, bands=2)
    entries = menu_entries(walk, menu)
    check(entries == ["Routing", "Rename", "-", "USB Headset", "Desk Microphone"],
          f"the audio input's menu shows {entries}")
    walk.screenshot("-menu")
    close_menu(walk, menu)
    sliders = walk.a11y.find_all(row, role="slider")
    check(len(sliders) == 1, f"the audio input row shows {len(sliders)} sliders")
    x, y, w, h = walk.a11y.extents(sliders[0])
    sets = len(application.engine_messages("Plugin.Mix.Set"))
    walk.desktop.xdotool("mousemove", x + w // 2, y + h // 2, "mousedown", 1)
    walk.desktop.xdotool("mousemove", x + w * 3 // 4, y + h // 2)
    walk.desktop.xdotool("mousemove", x + w - 1, y + h // 2, "mouseup", 1)
    poll('"Plugin.Mix.Set" sent', lambda: len(application.engine_messages("Plugin.Mix.Set")) > sets)
    # The drag sends a value at each step; the last one is the end of the slider.
    try:
        poll('"Plugin.Mix.Set" with 1', lambda: application.engine_messages("Plugin.Mix.Set")[-1].get("param1") == 1.0,
             bound=5)
    except WalkFailure:
        last = application.engine_messages("Plugin.Mix.Set")[-1]
        raise WalkFailure(f'the last "Plugin.Mix.Set" carries {last.get("param1")!r}')
    poll('"Mix: 100%"', lambda: walk.a11y.find_all(row, name="Mix: 100%"), pump=walk.a11y.pump)


@scenario("chain_devices")
def rename_and_mute_output(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, MORNING_ROWS, "Morning's chain")
    row = chain_row(walk, window, "Main Output:")
    rename_from_menu(walk, open_row_menu(walk, row), row, "Desk")
    wait_for_rows(walk, window, MORNING_ROWS[:-1] + ["Main Output: Desk"], "the renamed output")
    poll('"Device Name" stored', lambda: preset_options(application, "Morning").get("Device Name") == "Desk", bound=5)
    walk.screenshot("-renamed")

    row = chain_row(walk, window, "Main Output:")
    toggles = [t for t in walk.a11y.find_all(row) if t.name.startswith("Bypass Main Output")]
    check(len(toggles) == 1, f"the main output row shows {len(toggles)} bypass toggles")
    check("checked" not in walk.a11y.states(toggles[0]), "the output shows as muted before the click")
    resets = len(application.engine_messages("Preset.Reset"))
    walk.menus.click(toggles[0])
    poll('"Preset.Reset" sent', lambda: len(application.engine_messages("Preset.Reset")) > resets)
    poll("the toggle checked", lambda: "checked" in walk.a11y.states(
        [t for t in walk.a11y.find_all(chain_row(walk, window, "Main Output:"))
         if t.name.startswith("Bypass Main Output")][0]), pump=walk.a11y.pump)
    walk.screenshot("-muted")
    quit_with_ctrl_q(walk, application, window)
    muted = preset_options(application, "Morning").get("outputMuted")
    check(muted is True, f'Morning\'s "outputMuted" is {muted!r} after the quit')


@scenario("chain_devices")
def audio_out_row_menu(walk, fixture):
    """An audio-output stage's row: a click opens its device menu, a device chosen there becomes
    the stage's; a right click opens the stage menu, without shortcut items."""
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, MORNING_ROWS, "Morning's chain")
    menu = open_row_menu(walk, chain_row(walk, window, "Audio Output: Rehearsal"))
    entries = menu_entries(walk, menu)
    check(entries[:3] == ["Routing", "Rename", "-"] and "Desk Speakers" in entries,
          f"the audio output's menu shows {entries}")
    walk.screenshot("-menu")
    loads = len(application.engine_messages("Preset.Load"))
    walk.menus.click(walk.menus.item(menu, "Desk Speakers"))
    rows = [MORNING_ROWS[0], "Audio Output: Desk Speakers"] + MORNING_ROWS[2:]
    wait_for_rows(walk, window, rows, "the chosen device")
    poll('"Preset.Load" sent', lambda: len(application.engine_messages("Preset.Load")) > loads)

    x, y, w, h = walk.a11y.extents(chain_row(walk, window, "Audio Output: Desk"))
    stage_menu = walk.menus.open(lambda: walk.desktop.click(x + w // 3, y + h // 2, 3))
    titles = walk.menus.titles(stage_menu)
    check(titles and not [t for t in titles if "Shortcut" in t or "MIDI" in t],
          f"the audio output's stage menu shows {titles}")
    walk.screenshot("-stage-menu")
    close_menu(walk, stage_menu)

    quit_with_ctrl_q(walk, application, window)
    stages = stored_stages(application.stored_preset("Morning"))
    check(stages[1].get("outputDevice") == "DeskSpeakers" and stages[2].get("outputDevice") == "UnpluggedInterface",
          f"the output stages are stored with {[s.get('outputDevice') for s in stages]}")


# MARK: devices plugged in and out while the application runs

HEADSET = {"UID": "USBHeadset", "Manufacturer": "Walk", "Name": "USB Headset", "Input": {"Channels": 1},
           "Output": {"Channels": 2, "Volumes": {"0": 0.75}, "Mutes": {"0": False}}, "Sample Rates": [44100.0, 48000.0]}


def hardware_file(application):
    return os.path.join(application.data, "Simulated Audio Hardware.plist")


def plug_in(application, device):
    """Adds the device to the simulated hardware, replacing the file as an editor that saves
    safely does."""
    path = hardware_file(application)
    with open(path, "rb") as f:
        hardware = plistlib.load(f)
    hardware["Devices"].append(device)
    with open(path + ".new", "wb") as f:
        plistlib.dump(hardware, f)
    os.replace(path + ".new", path)


def unplug(application, uid):
    """Takes the device out of the simulated hardware, editing the file in place."""
    path = hardware_file(application)
    with open(path, "rb") as f:
        hardware = plistlib.load(f)
    hardware["Devices"] = [d for d in hardware["Devices"] if d.get("UID") != uid]
    with open(path, "wb") as f:
        plistlib.dump(hardware, f)


def main_output_entries(walk, window):
    menu = open_row_menu(walk, chain_row(walk, window, "Main Output:"))
    entries = menu_entries(walk, menu)
    close_menu(walk, menu)
    return entries


@scenario("device_rules")
def device_plugged(walk, fixture):
    """Night plays on the USB Headset: its rules, set from its menu, load it when the headset
    is plugged in and load Evening when the headset goes."""
    application = walk.launch(fixture)
    window = open_main_window(walk, application)
    wait_for_preset_rows(walk, window, ["Preset: Evening", "Preset: Night"], "the stored presets")
    check("USB Headset" not in main_output_entries(walk, window), "the headset is offered before it is plugged in")

    walk.menus.choose(open_stage_menu(walk, preset_row(walk, window, "Night")), ["Preset Rules", "Load On Device Connection"])
    walk.menus.choose(open_stage_menu(walk, preset_row(walk, window, "Night")),
                      ["Preset Rules", "Load Preset On Device Disconnection", "Evening"])
    poll("Night's connection rule stored", lambda: preset_options(application, "Night").get("autoLoadOnDeviceDiscovery") is True,
         bound=10)
    check(preset_names_sent(application)[-1:] == ["Evening"], f"the engine holds {preset_names_sent(application)[-1:]}")

    handed = len(preset_names_sent(application))
    plug_in(application, HEADSET)
    poll("Night loaded when the headset is plugged in", lambda: "Night" in preset_names_sent(application)[handed:])
    poll("Night's chain on the headset", lambda: "Main Output: USB Headset" in chain_row_names(walk, window),
         pump=walk.a11y.pump)
    entries = main_output_entries(walk, window)
    check("USB Headset" in entries, f"the main output's menu shows {entries} with the headset plugged in")
    walk.screenshot("-plugged")

    handed = len(preset_names_sent(application))
    unplug(application, "USBHeadset")
    poll("Evening loaded when the headset is unplugged", lambda: "Evening" in preset_names_sent(application)[handed:])
    poll("Evening's chain on the speakers", lambda: "Main Output: Desk Speakers" in chain_row_names(walk, window),
         pump=walk.a11y.pump)
    entries = main_output_entries(walk, window)
    check("USB Headset" not in entries, f"the main output's menu shows {entries} with the headset unplugged")
    walk.screenshot("-unplugged")

    quit_with_ctrl_q(walk, application, window)
    night = preset_options(application, "Night")
    check(night.get("autoLoadOnDeviceDiscovery") is True, f"Night's connection rule is {night.get('autoLoadOnDeviceDiscovery')!r}")
    check(night.get("presetToLoadOnDeviceDisconnect"), "Night names no preset for the disconnection")
    last = application.settings().get("lastLoadedPreset")
    check(last == "Evening", f'"lastLoadedPreset" is {last!r} after the quit')
