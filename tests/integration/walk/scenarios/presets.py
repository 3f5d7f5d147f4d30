"""Presets: the main window's preset rows and presets switched by their key shortcuts; the
presets container, in which a new preset is named in its row, preset files are imported and
exported and every preset is deleted; one preset deleted from its menu; key shortcuts recorded
in a row from the preset and stage menus; from an empty data folder, presets named and deleted
down to the last, then an edit kept through the end of the session.

The files offered for import are in fixtures/preset_imports/ (no data folder of its own)."""

import os
import shutil
import signal
import time

from ..basics import APP_NAME, FIXTURES, WalkFailure, check, poll
from ..files import COMMAND_OPTION, key_of, preset_names_sent, presets_handed, stored_stages
from ..registry import scenario
from ..steps import (chain_row_names, chain_rows, dialog_with_button, open_add_menu, open_main_window, open_stage_menu,
                     open_status_menu, preset_row, preset_row_names, preset_rows, presets_table, quit_with_ctrl_q, texts_of,
                     wait_for_preset_rows)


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


# MARK: the presets container

# Command and Option, which Ctrl and Alt are here, and the keys 1 and 3.
KEY_1, KEY_3 = 18, 20


def current_rows(walk, window):
    return [row.name for row in preset_rows(walk, window) if "checked" in walk.a11y.states(row)]


def naming_fields(walk, window):
    """The text fields open in the presets table: one per row being named."""
    return walk.a11y.find_all(presets_table(walk, window), role="text")


def header_button(walk, window, name):
    found = walk.a11y.find_all(window, role="push button", name=name)
    check(len(found) == 1, f"the main window shows {len(found)} buttons {name!r}")
    return found[0]


def import_export_menu(walk, window):
    button = header_button(walk, window, "Preset Import / Export Menu")
    return walk.menus.open(lambda: walk.menus.click(button))


def type_file_name(walk, dialog, text):
    """Clicks into the dialog's file name field and types the text over what it holds.
    A letter outside the keyboard map is typed through a key the typing tool remaps for it, and
    on a busy machine the field may read that key before the new map: the text is typed again,
    each time more slowly, until the field holds it."""
    fields = walk.a11y.find_all(dialog, role="text")
    check(fields, "the file dialog shows no file name field")
    field = fields[-1]

    def holds_text():
        walk.a11y.pump()
        return field.queryText().getText(0, -1) == text

    walk.menus.click(field)
    for delay_ms in (20, 20, 100, 250, 500):
        walk.desktop.key("ctrl+a")
        walk.desktop.type(text, delay_ms)
        try:
            poll("the file name typed", holds_text, bound=2)
            return
        except WalkFailure:
            pass
    check(holds_text(), f"the file name field holds {field.queryText().getText(0, -1)!r}, not {text!r}")


def press(walk, dialog, button):
    walk.menus.click(walk.a11y.find_all(dialog, role="push button", name=button)[0])


def file_names(folder):
    return sorted(os.listdir(folder))


@scenario("default_with_stage")
def presets_new(walk, fixture):
    application = walk.launch(fixture)
    window = open_main_window(walk, application)
    add = header_button(walk, window, "Add Presets")
    walk.menus.click(add)
    walk.menus.click(add)
    poll("the naming row", lambda: naming_fields(walk, window), pump=walk.a11y.pump)
    check(len(naming_fields(walk, window)) == 1, f"two clicks opened {len(naming_fields(walk, window))} naming rows")
    walk.screenshot("-naming")
    walk.desktop.key("Escape")
    poll("the naming row to go", lambda: not naming_fields(walk, window), pump=walk.a11y.pump)
    check(preset_row_names(walk, window) == [], f"Escape left {preset_row_names(walk, window)}")
    presets_folder = os.path.dirname(application.preset_file("Live Set"))
    check(file_names(presets_folder) == ["Default Preset.plist"], f"Escape left the files {file_names(presets_folder)}")

    walk.menus.click(add)
    poll("the naming row", lambda: naming_fields(walk, window), pump=walk.a11y.pump)
    walk.desktop.type("Live Set")
    walk.desktop.key("Return")
    poll('"Live Set" the current row', lambda: current_rows(walk, window) == ["Preset: Live Set"], pump=walk.a11y.pump)
    poll("Live Set handed to the engine", lambda: preset_names_sent(application)[-1:] == ["Live Set"])
    poll('"Default Preset.plist" to go', lambda: not os.path.exists(application.preset_file("Default Preset")))
    stages = [stage.get("pluginID") for stage in application.stored_preset("Live Set")["Plugins"].values()]
    check(stages == ["walkalphastage"], f'"Live Set.plist" holds the stages {stages}')


