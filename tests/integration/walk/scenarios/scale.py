"""Scale: thousands of presets, opened, closed and quit without a file written again; a window
that stays within the screen with thousands of presets, which scroll; a chain of hundreds of
stages, which scrolls too."""

import os
import plistlib
import signal

from ..application import ALLOWED_WINDOWS
from ..basics import APP_NAME, WalkFailure, check, poll
from ..desktop import SCREEN
from ..files import (edit_property_list, preset_difference, preset_files, preset_names_sent, presets_handed, settings_file,
                     stored_stages, with_ids)
from ..registry import scenario
from ..steps import STUDIO_ROWS, close_menu, open_main_window, open_stage_menu, open_status_menu, pixel

MANY_PRESETS = 2000


def preset_name(index):
    return f"Preset {index + 1:04d}"


def write_many_presets(application, count=MANY_PRESETS):
    """Replaces the fixture's presets by `count` made from its Morning, each with a name, a
    position and shortcut ids of its own, in the form the application stores them, so that
    a run that changes nothing writes none of them. The main output's shortcut is one for all
    presets (the application stores the shared one in each)."""
    folder = os.path.join(application.data, "Presets")
    with open(os.path.join(folder, "Morning.plist"), "rb") as f:
        template = plistlib.load(f)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    options = template["Options"]
    main_output = with_ids(options["mainOutputShortcut"], {"mainButtonID": "walkmanymainoutput",
                                                           "secondaryButtonID": "walkmanymainoutputbypass"})
    for index in range(count):
        options.update(Position=index, mainOutputShortcut=main_output,
                       shortcuts=with_ids(options["shortcuts"], {"mainButtonID": f"walkmany{index:04d}",
                                                                 "secondaryButtonID": f"walkmany{index:04d}secondary"}))
        with open(os.path.join(folder, preset_name(index) + ".plist"), "wb") as f:
            plistlib.dump(template, f)
    edit_property_list(settings_file(application), lambda settings: settings.update(lastLoadedPreset=preset_name(0)))


def check_accessible_windows(walk, application):
    """The application lists among its accessible windows, showing or not, only ones it has."""
    walk.a11y.pump()
    listed = [(walk.a11y.role(w), w.name) for w in walk.a11y.children(application.accessible())]
    strays = [(role, name) for role, name in listed
              if not any(role == r and (n is None or name == n) for r, n in ALLOWED_WINDOWS)]
    check(not strays, f"the accessible tree lists {len(strays)} windows the application does not have, "
                      f"{strays[:5]} among them")


