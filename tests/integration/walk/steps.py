"""What a person does and sees, shared by the scenarios of every area: the status menu, the
main window and its effects table, quitting, the colour of a point on the screen."""

from .basics import APP_NAME, WalkFailure, check, pid_alive, poll, run
from .files import stage_names_of


def open_status_menu(walk, application, how="right"):
    try:
        if how == "right":
            return walk.menus.open(lambda: application.click_tray_icon(3))
        with walk.desktop.holding("alt"):
            return walk.menus.open(lambda: application.click_tray_icon(1))
    except WalkFailure as failure:
        # Whether the menu is on the screen unseen by the bus, or the click opened nothing.
        shown = walk.desktop.top_level_windows(application.pid) if pid_alive(application.pid) else "ended"
        raise WalkFailure(f"{failure}; the application's top-level windows on the screen: {shown}") from None


def close_menu(walk, menu):
    walk.desktop.key("Escape")
    poll("the menu to close", lambda: not walk.menus.is_showing(menu), pump=walk.a11y.pump)


def open_main_window(walk, application):
    application.click_tray_icon(1)
    return application.window(f"{APP_NAME} Window")


def chain_rows(walk, window):
    """The rows the effects table shows, top to bottom."""
    effects = walk.a11y.find_all(window, name="Effects Table")
    check(len(effects) == 1, f"the main window shows {len(effects)} effects tables")
    rows = [r for r in walk.a11y.children(effects[0]) if "showing" in walk.a11y.states(r)]
    return sorted(rows, key=lambda r: (walk.a11y.extents(r) or (0, 0))[1])


def chain_row_names(walk, window):
    return [row.name for row in chain_rows(walk, window)]


def wait_for_rows(walk, window, names, what):
    def shown():
        return chain_row_names(walk, window) == names

    try:
        poll(what, shown, bound=15, pump=walk.a11y.pump)
    except WalkFailure:
        raise WalkFailure(f"{what}: the effects table shows {chain_row_names(walk, window)}, not {names}")


def window_with_rows(walk, application, rows, what):
    """Opens the main window and waits for its effects table to show the rows."""
    window = open_main_window(walk, application)
    wait_for_rows(walk, window, rows, what)
    return window


def chain_row(walk, window, prefix):
    rows = [row for row in chain_rows(walk, window) if row.name.startswith(prefix)]
    check(rows, f"no row {prefix}…: {chain_row_names(walk, window)}")
    return rows[0]


def wait_for_editor(walk, row):
    """Waits until the row's title shows its text field with the keyboard focus, so that what is
    typed next goes into it, however busy the machine. (A field that closed keeps its focus
    state, hidden: only a showing one counts.)"""
    poll("the title's text field", lambda: [t for t in walk.a11y.find_all(row, role="text")
                                            if "focused" in walk.a11y.states(t)], bound=10, pump=walk.a11y.pump)


def type_title(walk, row, text):
    """Once the row's title field has the focus, types the text over what it holds, then Return."""
    wait_for_editor(walk, row)
    walk.desktop.key("ctrl+a")
    walk.desktop.type(text)
    walk.desktop.key("Return")


