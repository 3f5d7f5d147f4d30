"""The status item and its menu: the About window, the login item, export and import of the
configuration, quitting, and a tray that comes after the application."""

import os
import plistlib

from ..basics import APP_NAME, WalkFailure, check, pid_alive, poll
from ..desktop import SCREEN
from ..files import settings_file, zip_entries
from ..registry import scenario
from ..steps import close_menu, open_status_menu

STATUS_MENU_TITLES = ["Audio Setup", "Sample Rate", "Configuration", "Updates", "Theme", "Menu Icon", "Language",
                      "Help", "About Voxtrel", "Launch at Login", "Uninstall...", "Quit"]


@scenario("fresh")
def status_menu(walk, fixture):
    application = walk.launch(fixture)
    # Opened over the main window, the menu closes the window first.
    application.click_tray_icon(1)
    application.window(f"{APP_NAME} Window")
    for how in ("right", "alt"):
        menu = open_status_menu(walk, application, how)
        check(walk.menus.titles(menu) == STATUS_MENU_TITLES,
              f"status menu ({how} click) shows {walk.menus.titles(menu)}")
        if how == "right":
            check(not any(w.name == f"{APP_NAME} Window" for w in application.windows()),
                  "the main window stays open under the status menu")
            walk.screenshot("-menu")
        close_menu(walk, menu)
        walk.check_no_stray_windows(application)


@scenario("fresh")
def about(walk, fixture):
    application = walk.launch(fixture)
    menu = open_status_menu(walk, application)
    walk.menus.choose(menu, ["About Voxtrel"])
    window = application.window("About")
    labels = [label.name for label in walk.a11y.find_all(window, role="label")]
    info = plistlib.load(open(os.path.join(os.path.dirname(os.path.dirname(walk.app)), "Info.plist"), "rb"))
    check(APP_NAME in labels and "Version" + info["CFBundleVersion"] in labels,
          f"the About window reads {labels}")
    walk.screenshot("-window")
    walk.desktop.key("Escape")
    poll("the About window to hide", lambda: all(w.name != "About" for w in application.windows()),
         pump=walk.a11y.pump)


def autostart_entry(application):
    folder = os.path.join(application.config_home, "autostart")
    return [os.path.join(folder, f) for f in os.listdir(folder)] if os.path.isdir(folder) else []


def launch_at_login_ticked(walk, application):
    menu = open_status_menu(walk, application)
    states = {title: s for title, _, s in walk.menus.items(menu)}
    close_menu(walk, menu)
    return "checked" in states["Launch at Login"]


@scenario("fresh")
def launch_at_login(walk, fixture):
    application = walk.launch(fixture)
    check(not autostart_entry(application), "an autostart entry before any choice")
    check(not launch_at_login_ticked(walk, application), '"Launch at Login" is ticked before any choice')
    menu = open_status_menu(walk, application)
    walk.menus.choose(menu, ["Launch at Login"])
    entries = poll("the autostart entry", lambda: autostart_entry(application))
    with open(entries[0]) as entry:
        text = entry.read()
    check("[Desktop Entry]" in text and os.path.realpath(walk.app) in text.replace("\\", ""),
          f"the autostart entry does not start the application:\n{text}")
    check(launch_at_login_ticked(walk, application), '"Launch at Login" is not ticked after choosing it')
    menu = open_status_menu(walk, application)
    walk.menus.choose(menu, ["Launch at Login"])
    poll("the autostart entry to go", lambda: not autostart_entry(application))
    check(not launch_at_login_ticked(walk, application), '"Launch at Login" is still ticked')


@scenario("two_presets")
def export_import(walk, fixture):
    application = walk.launch(fixture)
    documents = os.path.join(application.home, "Documents")
    os.makedirs(documents)

    # Export: a real save dialog; a name typed over the proposed one, then Return.
    menu = open_status_menu(walk, application)
    walk.menus.choose(menu, ["Configuration", "Export All..."])
    dialog = poll("the save dialog", lambda: next((w for w in application.windows() if walk.a11y.role(w) == "dialog"),
                                                   None), pump=walk.a11y.pump)
    fields = walk.a11y.find_all(dialog, role="text")
    proposed = fields[0].queryText().getText(0, -1) if fields else None
    check(proposed == f"{APP_NAME} Settings", f"the save dialog proposes {proposed!r}")
    walk.screenshot("-save")
    walk.desktop.key("ctrl+a")
    walk.desktop.type("walk backup")
    walk.desktop.key("Return")
    archive = os.path.join(documents, "walk backup.zip")
    poll("the archive", lambda: os.path.exists(archive) and not application.windows())
    entries = zip_entries(archive)
    for entry in (f"{APP_NAME}/Presets/Evening.plist", f"{APP_NAME}/Settings/{APP_NAME} Defaults.plist"):
        check(entry in entries, f"the archive lacks {entry}: {entries}")
    # The running copy's lock stays out of the archive.
    check(f"{APP_NAME}/.one-copy.lock" not in entries, f"the archive carries the lock file: {entries}")
    exported_settings = application.settings()

    # Changes the import must undo: a preset file gone, and a setting changed.
    evening = application.preset_file("Evening")
    with open(evening, "rb") as f:
        evening_bytes = f.read()
    os.remove(evening)

    # Import: the warning, then a real open dialog given the archive's path.
    menu = open_status_menu(walk, application)
    walk.menus.choose(menu, ["Configuration", "Import..."])
    alert = poll("the import warning", lambda: next((w for w in application.windows()
                                                     if walk.a11y.find_all(w, role="push button", name="OK")), None),
                 pump=walk.a11y.pump)
    walk.screenshot("-warning")
    walk.menus.click(walk.a11y.find_all(alert, role="push button", name="OK")[0])
    poll("the open dialog", lambda: next((w for w in application.windows() if walk.a11y.role(w) == "dialog"
                                          and walk.a11y.find_all(w, role="push button", name="Import")), None),
         pump=walk.a11y.pump)
    walk.screenshot("-open")
    walk.desktop.key("ctrl+a")
    walk.desktop.type(archive)
    walk.desktop.key("Return")

    # The application restarts on the imported data, the engine told to quit first.
    poll("the engine to be told to quit", lambda: application.engine_messages("Engine.Quit"))
    old = application.process
    status = application.wait_for_exit()
    check(status == 0, f"the importing application ended with status {status}")
    walk.processes.running = [(n, p) for n, p in walk.processes.running if p is not old]
    application.adopt_relaunched()
    check(os.path.exists(evening), "the import did not bring Evening.plist back")
    with open(evening, "rb") as f:
        check(f.read() == evening_bytes, "Evening.plist differs from the exported one")
    imported = application.settings()
    for key in ("lastLoadedPreset", "Output Device"):
        check(imported.get(key) == exported_settings.get(key),
              f"setting {key!r} is {imported.get(key)!r} after the import, exported as {exported_settings.get(key)!r}")


