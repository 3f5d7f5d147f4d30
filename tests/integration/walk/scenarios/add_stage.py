"""Adding a stage from the add menu, by search and by mouse, and replacing one in place."""

import os
import plistlib
import re
import time

from ..basics import WalkFailure, check, poll
from ..desktop import SCREEN
from ..files import chain_stage_names, engine_events, presets_handed, settings_file, stage_names_of
from ..registry import scenario
from ..steps import (UTILITY_TITLES, chain_row, chain_row_names, close_menu, open_add_menu,
                     open_stage_menu, quit_with_ctrl_q, wait_for_rows, window_with_rows)

TWO_STAGES_ROWS = ["Plugin: Compressor", "Trim Plugin: 0.0 dB", "Main Output: Desk Speakers"]
MAKERS = ["Acme", "Lowfreq", "Solo", "Stand-in Audio"]


def listed_below_utilities(walk, menu):
    """The titled entries after the utility items: the makers, or the search results."""
    titles = walk.menus.titles(menu)
    check(titles[:8] == UTILITY_TITLES, f"the menu starts with {titles[:8]}")
    return [t for t in titles[8:] if t]


def wait_for_listing(walk, menu, expected, what):
    try:
        poll(what, lambda: listed_below_utilities(walk, menu) == expected, bound=10, pump=walk.a11y.pump)
    except WalkFailure:
        raise WalkFailure(f"{what}: the menu lists {listed_below_utilities(walk, menu)}, not {expected}")


@scenario("add_stage")
def add_by_search(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, TWO_STAGES_ROWS, "Two Stages' chain")
    menu = open_add_menu(walk, window)
    wait_for_listing(walk, menu, MAKERS, "the makers")
    walk.screenshot("-makers")
    before = len(engine_events(application, {"Plugin.WindowClose.All", "Plugin.WindowOpen"}))
    walk.desktop.type("eq")
    wait_for_listing(walk, menu, ["PARAMETRIC EQ", "Equaliser", "Bass Shelf"], 'the units matching "eq"')
    walk.screenshot("-results")
    walk.desktop.key("Down")
    walk.desktop.key("Down")
    walk.desktop.key("Return")
    poll("the menu closed", lambda: not walk.menus.is_showing(menu), pump=walk.a11y.pump)
    wait_for_rows(walk, window, TWO_STAGES_ROWS[:2] + ["Plugin: Equaliser"] + TWO_STAGES_ROWS[2:], "the added stage")
    poll('"Plugin.WindowOpen" sent', lambda: application.engine_messages("Plugin.WindowOpen"))
    time.sleep(0.5)
    wait_for_rows(walk, window, TWO_STAGES_ROWS[:2] + ["Plugin: Equaliser"] + TWO_STAGES_ROWS[2:], "one added stage")
    order = [name for name, payload in engine_events(application, {"Plugin.WindowClose.All", "Plugin.WindowOpen"})[before:]
             if name != "setProcessPresetWithPreset:" or "Equaliser" in stage_names_of(payload)]
    first_close = order.index("Plugin.WindowClose.All") if "Plugin.WindowClose.All" in order else -1
    check(first_close >= 0 and order[first_close:first_close + 3] ==
          ["Plugin.WindowClose.All", "setProcessPresetWithPreset:", "Plugin.WindowOpen"],
          f"the engine heard {order}")
    walk.screenshot("-added")
    quit_with_ctrl_q(walk, application, window)
    names = chain_stage_names(application, "Two Stages")
    check(names[2:3] == ["Equaliser"], f"Two Stages' stages after the quit: {names}")


@scenario("add_stage")
def add_by_mouse(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, TWO_STAGES_ROWS, "Two Stages' chain")
    menu = open_add_menu(walk, window)
    wait_for_listing(walk, menu, MAKERS, "the makers")
    walk.menus.click(walk.menus.item(menu, "Solo"))
    rows = TWO_STAGES_ROWS[:2] + ["Plugin: Tremolo"]
    wait_for_rows(walk, window, rows + TWO_STAGES_ROWS[2:], "the Tremolo added")

    menu = open_add_menu(walk, window)
    wait_for_listing(walk, menu, MAKERS, "the makers")
    walk.menus.choose(menu, ["Acme", "Reverb"])
    rows += ["Plugin: Reverb"]
    wait_for_rows(walk, window, rows + TWO_STAGES_ROWS[2:], "the Reverb added")

    opened = len(application.engine_messages("Plugin.WindowOpen"))
    menu = open_add_menu(walk, window)
    walk.menus.click(walk.menus.item(menu, "Gain"))
    rows += ["Trim Plugin: 0.0 dB"]
    wait_for_rows(walk, window, rows + TWO_STAGES_ROWS[2:], "the trim added")
    time.sleep(1)
    check(len(application.engine_messages("Plugin.WindowOpen")) == opened, "adding a trim opened a window")
    walk.screenshot("-added")


