"""Key shortcuts recorded in the popover that an Alt-click opens on a row."""

from ..basics import APP_NAME, check, poll
from ..files import COMMAND_OPTION, key_of, stored_stages
from ..registry import scenario
from ..steps import STUDIO_ROWS, chain_row, chain_rows, quit_with_ctrl_q, texts_of, window_with_rows

KEY_5 = 23


def alt_click(walk, row):
    x, y, w, h = walk.a11y.extents(row)
    with walk.desktop.holding("alt"):
        walk.desktop.click(x + w // 3, y + h // 2)


def popovers(walk, application, window):
    """The application's top-level windows other than the main window, from the X server: the
    popover's window is not on the accessibility bus (see the report of this walk's issue)."""
    main = tuple(walk.a11y.extents(window))
    return [w for w in walk.desktop.top_level_windows(application.pid) if tuple(w[1:]) != main]


def wait_for_popover(walk, application, window):
    return poll("the shortcut popover", lambda: popovers(walk, application, window), bound=10)


def wait_for_popover_to_close(walk, application, window):
    poll("the popover to close", lambda: not popovers(walk, application, window), bound=10)


def stage_windows_opened(application):
    return len(application.engine_messages("Plugin.WindowOpen"))


@scenario("chain_stages")
def shortcut_popover(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, STUDIO_ROWS, "Studio's chain")

    # Alt-click opens the popover; Escape closes it with nothing recorded.
    alt_click(walk, chain_row(walk, window, "Plugin: Equaliser"))
    (_, px, py, pw, ph), = wait_for_popover(walk, application, window)
    row = walk.a11y.extents(chain_row(walk, window, "Plugin: Equaliser"))
    check(abs(py - (row[1] + row[3])) <= 2 and row[0] <= px < row[0] + row[2],
          f"the popover shows at {(px, py, pw, ph)}, not under the row at {row}")
    walk.screenshot("-popover")
    walk.desktop.key("Escape")
    wait_for_popover_to_close(walk, application, window)
    check(any(w.name == f"{APP_NAME} Window" for w in application.windows()), "Escape closed the main window too")

    # Again: Ctrl+Alt+5 recorded closes the popover and labels the row.
    alt_click(walk, chain_row(walk, window, "Plugin: Equaliser"))
    wait_for_popover(walk, application, window)
    walk.desktop.key("ctrl+alt+5")
    wait_for_popover_to_close(walk, application, window)
    poll("the row labelled with its key",
         lambda: "\u2325\u23185" in texts_of(walk, chain_row(walk, window, "Plugin: Equaliser")), bound=10,
         pump=walk.a11y.pump)
    walk.screenshot("-recorded")

    # With the main window closed the key opens the stage's window.
    walk.desktop.key("Escape")
    poll("the main window to close", lambda: not any(w.name == f"{APP_NAME} Window" for w in application.windows()),
         pump=walk.a11y.pump)
    opened = stage_windows_opened(application)
    walk.desktop.key("ctrl+alt+5")
    poll('"Plugin.WindowOpen" after the key', lambda: stage_windows_opened(application) > opened)

    window = window_with_rows(walk, application, STUDIO_ROWS, "Studio's chain")
    check(len(chain_rows(walk, window)) == len(STUDIO_ROWS), "the chain changed")
    quit_with_ctrl_q(walk, application, window)
    # The Equaliser is the chain's second stage.
    keys = [key_of(stage["shortcuts"]) for stage in stored_stages(application.stored_preset("Studio"))]
    check(keys[1] == (KEY_5, COMMAND_OPTION) and keys.count((KEY_5, COMMAND_OPTION)) == 1,
          f"the stages' keys are stored as {keys}")
