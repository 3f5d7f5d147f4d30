"""Scale: thousands of presets, opened, closed and quit without a file written again."""

import os
import plistlib

from ..application import ALLOWED_WINDOWS
from ..basics import APP_NAME, WalkFailure, check, poll
from ..files import edit_property_list, preset_difference, preset_files, settings_file, with_ids
from ..registry import scenario
from ..steps import open_main_window, open_status_menu, pixel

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