@scenario("add_stage")
def replace_in_place(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, TWO_STAGES_ROWS, "Two Stages' chain")
    menu = open_stage_menu(walk, chain_row(walk, window, "Trim Plugin:"))
    walk.menus.choose(menu, ["Stand-in Audio", "Compressor"])
    wait_for_rows(walk, window, ["Plugin: Compressor", "Plugin: Compressor", TWO_STAGES_ROWS[2]], "the trim replaced")
    walk.screenshot("-replaced")
    quit_with_ctrl_q(walk, application, window)
    names = chain_stage_names(application, "Two Stages")
    check(names == ["Compressor", "Compressor"], f"Two Stages' stages after the quit: {names}")


@scenario("add_stage")
def search_edge(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, TWO_STAGES_ROWS, "Two Stages' chain")
    handed = presets_handed(application)
    for text in ("zzz", "((", "x" * 300):
        menu = open_add_menu(walk, window)
        wait_for_listing(walk, menu, MAKERS, "the makers")
        walk.desktop.type(text)
        wait_for_listing(walk, menu, [], f"nothing for {text[:12]!r}")
        walk.desktop.key("Escape")
        poll("the menu closed", lambda: not walk.menus.is_showing(menu), pump=walk.a11y.pump)
    walk.screenshot("-closed")
    menu = open_add_menu(walk, window)
    wait_for_listing(walk, menu, MAKERS, "the makers again")
    close_menu(walk, menu)
    time.sleep(0.5)
    check(chain_row_names(walk, window) == TWO_STAGES_ROWS, f"the chain reads {chain_row_names(walk, window)}")
    check(presets_handed(application) == handed, "a search handed a preset to the engine")


# MARK: a large catalogue with long names

MANY_UNITS = 20000
LONG_UNITS = 60
LONG_MAKER = "Longname Audio"


def unit_name(index, long_names):
    """Every unit's name holds "Unit"; the long ones are some 10 kB, with blanks in them."""
    name = f"Unit {index:05d}"
    return name + " " + "resonant plate with a very long tail " * 270 if long_names else name


def write_many_units(long_names):
    """A catalogue file, as a script makes it at test time: the fixture's units, the Acme maker
    again with blanks around it, and 20,000 units, 60 of them by one maker; with long names, those
    60 are some 10 kB each."""

    def prepare(application):
        path = os.path.join(application.data, "Simulated Audio Components.plist")
        with open(path, "rb") as f:
            units = plistlib.load(f)
        units += [{"type": "aufx", "subtype": "tap1", "manufacturer": "ACME", "name": " Acme: Tape"},
                  {"type": "aufx", "subtype": "spr1", "manufacturer": "ACME", "name": "Acme : Spring"}]
        for index in range(MANY_UNITS):
            maker = LONG_MAKER if index < LONG_UNITS else f"Maker {index // 100:03d}"
            units.append({"type": "aufx", "subtype": 0x10000 + index, "manufacturer": "MANY",
                          "name": f"{maker}: {unit_name(index, long_names and index < LONG_UNITS)}"})
        with open(path, "wb") as f:
            plistlib.dump(units, f, fmt=plistlib.FMT_BINARY)

    return prepare


def peak_memory_kb(application):
    with open(f"/proc/{application.pid}/status") as f:
        return int(re.search(r"VmHWM:\s+(\d+) kB", f.read()).group(1))