@scenario("two_presets", slow=True)
def many_presets(walk, fixture):
    application = walk.launch(fixture, prepare=write_many_presets)  # waits for the tray icon
    files = preset_files(application)
    check(len(files) == MANY_PRESETS, f"the presets folder holds {len(files)} files")
    check_accessible_windows(walk, application)
    walk.screenshot("-started")
    for turn in range(10):
        window = open_main_window(walk, application)
        if turn == 0:
            rows = poll("the window's preset rows", lambda: walk.a11y.find_all(window, name="Preset: " + preset_name(0)),
                        pump=walk.a11y.pump)
            # Drawn, not only mapped: a window taller than the window system draws stays black.
            x, y, w, h = walk.a11y.extents(rows[0])
            poll("the first preset row drawn",
                 lambda: pixel(walk.screenshot("-open"), x + w // 2, y + h // 2) not in ("srgb(0,0,0)", "black"), bound=15)
        check_accessible_windows(walk, application)
        walk.check_no_stray_windows(application)
        walk.desktop.key("Escape")
        poll("the main window to close", lambda: all(w.name != f"{APP_NAME} Window" for w in application.windows()),
             pump=walk.a11y.pump)
        check_accessible_windows(walk, application)
        walk.check_no_stray_windows(application)
    walk.screenshot("-closed")
    menu = open_status_menu(walk, application)
    walk.screenshot("-menu")
    walk.menus.choose(menu, ["Quit"])
    # How quickly the application quits is the benchmark's business; it must only end well.
    status = application.wait_for_exit(bound=120)
    check(status == 0, f'"Quit" ended the application with status {status}')
    after = preset_files(application)
    check(set(after) == set(files), f"the quit added {sorted(set(after) - set(files))[:5]} "
                                    f"and removed {sorted(set(files) - set(after))[:5]}")
    changed = sorted(name for name in files if after[name] != files[name])
    if changed:
        name = changed[0]
        raise WalkFailure(f"the quit changed {len(changed)} preset files; {name}: "
                          f"{preset_difference(files[name][0], after[name][0]) or 'the same values, written again'}")


LONG_LIST = 5000


def add_stageless_presets(application, count=LONG_LIST):
    """Beside Studio, which holds the chain and is the launch preset, `count` presets without
    stages made from it and listed after it ("Preset 5000" last), each with a name, a position
    and a shortcut of its own. Their shortcut archives are Studio's with ids of one length put
    in place of each other, which is quicker than archiving 5,000 anew."""
    folder = os.path.join(application.data, "Presets")
    with open(os.path.join(folder, "Studio.plist"), "rb") as f:
        template = plistlib.load(f)
    template["Plugins"] = {}
    options = template["Options"]
    first = options["Position"] + 1
    options["isDefault"] = False
    shortcut = with_ids(options["shortcuts"], {"mainButtonID": "walklong0000", "secondaryButtonID": "walklong0000bypass"})
    for index in range(count):
        options.update(Position=first + index, shortcuts=shortcut.replace(b"walklong0000", f"walklong{index:04d}".encode()))
        with open(os.path.join(folder, preset_name(index) + ".plist"), "wb") as f:
            plistlib.dump(template, f, fmt=plistlib.FMT_BINARY)


def part_named(walk, node, name):
    """The first part of the node of that name, looked for without going into the tables' rows:
    thousands of them would take minutes to read through the accessibility bus."""
    for child in walk.a11y.children(node):
        if child.name == name:
            return child
        if walk.a11y.role(child) != "list":
            found = part_named(walk, child, name)
            if found is not None:
                return found
    return None


def shown_part(walk, window, name):
    return poll(f"the window's {name!r}", lambda: part_named(walk, window, name), pump=walk.a11y.pump)


def rows_shown(walk, table):
    """The names of the rows the table shows, top to bottom."""
    rows = [r for r in walk.a11y.children(table) if "showing" in walk.a11y.states(r)]
    return [r.name for r in sorted(rows, key=lambda r: (walk.a11y.extents(r) or (0, 0))[1])]


def open_long_window(walk, application):
    """The main window, opened by the icon; with thousands of rows it may take many seconds on a
    busy machine before it shows."""
    application.click_tray_icon(1)
    return application.window(f"{APP_NAME} Window", bound=90)


def in_view(walk, row, scroller):
    """Whether the row lies wholly within the height of the table's scroll bar, the part of the
    table that shows."""
    walk.a11y.pump()
    _, sy, _, sh = walk.a11y.extents(scroller)
    _, ry, _, rh = walk.a11y.extents(row)
    return sy <= ry and ry + rh <= sy + sh


@scenario("chain_stages", slow=True)
def window_fits_screen(walk, fixture):
    """Studio and 5,000 presets more: the window stays within the screen, the chain's rows in
    it and a stage's menu opening; the presets scroll by the wheel and by their scroll bar down
    to the last preset, which a click makes current; the place is kept when the window closes
    and opens."""
    application = walk.launch(fixture, prepare=add_stageless_presets)
    window = open_long_window(walk, application)
    effects = shown_part(walk, window, "Effects Table")
    poll("Studio's chain", lambda: rows_shown(walk, effects) == STUDIO_ROWS, pump=walk.a11y.pump)
    x, y, w, h = walk.a11y.extents(window)
    check(x >= 0 and y >= 0 and x + w <= SCREEN[0] and y + h <= SCREEN[1], f"the window lies at {(x, y, w, h)}")
    on_server = [frame for _, *frame in walk.desktop.top_level_windows(application.pid)]
    check([x, y, w, h] in on_server, f"the X server has no window of the application at {(x, y, w, h)}: {on_server}")
    walk.screenshot("-open")

    # The chain: every stage row within the window, and a stage's menu opens.
    rows = [r for r in walk.a11y.children(effects) if "showing" in walk.a11y.states(r)]
    for row in rows:
        rx, ry, rw, rh = walk.a11y.extents(row)
        check(y <= ry and ry + rh <= y + h, f"the row {row.name!r} lies at {(rx, ry, rw, rh)}, out of the window")
    menu = open_stage_menu(walk, next(r for r in rows if r.name == "Plugin: Equaliser"))
    walk.screenshot("-stage-menu")
    close_menu(walk, menu)

    # The presets: the first row in view, the last one far below.
    table = shown_part(walk, window, "Presets")
    scroller = shown_part(walk, window, "Presets Scroll Bar")
    count = table.childCount
    first, last = table.getChildAtIndex(0), table.getChildAtIndex(count - 1)
    check((first.name, last.name) == ("Preset: Studio", f"Preset: {preset_name(LONG_LIST - 1)}"),
          f"the presets table lists {count} rows from {first.name!r} to {last.name!r}")
    check(in_view(walk, first, scroller) and not in_view(walk, last, scroller),
          "the presets table does not open at its top")

    # The wheel over the rows moves them.
    sx, sy, sw, sh = walk.a11y.extents(scroller)
    walk.desktop.xdotool("mousemove", sx - 4 * sw, sy + sh // 2)
    walk.desktop.xdotool("click", "--repeat", 5, "--delay", 20, 5)
    poll("the wheel to scroll the presets", lambda: not in_view(walk, first, scroller), pump=walk.a11y.pump)
    walk.screenshot("-wheel")

    # The scroll bar's thumb dragged to its foot brings the last preset; a click chooses it.
    walk.desktop.xdotool("mousemove", sx + sw // 2, sy + 4, "mousedown", 1)
    walk.desktop.xdotool("mousemove", sx + sw // 2, sy + sh // 2)
    walk.desktop.xdotool("mousemove", sx + sw // 2, sy + sh + 40, "mouseup", 1)
    poll("the dragged scroll bar to show the last preset", lambda: in_view(walk, last, scroller), pump=walk.a11y.pump)
    walk.screenshot("-scrolled")
    lx, ly, lw, lh = walk.a11y.extents(last)
    walk.desktop.click(lx + lw // 3, ly + lh // 2)
    poll("the last preset handed to the engine",
         lambda: preset_names_sent(application)[-1:] == [preset_name(LONG_LIST - 1)], pump=walk.a11y.pump)
    poll("the last preset's row marked current", lambda: "checked" in walk.a11y.states(last), pump=walk.a11y.pump)

    # The keys under the pointer: Home and End.
    walk.desktop.key("Home")
    poll("Home to show the first preset", lambda: in_view(walk, first, scroller), pump=walk.a11y.pump)
    walk.desktop.key("End")
    poll("End to show the last preset", lambda: in_view(walk, last, scroller), pump=walk.a11y.pump)

    # Closed and opened: the last preset still in view.
    walk.desktop.key("Escape")
    poll("the window to close", lambda: all(w.name != f"{APP_NAME} Window" for w in application.windows()),
         pump=walk.a11y.pump)
    window = open_long_window(walk, application)
    scroller = shown_part(walk, window, "Presets Scroll Bar")
    last = shown_part(walk, window, "Presets").getChildAtIndex(count - 1)
    poll("the last preset still in view", lambda: in_view(walk, last, scroller), pump=walk.a11y.pump)
    walk.screenshot("-reopened")

    menu = open_status_menu(walk, application)
    walk.menus.choose(menu, ["Quit"])
    check(application.wait_for_exit(bound=120) == 0, '"Quit" did not end the application cleanly')
    stored = application.settings().get("lastLoadedPreset")
    check(stored == preset_name(LONG_LIST - 1), f'"lastLoadedPreset" is {stored!r}')


LONG_CHAIN = 300


def add_long_chain(application, count=LONG_CHAIN):
    """Studio's chain with `count` more equaliser stages after its delay, each with an id and
    shortcuts of its own."""
    path = os.path.join(application.data, "Presets", "Studio.plist")
    with open(path, "rb") as f:
        preset = plistlib.load(f)
    stages = preset["Plugins"]
    template = stages["Plugin 1"]
    first = len(stages)
    for index in range(count):
        stage = dict(template)
        key = f"walkchain{index:07d}"
        stage["pluginID"] = key
        stage["shortcuts"] = with_ids(template["shortcuts"],
                                      {"mainButtonID": key + "shortcut", "secondaryButtonID": key + "bypass"})
        stages[f"Plugin {first + index}"] = stage
    with open(path, "wb") as f:
        plistlib.dump(preset, f, fmt=plistlib.FMT_BINARY)


@scenario("chain_stages", slow=True)
def long_chain(walk, fixture):
    """Studio's chain and 300 stages more: the effects table scrolls within the window, lists
    every row for assistive software whether it shows or not, and End under the pointer brings
    the main output's row, last, into view."""
    application = walk.launch(fixture, prepare=add_long_chain)
    window = open_long_window(walk, application)
    effects = shown_part(walk, window, "Effects Table")
    scroller = shown_part(walk, window, "Effects Table Scroll Bar")
    rows = STUDIO_ROWS[:-1] + ["Plugin: Equaliser"] * LONG_CHAIN + STUDIO_ROWS[-1:]
    count = poll("the long chain", lambda: effects.childCount == len(rows) and effects.childCount, pump=walk.a11y.pump)
    # The main output's row is named once it has been drawn.
    listed = (0, 1, 3, 4, 4 + LONG_CHAIN - 1)
    names = [effects.getChildAtIndex(i).name for i in listed]
    check(names == [rows[i] for i in listed], f"the effects table lists {names}")
    first, last = effects.getChildAtIndex(0), effects.getChildAtIndex(count - 1)
    check(in_view(walk, first, scroller) and not in_view(walk, last, scroller), "the effects table does not open at its top")
    walk.screenshot("-open")

    sx, sy, sw, sh = walk.a11y.extents(scroller)
    walk.desktop.xdotool("mousemove", sx - 4 * sw, sy + sh // 2)
    walk.desktop.key("End")
    poll("End to show the main output's row", lambda: in_view(walk, last, scroller), pump=walk.a11y.pump)
    poll("the main output's row to show", lambda: "showing" in walk.a11y.states(last) and last.name == rows[-1],
         pump=walk.a11y.pump)
    check(not in_view(walk, first, scroller), "the first row is still in view")
    walk.screenshot("-end")
    walk.desktop.key("Home")
    poll("Home to show the first row", lambda: in_view(walk, first, scroller), pump=walk.a11y.pump)
    walk.screenshot("-home")


LONGER_CHAIN = 1100


def stage_ids(application, name="Studio"):
    return [stage.get("pluginID") for stage in stored_stages(application.stored_preset(name))]


@scenario("chain_stages")
def long_chain_edit_kept(walk, fixture):
    """Studio's chain and 1,100 stages more, long enough that the window's check for a changed
    preset and the storing of its file take its stages in runs on several threads: a stage
    removed through its menu leaves the window at once, and the session ended from outside
    with the window open (SIGTERM, as a logout sends it) stores the chain without it and with
    every other stage. The next start shows that chain, and ending it with nothing changed
    leaves the file as it was."""
    application = walk.launch(fixture, prepare=lambda a: add_long_chain(a, LONGER_CHAIN))
    before = stage_ids(application)
    check(len(before) == len(STUDIO_ROWS) - 1 + LONGER_CHAIN, f"Studio's file holds {len(before)} stages")
    window = open_long_window(walk, application)
    effects = shown_part(walk, window, "Effects Table")
    rows = len(STUDIO_ROWS) + LONGER_CHAIN
    poll("the long chain", lambda: effects.childCount == rows, pump=walk.a11y.pump)
    handed = presets_handed(application)

    # The first added stage is the fifth row; its menu removes it.
    row = poll("the first added stage's row", lambda: effects.getChildAtIndex(4), pump=walk.a11y.pump)
    check(row.name == "Plugin: Equaliser", f"the fifth row is {row.name!r}")
    walk.menus.click(walk.menus.item(open_stage_menu(walk, row), "Remove"))
    poll("the chain one stage shorter", lambda: effects.childCount == rows - 1, pump=walk.a11y.pump)
    poll("the shorter chain handed to the engine", lambda: presets_handed(application) > handed)
    walk.screenshot("-removed")

    os.kill(application.pid, signal.SIGTERM)
    status = application.wait_for_exit(bound=120)
    check(status == 0, f"SIGTERM ended the application with status {status}")
    after = stage_ids(application)
    check(after == before[:4] + before[5:], f"Studio's file holds {len(after)} stages, not the {len(before) - 1} left "
                                            f"(missing: {sorted(set(before) - set(after))[:3]})")

    application.start()
    window = open_long_window(walk, application)
    effects = shown_part(walk, window, "Effects Table")
    poll("the shorter chain after the relaunch", lambda: effects.childCount == rows - 1, pump=walk.a11y.pump)
    walk.screenshot("-relaunched")
    stored = os.stat(application.preset_file("Studio"))
    os.kill(application.pid, signal.SIGTERM)
    status = application.wait_for_exit(bound=120)
    check(status == 0, f"SIGTERM ended the relaunched application with status {status}")
    now = os.stat(application.preset_file("Studio"))
    check((now.st_ino, now.st_mtime_ns) == (stored.st_ino, stored.st_mtime_ns),
          "Studio's file was written again though nothing changed")