@scenario("first_and_second")
def presets_import_export(walk, fixture):
    def prepare(application):
        application.record_opener()
        shutil.copytree(os.path.join(FIXTURES, "preset_imports"), os.path.join(application.home, "Imports"))

    application = walk.launch(fixture, prepare=prepare)
    window = open_main_window(walk, application)
    wait_for_preset_rows(walk, window, ["Preset: First", "Preset: Second"], "the stored presets")

    # Import: a real open dialog, led to the folder, then three files chosen at once.
    walk.menus.choose(import_export_menu(walk, window), ["Import Preset/s"])
    type_file_name(walk, dialog_with_button(walk, application, "Import"), os.path.join(application.home, "Imports"))
    walk.desktop.key("Return")
    walk.desktop.key("ctrl+a")
    walk.desktop.type('"Third.plist" "First.plist" "broken.plist"')
    walk.screenshot("-import")
    walk.desktop.key("Return")
    alert = dialog_with_button(walk, application, "OK")
    texts = texts_of(walk, alert)
    check("The following presets could not be imported." in texts, f"the import's alert reads {texts}")
    listed = [line for text in texts for line in text.splitlines()]
    check("First" in listed and "broken" in listed and "Third" not in listed, f"the alert lists {texts}")
    walk.screenshot("-rejected")
    press(walk, alert, "OK")
    wait_for_preset_rows(walk, window, ["Preset: First", "Preset: Second", "Preset: Third"], "the import")
    presets_folder = os.path.dirname(application.preset_file("Third"))
    check(file_names(presets_folder) == ["First.plist", "Second.plist", "Third.plist"],
          f"the presets folder holds {file_names(presets_folder)}")
    check(current_rows(walk, window) == ["Preset: Second"], f"the current rows are {current_rows(walk, window)}")
    check(preset_names_sent(application)[-1:] == ["Second"], f"the engine was handed {preset_names_sent(application)}")

    # Export: every preset into a new, empty folder chosen in a real dialog, which then opens.
    folder = os.path.join(application.home, "Export \u00e4 1")
    os.makedirs(folder)
    walk.menus.choose(import_export_menu(walk, window), ["Export All Presets"])
    type_file_name(walk, dialog_with_button(walk, application, "Export"), folder)
    walk.desktop.key("Return")
    poll("the folder opened", application.opened)
    check(file_names(folder) == ["First.plist", "Second.plist", "Third.plist"], f"the export wrote {file_names(folder)}")
    check(application.opened() == [[folder]], f"xdg-open was given {application.opened()}")


@scenario("first_and_second")
def presets_delete_all(walk, fixture):
    application = walk.launch(fixture)
    window = open_main_window(walk, application)
    presets_folder = os.path.dirname(application.preset_file("First"))
    stored = file_names(presets_folder)
    wait_for_preset_rows(walk, window, ["Preset: First", "Preset: Second"], "the stored presets")

    walk.menus.choose(import_export_menu(walk, window), ["Delete All Presets"])
    press(walk, dialog_with_button(walk, application, "Cancel"), "Cancel")
    poll("the question to close", lambda: len(application.windows()) == 1, pump=walk.a11y.pump)
    check(preset_row_names(walk, window) == ["Preset: First", "Preset: Second"],
          f"Cancel left {preset_row_names(walk, window)}")
    check(file_names(presets_folder) == stored, f"Cancel left the files {file_names(presets_folder)}")

    handed = len(preset_names_sent(application))
    walk.menus.choose(import_export_menu(walk, window), ["Delete All Presets"])
    question = dialog_with_button(walk, application, "OK")
    walk.screenshot("-question")
    press(walk, question, "OK")
    wait_for_preset_rows(walk, window, [], "deleting every preset")
    check(file_names(presets_folder) == ["Default Preset.plist"], f"the presets folder holds {file_names(presets_folder)}")
    poll('"Default Preset" handed to the engine',
         lambda: preset_names_sent(application)[handed:][-1:] == ["Default Preset"])
    menu = import_export_menu(walk, window)
    states = {title: s for title, _, s in walk.menus.items(menu)}
    walk.screenshot("-menu")
    for title in ("Export All Presets", "Delete All Presets"):
        check("enabled" not in states[title] and "sensitive" not in states[title], f"{title!r} is offered: {states[title]}")
    check("enabled" in states["Import Preset/s"], '"Import Preset/s" is not offered')
    walk.desktop.key("Escape")


