"""Presets: the main window's preset rows and presets switched by their key shortcuts."""

from ..basics import APP_NAME, check, poll
from ..files import preset_names_sent
from ..registry import scenario
from ..steps import chain_row_names, chain_rows, open_main_window, open_status_menu


@scenario("two_presets")
def main_window(walk, fixture):
    application = walk.launch(fixture)
    application.click_tray_icon(1)
    window = application.window(f"{APP_NAME} Window")
    poll("the window's rows", lambda: walk.a11y.find_all(window, name="Preset: Morning"), pump=walk.a11y.pump)
    names = [node.name for node in walk.a11y.find_all(window)]
    for expected in (f"{APP_NAME} v2", "Preset: Evening", "Preset: Morning"):
        check(expected in names, f"the main window shows no {expected!r}: {names}")
    # Morning has no stages: the effects table shows its placeholder and the main output row.
    effects = walk.a11y.find_all(window, name="Effects Table")
    check(len(effects) == 1, f"the main window shows {len(effects)} effects tables")
    rows = [(walk.a11y.role(r), r.name) for r in walk.a11y.children(effects[0]) if "showing" in walk.a11y.states(r)]
    check(len(rows) == 2 and all(role == "push button" for role, _ in rows),
          f"the effects table does not show its two rows as its own children: {rows}")


@scenario("two_presets")
def stored_shortcut(walk, fixture):
    application = walk.launch(fixture)
    check(preset_names_sent(application)[-1:] == ["Morning"], f"launched with {preset_names_sent(application)}")
    # Evening's stored key shortcut: Command-Option-E, which is Ctrl+Alt+E here.
    walk.desktop.key("ctrl+alt+e")
    poll("Evening to be handed to the engine", lambda: preset_names_sent(application)[-1:] == ["Evening"])
    menu = open_status_menu(walk, application)
    walk.menus.choose(menu, ["Quit"])
    check(application.wait_for_exit() == 0, "the application did not quit cleanly")
    last = application.settings().get("lastLoadedPreset")
    check(last == "Evening", f'"lastLoadedPreset" is {last!r} after the shortcut')


@scenario("chain_devices")
def shortcut_after_launch(walk, fixture):
    application = walk.launch(fixture)
    check(preset_names_sent(application)[-1:] == ["Morning"], f"launched with {preset_names_sent(application)}")
    # Evening's key shortcut: Command-Option-2, which is Ctrl+Alt+2 here.
    walk.desktop.key("ctrl+alt+2")
    poll("Evening to be handed to the engine", lambda: preset_names_sent(application)[-1:] == ["Evening"])
    window = open_main_window(walk, application)
    poll("Evening's two rows", lambda: len(chain_rows(walk, window)) == 2, pump=walk.a11y.pump)
    names = chain_row_names(walk, window)
    check(names[-1] == "Main Output: Desk Speakers", f"Evening's rows read {names}")
