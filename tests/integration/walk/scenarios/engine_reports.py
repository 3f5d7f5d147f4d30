"""What the engine reports, shown: a stage's signal meter and the status item's states. The engine
stand-in sends the reports through its control socket; malformed ones change nothing and crash
nothing."""

import re

from ..basics import check, poll, run
from ..files import archived_number
from ..registry import scenario
from ..steps import STUDIO_ROWS, chain_row, open_status_menu, quit_with_ctrl_q, window_with_rows

TRIM_ID = "walkstudiostage0"
GREEN, RED = "#3fbf5f", "#e0403a"  # the meter's bars, and its peak bar


def share_of(path, box, colour):
    """The share of the box's pixels that show the colour (within a small tolerance)."""
    x, y, w, h = box
    text = run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-fuzz", "12%", "-fill", "black", "+opaque",
                colour, "-fill", "white", "-opaque", colour, "-colorspace", "Gray", "-format", "%[fx:mean]",
                "info:-"]).stdout
    return float(text.strip() or 0)


def meter_box(walk, row):
    """The signal meter: the row's small square view left of its slider."""
    squares = [n for n in walk.a11y.children(row) if walk.a11y.role(n) == "filler"
               and (lambda e: e and e[2] == e[3] and e[2] > 4)(walk.a11y.extents(n))]
    check(len(squares) == 1, f"the row has {len(squares)} square views")
    return walk.a11y.extents(squares[0])


def meter_shows(walk, box, green, red, what):
    """Waits until the meter shows its bars (green) and its peak bar (red) or not."""
    def shown():
        path = walk.screenshot("-meter")
        return (share_of(path, box, GREEN) > 0.02) == green and (share_of(path, box, RED) > 0.02) == red

    poll(what, shown, bound=10)


def malformed(application, type_name, plugin_id):
    """Each malformed form of a report the engine could send: without its parameter, with a
    text where a number belongs, and for a stage no row has."""
    application.engine_sends(type_name, plugin_id)
    application.engine_sends(type_name, plugin_id, archived_number("loud"))
    application.engine_sends(type_name, "nosuchstage", archived_number(1.0))
    application.engine_sends(type_name, plugin_id, b"not an archive")


@scenario("chain_stages")
def signal_meter(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, STUDIO_ROWS, "Studio's chain")
    box = meter_box(walk, chain_row(walk, window, "Trim Plugin:"))
    meter_shows(walk, box, False, False, "no meter before any level")

    application.engine_sends("Plugin.Signal.Level", TRIM_ID, archived_number(0.5))
    meter_shows(walk, box, True, False, "the meter's bars at a level of 0.5")
    application.engine_sends("Plugin.Signal.Level", TRIM_ID, archived_number(1.0))
    meter_shows(walk, box, True, True, "the peak bar at a level of 1.0")
    walk.screenshot("-peak")

    # Malformed reports change nothing: once a gain report sent after them shows in the title,
    # the meter still shows its peak.
    malformed(application, "Plugin.Signal.Level", TRIM_ID)
    application.engine_sends("Plugin.Gain.Value", TRIM_ID, archived_number(0.25))
    poll("the gain report after the malformed ones", lambda: walk.a11y.find_all(window, name="Trim Plugin: -6.0 dB"),
         bound=10, pump=walk.a11y.pump)
    meter_shows(walk, box, True, True, "the peak bar after the malformed reports")
    application.engine_sends("Plugin.Signal.Level", TRIM_ID, archived_number(0.0))
    meter_shows(walk, box, False, False, "the meter gone at a level of 0")
    quit_with_ctrl_q(walk, application, window)


# MARK: the status item

NO_SIGNAL, HEALTHY, PEAK = "#8a8f9a", "#2fb36b", "#e5484d"  # the coloured style's icons


def icon_shows(walk, application, colour, what):
    def shown():
        path = walk.screenshot("-icon")
        box = application.tray_icon()
        return all(share_of(path, box, c) > 0.05 if c == colour else share_of(path, box, c) < 0.01
                   for c in (NO_SIGNAL, HEALTHY, PEAK))

    poll(what, shown, bound=10)