def recorder_rows(walk, table):
    return walk.a11y.find_all(table, role="push button", name="Type Shortcut")


def record_in_row(walk, menu_opener, table, key):
    """Chooses "Assign Shortcut", waits for the recorder in the table, then presses the key."""
    walk.menus.choose(menu_opener(), ["Assign Shortcut"])
    poll("the recorder row", lambda: recorder_rows(walk, table), pump=walk.a11y.pump)
    walk.desktop.key(key)
    poll("the recorder row to go", lambda: not recorder_rows(walk, table), pump=walk.a11y.pump)


@scenario("first_and_second")
def assign_shortcut(walk, fixture):
    application = walk.launch(fixture)
    window = open_main_window(walk, application)
    rows = ["Preset: First", "Preset: Second"]
    wait_for_preset_rows(walk, window, rows, "the stored presets")
    presets = presets_table(walk, window)

    # Escape: the row returns where it was, with no key.
    walk.menus.choose(open_stage_menu(walk, preset_row(walk, window, "Second")), ["Assign Shortcut"])
    poll("the recorder row", lambda: recorder_rows(walk, presets), pump=walk.a11y.pump)
    shown = preset_rows(walk, window)
    check(len(shown) == 2 and shown[0].name == "Preset: First" and recorder_rows(walk, shown[1]),
          f"the recorder does not stand in Second's place: {[row.name for row in shown]}")
    walk.screenshot("-recording")
    walk.desktop.key("Escape")
    wait_for_preset_rows(walk, window, rows, "the cancelled recording")

    # A key for First: its row returns labelled, and the key loads it.
    record_in_row(walk, lambda: open_stage_menu(walk, preset_row(walk, window, "First")), presets, "ctrl+alt+1")
    wait_for_preset_rows(walk, window, rows, "the recorded key")
    poll("First's row labelled with its key", lambda: "\u2325\u23181" in texts_of(walk, preset_row(walk, window, "First")),
         pump=walk.a11y.pump)
    walk.desktop.key("ctrl+alt+1")
    poll("First handed to the engine", lambda: preset_names_sent(application)[-1:] == ["First"])

    # A key for First's stage Alpha, from its stage menu: the key opens its window.
    window = open_main_window(walk, application) if not application.windows() else window
    poll("First's chain", lambda: "Plugin: Alpha" in chain_row_names(walk, window), pump=walk.a11y.pump)
    effects = walk.a11y.find_all(window, name="Effects Table")[0]
    before = chain_row_names(walk, window)
    alpha = [row for row in chain_rows(walk, window) if row.name == "Plugin: Alpha"][0]
    record_in_row(walk, lambda: open_stage_menu(walk, alpha), effects, "ctrl+alt+3")
    poll("Alpha's row back in its place", lambda: chain_row_names(walk, window) == before, pump=walk.a11y.pump)
    walk.screenshot("-recorded")
    walk.desktop.key("ctrl+alt+3")
    poll('"Plugin.WindowOpen" for Alpha',
         lambda: any(m.get("param1") == "walkalphastage" for m in application.engine_messages("Plugin.WindowOpen")))

    quit_with_ctrl_q(walk, application, window)
    first = application.stored_preset("First")
    check(key_of(first["Options"]["shortcuts"]) == (KEY_1, COMMAND_OPTION),
          f"First's key is stored as {key_of(first['Options']['shortcuts'])}")
    stage = first["Plugins"]["Plugin 0"]
    check(key_of(stage["shortcuts"]) == (KEY_3, COMMAND_OPTION), f"Alpha's key is stored as {key_of(stage['shortcuts'])}")
    second = application.stored_preset("Second")
    check(key_of(second["Options"]["shortcuts"])[0] is None, "Second has a key after the cancelled recording")


# MARK: deleting one preset from its menu

