#!/usr/bin/python3
"""The application's resident memory once idle with 5,000 presets of 5 stages.

Writes the presets with scale_bench (--write-presets-home), starts the Release application
offscreen with a private HOME and XDG folders, waits until its CPU time stops rising for two
seconds, reads VmRSS, and ends it by pid; five runs after a first start that sets the data
folder up, then the median. With --heaptrack FILE one more run is recorded by heaptrack
(this heaptrack has no --record-only) into FILE.* for heaptrack_print (its figure is not counted).

    bench/scale/idle_memory.py build-release
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

IDLE_SECONDS = 2.0
POLL_SECONDS = 0.25
BOUND_SECONDS = 300.0
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime + stime


def resident_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024.0
    return 0.0


def children(pid):
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                found += [int(c) for c in f.read().split()]
    except OSError:
        pass
    return found


def descendants(pid):
    out, todo = [], [pid]
    while todo:
        for child in children(todo.pop()):
            out.append(child)
            todo.append(child)
    return out


def find_app(root_pid, app):
    """The application's pid: the root itself, or (under heaptrack) its descendant running it."""
    target = os.path.realpath(app)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        for pid in [root_pid] + descendants(root_pid):
            try:
                if os.path.realpath(f"/proc/{pid}/exe") == target:
                    return pid
            except OSError:
                pass
        time.sleep(0.05)
    return None


def wait_idle(pid):
    start = time.monotonic()
    last, since = cpu_seconds(pid), time.monotonic()
    while time.monotonic() - start < BOUND_SECONDS:
        time.sleep(POLL_SECONDS)
        now = cpu_seconds(pid)
        if now > last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= IDLE_SECONDS:
            return True
    return False


def kill_all(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def arguments(doc, heaptrack=False):
    parser = argparse.ArgumentParser(description=doc, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", help="the Release build tree")
    parser.add_argument("--runs", type=int, default=5)
    if heaptrack:
        parser.add_argument("--heaptrack", metavar="FILE", help="record one more run with heaptrack into FILE")
    parser.add_argument("--keep", action="store_true", help="keep the temporary home")
    return parser.parse_args()


def write_fixture(build, flag, prefix):
    """The application's path and a new temporary folder holding the case scale_bench writes
    with flag (--write-presets-home or --write-stages-home)."""
    build = os.path.abspath(build)
    root = tempfile.mkdtemp(prefix=prefix)
    try:
        subprocess.run([os.path.join(build, "bench/scale/scale_bench"), flag, root], check=True,
                       timeout=BOUND_SECONDS, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    except BaseException:
        shutil.rmtree(root, ignore_errors=True)
        raise
    return os.path.join(build, "Voxtrel.app/Contents/MacOS/Voxtrel"), root


def private_folders(root):
    """The HOME and XDG folders of the fixture written under root."""
    home = os.path.join(root, "home")
    return {"HOME": home,
            "XDG_DATA_HOME": os.path.join(home, "data"),
            "XDG_CONFIG_HOME": os.path.join(home, "config"),
            "XDG_RUNTIME_DIR": os.path.join(root, "runtime")}


def remove_unless_kept(root, keep):
    if keep:
        print("home kept in", root)
    else:
        shutil.rmtree(root, ignore_errors=True)


def run_once(app, env, log, heaptrack=None):
    command = [app] if not heaptrack else ["heaptrack", "-o", heaptrack, app]
    with open(log, "wb") as out:
        root = subprocess.Popen(command, env=env, stdout=out, stderr=subprocess.STDOUT)
    try:
        pid = find_app(root.pid, app)
        if pid is None or not wait_idle(pid):
            raise RuntimeError("the application did not become idle; see " + log)
        rss = resident_mb(pid)
        engines = [c for c in descendants(pid)]
        # Under heaptrack the application is killed, so that what is still allocated at its end
        # is what it held idle, without the quit's work.
        os.kill(pid, signal.SIGKILL if heaptrack else signal.SIGTERM)
        root.wait(timeout=BOUND_SECONDS)
        kill_all(engines)
        return rss
    finally:
        if root.poll() is None:
            os.kill(root.pid, signal.SIGKILL)
            root.wait()


def main():
    args = arguments(__doc__, heaptrack=True)
    app, root = write_fixture(args.build, "--write-presets-home", "vx-idle-memory-")
    try:
        env = dict(private_folders(root), PATH=os.environ.get("PATH", "/usr/bin:/bin"), QT_QPA_PLATFORM="offscreen",
                   DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(root, "home", "no-bus"))
        log = os.path.join(root, "launch.log")
        run_once(app, env, log)  # the first start sets the data folder up
        figures = []
        for run in range(args.runs):
            figures.append(run_once(app, env, log))
            print(f"run {run + 1}: VmRSS {figures[-1]:.1f} MB", flush=True)
        if figures:
            print(f"median VmRSS idle, 5000 presets x 5 stages: {statistics.median(figures):.1f} MB "
                  f"(min {min(figures):.1f}, max {max(figures):.1f})", flush=True)
        if args.heaptrack:
            run_once(app, env, log, os.path.abspath(args.heaptrack))
            print("heaptrack recorded into", args.heaptrack + ".*")
    finally:
        remove_unless_kept(root, args.keep)
    return 0


if __name__ == "__main__":
    sys.exit(main())
