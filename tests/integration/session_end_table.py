#!/usr/bin/python3
"""The end of a session, as a table of cases on the built application.

Each case starts the built application with a fresh home folder on a private X server with a
tray, as the application walk does (its package walk/ gives the desktop, the application and
what it shows and stores), changes something as a person would or leaves in its data what an
interrupted run leaves, ends the application the way the case says and reads what it left.

    session_end_table.py --app <Voxtrel executable> --out <folder> [CASE ...]

Without a case every one runs. Every wait is a bounded poll; every process started here is ended
by its pid. Run it with /usr/bin/python3, which has Debian's python3-pyatspi.
"""

import argparse
import os
import plistlib
import shutil
import signal
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from walk.basics import check, poll  # noqa: E402 — after the path that finds the package
from walk.files import presets_handed  # noqa: E402
from walk.runner import Walk  # noqa: E402
from walk.steps import (CHAIN_ROWS, chain_row, open_add_menu, open_stage_menu, wait_for_rows,  # noqa: E402
                        window_with_rows)

CASES = []  # (name, fixture, function)


def chain_file(application):
    with open(application.preset_file("Chain"), "rb") as f:
        return plistlib.load(f)


def stages_of(stored):
    return [stage for _, stage in sorted(stored["Plugins"].items())]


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
    return "five stages, the last a trim", lambda stored: [s.get("subButtonType") for s in stages_of(stored)] == [
        "none", "inputTrim", "delay", "none", "inputTrim"]


def remove_compressor(walk, application, window):
    handed = presets_handed(application)
    menu = open_stage_menu(walk, chain_row(walk, window, "Plugin: Compressor"))
    walk.menus.click(walk.menus.item(menu, "Remove"))
    wait_for_rows(walk, window, CHAIN_ROWS[:3] + CHAIN_ROWS[4:], "the chain without the Compressor")
    poll("the preset handed to the engine", lambda: presets_handed(application) > handed)
    return "no Compressor", lambda stored: [s.get("PluginName") for s in stages_of(stored)] == [
        "Equaliser", "Trim", "Delay"]


def bypass_equaliser(walk, application, window):
    handed = presets_handed(application)
    walk.menus.click(toggle(walk, window, "Bypass: Equaliser"))
    poll("the toggle checked", lambda: "checked" in walk.a11y.states(toggle(walk, window, "Bypass: Equaliser")),
           pump=walk.a11y.pump)
    poll("the preset handed to the engine", lambda: presets_handed(application) > handed)
    return "the Equaliser switched off", lambda stored: stages_of(stored)[0].get("vXPEnabled") is False


def rename_equaliser(walk, application, window):
    menu = open_stage_menu(walk, chain_row(walk, window, "Plugin: Equaliser"))
    walk.menus.click(walk.menus.item(menu, "Rename"))
    time.sleep(0.5)
    walk.desktop.key("ctrl+a")
    walk.desktop.type("Tone")
    walk.desktop.key("Return")
    wait_for_rows(walk, window, ["Plugin: Tone"] + CHAIN_ROWS[1:], "the renamed stage")
    return "the Equaliser named Tone", lambda stored: stages_of(stored)[0].get("PluginName") == "Tone"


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
        stored = chain_file(application)
        shown = [(s.get("PluginName"), s.get("subButtonType"), s.get("vXPEnabled")) for s in stages_of(stored)]
        check(holds(stored), f"Chain's file does not show {what}: stages {shown}, "
                               f"outputMuted {stored['Options'].get('outputMuted')!r}")

    return run


for change in (add_gain, remove_compressor, bypass_equaliser, rename_equaliser, mute_output):
    for signal_number in (signal.SIGTERM, signal.SIGINT):
        for window_open in (True, False):
            name = (f"{change.__name__}_{signal.Signals(signal_number).name.lower()}_"
                    f"{'window_open' if window_open else 'window_closed'}")
            CASES.append((name, "stage_menu_chain", ending_after(change, signal_number, window_open)))


def leftover_temporary(walk, fixture):
    """The temporary file an interrupted store left in the presets folder goes at the next start."""
    name = ".vxwrite-AbC123"

    def prepare(application):
        with open(os.path.join(application.data, "Presets", name), "w") as f:
            f.write("<?xml")

    application = walk.launch(fixture, prepare)
    check(not os.path.exists(os.path.join(application.data, "Presets", name)), "the temporary file is still there")
    log = open(application.stderr, errors="replace").read()
    check("temporary file(s) of interrupted writes" in log, "no log line tells of the removal")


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
