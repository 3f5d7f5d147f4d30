#!/usr/bin/python3
"""The end of a session and the preset files, as a table of cases on the built application.

Each case starts the built application with a fresh home folder on a private X server with a
tray, as the application walk does (its package walk/ gives the desktop, the application and
what it shows and stores), changes something as a person would or hands it a file this version
does not expect, ends the application the way the case says and reads what it left.

    session_end_table.py --app <Voxtrel executable> --out <folder> [CASE ...]

Without a case every one runs. Every wait is a bounded poll; every process started here is ended
by its pid. Run it with /usr/bin/python3, which has Debian's python3-pyatspi.
"""

import argparse
import os
import shutil
import signal
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from walk.basics import check, poll  # noqa: E402 — after the path that finds the package
from walk.files import (edit_preset_file, file_bytes, preset_files, preset_names_sent, presets_handed,  # noqa: E402
                        stage_names_of, stored_stages)
from walk.runner import Walk  # noqa: E402
from walk.steps import (CHAIN_ROWS, chain_row, dialog_with_button, open_add_menu, open_stage_menu,  # noqa: E402
                        quit_with_ctrl_q, rename_from_menu, unreadable_chain_row, wait_for_rows, window_with_rows)

CASES = []  # (name, fixture, function)


def toggle(walk, window, prefix):
    found = [n for n in walk.a11y.find_all(window) if n.name.startswith(prefix)]
    check(len(found) == 1, f"{len(found)} toggles are named {prefix!r}…")
    return found[0]


# MARK: one change each, made in the main window; each returns what its file must show

def add_gain(walk, application, window):
    handed = presets_handed(application)
    menu = open_add_menu(walk, window)
    walk.menus.click(walk.menus.item(menu, "Gain"))
    wait_for_rows(walk, window, CHAIN_ROWS[:4] + ["Trim Plugin: 0.0 dB", CHAIN_ROWS[4]], "the gain added")
    poll("the preset handed to the engine", lambda: presets_handed(application) > handed)
    return "five stages, the last a trim", lambda stored: [s.get("subButtonType") for s in stored_stages(stored)] == [
        "none", "inputTrim", "delay", "none", "inputTrim"]


def remove_compressor(walk, application, window):
    handed = presets_handed(application)
    menu = open_stage_menu(walk, chain_row(walk, window, "Plugin: Compressor"))
    walk.menus.click(walk.menus.item(menu, "Remove"))
    wait_for_rows(walk, window, CHAIN_ROWS[:3] + CHAIN_ROWS[4:], "the chain without the Compressor")
    poll("the preset handed to the engine", lambda: presets_handed(application) > handed)
    return "no Compressor", lambda stored: [s.get("PluginName") for s in stored_stages(stored)] == [
        "Equaliser", "Trim", "Delay"]


def bypass_equaliser(walk, application, window):
    handed = presets_handed(application)
    walk.menus.click(toggle(walk, window, "Bypass: Equaliser"))
    poll("the toggle checked", lambda: "checked" in walk.a11y.states(toggle(walk, window, "Bypass: Equaliser")),
         pump=walk.a11y.pump)
    poll("the preset handed to the engine", lambda: presets_handed(application) > handed)
    return "the Equaliser switched off", lambda stored: stored_stages(stored)[0].get("vXPEnabled") is False


def rename_equaliser(walk, application, window):
    row = chain_row(walk, window, "Plugin: Equaliser")
    rename_from_menu(walk, open_stage_menu(walk, row), row, "Tone")
    wait_for_rows(walk, window, ["Plugin: Tone"] + CHAIN_ROWS[1:], "the renamed stage")
    return "the Equaliser named Tone", lambda stored: stored_stages(stored)[0].get("PluginName") == "Tone"


def mute_output(walk, application, window):
    resets = len(application.engine_messages("Preset.Reset"))
    walk.menus.click(toggle(walk, window, "Bypass Main Output"))
    poll('"Preset.Reset" sent', lambda: len(application.engine_messages("Preset.Reset")) > resets)
    poll("the toggle checked", lambda: "checked" in walk.a11y.states(toggle(walk, window, "Bypass Main Output")),
         pump=walk.a11y.pump)
    return "the output muted", lambda stored: stored["Options"].get("outputMuted") is True


