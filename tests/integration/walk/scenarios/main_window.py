"""The main window as a newcomer meets it: its first placement on a first launch, and Escape
closing it after titles were edited."""

import re

from ..basics import APP_NAME, check, poll
from ..desktop import SCREEN
from ..registry import scenario
from ..steps import (STUDIO_ROWS, chain_row, chain_rows, edit_title, open_gear_menu, open_main_window, open_stage_menu,
                     quit_with_ctrl_q, rename_from_menu, wait_for_rows, window_with_rows)
from .status_item import STATUS_MENU_TITLES


def on_screen(walk, window):
    x, y, w, h = walk.a11y.extents(window)
    return w > 0 and h > 0 and x >= 0 and y >= 0 and x + w <= SCREEN[0] and y + h <= SCREEN[1]


@scenario("fresh")
def first_open_fresh(walk, fixture):
    """An empty data folder; the item sits at the screen's right edge: the first click opens the
    window wholly on the screen, laid out to its real size, and so does the next opening."""
    application = walk.launch(fixture)
    window = open_main_window(walk, application)
    poll("the window laid out", lambda: walk.a11y.find_all(window, name="Effects Table"), pump=walk.a11y.pump)
    walk.screenshot("-first")
    check(on_screen(walk, window), f"the first opening places the window at {walk.a11y.extents(window)}")
    walk.desktop.key("Escape")
    poll("the window to close", lambda: not [w for w in application.windows() if w.name == f"{APP_NAME} Window"],
         pump=walk.a11y.pump)
    window = open_main_window(walk, application)
    poll("the window laid out", lambda: walk.a11y.find_all(window, name="Effects Table"), pump=walk.a11y.pump)
    check(on_screen(walk, window), f"the second opening places the window at {walk.a11y.extents(window)}")


@scenario("chain_stages")
def escape_after_edit(walk, fixture):
    """A stage renamed through its menu and a delay value typed: Escape still closes the window."""
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, STUDIO_ROWS, "Studio's chain")
    row = chain_row(walk, window, "Plugin: Equaliser")
    rename_from_menu(walk, open_stage_menu(walk, row), row, "Tone")
    renamed = [STUDIO_ROWS[0], "Plugin: Tone"] + STUDIO_ROWS[2:]
    wait_for_rows(walk, window, renamed, "the renamed stage")

    edit_title(walk, chain_rows(walk, window)[3], "480")
    wait_for_rows(walk, window, renamed[:3] + ["480"] + renamed[4:], "the typed delay")
    walk.screenshot("-edited")

    walk.desktop.key("Escape")
    poll("Escape to close the window",
         lambda: not [w for w in application.windows() if w.name == f"{APP_NAME} Window"], bound=10, pump=walk.a11y.pump)
    check(application.process.poll() is None, "the application ended")


def window_extents(walk, application):
    window = application.window(f"{APP_NAME} Window")
    return walk.a11y.extents(window)


@scenario("chain_stages")
def gear_and_resize(walk, fixture):
    """The gear opens the preferences menu; the window's left edge dragged makes it wider, its rows
    laid out to the new width at the end of the drag, which is kept for the next launch."""
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, STUDIO_ROWS, "Studio's chain")
    menu = open_gear_menu(walk, window)
    check(walk.menus.titles(menu) == STATUS_MENU_TITLES, f"the gear's menu shows {walk.menus.titles(menu)}")
    walk.screenshot("-gear")
    walk.desktop.key("Escape")
    poll("the gear's menu to close", lambda: not walk.menus.is_showing(menu), pump=walk.a11y.pump)

    x, y, w, h = walk.a11y.extents(window)
    row_width = walk.a11y.extents(chain_rows(walk, window)[0])[2]
    walk.desktop.xdotool("mousemove", x + 1, y + h // 2, "mousedown", 1)
    for step in range(1, 7):
        walk.desktop.xdotool("mousemove", x + 1 - 25 * step, y + h // 2)
    walk.screenshot("-resizing")
    walk.desktop.xdotool("mouseup", 1)

    def widened():
        # Everything in the window scales with its width: the rows grow as the window does.
        nx, ny, nw, nh = window_extents(walk, application)
        rows = [walk.a11y.extents(row) for row in chain_rows(walk, window)]
        return (nw == w + 150 and nx + nw == x + w and rows and
                all(abs(rw - row_width * nw / w) <= 2 and nx < rx and rx + rw < nx + nw for rx, _, rw, _ in rows))

    poll("the window 150 pixels wider, its right edge kept, its rows as much wider in proportion", widened, bound=15,
         pump=walk.a11y.pump)
    wait_for_rows(walk, window, STUDIO_ROWS, "the rows after the resize")
    walk.screenshot("-resized")
    quit_with_ctrl_q(walk, application, window)
    stored = application.settings().get("Interface Width")
    check(stored == w + 150, f'"Interface Width" is {stored!r}, the window {w + 150} wide')


@scenario("chain_stages")
def tooltip(walk, fixture):
    """The mouse resting on the effects container's buffer button shows the chain's latency in a
    tooltip, which goes when the mouse leaves."""
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, STUDIO_ROWS, "Studio's chain")
    bx, by, bw, bh = walk.a11y.extents(walk.a11y.find_all(window, name="Buffer Selection Menu")[0])
    walk.desktop.xdotool("mousemove", bx + bw // 2, by + bh // 2)

    def tip_texts():
        tips = [w for w in application.windows() if walk.a11y.role(w) == "tool tip"]
        return [n.name for t in tips for n in [t] + walk.a11y.find_all(t) if n.name] if tips else None

    texts = poll("the tooltip", tip_texts, bound=10, pump=walk.a11y.pump)
    walk.screenshot("-shown")
    check(any(re.fullmatch(r"\d+  ms\n\d+ smp", t) for t in texts), f"the tooltip reads {texts}")
    x, y, w, h = walk.a11y.extents(window)
    walk.desktop.xdotool("mousemove", x + w // 2, y + h - 3)
    poll("the tooltip to go", lambda: not tip_texts(), bound=10, pump=walk.a11y.pump)
