"""Adding a stage from the add menu, by search and by mouse, and replacing one in place."""

import time

from ..basics import WalkFailure, check, poll
from ..files import chain_stage_names, engine_events, presets_handed, stage_names_of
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