@scenario("first_and_second")
def preset_delete(walk, fixture):
    """First (not the current one) by mouse, then Second (the current one, and the last) by Tab
    and Space: the application lives on and the fallback takes over."""
    application = walk.launch(fixture)
    window = open_main_window(walk, application)
    presets_folder = os.path.dirname(application.preset_file("First"))
    wait_for_preset_rows(walk, window, ["Preset: First", "Preset: Second"], "the stored presets")
    check(current_rows(walk, window) == ["Preset: Second"], f"the current row is {current_rows(walk, window)}")

    walk.menus.choose(open_stage_menu(walk, preset_row(walk, window, "First")), ["Delete"])
    question = dialog_with_button(walk, application, "OK")
    check("Are you sure you want to delete First?" in texts_of(walk, question), f"the question reads {texts_of(walk, question)}")
    press(walk, question, "OK")
    wait_for_preset_rows(walk, window, ["Preset: Second"], "First deleted by mouse")
    check(file_names(presets_folder) == ["Second.plist"], f"the presets folder holds {file_names(presets_folder)}")
    check(current_rows(walk, window) == ["Preset: Second"], f"the current row is {current_rows(walk, window)}")

    handed = len(preset_names_sent(application))
    walk.menus.choose(open_stage_menu(walk, preset_row(walk, window, "Second")), ["Delete"])
    dialog_with_button(walk, application, "OK")
    walk.screenshot("-question")
    # Cancel has the focus first.
    walk.desktop.key("Tab")
    walk.desktop.key("space")
    wait_for_preset_rows(walk, window, [], "the current and last preset deleted by keyboard")
    poll('"Default Preset" handed to the engine',
         lambda: preset_names_sent(application)[handed:][-1:] == ["Default Preset"])
    check(application.process.poll() is None, "the application ended while deleting")
    walk.screenshot("-after")
    quit_with_ctrl_q(walk, application, window)
    check(file_names(presets_folder) == ["Default Preset.plist"], f"the presets folder holds {file_names(presets_folder)}")
    last = application.settings().get("lastLoadedPreset")
    check(last == "Default Preset", f'"lastLoadedPreset" is {last!r}')


# MARK: from an empty data folder

@scenario("fresh")
def fresh_presets_to_the_last(walk, fixture):
    """An empty data folder: two presets named in the presets container and deleted from their
    menus down to the last; a stage added to the preset that takes over, then the session ended
    (SIGTERM, as a logout sends it) with the window open: the stage is in that preset's file."""
    application = walk.launch(fixture)
    window = open_main_window(walk, application)
    add = header_button(walk, window, "Add Presets")
    for name in ("One", "Two"):
        walk.menus.click(add)
        poll("the naming row", lambda: naming_fields(walk, window), pump=walk.a11y.pump)
        walk.desktop.type(name)
        walk.desktop.key("Return")
        poll(f'"{name}" the current row', lambda: current_rows(walk, window) == [f"Preset: {name}"], pump=walk.a11y.pump)
    presets_folder = os.path.dirname(application.preset_file("One"))
    poll("both files written", lambda: file_names(presets_folder) == ["One.plist", "Two.plist"])

    for name, left in (("One", ["Preset: Two"]), ("Two", [])):
        handed = len(preset_names_sent(application))
        walk.menus.choose(open_stage_menu(walk, preset_row(walk, window, name)), ["Delete"])
        press(walk, dialog_with_button(walk, application, "OK"), "OK")
        wait_for_preset_rows(walk, window, left, f"{name} deleted")
        check(application.process.poll() is None, f"the application ended while deleting {name}")
    poll('"Default Preset" handed to the engine', lambda: preset_names_sent(application)[handed:][-1:] == ["Default Preset"])
    walk.screenshot("-deleted")

    handed = presets_handed(application)
    walk.menus.click(walk.menus.item(open_add_menu(walk, window), "Gain"))
    poll("the trim row", lambda: [n for n in chain_row_names(walk, window) if n.startswith("Trim Plugin:")],
         pump=walk.a11y.pump)
    poll("the preset handed to the engine", lambda: presets_handed(application) > handed)
    time.sleep(1)  # the session ends a second after the edit, as a logout would: no wait for anything
    walk.screenshot("-before-signal")
    os.kill(application.pid, signal.SIGTERM)
    status = application.wait_for_exit()
    check(status == 0, f"SIGTERM ended the application with status {status}")
    check(file_names(presets_folder) == ["Default Preset.plist"], f"the presets folder holds {file_names(presets_folder)}")
    stages = [stage.get("subButtonType") for stage in stored_stages(application.stored_preset("Default Preset"))]
    check(stages == ["inputTrim"], f'"Default Preset.plist" holds the stages {stages}')
