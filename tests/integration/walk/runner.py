"""Running the walk: in one process, one desktop with the scenarios in turn; or each scenario in
a walk process of its own with its own desktop, several at once. Each failure is reported with
what the application showed and wrote."""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

from .accessibility import Accessibility, Menus
from .application import ALLOWED_WINDOWS, Application
from .basics import HERE, check, pid_alive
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

    def launch(self, fixture, prepare=None, tray=True):
        """Starts the application on a copy of the fixture, which `prepare` (given the
        application before it starts) may add to; with tray=False on a desktop without a tray."""
        application = Application(self, fixture)
        self.running.append(application)
        if prepare:
            prepare(application)
        return application.start(tray)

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
        self.a11y.unread.clear()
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


def default_jobs():
    """Scenarios at once: each keeps about two cores busy (the X server, the application, its
    engine and the walk reading them), on a machine that builds and other suites share."""
    return max(1, min(4, len(os.sched_getaffinity(0)) // 2))


def stop_on_sigterm():
    """SIGTERM ends this walk as Ctrl-C does: what it started is ended on the way out."""

    def stop(signum, frame):
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGTERM, stop)


def run_in_turn(app, out, scenarios):
    """The scenarios one after another on one desktop; the names of those that failed."""
    failed = []
    with Walk(app, out) as walk:
        for entry in scenarios:
            if not walk.run(entry.name, entry.fixture, entry.function):
                failed.append(entry.name)
    return failed


def run_apart(app, out, scenarios, jobs):
    """Each scenario in a walk process of its own, `jobs` at a time, the slow ones first. All a
    scenario's walk prints goes to <out>/<name>.walk.log, shown here in one piece if it fails.
    The names of those that failed."""
    pending = sorted(scenarios, key=lambda entry: not entry.slow)
    running = {}  # process → (name, log, start)
    failed = []
    try:
        while pending or running:
            while pending and len(running) < jobs:
                name = pending.pop(0).name
                log = os.path.join(out, f"{name}.walk.log")
                with open(log, "w") as sink:
                    process = subprocess.Popen([sys.executable, os.path.join(HERE, "app_walk.py"), "--app", app,
                                                "--out", out, "--jobs", "1", name],
                                               stdout=sink, stderr=subprocess.STDOUT)
                running[process] = (name, log, time.monotonic())
            for process in [p for p in running if p.poll() is not None]:
                name, log, start = running.pop(process)
                took = time.monotonic() - start
                if process.returncode == 0:
                    print(f"app_walk: {name} passed in {took:.1f} s", flush=True)
                    continue
                failed.append(name)
                with open(log, errors="replace") as text:
                    print(f"app_walk: {name} FAILED in {took:.1f} s (exit status {process.returncode}); "
                          f"its walk's output, {log}:\n{text.read().rstrip()}\n"
                          f"app_walk: end of {name}'s output", flush=True)
            time.sleep(0.1)
    finally:
        # Interrupted: each walk still running ends what it started (SIGTERM), in a bound.
        for process in running:
            process.terminate()
        for process in running:
            try:
                process.wait(30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
    return failed


def main(description):
    scenarios = load()
    parser = argparse.ArgumentParser(description=description, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", required=True, help="the built application's executable")
    parser.add_argument("--out", required=True, help="where screenshots and logs go")
    parser.add_argument("--jobs", type=int, default=default_jobs(),
                        help="scenarios run at once, each with a desktop of its own (default: %(default)s "
                             "here; 1 runs them in turn on one desktop)")
    parser.add_argument("scenarios", nargs="*",
                        help="scenarios to run (default: all): " + ", ".join(entry.name for entry in scenarios))
    args = parser.parse_args()
    if args.jobs < 1:
        parser.error("--jobs wants 1 or more")
    known = {entry.name: entry for entry in scenarios}
    unknown = [name for name in args.scenarios if name not in known]
    if unknown:
        parser.error(f"no scenario {', '.join(unknown)}; the scenarios are {', '.join(known)}")
    chosen = [known[name] for name in dict.fromkeys(args.scenarios)] if args.scenarios else scenarios
    for program in ("Xvfb", "trayer", "xdotool", "xwininfo", "import", "dbus-daemon"):
        if shutil.which(program) is None:
            print(f"app_walk: {program} is not installed (./test installs it)", file=sys.stderr)
            return 1
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    app = os.path.abspath(args.app)
    stop_on_sigterm()
    started = time.monotonic()
    if args.jobs == 1 or len(chosen) == 1:
        failed = run_in_turn(app, out, chosen)
    else:
        failed = run_apart(app, out, chosen, args.jobs)
    took = time.monotonic() - started
    if failed:
        print(f"app_walk: FAILED: {', '.join(failed)} ({len(chosen) - len(failed)} of {len(chosen)} passed "
              f"in {took:.1f} s)")
        return 1
    print(f"app_walk: {len(chosen)} scenarios passed in {took:.1f} s")
    return 0
