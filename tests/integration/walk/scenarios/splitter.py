"""The rows that hold a nested chain: the audio splitter with its branch, its output and its
latency readout, and the mid/side wrapper; a stage removed from a nested chain, and a row that
holds one removed."""

import math
import os
import shutil
import time

from ..basics import WalkFailure, check, poll
from ..files import archived_number, file_bytes
from ..registry import scenario
from ..steps import (chain_row, chain_rows, click_routing_box, close_menu, named_nodes, open_stage_menu, quit_with_ctrl_q, rename_from_menu,
                     wait_for_rows, window_with_rows)

SPLIT_ROWS = ["Plugin: Equaliser", "Audio Splitter: Monitor Mix", "Mid Side Wrapper Plugin: M/S Wrapper",
              "Main Output: Desk Speakers"]
BRANCH_ROWS = ["Trim Plugin: 0.0 dB", "Audio Splitter Output: USB Headset"]
SPLITTER_ID = "walksplitsplitter"
BAND = 20  # a row's header band at the fixture's interface width


def nested_rows(walk, row):
    """The rows of the nested table a row shows, top to bottom; none while it shows none."""
    tables = [t for t in walk.a11y.find_all(row, role="list")]
    if not tables:
        return []
    rows = [r for r in walk.a11y.children(tables[0]) if "showing" in walk.a11y.states(r)]
    return sorted(rows, key=lambda r: (walk.a11y.extents(r) or (0, 0))[1])


def nested_row_names(walk, row):
    return [r.name for r in nested_rows(walk, row)]


def wait_for_branch(walk, window, names, what):
    try:
        poll(what, lambda: nested_row_names(walk, chain_row(walk, window, "Audio Splitter:")) == names, bound=15,
             pump=walk.a11y.pump)
    except WalkFailure:
        shown = nested_row_names(walk, chain_row(walk, window, "Audio Splitter:"))
        raise WalkFailure(f"{what}: the branch shows {shown}, not {names}")


def readout(walk, window):
    """The splitter's latency readout: the one node of its row whose name ends in a unit."""
    row = chain_row(walk, window, "Audio Splitter:")
    found = [n for n in walk.a11y.find_all(row, role="push button") if n.name.endswith(("ms", "smp"))]
    return found[0] if found else None


def wait_for_readout(walk, window, text):
    try:
        poll(f"the readout {text!r}", lambda: (readout(walk, window) or _Nameless).name == text, bound=10,
             pump=walk.a11y.pump)
    except WalkFailure:
        shown = readout(walk, window)
        raise WalkFailure(f"the readout shows {shown.name if shown else None!r}, not {text!r}")


class _Nameless:
    name = None


def driver_installed(application):
    """A returning user's data: the audio-server plug-in is installed, so at launch the virtual
    device is there to take the output's sample rate."""
    bundle = os.path.join(os.path.dirname(os.path.dirname(application.walk.app)), "Resources", "Voxtrel Driver.driver")
    folder = os.path.join(application.data_home, "Audio", "Plug-Ins", "HAL")
    os.makedirs(folder)
    shutil.copytree(bundle, os.path.join(folder, os.path.basename(bundle)), symlinks=True)


def launch(walk, fixture):
    return walk.launch(fixture, prepare=driver_installed)


def inject_latency(application, value):
    application.engine_sends("Splitter.Latency.Value", SPLITTER_ID, archived_number(value))


def gui_updates(application):
    return len(application.engine_messages("Preset.GUI.Update"))


@scenario("splitter")
def splitter_rows(walk, fixture):
    application = launch(walk, fixture)
    window = window_with_rows(walk, application, SPLIT_ROWS, "Split's chain")
    rows = chain_rows(walk, window)
    heights = [walk.a11y.extents(r)[3] for r in rows]
    check(heights[1] == heights[0], f"the closed splitter is {heights[1]} high, the plug-in row {heights[0]}")
    check(nested_rows(walk, rows[1]) == [], "the closed splitter shows its branch")
    inner = nested_row_names(walk, rows[2])
    check(inner == ["0"], f"the wrapper shows {inner}, not its one delay row")
    check(heights[2] > 2 * heights[0], f"the wrapper is {heights[2]} high, less than its header and nested row")
    wait_for_readout(walk, window, "10ms")
    walk.screenshot("-rows")

    menu = open_stage_menu(walk, chain_row(walk, window, "Audio Splitter:"))
    titles = walk.menus.titles(menu)
    check("Remove" in titles and "Rename" in titles, f"the splitter's menu shows {titles}")
    check("Assign Shortcut" not in titles and "Assign MIDI" not in titles, f"the splitter's menu shows {titles}")
    walk.screenshot("-menu")
    walk.desktop.key("Escape")


