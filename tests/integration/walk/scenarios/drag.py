"""Dragging: stage rows within their chain (moved, and copied with Alt), preset rows and the
containers, each followed by the floating snapshot under the pointer."""

from ..basics import APP_NAME, check, poll
from ..files import engine_events, preset_names_sent, preset_options, stored_stages
from ..registry import scenario
from ..steps import (chain_row, chain_row_names, preset_row, quit_with_ctrl_q,
                     wait_for_preset_rows, wait_for_rows, window_with_rows)

MAIN_OUTPUT = "Main Output: Desk Speakers"
ROWS = ["Plugin: Alpha", "Plugin: Bravo", "Plugin: Charlie", MAIN_OUTPUT]


def centre(walk, node):
    x, y, w, h = walk.a11y.extents(node)
    return x + w // 3, y + h // 2


def press_and_move(walk, start, end, step=2):
    """Presses the left button at start and moves to end in steps of `step` points."""
    x0, y0 = start
    x1, y1 = end
    count = max(1, max(abs(x1 - x0), abs(y1 - y0)) // step)
    moves = []
    for i in range(1, count + 1):
        moves += ["mousemove", x0 + (x1 - x0) * i // count, y0 + (y1 - y0) * i // count, "sleep", "0.02"]
    walk.desktop.xdotool("mousemove", x0, y0, "mousedown", 1, "sleep", "0.1", *moves)


def release(walk):
    walk.desktop.xdotool("sleep", "0.1", "mouseup", 1)


def floating_windows(walk, application, size):
    """The application's top-level windows of that size (give or take a point) other than its
    main window."""
    w0, h0 = size
    return [(x, y, w, h) for _, x, y, w, h in walk.desktop.top_level_windows(application.pid)
            if abs(w - w0) <= 1 and abs(h - h0) <= 1]


def check_snapshot_under_pointer(walk, application, window, size, point):
    """Mid-drag: a window of the dragged thing's size lies under the pointer, and the main
    window still shows."""
    px, py = point

    def under():
        return [f for f in floating_windows(walk, application, size)
                if f[0] <= px <= f[0] + f[2] and f[1] <= py <= f[1] + f[3]]

    poll(f"a {size[0]}×{size[1]} window under the pointer", under, bound=10)
    check("showing" in walk.a11y.states(window), "the main window went away during the drag")


@scenario("three_stages")
def drag_stage_reorder(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, ROWS, "Drag Test's chain")
    alpha, charlie = chain_row(walk, window, "Plugin: Alpha"), chain_row(walk, window, "Plugin: Charlie")
    _, _, w, h = walk.a11y.extents(charlie)
    start = centre(walk, charlie)
    _, ay, _, ah = walk.a11y.extents(alpha)
    end = (start[0], ay + ah // 4)
    updates = len(application.engine_messages("Preset.GUI.Update"))

    press_and_move(walk, start, end)
    check_snapshot_under_pointer(walk, application, window, (w, h), end)
    walk.screenshot("-mid-drag")
    release(walk)

    wait_for_rows(walk, window, ["Plugin: Charlie", "Plugin: Alpha", "Plugin: Bravo", MAIN_OUTPUT], "the drop")
    poll("the floating window gone", lambda: not floating_windows(walk, application, (w, h)), bound=10)
    poll('"Preset.GUI.Update" sent', lambda: len(application.engine_messages("Preset.GUI.Update")) > updates)
    opened = [m for m in application.engine_messages("Plugin.WindowOpen") if m.get("param1") == "walkdragcharlie"]
    check(not opened, "the release that ended the drag opened Charlie's window")
    walk.screenshot("-dropped")

    # A move of eight points is still a click.
    charlie = chain_row(walk, window, "Plugin: Charlie")
    start = centre(walk, charlie)
    press_and_move(walk, start, (start[0], start[1] + 8))
    release(walk)
    poll("Charlie's window opened by the short move",
         lambda: any(m.get("param1") == "walkdragcharlie" for m in application.engine_messages("Plugin.WindowOpen")))
    # The drop's updates are counted up to the click's message, which came behind any of them.
    events = engine_events(application, {"Preset.GUI.Update", "Plugin.WindowOpen"})
    click = next(i for i, (name, m) in enumerate(events) if name == "Plugin.WindowOpen" and m.get("param1") == "walkdragcharlie")
    sent = sum(1 for name, _ in events[:click] if name == "Preset.GUI.Update") - updates
    check(sent == 1, f'the drop sent "Preset.GUI.Update" {sent} times')

    walk.screenshot("-click")

    # Alpha dropped on the desktop, away from the main window, changes nothing.
    alpha = chain_row(walk, window, "Plugin: Alpha")
    start = centre(walk, alpha)
    wx, wy, ww, wh = walk.a11y.extents(window)
    press_and_move(walk, start, (start[0], start[1] + 40), step=4)
    press_more = (wx + ww + 60, wy + wh + 60)
    walk.desktop.xdotool("mousemove", *press_more, "sleep", "0.1", "mousemove", press_more[0] + 2, press_more[1] + 2)
    release(walk)
    wait_for_rows(walk, window, ["Plugin: Charlie", "Plugin: Alpha", "Plugin: Bravo", MAIN_OUTPUT],
                  "Alpha dropped outside the window")
    walk.screenshot("-outside")

    quit_with_ctrl_q(walk, application, window)
    names = [stage.get("PluginName") for stage in stored_stages(application.stored_preset("Drag Test"))]
    check(names == ["Charlie", "Alpha", "Bravo"], f'the stored "Plugin 0…2" are {names}')


@scenario("three_stages")
def drag_stage_copy(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, ROWS, "Drag Test's chain")
    alpha, bravo = chain_row(walk, window, "Plugin: Alpha"), chain_row(walk, window, "Plugin: Bravo")
    start = centre(walk, bravo)
    _, ay, _, ah = walk.a11y.extents(alpha)
    with walk.desktop.holding("alt"):
        press_and_move(walk, start, (start[0], ay + ah // 4))
        walk.screenshot("-mid-drag")
        release(walk)
    wait_for_rows(walk, window, ["Plugin: Bravo", "Plugin: Alpha", "Plugin: Bravo", "Plugin: Charlie", MAIN_OUTPUT],
                  "the copy dropped")
    check(not [w for w in application.windows() if w.name != f"{APP_NAME} Window"],
          "a window or popover opened at the release")
    walk.screenshot("-dropped")

    quit_with_ctrl_q(walk, application, window)
    stages = stored_stages(application.stored_preset("Drag Test"))
    names = [stage.get("PluginName") for stage in stages]
    check(names == ["Bravo", "Alpha", "Bravo", "Charlie"], f"the stored stages are {names}")
    ids = [stage.get("pluginID") for stage in stages if stage.get("PluginName") == "Bravo"]
    check(len(set(ids)) == 2, f'the two Bravo stages have the ids {ids}')


@scenario("three_stages")
def drag_preset_rows(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, ROWS, "Drag Test's chain")
    wait_for_preset_rows(walk, window, ["Preset: Drag Test", "Preset: Other"], "the stored presets")
    target, other = preset_row(walk, window, "Drag Test"), preset_row(walk, window, "Other")
    _, _, w, h = walk.a11y.extents(other)
    _, ty, _, th = walk.a11y.extents(target)
    start = centre(walk, other)
    end = (start[0], ty + th // 4)
    handed = preset_names_sent(application)
    press_and_move(walk, start, end)
    check_snapshot_under_pointer(walk, application, window, (w, h), end)
    walk.screenshot("-mid-drag")
    release(walk)
    wait_for_preset_rows(walk, window, ["Preset: Other", "Preset: Drag Test"], "the drop")
    check(preset_names_sent(application) == handed, "dropping a preset row loaded a preset")
    check(chain_row_names(walk, window) == ROWS, f"the chain reads {chain_row_names(walk, window)}")
    walk.screenshot("-dropped")

    walk.desktop.click(*centre(walk, preset_row(walk, window, "Other")))
    poll("Other handed to the engine", lambda: preset_names_sent(application)[-1:] == ["Other"], bound=15)
    quit_with_ctrl_q(walk, application, window)
    position = preset_options(application, "Other").get("Position")
    check(position == 0, f'"Other" has "Position" {position!r} after the quit')


@scenario("three_stages")
def drag_container(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, ROWS, "Drag Test's chain")
    presets = walk.a11y.find_all(window, role="list", name="Presets")[0]
    effects = walk.a11y.find_all(window, name="Effects Table")[0]
    px, py, pw, _ = walk.a11y.extents(presets)
    _, ey, _, eh = walk.a11y.extents(effects)
    check(py < ey, "the presets container is not the top one")
    # The header band lies above the presets table.
    start = (px + pw // 2, py - 12)
    end = (start[0], ey + eh + 10)
    updates = len(application.engine_messages("Preset.GUI.Update"))
    press_and_move(walk, start, end, step=4)
    poll("a snapshot during the drag", lambda: [f for _, *f in walk.desktop.top_level_windows(application.pid)
                                                 if f[2] > pw // 2 and f[3] < walk.a11y.extents(window)[3]
                                                 and f[0] <= end[0] <= f[0] + f[2] and f[1] <= end[1] <= f[1] + f[3]],
         bound=10)
    walk.screenshot("-mid-drag")
    release(walk)

    def swapped():
        p = walk.a11y.extents(walk.a11y.find_all(window, role="list", name="Presets")[0])
        e = walk.a11y.extents(walk.a11y.find_all(window, name="Effects Table")[0])
        return e[1] < p[1]

    poll("the containers swapped", swapped, bound=10, pump=walk.a11y.pump)
    poll('"Preset.GUI.Update" sent', lambda: len(application.engine_messages("Preset.GUI.Update")) > updates)
    walk.screenshot("-dropped")
    quit_with_ctrl_q(walk, application, window)
    order = application.settings().get("Main Menu Order")
    check(order == ["Effects", "Presets"], f'"Main Menu Order" is {order!r} after the quit')
