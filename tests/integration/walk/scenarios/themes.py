"""Themes: a new theme made from the gear's menu, edited live in the theme editor while the main
window stays open beside it, kept in its file, then deleted."""

import os
import plistlib

from ..basics import APP_NAME, check, poll
from ..desktop import SCREEN
from ..registry import scenario
from ..steps import chain_rows, close_menu, dialog_with_button, open_gear_menu, open_main_window, quit_with_ctrl_q

THEME = "Walk Theme"


def theme_file(application, name):
    return os.path.join(application.data, "Themes", f"{name}.plist")


def open_theme_menu(walk, window):
    """The gear's menu, opened on its "Theme" submenu."""
    menu = open_gear_menu(walk, window)
    return menu, walk.menus.open(lambda: walk.menus.click(walk.menus.item(menu, "Theme")))


def close_menus(walk, *menus):
    for menu in reversed(menus):
        close_menu(walk, menu)


def row_height(walk, window):
    return walk.a11y.extents(chain_rows(walk, window)[-1])[3]


def size_field(walk, editor, key):
    """The editor's number field of the size, scrolled into sight (the sizes are its last rows)."""
    x, y, w, h = walk.a11y.extents(editor)

    def shown():
        fields = walk.a11y.find_all(editor, role="text", name=key)
        check(fields, f"the editor shows no field {key!r}; the application shows "
                      f"{[w.name for w in walk.a11y.children(editor.parent) if 'showing' in walk.a11y.states(w)]}")
        fx, fy, fw, fh = walk.a11y.extents(fields[0])
        if y <= fy and fy + fh <= y + h:
            return fields[0]
        walk.desktop.xdotool("mousemove", x + w // 2, y + h // 2, "click", "--repeat", "5", "--delay", "20",
                             5 if fy > y else 4)
        return None

    return poll(f"the editor's {key!r} field", shown, bound=15, pump=walk.a11y.pump)


