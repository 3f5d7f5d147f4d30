"""The main window as a newcomer meets it: its first placement on a first launch, and Escape
closing it after titles were edited."""

from ..basics import APP_NAME, check, poll
from ..desktop import SCREEN
from ..registry import scenario
from ..steps import (STUDIO_ROWS, chain_row, chain_rows, edit_title, open_main_window, open_stage_menu, rename_from_menu,
                     wait_for_rows, window_with_rows)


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
