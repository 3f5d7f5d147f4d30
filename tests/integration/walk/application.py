"""One run of the built application: its home folder, its process, what it shows on the desktop."""

import os
import plistlib
import re
import shutil
import signal
import subprocess
import tempfile

from .basics import APP_NAME, ENGINE_NAME, FIXTURES, WalkFailure, check, forked_without_exec, pid_alive, poll
from .files import archived_message, control_engine, read_receive_log, settings_file

# Windows the application may show, by accessible role and name (none: any name).
ALLOWED_WINDOWS = [
    ("frame", f"{APP_NAME} Window"),  # the main window
    ("frame", "About"),
    ("frame", "Theme Editor"),
    ("dialog", None),  # alerts, file dialogs, the name prompt
    ("alert", None),
    ("file chooser", None),
    ("tool tip", None),
    ("popup menu", None),
]


class Application:
    """One run of the built application with a home folder of its own."""

    def __init__(self, walk, fixture):
        self.walk = walk
        self.desktop = walk.desktop
        self.root = tempfile.mkdtemp(prefix="app-", dir=walk.tmp)
        self.home = os.path.join(self.root, "home")
        self.data_home = os.path.join(self.home, ".local", "share")
        self.config_home = os.path.join(self.home, ".config")
        self.runtime = os.path.join(self.root, "runtime")
        self.data = os.path.join(self.data_home, APP_NAME)
        for folder in (self.data_home, self.config_home, self.runtime):
            os.makedirs(folder)
        os.chmod(self.runtime, 0o700)
        source = os.path.join(FIXTURES, fixture)
        check(os.path.isdir(source), f"no fixture {fixture}")
        shutil.copytree(source, self.data, dirs_exist_ok=True)
        for keep in _find(self.data, ".keep"):
            os.remove(keep)
        self.engine_log = os.path.join(self.root, "engine-received.log")
        self.engine_control_socket = os.path.join(self.runtime, "engine-control")
        self.stdout = os.path.join(walk.out, f"{walk.current}.stdout.log")
        self.stderr = os.path.join(walk.out, f"{walk.current}.stderr.log")
        self.process = None
        self.pid = None
        self.env = dict(self.desktop.env)
        self.env.update(HOME=self.home, XDG_DATA_HOME=self.data_home, XDG_CONFIG_HOME=self.config_home,
                        XDG_RUNTIME_DIR=self.runtime, QT_QPA_PLATFORM="xcb",
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", VX_ENGINE_STANDIN_RECORD=self.engine_log,
                        VX_ENGINE_STANDIN_CONTROL=self.engine_control_socket)

    # start and end

    def start(self, tray=True):
        with open(self.stdout, "a") as out, open(self.stderr, "a") as err:
            self.process = self.walk.processes.start("application", [self.walk.app], env=self.env,
                                                     stdout=out, stderr=err)
        self.pid = self.process.pid
        self.wait_until_ready(tray)
        return self

    def wait_until_ready(self, tray=True):
        """Ready: its icon in the tray (unless the desktop has none), the engine handed the
        preset, the application on the accessibility bus."""
        if tray:
            poll("the tray icon", self.tray_icon, bound=60)
        poll("the engine to be handed the preset", lambda: self.engine_calls("setProcessPresetWithPreset:"), bound=90)
        poll("the application on the accessibility bus", lambda: self.accessible(), bound=30,
             pump=self.walk.a11y.pump)

    def adopt_relaunched(self, bound=60):
        """After a relaunch: the new process that runs the application for this home."""
        old = self.pid

        def relaunched():
            for entry in os.listdir("/proc"):
                if not entry.isdigit() or int(entry) == old:
                    continue
                try:
                    if os.path.realpath(f"/proc/{entry}/exe") != os.path.realpath(self.walk.app):
                        continue
                    if forked_without_exec(int(entry)):
                        continue
                    with open(f"/proc/{entry}/environ", "rb") as environ:
                        if f"HOME={self.home}".encode() in environ.read().split(b"\0"):
                            return int(entry)
                except OSError:
                    continue
            return None

        self.pid = poll("the relaunched application", relaunched, bound=bound)
        self.process = None
        self.wait_until_ready()

    def wait_for_exit(self, bound=60):
        """The exit status of the process (of this run's start; after a relaunch, whether it ended)."""
        if self.process is not None:
            try:
                self.process.wait(bound)
            except subprocess.TimeoutExpired:
                raise WalkFailure(f"the application did not end within {bound} s")
            self.walk.processes.running = [(n, p) for n, p in self.walk.processes.running if p is not self.process]
            return self.process.returncode
        poll("the application to end", lambda: not pid_alive(self.pid), bound=bound)
        return None

    def stop(self):
        engines = self.engine_pids()
        if self.process is not None:
            self.walk.processes.stop(self.process)
        elif self.pid and pid_alive(self.pid):
            os.kill(self.pid, signal.SIGTERM)
            try:
                poll("the application to end", lambda: not pid_alive(self.pid), bound=5)
            except WalkFailure:
                os.kill(self.pid, signal.SIGKILL)
        for pid in engines:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def engine_pids(self):
        """The engine processes this run of the application started (they run on after a crash)."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.path.basename(os.readlink(f"/proc/{entry}/exe")) != ENGINE_NAME:
                    continue
                with open(f"/proc/{entry}/environ", "rb") as environ:
                    if f"HOME={self.home}".encode() in environ.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                continue
        return found

    # what it shows

    def tray_icon(self):
        """The icon's window inside trayer's panel, as (x, y, w, h)."""
        tree = self.desktop.x(["xwininfo", "-root", "-tree"])
        lines = tree.splitlines()
        mine = {int(w) for w in self.desktop.x(["xdotool", "search", "--pid", str(self.pid)]).split()}
        inside, depth = False, 0
        for line in lines:
            indent = len(line) - len(line.lstrip())
            if '"panel": ("panel" "trayer")' in line:
                inside, depth = True, indent
                continue
            if inside and line.strip():
                if indent <= depth:
                    inside = False
                    continue
                match = re.match(r"\s*(0x[0-9a-f]+)", line)
                if match and int(match.group(1), 16) in mine:
                    geometry = self.desktop.x(["xwininfo", "-id", match.group(1)])
                    numbers = [int(re.search(rf"{key}\s+(-?\d+)", geometry).group(1))
                               for key in ("Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:")]
                    if numbers[2] > 1:
                        return tuple(numbers)
        return None

    def click_tray_icon(self, button=1):
        x, y, w, h = self.tray_icon()
        self.desktop.click(x + w // 2, y + h // 2, button)

    def accessible(self):
        return self.walk.a11y.application(self.pid)

    def windows(self):
        """The application's own windows (menus are not among them) that show now."""
        app = self.accessible()
        a11y = self.walk.a11y
        return [w for w in a11y.children(app) if "showing" in a11y.states(w)] if app else []

    def window(self, name, bound=15):
        return poll(f"the window {name!r}", lambda: next((w for w in self.windows() if w.name == name), None),
                    bound=bound, pump=self.walk.a11y.pump)

    # what it wrote and sent

    def engine_calls(self, operation=None):
        """The calls the engine stand-in received, in order, as (operation, decoded payload)."""
        return read_receive_log(self.engine_log, operation)

    def engine_control(self, command):
        """One command to the running engine stand-in (see files.control_engine); its answer."""
        return control_engine(self.engine_control_socket, command)

    def engine_sends(self, type_name, plugin_id=None, param1=None, param2=None):
        """The engine stand-in sends the application a message (see files.archived_message)."""
        answer = self.engine_control("inject " + archived_message(type_name, plugin_id, param1, param2).hex())
        check(answer == "ok", f"the engine did not send {type_name!r}: {answer}")

    def engine_messages(self, type_name=None):
        """The named messages sent with sendDataWithData:, as dicts (type, param1 … decoded)."""
        messages = [payload for _, payload in self.engine_calls("sendDataWithData:") if isinstance(payload, dict)]
        return [m for m in messages if type_name is None or m.get("type") == type_name]

    def log(self):
        """What the application wrote to its standard error so far."""
        with open(self.stderr, errors="replace") as f:
            return f.read()

    def settings(self):
        with open(settings_file(self), "rb") as f:
            return plistlib.load(f)

    def preset_file(self, name):
        return os.path.join(self.data, "Presets", f"{name}.plist")

    def record_opener(self):
        """Before the start: an "xdg-open" first on the application's PATH that opens nothing and
        writes each call as one line of its arguments, for opened() to read."""
        folder = os.path.join(self.root, "bin")
        os.makedirs(folder, exist_ok=True)
        self.opened_log = os.path.join(self.root, "xdg-open.log")
        opener = os.path.join(folder, "xdg-open")
        with open(opener, "w") as f:
            # One write per call: the line is whole or absent when opened() reads it.
            f.write(f"#!/bin/sh\nline=$(printf '%s\\t' \"$@\")\nprintf '%s\\n' \"$line\" >> '{self.opened_log}'\n")
        os.chmod(opener, 0o755)
        self.env["PATH"] = folder + os.pathsep + self.env.get("PATH", "/usr/bin:/bin")

    def opened(self):
        """The calls the recording "xdg-open" had, in order, each as its list of arguments."""
        try:
            with open(self.opened_log) as log:
                text = log.read()
        except OSError:
            return []
        return [line.rstrip("\t").split("\t") for line in text[: text.rfind("\n") + 1].splitlines()]

    def stored_preset(self, name):
        """What the preset's file holds now."""
        with open(self.preset_file(name), "rb") as f:
            return plistlib.load(f)


def _find(root, filename):
    for folder, _, files in os.walk(root):
        if filename in files:
            yield os.path.join(folder, filename)