def close_window(walk, application, window):
    # A click on the status item closes the window it opened, wherever the keyboard focus is.
    application.click_tray_icon(1)
    poll("the main window closed", lambda: not application.windows(), pump=walk.a11y.pump)


def ending_after(change, signal_number, window_open):
    """Makes the change, leaves the window open or closes it, then the signal 1 s later: the
    application ends with status 0 and the change is in the file."""

    def run(walk, fixture):
        application = walk.launch(fixture)
        window = window_with_rows(walk, application, CHAIN_ROWS, "Chain's stages")
        what, holds = change(walk, application, window)
        if not window_open:
            close_window(walk, application, window)
        time.sleep(1)
        walk.screenshot("-before-signal")
        os.kill(application.pid, signal_number)
        status = application.wait_for_exit(bound=30)
        check(status == 0, f"{signal.Signals(signal_number).name} ended the application with status {status}")
        stored = application.stored_preset("Chain")
        shown = [(s.get("PluginName"), s.get("subButtonType"), s.get("vXPEnabled")) for s in stored_stages(stored)]
        check(holds(stored), f"Chain's file does not show {what}: stages {shown}, "
                               f"outputMuted {stored['Options'].get('outputMuted')!r}")

    return run


for change in (add_gain, remove_compressor, bypass_equaliser, rename_equaliser, mute_output):
    for signal_number in (signal.SIGTERM, signal.SIGINT):
        for window_open in (True, False):
            name = (f"{change.__name__}_{signal.Signals(signal_number).name.lower()}_"
                    f"{'window_open' if window_open else 'window_closed'}")
            CASES.append((name, "stage_menu_chain", ending_after(change, signal_number, window_open)))


# MARK: what the files hold that this version does not expect

LATER = {"Since": "v9", "Curve": [1, 2.5]}


def launch_with_files(walk, fixture, change):
    """The application started and ended once, so that its files hold what it writes; then the
    change made to them and the application started again on them. Returns the run and the
    preset files' bytes as the change left them, before that start could touch them."""
    application = walk.launch(fixture)
    os.kill(application.pid, signal.SIGTERM)
    check(application.wait_for_exit() == 0, "the first run did not end cleanly")
    change(application)
    changed = {name: data for name, (data, _) in preset_files(application).items()}
    handed = presets_handed(application)
    application.start()
    poll("the preset handed to the engine again", lambda: presets_handed(application) > handed)
    return application, changed


def newer_keys_survive_a_quit(walk, fixture):
    """Keys of a newer version, in the current preset and another, come through a quit unchanged;
    the preset nobody changed keeps its bytes."""

    def add_keys(stored):
        stored["Cloud"] = LATER
        stored["Options"]["Loudness"] = LATER
        for stage in stored["Plugins"].values():
            stage["Sidechain"] = LATER

    def prepare(application):
        edit_preset_file(application, "Chain", add_keys)
        edit_preset_file(application, "Empty", add_keys)

    application, changed = launch_with_files(walk, fixture, prepare)
    window = window_with_rows(walk, application, CHAIN_ROWS, "Chain's stages")
    bypass_equaliser(walk, application, window)
    quit_with_ctrl_q(walk, application, window)
    check(file_bytes(application.preset_file("Empty")) == changed["Empty.plist"], "Empty's file was rewritten")
    stored = application.stored_preset("Chain")
    check(stored.get("Cloud") == LATER and stored["Options"].get("Loudness") == LATER,
          f"Chain's file lost its newer keys: {sorted(stored)} {sorted(stored['Options'])}")
    check(all(stage.get("Sidechain") == LATER for stage in stored_stages(stored)), "a stage lost its newer key")
    check(stored_stages(stored)[0].get("vXPEnabled") is False, "the bypass was not stored")


CASES.append(("newer_keys_survive_a_quit", "stage_menu_chain", newer_keys_survive_a_quit))

UNREADABLE_ENTRIES = {
    "only_a_name": ({"PluginName": "Only a name"}, "Only a name"),
    "empty": ({}, "Unnamed stage"),
    "a_string": ("a string", "Unnamed stage"),
    "no_id": (None, "Copy"),  # the Compressor's entry without its id, named Copy
}


