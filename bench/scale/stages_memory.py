#!/usr/bin/python3
"""The application with one preset of 5,000 stages: CPU time from its launch to idle, resident
memory idle, and resident memory once the main window has been opened and closed.

Writes the preset with scale_bench (--write-stages-home), starts a private desktop with a tray
(the walk's: Xvfb, trayer, a session bus, the accessibility bus; tests/integration/walk), and
starts the Release application on it with a private HOME and XDG folders. Each run waits until
the application's CPU time stops rising for two seconds and reads its utime+stime and VmRSS;
then clicks its tray icon, waits for the main window to show and for idle again, presses
Escape as a person closes it, waits for the window to go and for idle, and reads VmRSS again.
The application is ended by pid. Five runs after a first start that sets the data folder up,
then the median of each figure, with min and max and /proc/loadavg.

    /usr/bin/python3 bench/scale/stages_memory.py build-release
"""
import os
import statistics
import subprocess
import sys
import types

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "integration"))

from idle_memory import (BOUND_SECONDS, arguments, cpu_seconds, descendants, kill_all, private_folders,  # noqa: E402
                         remove_unless_kept, resident_mb, wait_idle, write_fixture)
from walk.application import Application  # noqa: E402
from walk.basics import poll  # noqa: E402
from walk.desktop import Desktop, Processes  # noqa: E402

WINDOW_BOUND = 120


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def run_once(app, env, desktop, processes, log, measure=True):
    with open(log, "ab") as out:
        process = processes.start("application", [app], env=env, stdout=out, stderr=subprocess.STDOUT)
    pid = process.pid
    try:
        if not wait_idle(pid):
            raise RuntimeError("the application did not become idle; see " + log)
        figures = {"cpu": cpu_seconds(pid), "idle": resident_mb(pid)}
        if measure:
            # The walk's way of finding the icon inside trayer's panel.
            shown = types.SimpleNamespace(desktop=desktop, pid=pid)
            x, y, w, h = poll("the tray icon", lambda: Application.tray_icon(shown), bound=60)
            desktop.click(x + w // 2, y + h // 2)
            poll("the main window", lambda: desktop.top_level_windows(pid), bound=WINDOW_BOUND)
            if not wait_idle(pid):
                raise RuntimeError("the application did not become idle with its window open; see " + log)
            figures["open"] = resident_mb(pid)
            desktop.key("Escape")
            poll("the main window to close", lambda: not desktop.top_level_windows(pid), bound=WINDOW_BOUND)
            if not wait_idle(pid):
                raise RuntimeError("the application did not become idle after closing its window; see " + log)
            figures["closed"] = resident_mb(pid)
        engines = descendants(pid)
        processes.stop(process, bound=BOUND_SECONDS)
        kill_all(engines)
        return figures
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def main():
    args = arguments(__doc__)
    app, root = write_fixture(args.build, "--write-stages-home", "vx-stages-memory-")
    processes = Processes()
    try:
        desktop = Desktop(processes, os.path.join(root, "desktop"))
        desktop.start()
        env = dict(desktop.env, **private_folders(root), QT_QPA_PLATFORM="xcb")
        log = os.path.join(root, "launch.log")
        run_once(app, env, desktop, processes, log, measure=False)  # the first start sets the data folder up
        runs = []
        for run in range(args.runs):
            runs.append(run_once(app, env, desktop, processes, log))
            f = runs[-1]
            print(f"run {run + 1}: CPU to idle {f['cpu']:.2f} s, VmRSS idle {f['idle']:.1f} MB, "
                  f"window open {f['open']:.1f} MB, after closing {f['closed']:.1f} MB (load {loadavg()})", flush=True)
        if runs:
            for key, what, unit in (("cpu", "CPU seconds from launch to idle", "s"), ("idle", "VmRSS idle", "MB"),
                                    ("open", "VmRSS with the window open", "MB"),
                                    ("closed", "VmRSS after opening and closing the window", "MB")):
                values = [r[key] for r in runs]
                print(f"median {what}, 1 preset x 5000 stages: {statistics.median(values):.2f} {unit} "
                      f"(min {min(values):.2f}, max {max(values):.2f})", flush=True)
    finally:
        processes.stop_all()
        remove_unless_kept(root, args.keep)
    return 0


if __name__ == "__main__":
    sys.exit(main())
