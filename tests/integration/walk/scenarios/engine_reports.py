"""What the engine reports, shown: a stage's signal meter. The engine stand-in sends the
reports through its control socket; malformed ones change nothing and crash nothing."""

from ..basics import check, poll, run
from ..files import archived_number
from ..registry import scenario
from ..steps import STUDIO_ROWS, chain_row, quit_with_ctrl_q, window_with_rows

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