def malformed_stage(kind):
    """A stage that cannot be read: its row says so, the others play and show, and the file stays
    byte for byte as it was."""

    def run(walk, fixture):
        entry, name = UNREADABLE_ENTRIES[kind]

        def add_entry(stored):
            bad = entry
            if bad is None:
                bad = dict(stored["Plugins"]["Plugin 3"], PluginName="Copy")
                del bad["pluginID"]
            stored["Plugins"]["Plugin 4"] = bad

        application, changed = launch_with_files(walk, fixture, lambda a: edit_preset_file(a, "Chain", add_entry))
        rows = CHAIN_ROWS[:4] + [f"Unreadable Stage: {name} (unreadable)", CHAIN_ROWS[4]]
        window = window_with_rows(walk, application, rows, "Chain's stages with the unreadable one")
        unreadable_chain_row(walk, application, window)
        check('The preset "Chain" holds stages that cannot be read' in application.log(),
              "no log line names the unreadable stage")
        walk.screenshot("-shown")
        quit_with_ctrl_q(walk, application, window)
        check(file_bytes(application.preset_file("Chain")) == changed["Chain.plist"], "Chain's file was rewritten")

    return run


for kind in UNREADABLE_ENTRIES:
    CASES.append((f"malformed_stage_{kind}", "stage_menu_chain", malformed_stage(kind)))


def too_deep_preset(walk, fixture):
    """A preset nested too deeply to read stays listed, marked with the reason, is never switched
    to, and keeps its file; the log names the file."""
    deep = ('<?xml version="1.0"?><plist version="1.0"><dict><key>Plugins</key>'
            + "<dict><key>subGraph</key>" * 10000 + "</plist>").encode()

    def prepare(application):
        with open(application.preset_file("Deep"), "wb") as f:
            f.write(deep)

    application = walk.launch(fixture, prepare)
    window = window_with_rows(walk, application, CHAIN_ROWS, "Chain's stages")
    rows = [n for n in walk.a11y.find_all(window) if n.name == "Preset: Deep"]
    check(len(rows) == 1, "the presets container does not list Deep")
    described = rows[0].description or ""
    check("more than 256 levels deep" in described, f"Deep's row says {described!r}")
    check(application.preset_file("Deep") + " cannot be read: it nests more than 256 levels deep" in application.log(),
          "no log line names the file and the depth")
    walk.screenshot("-listed")
    handed = presets_handed(application)
    walk.menus.click(rows[0])
    alert = dialog_with_button(walk, application, "OK")
    walk.screenshot("-refused")
    walk.menus.click(walk.a11y.find_all(alert, role="push button", name="OK")[0])
    quit_with_ctrl_q(walk, application, window)
    # Read once the application has ended: a switch after the alert would be in the log by now.
    check(presets_handed(application) == handed, "a preset was handed to the engine")
    check(preset_names_sent(application)[-1] == "Chain", "the engine plays another preset")
    check(file_bytes(application.preset_file("Deep")) == deep, "Deep's file was rewritten")


CASES.append(("too_deep_preset", "stage_menu_chain", too_deep_preset))


def colliding_ids(walk, fixture):
    """Four stages sharing one id: four rows and four engine stages, stored with ids of their own."""

    def same_id(stored):
        for stage in stored["Plugins"].values():
            stage["pluginID"] = "same"

    application = walk.launch(fixture, lambda a: edit_preset_file(a, "Chain", same_id))
    window = window_with_rows(walk, application, CHAIN_ROWS, "Chain's four stages")
    handed = application.engine_calls("setProcessPresetWithPreset:")[-1][1]
    ids = [stage.get("id") for stage in handed.get("plugins") or []]
    check(len(ids) == 4 and len(set(ids)) == 4, f"the engine was handed the ids {ids}")
    walk.menus.click(toggle(walk, window, "Bypass: Equaliser"))
    poll("the toggle checked", lambda: "checked" in walk.a11y.states(toggle(walk, window, "Bypass: Equaliser")),
         pump=walk.a11y.pump)
    quit_with_ctrl_q(walk, application, window)
    stored = [stage.get("pluginID") for stage in stored_stages(application.stored_preset("Chain"))]
    check(len(set(stored)) == 4 and stored[0] == "same", f"Chain's file holds the ids {stored}")


