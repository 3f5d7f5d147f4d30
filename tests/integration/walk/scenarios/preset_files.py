"""What the preset files keep: the end of the session from outside with the window open, and a
stage its file holds that cannot be read."""

import os
import signal
import time

from ..basics import check, poll
from ..files import chain_stage_names, edit_preset_file, presets_handed
from ..registry import scenario
from ..steps import (CHAIN_ROWS, chain_row, open_stage_menu, quit_with_ctrl_q, unreadable_chain_row, wait_for_rows,
                     window_with_rows)


@scenario("stage_menu_chain")
def session_end_saves(walk, fixture):
    # A stage removed, then the session ends (SIGTERM, as a logout sends it) with the window open.
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, CHAIN_ROWS, "Chain's stages")
    handed = presets_handed(application)
    menu = open_stage_menu(walk, chain_row(walk, window, "Plugin: Compressor"))
    walk.menus.click(walk.menus.item(menu, "Remove"))
    without = CHAIN_ROWS[:3] + CHAIN_ROWS[4:]
    wait_for_rows(walk, window, without, "the chain without the Compressor")
    poll("the preset handed to the engine", lambda: presets_handed(application) > handed)
    # The session ends a second after the edit, as a person's logout would: not a wait for anything.
    time.sleep(1)
    walk.screenshot("-before")
    os.kill(application.pid, signal.SIGTERM)
    status = application.wait_for_exit()
    check(status == 0, f"SIGTERM ended the application with status {status}")
    names = chain_stage_names(application, "Chain")
    check("Compressor" not in names, f"Chain's file still holds the Compressor: {names}")

    # The next start shows the chain as it was left.
    handed = presets_handed(application)
    application.start()
    poll("the preset handed to the engine again", lambda: presets_handed(application) > handed)
    window_with_rows(walk, application, without, "the chain after the relaunch")
    walk.screenshot("-relaunched")


@scenario("stage_menu_chain")
def unreadable_stage(walk, fixture):
    # A stage the file holds without its id: its row says it cannot be read, and the others play.
    def add_entry(stored):
        stored["Plugins"]["Plugin 4"] = {"PluginName": "Old Comp"}

    application = walk.launch(fixture, lambda a: edit_preset_file(a, "Chain", add_entry))
    rows = CHAIN_ROWS[:4] + ["Unreadable Stage: Old Comp (unreadable)", CHAIN_ROWS[4]]
    window = window_with_rows(walk, application, rows, "Chain's stages with the unreadable one")
    row = unreadable_chain_row(walk, application, window)
    walk.screenshot("-shown")

    # Its menu offers Remove alone, by either click.
    menu = walk.menus.open(lambda: walk.menus.click(row))
    check(walk.menus.titles(menu) == ["Remove"], f"the row's menu shows {walk.menus.titles(menu)}")
    walk.screenshot("-menu")
    walk.menus.click(walk.menus.item(menu, "Remove"))
    wait_for_rows(walk, window, CHAIN_ROWS, "the chain without the unreadable stage")
    quit_with_ctrl_q(walk, application, window)
    stored = chain_stage_names(application, "Chain")
    check(stored == ["Equaliser", "Trim", "Delay", "Compressor"], f"Chain's file holds {stored}")