def ended(application, engines):
    check(os.path.exists(settings_file(application)), "the settings file was not written")
    check(application.settings().get("FirstLaunchCheck") is True, "the settings file lacks what the run set")
    for pid in engines:
        poll(f"the engine {pid} to end", lambda pid=pid: not pid_alive(pid))


@scenario("fresh")
def quit(walk, fixture):
    # "Quit" from the status menu.
    application = walk.launch(fixture)
    # The engine's process, started while the launch goes on, is the one the preset is handed to.
    poll("the preset handed to the engine", lambda: application.engine_calls("setProcessPresetWithPreset:"))
    engines = application.engine_pids()
    check(len(engines) == 1, f"{len(engines)} engine processes run")
    os.remove(settings_file(application))  # written again by the quit
    menu = open_status_menu(walk, application)
    walk.menus.choose(menu, ["Quit"])
    status = application.wait_for_exit()
    check(status == 0, f'"Quit" ended the application with status {status}')
    ended(application, engines)

    # Ctrl+Q in the main window.
    second = walk.launch(fixture)
    engines = second.engine_pids()
    second.click_tray_icon(1)
    window = second.window(f"{APP_NAME} Window")
    x, y, w, h = walk.a11y.extents(window)
    walk.desktop.click(x + w // 2, y + h - 4)
    os.remove(settings_file(second))
    walk.desktop.key("ctrl+q")
    status = second.wait_for_exit()
    check(status == 0, f"Ctrl+Q ended the application with status {status}")
    ended(second, engines)


@scenario("fresh")
def tray_appears_late(walk, fixture):
    """Started before the desktop's tray, the application opens its main window at the screen's
    top right; the tray that comes later takes the icon, and the open window moves to hang from
    it instead of staying under the tray's panel."""
    desktop = walk.desktop
    desktop.stop_tray()
    try:
        application = walk.launch(fixture, tray=False)
        window = application.window(f"{APP_NAME} Window", bound=30)
        x, y, w, h = walk.a11y.extents(window)
        check((y, x + w) == (0, SCREEN[0]), f"without a tray the window lies at {(x, y, w, h)}, not at the top right")
        walk.screenshot("-no-tray")

        desktop.start_tray()
        ix, iy, iw, ih = poll("the icon in the tray", application.tray_icon, bound=60)

        def hangs_from_icon():
            walk.a11y.pump()
            extents = walk.a11y.extents(window)
            return extents and extents[1] == iy + ih and (extents[0] == ix or extents[0] + extents[2] == ix + iw)

        try:
            poll("the window to hang from the icon", hangs_from_icon, bound=15)
        except WalkFailure:
            raise WalkFailure(f"the icon lies at {(ix, iy, iw, ih)}; the window stays at {walk.a11y.extents(window)}")
        x, y, w, h = walk.a11y.extents(window)
        check(y + h <= SCREEN[1], f"the window reaches below the screen: {(x, y, w, h)}")
        walk.screenshot("-tray-came")

        # The icon closes the window and opens it again where it now hangs.
        application.click_tray_icon(1)
        poll("the window to close", lambda: all(w.name != f"{APP_NAME} Window" for w in application.windows()),
             pump=walk.a11y.pump)
        application.click_tray_icon(1)
        window = application.window(f"{APP_NAME} Window")
        poll("the reopened window to hang from the icon", hangs_from_icon, bound=15)
        walk.screenshot("-reopened")
        menu = open_status_menu(walk, application)
        walk.menus.choose(menu, ["Quit"])
        check(application.wait_for_exit() == 0, '"Quit" did not end the application cleanly')
    finally:
        if not desktop.has_tray():
            desktop.start_tray()