CASES.append(("colliding_ids", "stage_menu_chain", colliding_ids))

CATALOGUE = """<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><array>
<dict><key>type</key><string>aufx</string><key>subtype</key><string>eqlz</string><key>manufacturer</key><string>SIAU</string><key>name</key><string>Stand-in Audio: Equaliser</string></dict>
<dict><key>type</key><string>aufx</string><key>subtype</key><string>comp</string><key>manufacturer</key><string>SIAU</string><key>name</key><string>Stand-in Audio: Compressor</string></dict>
<dict><key>type</key><string>aufx</string><key>subtype</key><string>cafe</string><key>manufacturer</key><string>ACME</string><key>name</key><string>Acme: Caf\xe9 Delay</string></dict>
</array></plist>
""".encode("latin-1")
REPAIRED = "Caf\ufffd Delay"


def non_utf8_unit_name(walk, fixture):
    """A unit whose name in the catalogue is not UTF-8 is added, sent and stored with the name
    repaired."""

    def prepare(application):
        with open(os.path.join(application.data, "Simulated Audio Components.plist"), "wb") as f:
            f.write(CATALOGUE)

    application = walk.launch(fixture, prepare)
    window = window_with_rows(walk, application, CHAIN_ROWS, "Chain's stages")
    handed = presets_handed(application)
    menu = open_add_menu(walk, window)
    # A maker of one unit adds it at once.
    walk.menus.click(walk.menus.item(menu, "Acme"))
    wait_for_rows(walk, window, CHAIN_ROWS[:4] + [f"Plugin: {REPAIRED}", CHAIN_ROWS[4]], "the unit added")
    poll("the preset handed to the engine", lambda: presets_handed(application) > handed)
    sent = application.engine_calls("setProcessPresetWithPreset:")[-1][1]
    check(stage_names_of(sent)[-1] == REPAIRED, f"the engine was handed {stage_names_of(sent)}")
    walk.screenshot("-added")
    quit_with_ctrl_q(walk, application, window)
    names = [stage.get("PluginName") for stage in stored_stages(application.stored_preset("Chain"))]
    check(names[-1] == REPAIRED, f"Chain's file holds {names}")


CASES.append(("non_utf8_unit_name", "stage_menu_chain", non_utf8_unit_name))


def leftover_temporary(walk, fixture):
    """The temporary file an interrupted store left in the presets folder goes at the next start."""
    name = ".vxwrite-AbC123"

    def prepare(application):
        with open(os.path.join(application.data, "Presets", name), "w") as f:
            f.write("<?xml")

    application = walk.launch(fixture, prepare)
    check(not os.path.exists(os.path.join(application.data, "Presets", name)), "the temporary file is still there")
    check("temporary file(s) of interrupted writes" in application.log(), "no log line tells of the removal")


CASES.append(("leftover_temporary", "stage_menu_chain", leftover_temporary))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", required=True, help="the built application's executable")
    parser.add_argument("--out", required=True, help="where screenshots and logs go")
    parser.add_argument("cases", nargs="*", help="cases to run (default: all)")
    args = parser.parse_args()
    known = {name: (fixture, function) for name, fixture, function in CASES}
    chosen = args.cases or [name for name, _, _ in CASES]
    unknown = [name for name in chosen if name not in known]
    if unknown:
        parser.error(f"no case {', '.join(unknown)}; the cases are {', '.join(known)}")
    for program in ("Xvfb", "trayer", "xdotool", "xwininfo", "import", "dbus-daemon"):
        if shutil.which(program) is None:
            print(f"session_end_table: {program} is not installed (./test installs it)", file=sys.stderr)
            return 1
    os.makedirs(args.out, exist_ok=True)
    failed = []
    with Walk(os.path.abspath(args.app), os.path.abspath(args.out)) as walk:
        for name in chosen:
            fixture, function = known[name]
            if not walk.run(name, fixture, function):
                failed.append(name)
    if failed:
        print(f"session_end_table: FAILED: {', '.join(failed)}")
        return 1
    print(f"session_end_table: {len(chosen)} cases passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