def edit_title(walk, row, text):
    """Double-clicks the row's title at its left and types the text."""
    x, y, w, h = walk.a11y.extents(row)
    walk.desktop.xdotool("mousemove", x + w // 5, y + h // 2, "click", "--repeat", "2", "--delay", "80", 1)
    type_title(walk, row, text)


def rename_from_menu(walk, menu, row, text):
    """Chooses the row's menu's "Rename" and types the new title."""
    walk.menus.click(walk.menus.item(menu, "Rename"))
    type_title(walk, row, text)


def texts_of(walk, node):
    """The names of everything the node holds."""
    return [n.name for n in walk.a11y.find_all(node) if n.name]


def named_nodes(walk, node, name):
    return [n for n in walk.a11y.find_all(node) if n.name == name]


def quit_with_ctrl_q(walk, application, window):
    x, y, w, h = walk.a11y.extents(window)
    walk.desktop.click(x + w // 2, y + h - 4)
    walk.desktop.key("ctrl+q")
    check(application.wait_for_exit() == 0, "Ctrl+Q did not end the application cleanly")


def pixel(path, x, y):
    """The colour of the screenshot at the point, as ImageMagick writes it ("srgb(…)")."""
    text = run(["convert", path, "-crop", f"1x1+{x}+{y}", "-format", "%[pixel:p{0,0}]", "info:-"]).stdout
    return text.strip()


UTILITY_TITLES = ["Gain", "Stereo/Mono", "Audio In", "Audio Out", "Audio Splitter", "M/S Wrapper", "Recorder", "Delay"]
# The rows of the preset "Chain" of fixtures/stage_menu_chain/.
CHAIN_ROWS = ["Plugin: Equaliser", "Trim Plugin: 0.0 dB", "0", "Plugin: Compressor", "Main Output: Desk Speakers"]
# The rows of the preset "Studio" of fixtures/chain_stages/.
STUDIO_ROWS = ["Trim Plugin: 0.0 dB", "Plugin: Equaliser", "Plugin: Old Reverb", "0", "Main Output: Desk Speakers"]


def unreadable_chain_row(walk, application, window):
    """The row of the stage Chain's file holds unreadable, which says so; the engine was handed
    Chain's four other stages."""
    row = chain_row(walk, window, "Unreadable Stage:")
    check("cannot be read from the preset file" in (row.description or ""), f"the row says {row.description!r}")
    handed = application.engine_calls("setProcessPresetWithPreset:")[-1][1]
    check(stage_names_of(handed) == ["Equaliser", "Trim", "Delay", "Compressor"],
          f"the engine was handed {stage_names_of(handed)}")
    return row


def effects_part(walk, window, name):
    found = walk.a11y.find_all(window, name=name)
    check(len(found) == 1, f"the main window shows {len(found)} {name!r}")
    return found[0]


def open_stage_menu(walk, row):
    """The menu a right click opens on the row: a stage's, or a preset row's likewise."""
    x, y, w, h = walk.a11y.extents(row)
    return walk.menus.open(lambda: walk.desktop.click(x + w // 3, y + h // 2, 3))


def click_routing_box(walk, menu, name="In 1 \u2192 Out 2"):
    """Opens the device menu's "Routing" and toggles the box of the matrix named for its channel
    pair (by default the last column's upper box of a matrix of two channels by two, one the
    routing lacks) through its accessible action, as a screen reader does; waits for the box to
    read as toggled and returns whether it is checked now."""
    routing = walk.menus.open(lambda: walk.menus.click(walk.menus.item(menu, "Routing")))
    items = walk.a11y.children(routing)
    check(len(items) == 1, f"the Routing submenu holds {len(items)} items")

    def box():
        found = walk.a11y.find_all(items[0], role="check box", name=name)
        return found[0] if len(found) == 1 else None

    before = "checked" in walk.a11y.states(poll(f"the box {name!r}", box, pump=walk.a11y.pump))
    walk.screenshot("-routing")
    walk.a11y.do_action(box(), "Toggle")
    poll(f"the box {name!r} {'cleared' if before else 'checked'}",
         lambda: ("checked" in walk.a11y.states(box())) != before, pump=walk.a11y.pump)
    return not before


def dialog_with_button(walk, application, button):
    """The dialog (an alert or a file dialog) that shows the button."""
    return poll(f"a dialog with {button!r}",
                lambda: next((w for w in application.windows()
                              if walk.a11y.find_all(w, role="push button", name=button)), None),
                pump=walk.a11y.pump)


def open_gear_menu(walk, window):
    """The preferences menu that the main window's gear opens."""
    return walk.menus.open(lambda: walk.menus.click(effects_part(walk, window, "Preferences")))


def open_add_menu(walk, window):
    return walk.menus.open(lambda: walk.menus.click(effects_part(walk, window, "Add Plugin")))


# MARK: the presets table

def presets_table(walk, window):
    tables = walk.a11y.find_all(window, role="list", name="Presets")
    check(len(tables) == 1, f"the main window shows {len(tables)} presets tables")
    return tables[0]


def preset_rows(walk, window):
    """The rows the presets table shows, top to bottom."""
    rows = [r for r in walk.a11y.children(presets_table(walk, window)) if "showing" in walk.a11y.states(r)]
    return sorted(rows, key=lambda r: (walk.a11y.extents(r) or (0, 0))[1])


def preset_row_names(walk, window):
    return [row.name for row in preset_rows(walk, window) if row.name.startswith("Preset:")]


def wait_for_preset_rows(walk, window, names, what):
    poll(f"{what}: the presets table showing {names}", lambda: preset_row_names(walk, window) == names, bound=15,
         pump=walk.a11y.pump)


def preset_row(walk, window, name):
    rows = [row for row in preset_rows(walk, window) if row.name == f"Preset: {name}"]
    check(rows, f"no row of {name}: {preset_row_names(walk, window)}")
    return rows[0]
