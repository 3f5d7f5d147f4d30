"""The preferences menu's own views: the custom volume curve of the audio setup, dragged and
reset, as the virtual device keeps it."""

import os
import plistlib

from ..basics import WalkFailure, check, poll
from ..registry import scenario
from ..steps import chain_rows, open_gear_menu, open_main_window, quit_with_ctrl_q

LINEAR = [i / 16 for i in range(17)]
# The editor's layout in its menu item: 17 upright sliders across a 320-point view that sits 10
# points in, each ending 10 points left of its place; the sliders fill the item's height below
# the title; the Reset button sits at the title's right end.
VIEW_WIDTH = 320
POINTS = 17


def stored_curve(application):
    """The curve the virtual device keeps in the simulated audio server's settings, or None."""
    path = os.path.join(application.data, "Simulated Audio Server Settings.plist")
    try:
        with open(path, "rb") as f:
            stored = plistlib.load(f)
    except (OSError, plistlib.InvalidFileException):
        return None
    curves = [section.get("Custom Volume Curve") for section in stored.values() if isinstance(section, dict)]
    return next((c for c in curves if c is not None), None)


def open_curve_editor(walk, window):
    menu = open_gear_menu(walk, window)
    audio = walk.menus.open(lambda: walk.menus.click(walk.menus.item(menu, "Audio Setup")))
    item = walk.a11y.children(audio)[-1]
    extents = poll("the curve editor on the screen",
                   lambda: (lambda e: e if e and e[2] > 0 and e[3] > 0 else None)(walk.a11y.extents(item)),
                   pump=walk.a11y.pump)
    return menu, audio, extents


def close_on_escape(walk, menu):
    """Escape until the menu closes: after a drag in the curve editor the first Escape closes
    nothing, each menu wants one more."""
    for _ in range(3):
        walk.desktop.key("Escape")
        try:
            return poll("the menu to close", lambda: not walk.menus.is_showing(menu), bound=3, pump=walk.a11y.pump)
        except WalkFailure:
            continue
    raise WalkFailure("three Escapes did not close the menu")


def point_x(extents, index):
    return extents[0] + round(VIEW_WIDTH / POINTS * (index + 1))


@scenario("fresh")
def volume_curve(walk, fixture):
    application = walk.launch(fixture)
    window = open_main_window(walk, application)
    poll("the window's rows", lambda: chain_rows(walk, window), pump=walk.a11y.pump)
    check(stored_curve(application) in (None, LINEAR), f"a curve before any drag: {stored_curve(application)}")

    # Point 9 (at half) dragged up: it and its neighbours rise, the ends stay.
    menu, audio, (x, y, w, h) = open_curve_editor(walk, window)
    walk.screenshot("-menu")
    px, middle = point_x((x, y, w, h), 8), y + h - (h - 20) // 2
    walk.desktop.xdotool("mousemove", px, middle, "mousedown", 1)
    for step in range(1, 6):
        walk.desktop.xdotool("mousemove", px, middle - 8 * step)
    walk.screenshot("-dragging")
    walk.desktop.xdotool("mouseup", 1)

    def dragged():
        curve = stored_curve(application)
        return curve if curve and curve != LINEAR else None

    curve = poll("the dragged curve to be kept", dragged, bound=10)
    check(len(curve) == POINTS and curve[8] > 0.6, f"point 9 was not raised: {curve}")
    check(LINEAR[7] < curve[7] < curve[8] and LINEAR[9] < curve[9], f"its neighbours did not follow: {curve}")
    check(curve[0] == 0 and curve[1] == LINEAR[1] and curve[16] == 1, f"the far points moved: {curve}")

    # Reset: the straight curve again.
    walk.desktop.click(x + 10 + VIEW_WIDTH - 8 - 15, y + 10)
    poll("the reset curve to be kept", lambda: stored_curve(application) == LINEAR, bound=10)
    walk.screenshot("-reset")
    for open_menu in (audio, menu):
        close_on_escape(walk, open_menu)
    quit_with_ctrl_q(walk, application, window)
    check(stored_curve(application) == LINEAR, f"after quitting the device keeps {stored_curve(application)}")
