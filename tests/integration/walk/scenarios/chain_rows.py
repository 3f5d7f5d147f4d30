"""The chain's stage rows: trim, plug-in and delay stages, their titles, bypass and windows."""

import time

from ..basics import check, poll
from ..registry import scenario
from ..steps import (STUDIO_ROWS, chain_row, chain_rows, edit_title, named_nodes, pixel, quit_with_ctrl_q, wait_for_rows,
                     window_with_rows)


@scenario("chain_stages")
def stage_rows_open(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, STUDIO_ROWS, "Studio's chain")
    delay = chain_rows(walk, window)[3]
    check(named_nodes(walk, delay, "smp"), "the delay row shows no \"smp\"")
    check(named_nodes(walk, window, "Bypass: Equaliser"), "the Equaliser's bypass toggle does not show")
    check(not named_nodes(walk, window, "Bypass: Old Reverb"),
          "the bypass toggle of the stage whose unit is missing shows")
    # What a row does not use is not listed: no slider on a plug-in's row, nothing of no size.
    check(not walk.a11y.find_all(chain_row(walk, window, "Plugin: Equaliser"), role="slider"),
          "the Equaliser's row lists a slider")
    empty = [(walk.a11y.role(n), n.name) for row in chain_rows(walk, window) for n in walk.a11y.find_all(row, showing=False)
             if not (walk.a11y.extents(n) or (0, 0, 0, 0))[2] or not (walk.a11y.extents(n) or (0, 0, 0, 0))[3]]
    check(not empty, f"the rows list views of no size: {empty}")


