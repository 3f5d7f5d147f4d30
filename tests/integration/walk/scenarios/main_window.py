"""The main window as a newcomer meets it: its first placement on a first launch."""

from ..basics import APP_NAME, check, poll
from ..desktop import SCREEN
from ..registry import scenario
from ..steps import open_main_window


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