def choose_status_option(walk, application, path):
    menu = open_status_menu(walk, application)
    walk.menus.choose(menu, path)
    poll("the menu to close", lambda: not walk.menus.is_showing(menu), pump=walk.a11y.pump)


def tray_tooltip(walk, application):
    """The text of the tooltip that the mouse resting on the status item shows."""
    x, y, w, h = application.tray_icon()
    # Moving inside the icon too: a tooltip wakes on motion over it.
    walk.desktop.xdotool("mousemove", x + w // 2 - 2, y + h // 2 - 2, "sleep", "0.1", "mousemove", x + w // 2, y + h // 2)

    def texts():
        tips = [t for t in application.windows() if walk.a11y.role(t) == "tool tip"]
        return [n.name for t in tips for n in [t] + walk.a11y.find_all(t) if n.name]

    shown = poll("the status item's tooltip", texts, bound=10, pump=walk.a11y.pump)
    walk.desktop.xdotool("mousemove", 700, 600)
    poll("the tooltip to go", lambda: not texts(), bound=10, pump=walk.a11y.pump)
    return shown


@scenario("fresh")
def status_item_states(walk, fixture):
    application = walk.launch(fixture)
    choose_status_option(walk, application, ["Menu Icon", "Activity"])
    choose_status_option(walk, application, ["Menu Icon", "Volume"])
    choose_status_option(walk, application, ["Menu Icon", "Sample Rate"])
    icon_shows(walk, application, NO_SIGNAL, "the coloured style's silent icon")

    application.engine_sends("Engine.Silence", None, archived_number(False))
    icon_shows(walk, application, HEALTHY, "the sound icon")
    application.engine_sends("Engine.Silence", None, archived_number(True))
    icon_shows(walk, application, NO_SIGNAL, "the silent icon again")
    application.engine_sends("Engine.Clipping", None, archived_number(True))
    icon_shows(walk, application, PEAK, "the clipping icon")
    walk.screenshot("-clipping")

    application.engine_sends("OutputDeviceVolume.Value", None, archived_number("VoxtrelEngine:0"),
                             archived_number(0.5))
    tip = poll("the volume in the tooltip", lambda: next((t for t in tray_tooltip(walk, application) if "-6.0" in t),
                                                         None), bound=20)
    rate = re.search(r"\d+(\.\d+)?k", tip)
    check(rate, f"the tooltip {tip!r} shows no sample rate")

    # Malformed reports change nothing: the icon stays, the tooltip keeps its rate and volume. (A
    # clipping report whose value is no Bool reads as false, and a rate report without its rate
    # means 44100 Hz, so only their unreadable forms are malformed.)
    malformed(application, "Engine.Silence", None)
    application.engine_sends("Engine.Clipping")
    application.engine_sends("Engine.SampleRate.Change", None, archived_number("fast"))
    application.engine_sends("Engine.SampleRate.Change", None, b"not an archive")
    application.engine_sends("OutputDeviceVolume.Value", None, archived_number("VoxtrelEngine:0"))
    application.engine_sends("OutputDeviceVolume.Value", None, archived_number("VoxtrelEngine:0"),
                             archived_number("loud"))
    application.engine_sends("OutputDeviceVolume.Value", None, archived_number("VoxtrelEngine:0"),
                             archived_number(0.25))
    tip = poll("the last volume in the tooltip",
               lambda: next((t for t in tray_tooltip(walk, application) if "-12.0" in t), None), bound=20)
    check(rate.group(0) in tip, f"the tooltip {tip!r} no longer shows the rate {rate.group(0)}")
    icon_shows(walk, application, PEAK, "the clipping icon after the malformed reports")
    check(application.process.poll() is None, "the application ended")

    menu = open_status_menu(walk, application)
    walk.menus.choose(menu, ["Quit"])
    check(application.wait_for_exit() == 0, '"Quit" did not end the application cleanly')
    settings = application.settings()
    check(settings.get("Status Item Style") == "coloured" and "volume" in settings.get("Status Image Text", []),
          f'the status item is stored as {settings.get("Status Item Style")!r}, {settings.get("Status Image Text")!r}')