def header_band(walk, row):
    """Where a click on the row's header band lands: left of its title's middle, in its first band."""
    x, y, w, h = walk.a11y.extents(row)
    return x + w // 3, y + min(h, BAND) // 2


def stage_in_file(application, key):
    return application.stored_preset("Split")["Plugins"][key]


def wait_for_gui_updates(application, count, what):
    poll(what, lambda: gui_updates(application) >= count)
    time.sleep(1)
    sent = gui_updates(application)
    check(sent == count, f"{what}: {sent} \"Preset.GUI.Update\" sent, not {count}")


@scenario("splitter")
def splitter_branch(walk, fixture):
    application = launch(walk, fixture)
    window = window_with_rows(walk, application, SPLIT_ROWS, "Split's chain")
    updates = gui_updates(application)
    walk.desktop.click(*header_band(walk, chain_row(walk, window, "Audio Splitter:")))
    wait_for_branch(walk, window, BRANCH_ROWS, "the opened branch")
    wait_for_gui_updates(application, updates + 1, "the branch opened")
    walk.screenshot("-open")

    splitter = chain_row(walk, window, "Audio Splitter:")
    add = named_nodes(walk, splitter, "Add Plugin To Monitor Mix, Audio Splitter Button")
    check(len(add) == 1, f"the splitter shows {len(add)} add buttons")
    menu = walk.menus.open(lambda: walk.menus.click(add[0]))
    titles = walk.menus.titles(menu)
    check(titles[:6] == ["Gain", "Stereo/Mono", "Audio In", "Audio Out", "Recorder", "Delay"],
          f"the branch's add menu shows {titles}")
    check("Audio Splitter" not in titles and "M/S Wrapper" not in titles, f"the branch's add menu shows {titles}")
    walk.screenshot("-add")
    walk.menus.click(walk.menus.item(menu, "Gain"))
    wait_for_branch(walk, window, BRANCH_ROWS[:1] * 2 + BRANCH_ROWS[1:], "the added gain stage")
    walk.screenshot("-added")

    updates = gui_updates(application)
    walk.desktop.click(*header_band(walk, chain_row(walk, window, "Audio Splitter:")))
    wait_for_branch(walk, window, [], "the closed branch")
    wait_for_gui_updates(application, updates + 1, "the branch closed")

    walk.desktop.click(*header_band(walk, chain_row(walk, window, "Audio Splitter:")))
    wait_for_branch(walk, window, BRANCH_ROWS[:1] * 2 + BRANCH_ROWS[1:], "the branch opened again")
    wait_for_gui_updates(application, updates + 2, "the branch opened again")
    walk.desktop.key("Escape")
    poll("the window to close", lambda: not [w for w in application.windows() if w.name == window.name], bound=10,
         pump=walk.a11y.pump)
    wait_for_gui_updates(application, updates + 2, "Escape closed the branch")
    window = window_with_rows(walk, application, SPLIT_ROWS, "the chain after Escape")
    wait_for_branch(walk, window, [], "the branch after Escape")
    walk.screenshot("-escaped")

    toggle = named_nodes(walk, chain_row(walk, window, "Audio Splitter:"), "Bypass Splitter")
    check(len(toggle) == 1, f"the splitter shows {len(toggle)} bypass toggles")
    check("checked" not in walk.a11y.states(toggle[0]), "the splitter shows as bypassed before the click")
    walk.menus.click(toggle[0])
    poll("the bypass toggle checked", lambda: "checked" in walk.a11y.states(
        named_nodes(walk, chain_row(walk, window, "Audio Splitter:"), "Bypass Splitter")[0]), pump=walk.a11y.pump)
    walk.screenshot("-bypassed")
    quit_with_ctrl_q(walk, application, window)
    enabled = stage_in_file(application, "Plugin 1").get("vXPEnabled")
    check(enabled is False, f'the splitter\'s "vXPEnabled" is {enabled!r} after the quit')


