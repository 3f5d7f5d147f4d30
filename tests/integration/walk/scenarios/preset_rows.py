"""A preset's row as a person meets it: the highlight under the mouse, a rename in place from its
menu (a taken name refused), its menu and the "Preset Rules" kept in its file and acting at the next
launch; the rule naming a preset to load on a device's disconnection, set and cleared."""

import os

from ..basics import check, poll
from ..files import preset_names_sent, preset_options
from ..registry import scenario
from ..steps import (close_menu, open_main_window, open_stage_menu, pixel, preset_row, quit_with_ctrl_q,
                     rename_from_menu, wait_for_preset_rows)

# Evening (renamed Night) keeps its stored key shortcut: the menu offers to clear it.
PRESET_MENU = ["Rename", "Clear Shortcut", "Preset Rules", "Export", "Delete"]
RULES = ["Default / Launch Preset", "Load On Device Connection", "Load For The Current Sample Rate",
         "Set Sample Rate On Load", "Load Preset On Device Disconnection"]


def body_pixel(walk, row):
    """The colour of the row's body right of its title, where nothing is written."""
    x, y, w, h = walk.a11y.extents(row)
    return pixel(walk.screenshot("-pixel"), x + w - 6, y + h // 2)


def field_text(walk, row):
    fields = walk.a11y.find_all(row, role="text")
    return fields[0].queryText().getText(0, -1) if fields else None


def rename(walk, window, name, text):
    """A preset row's title is renamed from its menu: the row draws no double-clickable title."""
    row = preset_row(walk, window, name)
    rename_from_menu(walk, open_stage_menu(walk, row), row, text)
    return row


def rule_states(walk, window, name):
    menu = open_stage_menu(walk, preset_row(walk, window, name))
    rules = walk.menus.open(lambda: walk.menus.click(walk.menus.item(menu, "Preset Rules")))
    states = {title: s for title, _, s in walk.menus.items(rules)}
    return menu, rules, states


@scenario("two_presets")
def preset_rows(walk, fixture):
    application = walk.launch(fixture)
    window = open_main_window(walk, application)
    wait_for_preset_rows(walk, window, ["Preset: Morning", "Preset: Evening"], "the two presets")

    # Hover: Evening (not current) is drawn enabled while the mouse is over it, dimmed after.
    evening = preset_row(walk, window, "Evening")
    dimmed = body_pixel(walk, evening)
    x, y, w, h = walk.a11y.extents(evening)
    walk.desktop.xdotool("mousemove", x + w - 6, y + h // 2)
    lit = poll("the row's highlight", lambda: (lambda p: p if p != dimmed else None)(body_pixel(walk, evening)),
               bound=10)
    walk.screenshot("-hover")
    wx, wy, ww, wh = walk.a11y.extents(window)
    walk.desktop.xdotool("mousemove", wx + ww // 2, wy + wh - 3)
    poll(f"the row dimmed again ({dimmed}, lit {lit})", lambda: body_pixel(walk, evening) == dimmed, bound=10)

    # "Rename": a taken name is refused, a free one taken.
    evening = rename(walk, window, "Evening", "Morning")
    poll("the refusal", lambda: field_text(walk, evening) == "Name Taken!", bound=10, pump=walk.a11y.pump)
    walk.screenshot("-taken")
    wait_for_preset_rows(walk, window, ["Preset: Morning", "Preset: Evening"], "the refused rename undone")
    poll("the refusal to end with the old title", lambda: not walk.a11y.find_all(evening, role="text") and
         walk.a11y.find_all(evening, role="label", name="Evening"), bound=10, pump=walk.a11y.pump)
    rename(walk, window, "Evening", "Night")
    poll("the renamed row", lambda: walk.a11y.find_all(window, name="Preset: Night"), bound=10, pump=walk.a11y.pump)

    # The menu, and two rules ticked for Night.
    menu = open_stage_menu(walk, preset_row(walk, window, "Night"))
    check(walk.menus.titles(menu) == PRESET_MENU, f"the preset menu shows {walk.menus.titles(menu)}")
    rules = walk.menus.open(lambda: walk.menus.click(walk.menus.item(menu, "Preset Rules")))
    check(walk.menus.titles(rules) == RULES, f'"Preset Rules" shows {walk.menus.titles(rules)}')
    walk.screenshot("-rules")
    walk.menus.click(walk.menus.item(rules, "Default / Launch Preset"))
    poll("the menus to close", lambda: not walk.menus.is_showing(menu), pump=walk.a11y.pump)
    menu, rules, _ = rule_states(walk, window, "Night")
    walk.menus.click(walk.menus.item(rules, "Set Sample Rate On Load"))
    poll("the menus to close", lambda: not walk.menus.is_showing(menu), pump=walk.a11y.pump)
    menu, rules, states = rule_states(walk, window, "Night")
    for title in RULES:
        ticked = title in ("Default / Launch Preset", "Set Sample Rate On Load")
        check(("checked" in states[title]) == ticked, f"{title!r} reads {states[title]}")
    close_menu(walk, rules)
    close_menu(walk, menu)

    quit_with_ctrl_q(walk, application, window)
    check(not os.path.exists(application.preset_file("Evening")), "Evening.plist is still there after the rename")
    options = application.stored_preset("Night")["Options"]
    check(options.get("isDefault") is True, f'Night is stored with "isDefault" {options.get("isDefault")!r}')
    check(options.get("setSampleRateOnLoad", 0) > 0,
          f'Night is stored with "setSampleRateOnLoad" {options.get("setSampleRateOnLoad")!r}')

    # The next launch loads the launch preset.
    sent = len(preset_names_sent(application))
    application.start()
    poll("Night to be handed to the engine at launch", lambda: preset_names_sent(application)[sent:][-1:] == ["Night"],
         bound=30)


# MARK: the disconnection rule set and cleared

DISCONNECTION = "Load Preset On Device Disconnection"


def handed_id(application, name):
    """The id of the preset as the engine was handed it."""
    ids = [p.get("ID") for _, p in application.engine_calls("setProcessPresetWithPreset:")
           if isinstance(p, dict) and p.get("name") == name]
    check(ids, f"the engine was never handed {name}")
    return ids[-1]


def disconnection_choices(walk, window, name):
    """The preset's menu opened down to the disconnection rule's list of presets."""
    menu = open_stage_menu(walk, preset_row(walk, window, name))
    rules = walk.menus.open(lambda: walk.menus.click(walk.menus.item(menu, "Preset Rules")))
    return menu, walk.menus.open(lambda: walk.menus.click(walk.menus.item(rules, DISCONNECTION)))


def ticked(walk, menu):
    return [title for title, _, states in walk.menus.items(menu) if "checked" in states]


@scenario("two_presets")
def disconnection_rule_cleared(walk, fixture):
    """The rule of Morning (the current preset) to load a preset when its output device goes, set
    and cleared twice from its menu: Morning itself chosen and chosen again, then Evening likewise.
    Each choice is in Morning's file at once and reaches the engine, and the tick follows it."""
    application = walk.launch(fixture)
    window = open_main_window(walk, application)
    wait_for_preset_rows(walk, window, ["Preset: Morning", "Preset: Evening"], "the two presets")
    morning = handed_id(application, "Morning")

    def stored_rule():
        return preset_options(application, "Morning").get("presetToLoadOnDeviceDisconnect")

    def sent_rule():
        updates = application.engine_messages("Preset.GUI.Update")
        return updates[-1]["param1"].get("presetToLoadOnDeviceDisconnect") if updates else None

    def names_evening(rule):
        return rule not in (None, "", morning)

    steps = (("Morning", lambda rule: rule == morning, ["Morning"]), ("Morning", lambda rule: rule == "", []),
             ("Evening", names_evening, ["Evening"]), ("Evening", lambda rule: rule == "", []))
    for choice, holds, ticks in steps:
        updates = len(application.engine_messages("Preset.GUI.Update"))
        menu, choices = disconnection_choices(walk, window, "Morning")
        walk.menus.click(walk.menus.item(choices, choice))
        poll("the menus to close", lambda: not walk.menus.is_showing(menu), pump=walk.a11y.pump)
        state = "set" if ticks else "cleared"
        poll(f"the rule {state} in Morning's file after choosing {choice}", lambda: holds(stored_rule()), bound=10)
        poll(f"the rule {state} sent to the engine after choosing {choice}",
             lambda: len(application.engine_messages("Preset.GUI.Update")) > updates and sent_rule() == stored_rule())
        menu, choices = disconnection_choices(walk, window, "Morning")
        check(ticked(walk, choices) == ticks, f"after choosing {choice} the list ticks {ticked(walk, choices)}")
        walk.screenshot(f"-{choice.lower()}-{state}")
        walk.desktop.key("Escape", "Escape")
        close_menu(walk, menu)

    quit_with_ctrl_q(walk, application, window)
    check(stored_rule() == "",
          f'Morning is stored with "presetToLoadOnDeviceDisconnect" {stored_rule()!r} after the quit')