@scenario("chain_stages")
def trim_gain(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, STUDIO_ROWS, "Studio's chain")
    row = chain_row(walk, window, "Trim Plugin:")
    sliders = walk.a11y.find_all(row, role="slider")
    check(len(sliders) == 1, f"the trim row shows {len(sliders)} sliders")
    x, y, w, h = walk.a11y.extents(sliders[0])
    walk.desktop.xdotool("mousemove", x + w // 2, y + h // 2, "mousedown", 1)
    walk.desktop.xdotool("mousemove", x + w * 3 // 4, y + h // 2)
    walk.desktop.xdotool("mousemove", x + w - 1, y + h // 2, "mouseup", 1)
    poll('"Plugin.Gain.Set" with 1', lambda: (application.engine_messages("Plugin.Gain.Set") or [{}])[-1].get("param1") == 1.0)
    wait_for_rows(walk, window, ["Trim Plugin: 6.0 dB"] + STUDIO_ROWS[1:], "the gain at the slider's top")
    walk.screenshot("-top")

    edit_title(walk, chain_row(walk, window, "Trim Plugin:"), "-6")
    wait_for_rows(walk, window, ["Trim Plugin: -6.0 dB"] + STUDIO_ROWS[1:], "the typed gain")
    sets = len(application.engine_messages("Plugin.Gain.Set"))
    row = chain_row(walk, window, "Trim Plugin:")
    edit_title(walk, row, "abc")
    # The refusal shows for a moment only: the row, found once, is all that is read meanwhile.
    poll('"What?!"', lambda: named_nodes(walk, row, "What?!"), bound=5, pump=walk.a11y.pump)
    walk.screenshot("-refused")
    wait_for_rows(walk, window, ["Trim Plugin: -6.0 dB"] + STUDIO_ROWS[1:], "the old title after the refusal")
    after = len(application.engine_messages("Plugin.Gain.Set"))
    check(after == sets, f"a refused entry sent {after - sets} gains")


@scenario("chain_stages")
def plugin_window(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, STUDIO_ROWS, "Studio's chain")
    row = chain_row(walk, window, "Plugin: Equaliser")
    stage = "walkstudiostage1"
    x, y, w, h = walk.a11y.extents(row)
    before = walk.screenshot("-before")
    walk.desktop.click(x + w // 3, y + h // 2)
    poll('"Plugin.WindowOpen" for the Equaliser',
         lambda: any(m.get("param1") == stage for m in application.engine_messages("Plugin.WindowOpen")))
    # The engine answers that the window opened: the row takes the highlighted colour.
    point = (x + w // 2, y + 3)
    poll("the row highlighted", lambda: pixel(walk.screenshot("-open"), *point) != pixel(before, *point), bound=10)


@scenario("chain_stages")
def bypass_stage(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, STUDIO_ROWS, "Studio's chain")

    def toggle():
        found = named_nodes(walk, window, "Bypass: Equaliser")
        check(len(found) == 1, f"{len(found)} toggles are named \"Bypass: Equaliser\"")
        return found[0]

    check(walk.a11y.role(toggle()) == "check box", f"the Equaliser's bypass toggle reads as a {walk.a11y.role(toggle())!r}")
    check("checked" not in walk.a11y.states(toggle()), "the Equaliser shows as bypassed before the click")
    before = len(application.engine_calls("setProcessPresetWithPreset:"))
    walk.menus.click(toggle())
    poll("the preset handed to the engine", lambda: len(application.engine_calls("setProcessPresetWithPreset:")) > before)
    poll("the toggle checked", lambda: "checked" in walk.a11y.states(toggle()), pump=walk.a11y.pump)
    time.sleep(1)
    sent = len(application.engine_calls("setProcessPresetWithPreset:")) - before
    check(sent == 1, f"one click handed the preset to the engine {sent} times")
    walk.screenshot("-bypassed")
    quit_with_ctrl_q(walk, application, window)
    stage = application.stored_preset("Studio")["Plugins"]["Plugin 1"]
    check(stage.get("vXPEnabled") is False, f'the Equaliser\'s "vXPEnabled" is {stage.get("vXPEnabled")!r} after the quit')


@scenario("chain_stages")
def delay_entry_and_unit(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, STUDIO_ROWS, "Studio's chain")
    edit_title(walk, chain_rows(walk, window)[3], "480")
    poll('"Plugin.Value.Get" sent', lambda: application.engine_messages("Plugin.Value.Get"))
    types = [m.get("type") for m in application.engine_messages() if m.get("type", "").startswith("Plugin.Value.")]
    check(types[:2] == ["Plugin.Value.Set", "Plugin.Value.Get"], f"the typed delay sent {types}")
    value = application.engine_messages("Plugin.Value.Set")[0].get("param2")
    check(value == 480.0, f'"Plugin.Value.Set" carries {value!r}')
    wait_for_rows(walk, window, STUDIO_ROWS[:3] + ["480"] + STUDIO_ROWS[4:], "the typed delay")

    readout = named_nodes(walk, chain_rows(walk, window)[3], "smp")
    check(len(readout) == 1, "the delay row shows no \"smp\"")
    menu = walk.menus.open(lambda: walk.menus.click(readout[0]))
    items = walk.menus.items(menu)
    check([t for t, _, _ in items] == ["MS", "Samples"], f"the unit menu shows {items}")
    check("checked" in items[1][2] and "checked" not in items[0][2], f"the unit menu ticks {items}")
    walk.screenshot("-menu")
    walk.menus.click(walk.menus.item(menu, "MS"))
    wait_for_rows(walk, window, STUDIO_ROWS[:3] + ["10"] + STUDIO_ROWS[4:], "the delay in milliseconds")
    poll('"ms"', lambda: named_nodes(walk, chain_rows(walk, window)[3], "ms"), bound=5, pump=walk.a11y.pump)
    walk.screenshot("-ms")
    quit_with_ctrl_q(walk, application, window)
    shown = application.settings().get("displayMsForDelay")
    check(shown is True, f'"displayMsForDelay" is {shown!r} after the quit')


def make_active(walk, window_id):
    """Gives the window the keyboard and announces it on the root window as the desktop's active
    window, as a window manager does (the walk's desktop runs none)."""
    walk.desktop.x(["xprop", "-root", "-f", "_NET_SUPPORTED", "32a", "-set", "_NET_SUPPORTED", "_NET_ACTIVE_WINDOW"])
    walk.desktop.xdotool("windowfocus", window_id)
    walk.desktop.x(["xprop", "-root", "-f", "_NET_ACTIVE_WINDOW", "32x", "-set", "_NET_ACTIVE_WINDOW", str(window_id)])


@scenario("chain_stages")
def engine_window_focus(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, STUDIO_ROWS, "Studio's chain")
    check(application.log().count("The desktop does not report its active window") == 1,
          "a desktop without an active window is not logged once")
    row = chain_row(walk, window, "Plugin: Equaliser")
    x, y, w, h = walk.a11y.extents(row)
    walk.desktop.click(x + w // 3, y + h // 2)
    # The engine shows one window for the stage's unit, owned by its process.
    engines = poll("the engine", application.engine_pids)

    def engine_windows():
        return [found for pid in engines for found in walk.desktop.top_level_windows(pid)]

    shown = poll("the engine's plug-in window", engine_windows)
    check(len(shown) == 1, f"the engine shows {len(shown)} windows for one stage")
    title = walk.desktop.x(["xdotool", "getwindowname", str(shown[0][0])]).strip()
    check("Equaliser" in title, f"the engine's window is titled {title!r}")
    walk.screenshot("-engine-window")

    def fetches():
        return len(application.engine_calls("getProcessPresetWithPreset:"))

    # The click ends with the engine's copy fetched, as nothing in the chain changed.
    poll("the fetch after the click", lambda: fetches() > 0)
    before = fetches()
    make_active(walk, shown[0][0])
    # The application losing the focus fetches and stores the engine's preset; the engine
    # becoming active asks nothing more of it.
    poll("the fetch as the application resigns", lambda: fetches() > before)
    fetched = fetches()
    mine = max(walk.desktop.top_level_windows(application.pid), key=lambda found: found[3] * found[4])
    make_active(walk, mine[0])
    poll("the fetch as the engine resigns", lambda: fetches() > fetched)
    calls = fetches() - fetched
    check(calls == 1, f"the engine losing the focus fetched its preset {calls} times")
    walk.screenshot("-main-window")
    quit_with_ctrl_q(walk, application, window)
    check(application.stored_preset("Studio")["Plugins"]["Plugin 1"].get("pluginID") == "walkstudiostage1",
          "the stored preset lost the Equaliser")