@scenario("splitter")
def splitter_latency(walk, fixture):
    application = launch(walk, fixture)
    window = window_with_rows(walk, application, SPLIT_ROWS, "Split's chain")
    wait_for_readout(walk, window, "10ms")
    for value, text in ((481.0, "11ms"), (math.nan, "0ms"), (480.0, "10ms"), (-5.0, "0ms")):
        inject_latency(application, value)
        wait_for_readout(walk, window, text)

    def fetches_and_hand_overs():
        return [name for name, _ in application.engine_calls()
                if name in ("getProcessPresetWithPreset:", "setProcessPresetWithPreset:")]

    before = len(fetches_and_hand_overs())
    menu = walk.menus.open(lambda: walk.menus.click(readout(walk, window)))
    items = walk.menus.items(menu)
    check([title for title, _, _ in items] == ["Latency Compensation"], f"the readout's menu shows {items}")
    check("checked" in items[0][2], "compensation is not ticked in the readout's menu")
    walk.screenshot("-menu")
    walk.menus.click(walk.menus.item(menu, "Latency Compensation"))
    poll("the preset handed to the engine", lambda: fetches_and_hand_overs()[before:][-1:] == ["setProcessPresetWithPreset:"])
    time.sleep(1)
    calls = fetches_and_hand_overs()[before:]
    check(calls == ["getProcessPresetWithPreset:", "setProcessPresetWithPreset:"],
          f"choosing compensation made the calls {calls}")

    menu = walk.menus.open(lambda: walk.menus.click(readout(walk, window)))
    items = walk.menus.items(menu)
    check("checked" not in items[0][2], "compensation is still ticked after it was switched off")
    walk.screenshot("-unticked")
    close_menu(walk, menu)
    quit_with_ctrl_q(walk, application, window)
    compensating = stage_in_file(application, "Plugin 1").get("compensateLatency")
    check(compensating is False, f'the branch\'s "compensateLatency" is {compensating!r} after the quit')


