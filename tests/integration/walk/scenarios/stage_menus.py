"""The effects container's header and the stage menus: removing, renaming, the buffer menu,
global bypass, removing every stage."""

import time

from ..basics import check, poll
from ..files import chain_stage_names, preset_names_sent, presets_handed, sent_setting
from ..registry import scenario
from ..steps import (CHAIN_ROWS, UTILITY_TITLES, chain_row, chain_row_names, chain_rows, close_menu,
                     effects_part, open_stage_menu, quit_with_ctrl_q, type_title, wait_for_editor, wait_for_rows,
                     window_with_rows)

# The search row (no title), then the catalogue's makers A to Z.
UNIT_LIST_TITLES = ["", "Apple", "Stand-in Audio"]


def click_container_header(walk, window):
    """A click on the effects container's header, right of its title; with Option (Alt here)
    held, an Option-click."""
    x, y, w, h = walk.a11y.extents(effects_part(walk, window, "Effects Container"))
    walk.desktop.click(x + w // 2, y + 8)


def title_field_clear_of_glyphs(walk, row):
    """The row's title field, being typed into, lies between its power glyph and its cancel
    glyph, also once the pointer on the row has made it draw again."""
    x, y, w, h = walk.a11y.extents(row)
    walk.desktop.xdotool("mousemove", x + w // 2, y + h // 2)
    walk.a11y.pump()
    fields = [t for t in walk.a11y.find_all(row, role="text") if "focused" in walk.a11y.states(t)]
    glyphs = walk.a11y.find_all(row, role="check box")
    cancels = walk.a11y.find_all(row, role="push button")
    check(len(fields) == 1 and len(glyphs) == 1 and len(cancels) == 1,
          f"the row shows {len(fields)} fields, {len(glyphs)} power glyphs, {len(cancels)} cancel glyphs")
    fx, _, fw, _ = walk.a11y.extents(fields[0])
    gx, _, gw, _ = walk.a11y.extents(glyphs[0])
    cx, _, _, _ = walk.a11y.extents(cancels[0])
    check(gx + gw <= fx and fx + fw <= cx,
          f"the title field spans {fx}–{fx + fw}: the power glyph ends at {gx + gw}, the cancel glyph starts at {cx}")


@scenario("stage_menu_chain")
def effects_header(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, CHAIN_ROWS, "Chain's stages")
    container = effects_part(walk, window, "Effects Container")
    for name in ("Global Bypass", "Buffer Selection Menu", "Add Plugin", "Effects Table"):
        found = walk.a11y.find_all(container, name=name)
        check(len(found) == 1, f"the effects container shows {len(found)} {name!r}")
        extents = walk.a11y.extents(found[0])
        check(extents and extents[2] > 0 and extents[3] > 0, f"{name!r} has no place on the screen: {extents}")
    menu = walk.menus.open(lambda: walk.menus.click(walk.a11y.find_all(container, name="Add Plugin")[0]))
    titles = walk.menus.titles(menu)
    check(titles[:8] == UTILITY_TITLES, f"the add menu starts with {titles}")
    walk.screenshot("-add")
    close_menu(walk, menu)


@scenario("stage_menu_chain")
def stage_menu(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, CHAIN_ROWS, "Chain's stages")
    menu = open_stage_menu(walk, chain_row(walk, window, "Plugin: Equaliser"))
    titles = walk.menus.titles(menu)
    check(titles == ["Remove", "Rename", "Assign Shortcut"] + UTILITY_TITLES + UNIT_LIST_TITLES, f"the plug-in's stage menu shows {titles}")
    walk.screenshot("-plugin")
    close_menu(walk, menu)
    for prefix in ("Trim Plugin:", "0"):
        menu = open_stage_menu(walk, chain_row(walk, window, prefix))
        titles = walk.menus.titles(menu)
        check(titles == ["Remove"] + UTILITY_TITLES + UNIT_LIST_TITLES, f"the stage menu of {prefix!r} shows {titles}")
        close_menu(walk, menu)

    handed = presets_handed(application)
    menu = open_stage_menu(walk, chain_row(walk, window, "Plugin: Compressor"))
    walk.menus.click(walk.menus.item(menu, "Remove"))
    wait_for_rows(walk, window, CHAIN_ROWS[:3] + CHAIN_ROWS[4:], "the chain without the Compressor")
    poll("the preset handed to the engine", lambda: presets_handed(application) > handed)

    handed = presets_handed(application)
    updates = len(application.engine_messages("Preset.GUI.Update"))
    row = chain_row(walk, window, "Plugin: Equaliser")
    walk.menus.click(walk.menus.item(open_stage_menu(walk, row), "Rename"))
    wait_for_editor(walk, row)
    walk.desktop.type("A stage name far too long for its row")
    title_field_clear_of_glyphs(walk, row)
    walk.screenshot("-typing")
    type_title(walk, row, "Tone")
    wait_for_rows(walk, window, ["Plugin: Tone"] + CHAIN_ROWS[1:3] + CHAIN_ROWS[4:], "the renamed stage")
    poll('"Tone" in Chain\'s file', lambda: "Tone" in chain_stage_names(application, "Chain"), bound=5)
    poll("the renamed preset sent to the engine",
         lambda: presets_handed(application) > handed
         or len(application.engine_messages("Preset.GUI.Update")) > updates)
    walk.screenshot("-renamed")
    quit_with_ctrl_q(walk, application, window)
    names = chain_stage_names(application, "Chain")
    check("Compressor" not in names and "Tone" in names, f"Chain's stages after the quit: {names}")


@scenario("stage_menu_chain")
def buffer_and_bypass(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, CHAIN_ROWS, "Chain's stages")

    def buffer_menu():
        clock = effects_part(walk, window, "Buffer Selection Menu")
        return walk.menus.open(lambda: walk.menus.click(clock))

    def ticked(menu):
        return [title for title, _, states in walk.menus.items(menu) if "checked" in states]

    def tooltips():
        return [w for w in application.windows() if walk.a11y.role(w) == "tool tip"]

    # The latency tooltip shows while the pointer rests on the clock, and goes when its menu
    # opens; none comes back over the open menu, however long the pointer stays.
    x, y, w, h = walk.a11y.extents(effects_part(walk, window, "Buffer Selection Menu"))
    walk.desktop.xdotool("mousemove", x + w // 2, y + h // 2)
    poll("the latency tooltip", tooltips, bound=10, pump=walk.a11y.pump)
    menu = buffer_menu()
    poll("the tooltip to go", lambda: not tooltips(), bound=10, pump=walk.a11y.pump)
    check(ticked(menu) == ["Normal Latency"], f"the buffer menu ticks {ticked(menu)}")
    time.sleep(1.5)  # three times the tooltip's delay: nothing to wait for, it must not come
    walk.a11y.pump()
    check(not tooltips(), "a tooltip shows over the open buffer menu")
    walk.screenshot("-buffer")
    handed = presets_handed(application)
    walk.menus.click(walk.menus.item(menu, "Low Latency"))
    poll("the preset handed to the engine", lambda: presets_handed(application) > handed)
    poll("the buffer menu to close", lambda: not walk.menus.is_showing(menu), pump=walk.a11y.pump)
    menu = buffer_menu()
    check(ticked(menu) == ["Low Latency"], f"after choosing Low Latency the buffer menu ticks {ticked(menu)}")
    close_menu(walk, menu)

    def bypass_checked():
        return "checked" in walk.a11y.states(effects_part(walk, window, "Global Bypass"))

    bypass = effects_part(walk, window, "Global Bypass")
    check(walk.a11y.role(bypass) == "check box", f"the global bypass reads as a {walk.a11y.role(bypass)!r}")
    check(not bypass_checked(), "the global bypass reads as on before the click")
    updates = len(application.engine_messages("DefaultSettings.Update"))
    walk.menus.click(bypass)
    poll('"DefaultSettings.Update" sent', lambda: len(application.engine_messages("DefaultSettings.Update")) > updates)
    poll('"globalBypass" on in the settings sent', lambda: sent_setting(application, "globalBypass") is True, bound=5)
    poll("the global bypass checked", bypass_checked, bound=5, pump=walk.a11y.pump)
    walk.screenshot("-bypassed")

    updates = len(application.engine_messages("DefaultSettings.Update"))
    walk.desktop.key("ctrl+alt+b")
    poll('"DefaultSettings.Update" sent again', lambda: len(application.engine_messages("DefaultSettings.Update")) > updates)
    poll('"globalBypass" off again', lambda: sent_setting(application, "globalBypass") is False, bound=5)
    poll("the global bypass cleared", lambda: not bypass_checked(), bound=5, pump=walk.a11y.pump)
    quit_with_ctrl_q(walk, application, window)
    check(application.settings().get("globalBypass") is False,
          f'"globalBypass" is {application.settings().get("globalBypass")!r} after the quit')


@scenario("stage_menu_chain")
def remove_all(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, CHAIN_ROWS, "Chain's stages")

    def confirmation():
        return poll("the confirmation", lambda: next((w for w in application.windows()
                                                      if walk.a11y.find_all(w, role="push button", name="Cancel")
                                                      and walk.a11y.find_all(w, role="push button", name="OK")), None),
                    pump=walk.a11y.pump)

    def remove_all_menu():
        with walk.desktop.holding("alt"):
            return walk.menus.open(lambda: click_container_header(walk, window))

    menu = remove_all_menu()
    check(walk.menus.titles(menu) == ["Remove All Plugins From Preset"], f"the Alt-click menu shows {walk.menus.titles(menu)}")
    walk.screenshot("-menu")
    walk.menus.click(walk.menus.item(menu, "Remove All Plugins From Preset"))
    alert = confirmation()
    walk.screenshot("-confirm")
    handed = presets_handed(application)
    walk.menus.click(walk.a11y.find_all(alert, role="push button", name="Cancel")[0])
    time.sleep(1)
    check(chain_row_names(walk, window) == CHAIN_ROWS, f"Cancel left {chain_row_names(walk, window)}")
    check(presets_handed(application) == handed, "Cancel handed a preset to the engine")

    menu = remove_all_menu()
    walk.menus.click(walk.menus.item(menu, "Remove All Plugins From Preset"))
    alert = confirmation()
    walk.menus.click(walk.a11y.find_all(alert, role="push button", name="OK")[0])
    poll("only the placeholder and the output", lambda: len(chain_rows(walk, window)) == 2, pump=walk.a11y.pump)
    rows = chain_row_names(walk, window)
    check(rows[-1] == "Main Output: Desk Speakers", f"after removing all the table shows {rows}")
    poll("the empty chain handed to the engine", lambda: presets_handed(application) > handed)
    check(chain_stage_names(application, "Chain") == [], f"Chain's file holds {chain_stage_names(application, 'Chain')}")
    last = application.engine_calls("setProcessPresetWithPreset:")[-1][1]
    check(isinstance(last, dict) and last.get("name") == "Chain" and not last.get("plugins"),
          f"the engine was last handed {last!r}")
    last = application.engine_calls("setProcessPresetWithPreset:")[-1][1]
    walk.screenshot("-removed")

    walk.menus.click(effects_part(walk, window, "Preset: Empty"))
    poll("Empty handed to the engine", lambda: preset_names_sent(application)[-1:] == ["Empty"])
    seen = len(walk.a11y.popups)
    with walk.desktop.holding("alt"):
        click_container_header(walk, window)
        time.sleep(1)
        walk.a11y.pump()
    shown = [m for m in walk.a11y.popups[seen:] if walk.menus.is_showing(m)]
    check(not shown, "an Alt-click on an empty preset's chain showed a menu")