def type_size(walk, editor, key, text):
    field = size_field(walk, editor, key)
    fx, fy, fw, fh = walk.a11y.extents(field)
    walk.desktop.click(fx + fw // 2, fy + fh // 2)
    poll(f"the {key!r} field to take the keyboard", lambda: "focused" in walk.a11y.states(field), bound=10,
         pump=walk.a11y.pump)
    walk.desktop.key("ctrl+a")
    walk.desktop.type(text)
    walk.desktop.key("Return")


def type_name(walk, prompt, name):
    """Types the name into the prompt's field once it has the keyboard, then Return once the
    field holds it: a prompt shows before the desktop hands it the keyboard, and keys sent
    meanwhile go to the window under it."""

    def field():
        fields = walk.a11y.find_all(prompt, role="text")
        return fields[0] if fields and "focused" in walk.a11y.states(fields[0]) else None

    typed = poll("the prompt's name field to take the keyboard", field, bound=10, pump=walk.a11y.pump)
    walk.desktop.key("ctrl+a")
    walk.desktop.type(name)
    poll(f"the prompt's field to hold {name!r}", lambda: typed.queryText().getText(0, -1) == name, bound=10,
         pump=walk.a11y.pump)
    walk.desktop.key("Return")


def wait_for_row_height(walk, window, height, what):
    poll(f"{what}: rows {height} pixels high", lambda: row_height(walk, window) == height, bound=15,
         pump=walk.a11y.pump)


def outside_both(walk, *windows):
    """A point of the desktop that no window of the list covers."""
    for px, py in ((20, 880), (20, 300), (700, 880), (1420, 880)):
        if not any(x <= px < x + w and y <= py < y + h for x, y, w, h in map(walk.a11y.extents, windows)):
            return px, py
    raise AssertionError("the windows cover every corner of the screen")


def editor_beside_main_window(walk, editor, window):
    """The editor reads as a window of its own, and shows wholly on the screen beside the main
    window: level with its top, a small gap between them, neither covering the other."""
    role = walk.a11y.role(editor)
    check(role in ("frame", "window"), f"the theme editor reads as a {role!r}")
    ex, ey, ew, eh = poll("the editor's place", lambda: walk.a11y.extents(editor), pump=walk.a11y.pump)
    mx, my, mw, mh = walk.a11y.extents(window)
    where = f"the editor at {(ex, ey, ew, eh)}, the main window at {(mx, my, mw, mh)}"
    check(0 <= ex and ex + ew <= SCREEN[0] and 0 <= ey and ey + eh <= SCREEN[1], f"off the screen: {where}")
    gap = mx - (ex + ew) if ex < mx else ex - (mx + mw)
    check(0 < gap <= 20, f"not beside the main window: {where}")
    check(ey == my or ey + eh == SCREEN[1], f"not level with the main window: {where}")
    walk.screenshot("-editor-placed")


@scenario("fresh")
def theme_new_modify_delete(walk, fixture):
    application = walk.launch(fixture)
    window = open_main_window(walk, application)
    poll("the window's rows", lambda: chain_rows(walk, window), pump=walk.a11y.pump)
    default_height = row_height(walk, window)

    # The shipped theme is current: it can be neither changed nor deleted.
    menu, themes = open_theme_menu(walk, window)
    states = {title: s for title, _, s in walk.menus.items(themes)}
    for title in ("Modify", "Delete"):
        check("enabled" not in states[title], f"{title!r} is offered for the shipped theme: {states[title]}")
    check("checked" in states["Modern"], f'"Modern" is not ticked: {states["Modern"]}')

    # New: the name prompt, then the editor on the new theme.
    walk.menus.click(walk.menus.item(themes, "New"))
    prompt = dialog_with_button(walk, application, "Save")
    walk.screenshot("-prompt")
    type_name(walk, prompt, THEME)
    editor = application.window("Theme Editor")
    # Accessible objects read twice need not be the same Python object: the prompt is known by
    # its button.
    poll("the name prompt to go",
         lambda: not [w for w in application.windows() if walk.a11y.find_all(w, role="push button", name="Save")],
         bound=5, pump=walk.a11y.pump)
    editor_beside_main_window(walk, editor, window)
    poll("the new theme's file", lambda: os.path.exists(theme_file(application, THEME)))

    # A size typed: the main window's rows change at once.
    type_size(walk, editor, "Button Height Percentage", "150")
    grown = poll("the rows to grow", lambda: (lambda h: h if h > default_height else None)(row_height(walk, window)),
                 bound=15, pump=walk.a11y.pump)
    walk.screenshot("-editing")

    # A click on the desktop leaves the main window open while the editor shows; what is typed
    # after it still reaches the rows, so the click was seen by then.
    walk.desktop.click(*outside_both(walk, window, editor))
    type_size(walk, editor, "Button Height Percentage", "120")
    poll("the rows to shrink again", lambda: default_height < row_height(walk, window) < grown, bound=15,
         pump=walk.a11y.pump)
    check(any(w.name == f"{APP_NAME} Window" for w in application.windows()),
          "a click outside closed the main window while the theme editor showed")
    check(not application.engine_messages("MainMenu.OrderOut"), "the main window was closed")

    # Closing the editor (Ctrl+W) writes the theme with the typed size.
    walk.desktop.key("ctrl+w")
    poll("the editor to close", lambda: not any(w.name == "Theme Editor" for w in application.windows()),
         pump=walk.a11y.pump)

    def stored_height():
        with open(theme_file(application, THEME), "rb") as f:
            return plistlib.load(f).get("Element Sizes", {}).get("Button Height Percentage")

    poll("the theme file to hold 120", lambda: stored_height() == 120.0)

    # The new theme is current: Modify and Delete are offered, and Delete removes its file.
    menu, themes = open_theme_menu(walk, window)
    states = {title: s for title, _, s in walk.menus.items(themes)}
    for title in ("Modify", "Delete"):
        check("enabled" in states[title], f"{title!r} is not offered for {THEME}: {states[title]}")
    check("checked" in states[THEME], f"{THEME!r} is not ticked: {states[THEME]}")
    walk.screenshot("-menu")
    walk.menus.click(walk.menus.item(themes, "Delete"))
    alert = dialog_with_button(walk, application, "Delete")
    walk.menus.click(walk.a11y.find_all(alert, role="push button", name="Delete")[0])
    poll("the theme's file to go", lambda: not os.path.exists(theme_file(application, THEME)))
    wait_for_row_height(walk, window, default_height, "back on Modern")

    menu, themes = open_theme_menu(walk, window)
    states = {title: s for title, _, s in walk.menus.items(themes)}
    check(THEME not in states, f"the deleted theme is still offered: {list(states)}")
    check("checked" in states["Modern"], f'"Modern" is not ticked after the deletion: {states["Modern"]}')
    close_menus(walk, menu, themes)

    quit_with_ctrl_q(walk, application, window)
    check(application.settings().get("Theme") == "Modern", f'"Theme" is {application.settings().get("Theme")!r}')
    check(not os.path.exists(theme_file(application, THEME)), "the deleted theme's file is back")