@scenario("splitter")
def splitter_output(walk, fixture):
    application = launch(walk, fixture)
    window = window_with_rows(walk, application, SPLIT_ROWS, "Split's chain")
    walk.desktop.click(*header_band(walk, chain_row(walk, window, "Audio Splitter:")))
    wait_for_branch(walk, window, BRANCH_ROWS, "the opened branch")

    def output_row():
        rows = nested_rows(walk, chain_row(walk, window, "Audio Splitter:"))
        check(rows and rows[-1].name.startswith("Audio Splitter Output:"), "the branch ends in no output row")
        return rows[-1]

    def open_device_menu():
        x, y, w, h = walk.a11y.extents(output_row())
        return walk.menus.open(lambda: walk.desktop.click(x + w // 3, y + h // 2))

    menu = open_device_menu()
    entries = [title for title, _, _ in walk.menus.items(menu)]
    check(entries == ["Routing", "Rename", "-", "Desk Speakers", "USB Headset"], f"the branch output's menu shows {entries}")
    walk.screenshot("-menu")
    loads = len(application.engine_messages("Preset.Load"))
    walk.menus.click(walk.menus.item(menu, "Desk Speakers"))
    wait_for_branch(walk, window, BRANCH_ROWS[:1] + ["Audio Splitter Output: Desk Speakers"], "the chosen output")
    poll('"Preset.Load" sent', lambda: len(application.engine_messages("Preset.Load")) > loads)
    time.sleep(1)
    sent = len(application.engine_messages("Preset.Load")) - loads
    check(sent == 1, f"choosing the output sent {sent} \"Preset.Load\"")
    walk.screenshot("-chosen")

    before = len(application.engine_calls("setProcessPresetWithPreset:"))
    click_routing_box(walk, open_device_menu())
    poll("the preset handed to the engine", lambda: len(application.engine_calls("setProcessPresetWithPreset:")) > before)
    walk.screenshot("-routed")
    walk.desktop.key("Escape")
    walk.desktop.key("Escape")
    quit_with_ctrl_q(walk, application, window)
    output = stage_in_file(application, "Plugin 1").get("subGraphOutput")
    check(output == "DeskSpeakers", f'the branch\'s "subGraphOutput" is {output!r} after the quit')


def rename(walk, row, text):
    """Renames the row in place through its menu's "Rename", opened on its header band."""
    rename_from_menu(walk, walk.menus.open(lambda: walk.desktop.click(*header_band(walk, row), 3)), row, text)


@scenario("splitter")
def splitter_rename(walk, fixture):
    application = launch(walk, fixture)
    window = window_with_rows(walk, application, SPLIT_ROWS, "Split's chain")
    for taken in ("Equaliser", "Monitor Mix"):
        # The refusal shows for a moment only: the row, found once, is all that is read meanwhile.
        row = chain_row(walk, window, "Audio Splitter:")
        rename(walk, row, taken)
        poll(f'"Name Taken!" for {taken!r}', lambda: named_nodes(walk, row, "Name Taken!"), bound=5,
             pump=walk.a11y.pump)
        walk.screenshot("-taken")
        poll(f"the refusal of {taken!r} to give way to the old title",
             lambda: not named_nodes(walk, row, "Name Taken!"), bound=5, pump=walk.a11y.pump)
        wait_for_rows(walk, window, SPLIT_ROWS, f"the old title after {taken!r} was refused")
    check(stage_in_file(application, "Plugin 1").get("subGraphName") == "Monitor Mix", "a refused name reached the file")

    rename(walk, chain_row(walk, window, "Audio Splitter:"), "Cue")
    renamed = SPLIT_ROWS[:1] + ["Audio Splitter: Cue"] + SPLIT_ROWS[2:]
    wait_for_rows(walk, window, renamed, "the renamed branch")
    poll('"subGraphName" "Cue" in the file', lambda: stage_in_file(application, "Plugin 1").get("subGraphName") == "Cue",
         bound=5)

    rename(walk, chain_row(walk, window, "Mid Side Wrapper Plugin:"), "Sides")
    renamed = renamed[:2] + ["Mid Side Wrapper Plugin: Sides"] + renamed[3:]
    wait_for_rows(walk, window, renamed, "the renamed wrapper")
    walk.screenshot("-renamed")
    quit_with_ctrl_q(walk, application, window)
    check(b"Sides" not in file_bytes(application.preset_file("Split")), "the preset file keeps the wrapper's name")


@scenario("splitter")
def nested_removals(walk, fixture):
    """The delay removed from inside the mid/side wrapper, then the whole splitter with its
    branch: the chain and the file keep the rest."""
    application = launch(walk, fixture)
    window = window_with_rows(walk, application, SPLIT_ROWS, "Split's chain")
    wrapper = chain_row(walk, window, "Mid Side Wrapper Plugin:")
    delay = [row for row in nested_rows(walk, wrapper) if row.name == "0"]
    check(len(delay) == 1, f"the wrapper shows {nested_row_names(walk, wrapper)}")
    walk.menus.click(walk.menus.item(open_stage_menu(walk, delay[0]), "Remove"))
    poll("the delay to leave the wrapper",
         lambda: "0" not in nested_row_names(walk, chain_row(walk, window, "Mid Side Wrapper Plugin:")),
         bound=15, pump=walk.a11y.pump)

    walk.menus.click(walk.menus.item(open_stage_menu(walk, chain_row(walk, window, "Audio Splitter:")), "Remove"))
    wait_for_rows(walk, window, SPLIT_ROWS[:1] + SPLIT_ROWS[2:], "the chain without the splitter")
    walk.screenshot("-removed")
    check(application.process.poll() is None, "the application ended while removing")
    quit_with_ctrl_q(walk, application, window)
    stages = application.stored_preset("Split")["Plugins"]
    kinds = [stage.get("subButtonType") for stage in stages.values()]
    check(kinds == ["none", "m/s"], f"Split's file holds the stages {kinds}")
    inner = stages["Plugin 1"].get("subGraph", {})  # an empty chain is written as none
    check(inner == {}, f"the wrapper's chain in the file holds {list(inner)}")