def within_screen(walk, node, what):
    x, y, w, h = walk.a11y.extents(node)
    check(x >= 0 and y >= 0 and x + w <= SCREEN[0] and y + h <= SCREEN[1],
          f"{what} is at ({x}, {y}), {w}×{h}, beyond the {SCREEN[0]}×{SCREEN[1]} screen")
    check(w <= SCREEN[0] // 3, f"{what} is {w} pixels wide, more than a third of the screen")


def walk_many_units(walk, fixture, long_names):
    """The add menu over a 20,000-unit catalogue: within the screen, the makers once each, a
    maker's submenu of 60 units within 2 s, a search of every unit cut to what the screen shows
    with its "more" row. Gives the peak memory in kB."""
    tag = "-long" if long_names else "-short"
    application = walk.launch(fixture, prepare=write_many_units(long_names))
    window = window_with_rows(walk, application, TWO_STAGES_ROWS, "Two Stages' chain")

    def scanned():
        settings = plistlib.load(open(settings_file(application), "rb"))
        return len(settings.get("Plugin List", {})) > MANY_UNITS

    poll("the scan stored", scanned, bound=60)
    menu = open_add_menu(walk, window)
    makers = listed_below_utilities(walk, menu)
    check(makers[:2] == ["Acme", LONG_MAKER] and makers.count("Acme") == 1
          and len(makers) == len(MAKERS) + 1 + (MANY_UNITS - LONG_UNITS + 99) // 100,
          f"the makers read {makers[:6]} … ({len(makers)})")
    within_screen(walk, menu, "the add menu")

    started = time.monotonic()
    submenu = walk.menus.open(lambda: walk.menus.click(walk.menus.item(menu, LONG_MAKER)))
    poll("the maker's units", lambda: len(walk.menus.titles(submenu)) == LONG_UNITS, bound=5, pump=walk.a11y.pump)
    took = time.monotonic() - started
    check(took <= 2, f"the submenu of {LONG_UNITS} units took {took:.1f} s to show")
    within_screen(walk, submenu, "the maker's submenu")
    first = walk.menus.titles(submenu)[0]
    check(first == unit_name(0, long_names), f"the first unit reads {first[:40]!r}… ({len(first)} characters), "
                                              "not its whole name")
    walk.screenshot(tag + "-maker")
    walk.desktop.key("Escape")
    poll("the submenu to close", lambda: not walk.menus.is_showing(submenu), pump=walk.a11y.pump)
    if walk.menus.is_showing(menu):
        close_menu(walk, menu)

    menu = open_add_menu(walk, window)
    started = time.monotonic()
    walk.desktop.type("unit")

    def more_row():
        listed = listed_below_utilities(walk, menu)
        found = re.fullmatch(r"\u2026and (\d+) more", listed[-1]) if listed else None
        return (listed[:-1], int(found.group(1))) if found else None

    results, more = poll("the results and their more row", more_row, bound=20, pump=walk.a11y.pump)
    took = time.monotonic() - started
    check(len(results) > 10 and len(results) + more == MANY_UNITS,
          f"{len(results)} results and {more} more, not {MANY_UNITS} matches")
    within_screen(walk, menu, "the search results")
    states = walk.a11y.states(walk.menus.item(menu, listed_below_utilities(walk, menu)[-1]))
    check("enabled" not in states, f"the more row can be chosen: {states}")
    walk.screenshot(tag + "-search")
    peak = peak_memory_kb(application)
    print(f"  {tag[1:]} names: peak {peak / 1024:.0f} MB, search shown in {took:.1f} s", flush=True)
    close_menu(walk, menu)
    quit_with_ctrl_q(walk, application, window)
    stored = plistlib.load(open(settings_file(application), "rb"))["Plugin List"]
    longest = max(len(entry["name"].encode()) for entry in stored.values())
    check(longest <= 256, f'"Plugin List" stores a name of {longest} bytes')
    return peak


@scenario("add_stage", slow=True)
def long_unit_names(walk, fixture):
    short = walk_many_units(walk, fixture, long_names=False)
    long = walk_many_units(walk, fixture, long_names=True)
    check(long <= 2 * short, f"long names peaked at {long // 1024} MB, more than twice the {short // 1024} MB "
                             "of short ones")


@scenario("add_stage")
def search_with_maker_open(walk, fixture):
    """What is typed while a maker's submenu is open goes into the search field, as typed into
    the menu itself: the submenu closes and the matching units are listed."""
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, TWO_STAGES_ROWS, "Two Stages' chain")
    menu = open_add_menu(walk, window)
    wait_for_listing(walk, menu, MAKERS, "the makers")
    units = walk.menus.open(lambda: walk.menus.click(walk.menus.item(menu, "Acme")))
    check(walk.menus.titles(units) == ["PARAMETRIC EQ", "Reverb"], f"Acme's submenu shows {walk.menus.titles(units)}")
    walk.screenshot("-maker")
    walk.desktop.type("eq")
    wait_for_listing(walk, menu, ["PARAMETRIC EQ", "Equaliser", "Bass Shelf"], 'the units matching "eq"')
    poll("Acme's submenu to close", lambda: not walk.menus.is_showing(units), pump=walk.a11y.pump)
    walk.screenshot("-typed")
    walk.desktop.key("Escape")
    poll("the menu closed", lambda: not walk.menus.is_showing(menu), pump=walk.a11y.pump)
    check(chain_row_names(walk, window) == TWO_STAGES_ROWS, f"the chain reads {chain_row_names(walk, window)}")
