"""The walk: one desktop, the scenarios run on it one after another, each failure reported with
what the application showed and wrote."""

import argparse
import os
import shutil
import sys
import tempfile
import time
import traceback

from .accessibility import Accessibility, Menus
from .application import ALLOWED_WINDOWS, Application
from .basics import check, pid_alive
from .desktop import Desktop, Processes
from .registry import load


class Walk:
    def __init__(self, app, out):
        self.app = app
        self.out = out
        self.tmp = tempfile.mkdtemp(prefix="vx-app-walk-")
        self.processes = Processes()
        self.desktop = Desktop(self.processes, self.tmp)
        self.a11y = None
        self.menus = None
        self.current = ""
        self.running = []  # the applications of the current scenario

    def __enter__(self):
        try:
            self.desktop.start()
        except BaseException:
            # Nothing runs __exit__ for a failed __enter__: what did start ends here.
            self.processes.stop_all()
            raise
        self.a11y = Accessibility()
        self.menus = Menus(self)
        return self

    def __exit__(self, *exc):
        for application in self.running:
            application.stop()
        self.processes.stop_all()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def launch(self, fixture, prepare=None):
        """Starts the application on a copy of the fixture, which `prepare` (given the
        application before it starts) may add to."""
        application = Application(self, fixture)
        self.running.append(application)
        if prepare:
            prepare(application)
        return application.start()

    def screenshot(self, suffix=""):
        path = os.path.join(self.out, f"{self.current}{suffix}.png")
        self.desktop.screenshot(path)
        return path

    def check_no_stray_windows(self, application):
        """Every visible top-level window of the application is one it may show."""
        if not pid_alive(application.pid):
            return
        a11y = self.a11y
        a11y.pump()
        known = [(a11y.role(w), w.name, a11y.extents(w)) for w in application.windows()]
        known += [(a11y.role(m), m.name, a11y.extents(m)) for m in a11y.popups if "showing" in a11y.states(m)]
        for window_id, x, y, w, h in self.desktop.top_level_windows(application.pid):
            matches = [(role, name) for role, name, extents in known if extents == (x, y, w, h)]
            allowed = any((role, name) == (r, n if n is not None else name) for role, name in matches
                          for r, n in ALLOWED_WINDOWS)
            check(allowed, f"a window the application should not show: {w}×{h} at ({x}, {y}) "
                           f"(accessible as {matches or 'nothing'})")

    def run(self, name, fixture, function):
        self.current = name
        self.a11y.popups.clear()
        for suffix in (".stdout.log", ".stderr.log"):
            with open(os.path.join(self.out, name + suffix), "w"):
                pass
        print(f"app_walk: {name} …", flush=True)
        started = time.monotonic()
        failure = None
        try:
            function(self, fixture)
            for application in self.running:
                self.check_no_stray_windows(application)
        except Exception as error:  # noqa: BLE001 — every failure is reported the same way
            failure = error
            traceback.print_exc()
        shot = self.screenshot()
        if failure:
            for application in self.running:
                if application.pid and pid_alive(application.pid):
                    print(f"--- accessible tree of the application ({application.pid}):")
                    print(self.a11y.tree(application.accessible()))
                for path in (application.stdout, application.stderr):
                    if os.path.exists(path):
                        with open(path, errors="replace") as log:
                            tail = log.read().splitlines()[-30:]
                        print(f"--- {os.path.basename(path)} (last lines):\n" + "\n".join(tail))
            print(f"--- screenshot: {shot}")
        for application in self.running:
            application.stop()
        self.running = []
        verdict = "FAILED" if failure else "passed"
        print(f"app_walk: {name} {verdict} in {time.monotonic() - started:.1f} s; screenshot {shot}", flush=True)
        return failure is None


def main(description):
    scenarios = load()
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", required=True, help="the built application's executable")
    parser.add_argument("--out", required=True, help="where screenshots and logs go")
    parser.add_argument("scenarios", nargs="*",
                        help="scenarios to run (default: all): " + ", ".join(name for name, _, _ in scenarios))
    args = parser.parse_args()
    known = {name: (fixture, function) for name, fixture, function in scenarios}
    chosen = args.scenarios or [name for name, _, _ in scenarios]
    unknown = [name for name in chosen if name not in known]
    if unknown:
        parser.error(f"no scenario {', '.join(unknown)}; the scenarios are {', '.join(known)}")
    for program in ("Xvfb", "trayer", "xdotool", "xwininfo", "import", "dbus-daemon"):
        if shutil.which(program) is None:
            print(f"app_walk: {program} is not installed (./test installs it)", file=sys.stderr)
            return 1
    os.makedirs(args.out, exist_ok=True)
    args.app = os.path.abspath(args.app)
    failed = []
    with Walk(args.app, os.path.abspath(args.out)) as walk:
        for name in chosen:
            fixture, function = known[name]
            if not walk.run(name, fixture, function):
                failed.append(name)
    if failed:
        print(f"app_walk: FAILED: {', '.join(failed)}")
        return 1
    print(f"app_walk: {len(chosen)} scenarios passed")
    return 0

