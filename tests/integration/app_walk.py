#!/usr/bin/python3
"""The application walk: the built application as a person meets it.

Each scenario starts the built application with a fresh home folder (a fixture data folder from
fixtures/<name>/ copied into it) on a private X server with a system tray (Xvfb and trayer), a
session bus of its own and the accessibility bus, drives it with xdotool as a person would and
reads what it shows through AT-SPI (names, roles, states, extents), the files it writes and the
messages the engine stand-in received. Every scenario saves a screenshot named after it and
ends by checking that no window is visible that the application should not show.

    app_walk.py --app <Voxtrel executable> --out <folder> [--jobs N] [SCENARIO ...]

Without a scenario every one runs. Several scenarios run at once (--jobs), each in a walk process
of its own with its own X server, buses and home, its output in <folder>/<scenario>.walk.log;
with --jobs 1 they run in turn on one desktop. A failure prints the accessible tree, the
application's output and the screenshot's path, under the scenario's name. Every wait is a
bounded poll; every process started here is ended by its pid. Run it with /usr/bin/python3, which has Debian's python3-pyatspi. With
VX_WALK_TRACE set, every wait and every xdotool command is printed as it starts.

The walk itself is the package walk/ beside this file; its docstring says how to add a scenario.
"""

import os
import sys

# The walk runs from the source tree: no compiled files are left in it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from walk.runner import main  # noqa: E402 — after the path that finds it

if __name__ == "__main__":
    sys.exit(main(__doc__))
