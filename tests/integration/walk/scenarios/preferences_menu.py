"""The preferences menu as a newcomer meets it: submenu items that stay readable while their
submenu shows, the export's dialog with no other window beside it, help pages without a
browser, a sample rate chosen."""

import os
import plistlib
import re

from ..basics import check, poll, run
from ..registry import scenario
from ..steps import close_menu, dialog_with_button, open_status_menu


def colours(path, box):
    """The colours of the screenshot inside the box (x, y, w, h), as {(r, g, b): pixels}."""
    x, y, w, h = box
    text = run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "-format", "%c",
                "histogram:info:-"]).stdout
    found = {}
    for line in text.splitlines():
        match = re.match(r"\s*(\d+):\s*\(\s*([\d.]+),\s*([\d.]+),\s*([\d.]+)", line)
        if match:
            rgb = tuple(round(float(v)) for v in match.group(2, 3, 4))
            found[rgb] = found.get(rgb, 0) + int(match.group(1))
    return found


def label_pixels(path, box):
    """The bar's own colour (the one most of the box has) and how many pixels stand clearly apart
    from it: the strokes of a label drawn on the bar."""
    found = colours(path, box)
    check(found, f"no pixels read in {box}")
    bar = max(found, key=found.get)
    apart = sum(n for rgb, n in found.items() if sum(abs(a - b) for a, b in zip(rgb, bar)) > 150)
    return bar, apart


def open_submenu(walk, menu, title):
    item = walk.menus.item(menu, title)
    submenu = walk.menus.open(lambda: walk.menus.click(item))
    return item, submenu


@scenario("fresh")
def submenu_labels(walk, fixture):
    application = walk.launch(fixture)
    menu = open_status_menu(walk, application)
    # An item left alone: the menu's own background under its label.
    x, y, w, h = walk.a11y.extents(walk.menus.item(menu, "Sample Rate"))
    plain_bar, _ = label_pixels(walk.screenshot("-plain"), (x + 4, y + 1, w * 2 // 3, h - 2))

    # The label sits at the bar's left; the submenu's arrow at its right is left out.
    item, submenu = open_submenu(walk, menu, "Audio Setup")
    nested, _ = open_submenu(walk, submenu, "Channel Count")
    shot = walk.screenshot("-open")
    for parent in (item, nested):
        x, y, w, h = walk.a11y.extents(parent)
        bar, apart = label_pixels(shot, (x + 4, y + 1, w * 2 // 3, h - 2))
        check(bar != plain_bar, f"{parent.name!r} is not drawn highlighted with its submenu open ({bar})")
        check(apart >= 20, f"the label of {parent.name!r} is not drawn on its highlight with its submenu open "
                           f"({apart} pixels apart from the bar's {bar})")
    # Escape closes one menu at a time, the deepest first.
    walk.desktop.key("Escape", "Escape")
    close_menu(walk, menu)


@scenario("fresh")
def export_dialog_alone(walk, fixture):
    application = walk.launch(fixture)
    menu = open_status_menu(walk, application)
    walk.menus.choose(menu, ["Configuration", "Export All..."])
    dialog = poll("the save dialog", lambda: next((w for w in application.windows() if walk.a11y.role(w) == "dialog"),
                                                   None), pump=walk.a11y.pump)
    shown = poll("the dialog on the screen", lambda: (lambda e: e if e and e[2] > 0 else None)(walk.a11y.extents(dialog)),
                 pump=walk.a11y.pump)
    walk.screenshot("-dialog")
    others = [w for w in walk.desktop.top_level_windows(application.pid) if tuple(w[1:]) != tuple(shown)]
    check(not others, f"beside the dialog at {shown} the application shows {others}")
    names = [(walk.a11y.role(w), w.name) for w in application.windows()]
    check(names == [("dialog", dialog.name)], f"the application shows {names}")
    walk.desktop.key("Escape")
    poll("the dialog to close", lambda: not application.windows(), pump=walk.a11y.pump)
    check(not walk.desktop.top_level_windows(application.pid), "a window stays after the dialog closed")


def failing_opener(application):
    """Before the start: an "xdg-open" first on the application's PATH that finds no browser: it
    writes its arguments to a log and ends with status 3, as the real one does then."""
    folder = os.path.join(application.root, "bin")
    os.makedirs(folder, exist_ok=True)
    application.opened_log = os.path.join(application.root, "xdg-open.log")
    opener = os.path.join(folder, "xdg-open")
    with open(opener, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$*\" >> '{application.opened_log}'\n"
                "echo 'xdg-open: no method available for opening' >&2\nexit 3\n")
    os.chmod(opener, 0o755)
    application.env["PATH"] = folder + os.pathsep + application.env.get("PATH", "/usr/bin:/bin")


@scenario("fresh")
def help_without_browser(walk, fixture):
    application = walk.launch(fixture, prepare=failing_opener)
    for page, address in (("FAQ", "/faq/"), ("Send Feedback", "/contact/")):
        menu = open_status_menu(walk, application)
        walk.menus.choose(menu, ["Help", page])
        alert = dialog_with_button(walk, application, "OK")
        labels = [label.name for label in walk.a11y.find_all(alert, role="label")]
        check(any(address in (text or "") for text in labels), f"the alert after {page!r} reads {labels}")
        check("The page could not be opened" in labels, f"the alert after {page!r} reads {labels}")
        walk.screenshot(f"-{address.strip('/')}")
        walk.menus.click(walk.a11y.find_all(alert, role="push button", name="OK")[0])
        poll("the alert to close", lambda: not application.windows(), pump=walk.a11y.pump)
    with open(application.opened_log) as log:
        tried = log.read().split()
    check([t.endswith(("/faq/", "/contact/")) for t in tried] == [True, True], f"the opener was given {tried}")
    with open(application.stdout, errors="replace") as out:
        printed = out.read()
    for text in (printed, application.log()):
        check("successfully opened" not in text, "a success line was written for a page that did not open")


def sample_rates_ticked(walk, application):
    menu = open_status_menu(walk, application)
    rates = walk.menus.open(lambda: walk.menus.click(walk.menus.item(menu, "Sample Rate")))
    ticked = [title for title, _, states in walk.menus.items(rates) if "checked" in states]
    walk.desktop.key("Escape")
    close_menu(walk, menu)
    return ticked


@scenario("fresh")
def sample_rate_choice(walk, fixture):
    application = walk.launch(fixture)
    check(sample_rates_ticked(walk, application) == ["44100"], "44100 is not the one rate ticked at the start")
    menu = open_status_menu(walk, application)
    walk.menus.choose(menu, ["Sample Rate", "48000"])
    # The server keeps the rate the device took, where the engine's process follows it.
    server = os.path.join(application.data, "Simulated Audio Server Settings.plist")
    poll("the device's rate in the server's settings",
         lambda: os.path.exists(server) and plistlib.load(open(server, "rb")).get("Device Rates", {})
         .get("VoxtrelEngine:0") == 48000)
    ticked = poll("48000 ticked", lambda: (lambda t: t if t == ["48000"] else None)(sample_rates_ticked(walk, application)),
                  bound=15)
    check(ticked == ["48000"], f"the ticked rates are {ticked}")
    menu = open_status_menu(walk, application)
    walk.menus.open(lambda: walk.menus.click(walk.menus.item(menu, "Sample Rate")))
    walk.screenshot("-48000")
    walk.desktop.key("Escape")
    close_menu(walk, menu)
