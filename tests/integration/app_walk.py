#!/usr/bin/python3
"""The application walk: the built application as a person meets it.

Each scenario starts the built application with a fresh home folder (a fixture data folder from
fixtures/<name>/ copied into it) on a private X server with a system tray (Xvfb and trayer), a
session bus of its own and the accessibility bus, drives it with xdotool as a person would and
reads what it shows through AT-SPI (names, roles, states, extents), the files it writes and the
messages the engine stand-in received. Every scenario saves a screenshot named after it and
ends by checking that no window is visible that the application should not show.

    app_walk.py --app <Voxtrel executable> --out <folder> [SCENARIO ...]

Without a scenario every one runs. A failure prints the accessible tree, the application's
output and the screenshot's path. Every wait is a bounded poll; every process started here is
ended by its pid. Run it with /usr/bin/python3, which has Debian's python3-pyatspi. With
VX_WALK_TRACE set, every wait and every xdotool command is printed as it starts.
"""

import argparse
import os
import plistlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
APP_NAME = "Voxtrel"
ENGINE_NAME = "com.quillmere.Voxtrel-Engine"
SCREEN = (1440, 900)


class WalkFailure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise WalkFailure(message)


# MARK: processes


class Processes:
    """Every process the walk starts, each in a session of its own, ended by its pid."""

    def __init__(self):
        self.running = []  # (name, Popen), in start order

    def start(self, name, argv, env=None, **kwargs):
        process = subprocess.Popen(argv, env=env, start_new_session=True, **kwargs)
        self.running.append((name, process))
        return process

    def stop(self, process, bound=5):
        """SIGTERM, then SIGKILL once the bound has passed; returns the exit status."""
        if process.poll() is None:
            try:
                process.send_signal(signal.SIGTERM)
                process.wait(bound)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(bound)
            except ProcessLookupError:
                pass
        self.running = [(n, p) for n, p in self.running if p is not process]
        return process.returncode

    def stop_all(self):
        for _, process in reversed(list(self.running)):
            self.stop(process)


def poll(what, condition, bound=30, interval=0.05, pump=None):
    """Runs the condition until it gives something true, for at most `bound` seconds."""
    if os.environ.get("VX_WALK_TRACE"):
        print(f"  {time.monotonic():.1f} waiting for {what}", flush=True)
    deadline = time.monotonic() + bound
    while True:
        if pump:
            pump()
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise WalkFailure(f"waited {bound} s for {what}")
        time.sleep(interval)


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=30, **kwargs)


def pid_alive(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            return not re.search(r"^State:\s+Z", status.read(), re.M)
    except OSError:
        return False


# MARK: keyed archives


def unarchive(data):
    """A keyed archive as Python values: objects as dicts with their class name under
    "$class"; data that is itself a keyed archive is unpacked as well."""
    archive = plistlib.loads(data)
    objects = archive["$objects"]

    def value(item, depth=0):
        if depth > 64:
            raise WalkFailure("keyed archive nested too deeply")
        if isinstance(item, plistlib.UID):
            return value(objects[item.data], depth + 1) if item.data else None
        if isinstance(item, dict) and "$class" in item:
            cls = objects[item["$class"].data].get("$classname")
            if "NS.objects" in item and "NS.keys" not in item:
                return [value(v, depth + 1) for v in item["NS.objects"]]
            if "NS.keys" in item:
                return {value(k, depth + 1): value(v, depth + 1) for k, v in zip(item["NS.keys"], item["NS.objects"])}
            if "NS.string" in item:
                return item["NS.string"]
            if "NS.data" in item:
                return nested(item["NS.data"])
            out = {"$class": cls}
            for key, v in item.items():
                if key != "$class":
                    out[key] = value(v, depth + 1)
            return out
        if item == "$null":
            return None
        if isinstance(item, bytes):
            return nested(item)
        return item

    return value(archive["$top"]["root"])


def nested(data):
    if data.startswith(b"bplist00") and b"$archiver" in data:
        try:
            return unarchive(data)
        except Exception:  # not an archive after all: the bytes as they are
            return data
    return data


# MARK: the desktop


class Desktop:
    """A private X server with a tray, a session bus and the accessibility bus."""

    def __init__(self, processes, tmp):
        self.processes = processes
        self.tmp = tmp
        self.env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "SESSION_MANAGER", "AT_SPI_BUS_ADDRESS"):
            self.env.pop(name, None)

    def start(self):
        self.display = self._read_fd_output("Xvfb", ["Xvfb", "-displayfd", "{fd}", "-screen", "0",
                                                     f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp"])
        self.env["DISPLAY"] = ":" + self.display
        self.bus = self._read_fd_output("dbus-daemon", ["dbus-daemon", "--session", "--nofork",
                                                        "--print-address={fd}"])
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        self.processes.start("accessibility bus", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                             env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.start("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                                        "--width", "200", "--height", "22", "--SetDockType", "true",
                                        "--transparent", "false", "--tint", "0x404040"],
                             env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        poll("trayer's panel", lambda: '"panel": ("panel" "trayer")' in self.x(["xwininfo", "-root", "-tree"]))
        # This process reads the accessibility bus too: pyatspi finds it through these.
        os.environ["DISPLAY"] = self.env["DISPLAY"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.bus

    def _read_fd_output(self, name, argv):
        read, write = os.pipe()
        argv = [a.replace("{fd}", str(write)) for a in argv]
        self.processes.start(name, argv, env=self.env, pass_fds=(write,),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        os.set_blocking(read, False)
        text = b""
        deadline = time.monotonic() + 30
        while b"\n" not in text:
            check(time.monotonic() < deadline, f"{name} did not start")
            try:
                chunk = os.read(read, 256)
            except BlockingIOError:
                time.sleep(0.05)
                continue
            check(chunk, f"{name} ended before it was ready")
            text += chunk
        os.close(read)
        return text.decode().splitlines()[0].strip()

    def x(self, argv):
        return run(argv, env=self.env).stdout

    def xdotool(self, *args):
        if os.environ.get("VX_WALK_TRACE"):
            print(f"  {time.monotonic():.1f} xdotool {' '.join(map(str, args))}", flush=True)
        result = run(["xdotool", *map(str, args)], env=self.env)
        check(result.returncode == 0, f"xdotool {' '.join(map(str, args))}: {result.stderr.strip()}")

    def click(self, x, y, button=1):
        self.xdotool("mousemove", int(x), int(y), "click", button)

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", "20", "--", text)

    def screenshot(self, path):
        run(["import", "-window", "root", path], env=self.env)

    def top_level_windows(self, pid):
        """The visible windows of a process whose parent is the root window, as (id, x, y, w, h)."""
        found = []
        for line in self.x(["xdotool", "search", "--onlyvisible", "--pid", str(pid)]).split():
            info = self.x(["xwininfo", "-id", line, "-children"])
            if not re.search(r"^\s*Parent window id: .*\(the root window\)", info, re.M):
                continue
            geometry = self.x(["xwininfo", "-id", line])
            numbers = [int(re.search(rf"{key}\s+(-?\d+)", geometry).group(1))
                       for key in ("Absolute upper-left X:", "Absolute upper-left Y:", "Width:", "Height:")]
            found.append((int(line), *numbers))
        return found


# MARK: reading the interface


class Accessibility:
    """The application's widgets as the accessibility bus shows them. Menus are popups, which
    no application lists among its windows: they are found as they show."""

    def __init__(self):
        import pyatspi  # here: the bus address must be in the environment first
        from gi.repository import GLib

        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()
        self.popups = []  # popup menus as they showed, newest last
        pyatspi.Registry.registerEventListener(self._event, "object:state-changed:showing")

    def _event(self, event):
        try:
            if event.detail1 == 1 and event.source.getRoleName() == "popup menu":
                self.popups.append(event.source)
        except Exception:  # a source gone before it was read
            pass

    def pump(self):
        while self.context.iteration(False):
            pass

    def application(self, pid):
        desktop = self.pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:
                continue
        return None

    @staticmethod
    def states(node):
        try:
            return {s.value_nick for s in node.get_state_set().get_states()}
        except Exception:
            return set()

    @staticmethod
    def extents(node):
        try:
            e = node.queryComponent().getExtents(0)  # desktop coordinates
            return (e.x, e.y, e.width, e.height)
        except Exception:
            return None

    @staticmethod
    def role(node):
        try:
            return node.getRoleName()
        except Exception:
            return "?"

    @staticmethod
    def children(node):
        out = []
        try:
            for i in range(node.childCount):
                child = node.getChildAtIndex(i)
                if child is not None:
                    out.append(child)
        except Exception:
            pass
        return out

    def find_all(self, node, role=None, name=None, showing=True, depth=0):
        found = []
        if depth > 40:
            return found
        for child in self.children(node):
            matches = (role is None or self.role(child) == role) and (name is None or child.name == name)
            if matches and (not showing or "showing" in self.states(child)):
                found.append(child)
            found.extend(self.find_all(child, role, name, showing, depth + 1))
        return found

    def tree(self, node, depth=0, limit=30):
        if node is None or depth > limit:
            return ""
        shown = sorted(s for s in self.states(node) if s in ("showing", "checked", "focused", "enabled", "pressed"))
        line = f"{'  ' * depth}[{self.role(node)}] {node.name!r} {self.extents(node)} {','.join(shown)}\n"
        return line + "".join(self.tree(c, depth + 1, limit) for c in self.children(node))


# MARK: the application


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
        self.stdout = os.path.join(walk.out, f"{walk.current}.stdout.log")
        self.stderr = os.path.join(walk.out, f"{walk.current}.stderr.log")
        self.process = None
        self.pid = None
        self.env = dict(self.desktop.env)
        self.env.update(HOME=self.home, XDG_DATA_HOME=self.data_home, XDG_CONFIG_HOME=self.config_home,
                        XDG_RUNTIME_DIR=self.runtime, QT_QPA_PLATFORM="xcb",
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", VX_ENGINE_STANDIN_RECORD=self.engine_log)

    # start and end

    def start(self):
        with open(self.stdout, "a") as out, open(self.stderr, "a") as err:
            self.process = self.walk.processes.start("application", [self.walk.app], env=self.env,
                                                     stdout=out, stderr=err)
        self.pid = self.process.pid
        self.wait_until_ready()
        return self

    def wait_until_ready(self):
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

    def click_tray_icon(self, button=1, modifiers=()):
        x, y, w, h = self.tray_icon()
        for key in modifiers:
            self.desktop.xdotool("keydown", key)
        try:
            self.desktop.click(x + w // 2, y + h // 2, button)
        finally:
            for key in reversed(modifiers):
                self.desktop.xdotool("keyup", key)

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
        try:
            with open(self.engine_log) as log:
                text = log.read()
        except OSError:
            return []
        # The stand-in may be writing its last line right now: only whole lines count.
        lines = text[: text.rfind("\n") + 1].splitlines()
        calls = []
        for line in lines:
            name, _, payload = line.partition(" ")
            if operation and name != operation:
                continue
            calls.append((name, unarchive(bytes.fromhex(payload)) if payload else None))
        return calls

    def engine_messages(self, type_name=None):
        """The named messages sent with sendDataWithData:, as dicts (type, param1 … decoded)."""
        messages = [payload for _, payload in self.engine_calls("sendDataWithData:") if isinstance(payload, dict)]
        return [m for m in messages if type_name is None or m.get("type") == type_name]

    def settings(self):
        with open(settings_file(self), "rb") as f:
            return plistlib.load(f)

    def preset_file(self, name):
        return os.path.join(self.data, "Presets", f"{name}.plist")


def _find(root, filename):
    for folder, _, files in os.walk(root):
        if filename in files:
            yield os.path.join(folder, filename)


# MARK: menus


class Menus:
    """Menus as a person uses them: they pop up, show items, open submenus, and close."""

    def __init__(self, walk):
        self.walk = walk
        self.a11y = walk.a11y

    def popup_after(self, seen, bound=15):
        """The next popup menu to show after `seen` of them had shown."""
        return poll("a menu to show", lambda: self.a11y.popups[seen] if len(self.a11y.popups) > seen else None,
                    bound=bound, pump=self.a11y.pump)

    def open(self, opener, bound=15):
        """Runs the opener (a click) and returns the menu it showed."""
        seen = len(self.a11y.popups)
        opener()
        menu = self.popup_after(seen, bound)
        poll("the menu's items", lambda: self.a11y.children(menu), bound=bound, pump=self.a11y.pump)
        return menu

    def items(self, menu):
        """(title, role, states) of each item, separators as ("-", "separator", …)."""
        out = []
        for child in self.a11y.children(menu):
            role = self.a11y.role(child)
            out.append(("-" if role == "separator" else child.name, role, self.a11y.states(child)))
        return out

    def titles(self, menu):
        return [title for title, role, _ in self.items(menu) if role != "separator"]

    def item(self, menu, title):
        for child in self.a11y.children(menu):
            if child.name == title:
                return child
        raise WalkFailure(f"the menu has no item {title!r}: {self.titles(menu)}")

    def click(self, node):
        extents = self.a11y.extents(node)
        check(extents and extents[2] > 0 and extents[3] > 0, f"{node.name!r} has no place on the screen")
        x, y, w, h = extents
        self.walk.desktop.click(x + w // 2, y + h // 2)

    def choose(self, menu, path):
        """Chooses the item at the path of titles, opening each submenu on the way."""
        for title in path[:-1]:
            item = self.item(menu, title)
            menu = self.open(lambda: self.click(item))
        self.click(self.item(menu, path[-1]))

    def is_showing(self, menu):
        return "showing" in self.a11y.states(menu)


# MARK: the walk


SCENARIOS = []


def scenario(fixture):
    def register(function):
        SCENARIOS.append((function.__name__, fixture, function))
        return function

    return register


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


# MARK: scenarios

STATUS_MENU_TITLES = ["Audio Setup", "Sample Rate", "Configuration", "Updates", "Theme", "Menu Icon", "Language",
                      "Help", "About Voxtrel", "Launch at Login", "Uninstall...", "Quit"]


def open_status_menu(walk, application, how="right"):
    if how == "right":
        return walk.menus.open(lambda: application.click_tray_icon(3))
    return walk.menus.open(lambda: application.click_tray_icon(1, modifiers=("alt",)))


def close_menu(walk, menu):
    walk.desktop.key("Escape")
    poll("the menu to close", lambda: not walk.menus.is_showing(menu), pump=walk.a11y.pump)


@scenario("fresh")
def status_menu(walk, fixture):
    application = walk.launch(fixture)
    # Opened over the main window, the menu closes the window first.
    application.click_tray_icon(1)
    application.window(f"{APP_NAME} Window")
    for how in ("right", "alt"):
        menu = open_status_menu(walk, application, how)
        check(walk.menus.titles(menu) == STATUS_MENU_TITLES,
              f"status menu ({how} click) shows {walk.menus.titles(menu)}")
        if how == "right":
            check(not any(w.name == f"{APP_NAME} Window" for w in application.windows()),
                  "the main window stays open under the status menu")
            walk.screenshot("-menu")
        close_menu(walk, menu)
        walk.check_no_stray_windows(application)


@scenario("fresh")
def about(walk, fixture):
    application = walk.launch(fixture)
    menu = open_status_menu(walk, application)
    walk.menus.choose(menu, ["About Voxtrel"])
    window = application.window("About")
    labels = [label.name for label in walk.a11y.find_all(window, role="label")]
    info = plistlib.load(open(os.path.join(os.path.dirname(os.path.dirname(walk.app)), "Info.plist"), "rb"))
    check(APP_NAME in labels and "Version" + info["CFBundleVersion"] in labels,
          f"the About window reads {labels}")
    walk.screenshot("-window")
    walk.desktop.key("Escape")
    poll("the About window to hide", lambda: all(w.name != "About" for w in application.windows()),
         pump=walk.a11y.pump)


def autostart_entry(application):
    folder = os.path.join(application.config_home, "autostart")
    return [os.path.join(folder, f) for f in os.listdir(folder)] if os.path.isdir(folder) else []


def launch_at_login_ticked(walk, application):
    menu = open_status_menu(walk, application)
    states = {title: s for title, _, s in walk.menus.items(menu)}
    close_menu(walk, menu)
    return "checked" in states["Launch at Login"]


@scenario("fresh")
def launch_at_login(walk, fixture):
    application = walk.launch(fixture)
    check(not autostart_entry(application), "an autostart entry before any choice")
    check(not launch_at_login_ticked(walk, application), '"Launch at Login" is ticked before any choice')
    menu = open_status_menu(walk, application)
    walk.menus.choose(menu, ["Launch at Login"])
    entries = poll("the autostart entry", lambda: autostart_entry(application))
    with open(entries[0]) as entry:
        text = entry.read()
    check("[Desktop Entry]" in text and os.path.realpath(walk.app) in text.replace("\\", ""),
          f"the autostart entry does not start the application:\n{text}")
    check(launch_at_login_ticked(walk, application), '"Launch at Login" is not ticked after choosing it')
    menu = open_status_menu(walk, application)
    walk.menus.choose(menu, ["Launch at Login"])
    poll("the autostart entry to go", lambda: not autostart_entry(application))
    check(not launch_at_login_ticked(walk, application), '"Launch at Login" is still ticked')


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


def preset_names_sent(application):
    """The names of the presets the engine was handed, in order."""
    return [p.get("name") for _, p in application.engine_calls("setProcessPresetWithPreset:") if isinstance(p, dict)]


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


def zip_entries(path):
    import zipfile

    with zipfile.ZipFile(path) as archive:
        return archive.namelist()


@scenario("two_presets")
def export_import(walk, fixture):
    application = walk.launch(fixture)
    documents = os.path.join(application.home, "Documents")
    os.makedirs(documents)

    # Export: a real save dialog; a name typed over the proposed one, then Return.
    menu = open_status_menu(walk, application)
    walk.menus.choose(menu, ["Configuration", "Export All..."])
    dialog = poll("the save dialog", lambda: next((w for w in application.windows() if walk.a11y.role(w) == "dialog"),
                                                   None), pump=walk.a11y.pump)
    fields = walk.a11y.find_all(dialog, role="text")
    proposed = fields[0].queryText().getText(0, -1) if fields else None
    check(proposed == f"{APP_NAME} Settings", f"the save dialog proposes {proposed!r}")
    walk.screenshot("-save")
    walk.desktop.key("ctrl+a")
    walk.desktop.type("walk backup")
    walk.desktop.key("Return")
    archive = os.path.join(documents, "walk backup.zip")
    poll("the archive", lambda: os.path.exists(archive) and not application.windows())
    entries = zip_entries(archive)
    for entry in (f"{APP_NAME}/Presets/Evening.plist", f"{APP_NAME}/Settings/{APP_NAME} Defaults.plist"):
        check(entry in entries, f"the archive lacks {entry}: {entries}")
    exported_settings = application.settings()

    # Changes the import must undo: a preset file gone, and a setting changed.
    evening = application.preset_file("Evening")
    with open(evening, "rb") as f:
        evening_bytes = f.read()
    os.remove(evening)

    # Import: the warning, then a real open dialog given the archive's path.
    menu = open_status_menu(walk, application)
    walk.menus.choose(menu, ["Configuration", "Import..."])
    alert = poll("the import warning", lambda: next((w for w in application.windows()
                                                     if walk.a11y.find_all(w, role="push button", name="OK")), None),
                 pump=walk.a11y.pump)
    walk.screenshot("-warning")
    walk.menus.click(walk.a11y.find_all(alert, role="push button", name="OK")[0])
    poll("the open dialog", lambda: next((w for w in application.windows() if walk.a11y.role(w) == "dialog"
                                          and walk.a11y.find_all(w, role="push button", name="Import")), None),
         pump=walk.a11y.pump)
    walk.screenshot("-open")
    walk.desktop.key("ctrl+a")
    walk.desktop.type(archive)
    walk.desktop.key("Return")

    # The application restarts on the imported data, the engine told to quit first.
    poll("the engine to be told to quit", lambda: application.engine_messages("Engine.Quit"))
    old = application.process
    status = application.wait_for_exit()
    check(status == 0, f"the importing application ended with status {status}")
    walk.processes.running = [(n, p) for n, p in walk.processes.running if p is not old]
    application.adopt_relaunched()
    check(os.path.exists(evening), "the import did not bring Evening.plist back")
    with open(evening, "rb") as f:
        check(f.read() == evening_bytes, "Evening.plist differs from the exported one")
    imported = application.settings()
    for key in ("lastLoadedPreset", "Output Device"):
        check(imported.get(key) == exported_settings.get(key),
              f"setting {key!r} is {imported.get(key)!r} after the import, exported as {exported_settings.get(key)!r}")


@scenario("fresh")
def quit(walk, fixture):
    # "Quit" from the status menu.
    application = walk.launch(fixture)
    engines = application.engine_pids()
    check(engines, "no engine process runs")
    os.remove(settings_file(application))  # written again by the quit
    menu = open_status_menu(walk, application)
    walk.menus.choose(menu, ["Quit"])
    status = application.wait_for_exit()
    check(status == 0, f'"Quit" ended the application with status {status}')
    ended(application, engines)

    # Ctrl+Q in the main window.
    second = walk.launch(fixture)
    engines = second.engine_pids()
    second.click_tray_icon(1)
    window = second.window(f"{APP_NAME} Window")
    x, y, w, h = walk.a11y.extents(window)
    walk.desktop.click(x + w // 2, y + h - 4)
    os.remove(settings_file(second))
    walk.desktop.key("ctrl+q")
    status = second.wait_for_exit()
    check(status == 0, f"Ctrl+Q ended the application with status {status}")
    ended(second, engines)


# MARK: the effects chain and its device rows

MORNING_ROWS = ["Audio Input: USB Headset", "Audio Output: Rehearsal Room Moni", "Audio Output: Output Missing",
                "Main Output: Desk Speakers"]


def open_main_window(walk, application):
    application.click_tray_icon(1)
    return application.window(f"{APP_NAME} Window")


def chain_rows(walk, window):
    """The rows the effects table shows, top to bottom."""
    effects = walk.a11y.find_all(window, name="Effects Table")
    check(len(effects) == 1, f"the main window shows {len(effects)} effects tables")
    rows = [r for r in walk.a11y.children(effects[0]) if "showing" in walk.a11y.states(r)]
    return sorted(rows, key=lambda r: (walk.a11y.extents(r) or (0, 0))[1])


def chain_row_names(walk, window):
    return [row.name for row in chain_rows(walk, window)]


def wait_for_rows(walk, window, names, what):
    def shown():
        return chain_row_names(walk, window) == names

    try:
        poll(what, shown, bound=15, pump=walk.a11y.pump)
    except WalkFailure:
        raise WalkFailure(f"{what}: the effects table shows {chain_row_names(walk, window)}, not {names}")


def window_with_rows(walk, application, rows, what):
    """Opens the main window and waits for its effects table to show the rows."""
    window = open_main_window(walk, application)
    wait_for_rows(walk, window, rows, what)
    return window


def chain_row(walk, window, prefix):
    rows = [row for row in chain_rows(walk, window) if row.name.startswith(prefix)]
    check(rows, f"no row {prefix}…: {chain_row_names(walk, window)}")
    return rows[0]


def open_row_menu(walk, row, bands=1):
    """Clicks the row's title band: the upper one of a row of two (its slider is in the lower)."""
    x, y, w, h = walk.a11y.extents(row)
    return walk.menus.open(lambda: walk.desktop.click(x + w // 3, y + h // (2 * bands)))


def menu_entries(walk, menu):
    """The menu's titles with "-" for a separator, in order."""
    return [title for title, _, _ in walk.menus.items(menu)]


def quit_with_ctrl_q(walk, application, window):
    x, y, w, h = walk.a11y.extents(window)
    walk.desktop.click(x + w // 2, y + h - 4)
    walk.desktop.key("ctrl+q")
    check(application.wait_for_exit() == 0, "Ctrl+Q did not end the application cleanly")


def preset_options(application, name):
    with open(application.preset_file(name), "rb") as f:
        return plistlib.load(f)["Options"]


@scenario("chain_devices")
def chain_devices_open(walk, fixture):
    application = walk.launch(fixture)
    window = open_main_window(walk, application)
    wait_for_rows(walk, window, MORNING_ROWS, "Morning's chain")
    names = [node.name for node in walk.a11y.find_all(window)]
    for expected in (f"{APP_NAME} v2", "Preset: Evening", "Preset: Morning", "Preset: Night"):
        check(expected in names, f"the main window shows no {expected!r}: {names}")
    wx, wy, ww, wh = walk.a11y.extents(window)
    for row in chain_rows(walk, window):
        x, y, w, h = walk.a11y.extents(row)
        check(w > 0 and h > 0 and wx <= x and x + w <= wx + ww and wy <= y and y + h <= wy + wh,
              f"the row {row.name!r} at {(x, y, w, h)} is not inside the window at {(wx, wy, ww, wh)}")


@scenario("chain_devices")
def output_device_menu(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, MORNING_ROWS, "Morning's chain")
    menu = open_row_menu(walk, chain_row(walk, window, "Main Output:"))
    entries = menu_entries(walk, menu)
    check(entries == ["Routing", "Rename", "-", "Desk Speakers", "USB Headset", "Rehearsal Room M..."],
          f"the main output's menu shows {entries}")
    walk.screenshot("-menu")
    routing = walk.menus.open(lambda: walk.menus.click(walk.menus.item(menu, "Routing")))
    # The submenu's one item is the matrix. A menu tells assistive software of its items only,
    # not of the widgets of an item's view, so its boxes are found by the matrix's layout: the
    # cells end 17 points from the view's right edge and start 17 above its bottom, 18 apart.
    items = walk.a11y.children(routing)
    check(len(items) == 1, f"the Routing submenu holds {len(items)} items")
    x, y, w, h = poll("the routing matrix on the screen",
                      lambda: (lambda e: e if e and e[2] > 0 and e[3] > 0 else None)(walk.a11y.extents(items[0])),
                      pump=walk.a11y.pump)
    walk.screenshot("-routing")
    before = len(application.engine_calls("setProcessPresetWithPreset:"))
    # The last column's upper cell: in a matrix of two channels by two, one the routing lacks.
    walk.desktop.click(x + w - 17 - 9, y + h - 17 - 18 - 9)
    poll("the preset handed to the engine", lambda: len(application.engine_calls("setProcessPresetWithPreset:")) > before)
    time.sleep(1)
    sent = len(application.engine_calls("setProcessPresetWithPreset:")) - before
    check(sent == 1, f"checking one box handed the preset to the engine {sent} times")
    walk.screenshot("-routed")
    walk.desktop.key("Escape")
    walk.desktop.key("Escape")


@scenario("chain_devices")
def choose_output_device(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, MORNING_ROWS, "Morning's chain")
    menu = open_row_menu(walk, chain_row(walk, window, "Main Output:"))
    loads = len(application.engine_messages("Preset.Load"))
    walk.menus.click(walk.menus.item(menu, "USB Headset"))
    wait_for_rows(walk, window, MORNING_ROWS[:-1] + ["Main Output: USB Headset"], "the chosen output")
    poll('"Preset.Load" sent', lambda: len(application.engine_messages("Preset.Load")) > loads)
    walk.screenshot("-chosen")
    quit_with_ctrl_q(walk, application, window)
    device = preset_options(application, "Morning").get("Output Device")
    check(device == "USBHeadset", f"Morning's \"Output Device\" is {device!r} after the quit")


@scenario("chain_devices")
def input_row(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, MORNING_ROWS, "Morning's chain")
    row = chain_row(walk, window, "Audio Input:")
    menu = open_row_menu(walk, row, bands=2)
    entries = menu_entries(walk, menu)
    check(entries == ["Routing", "Rename", "-", "USB Headset", "Desk Microphone"],
          f"the audio input's menu shows {entries}")
    walk.screenshot("-menu")
    close_menu(walk, menu)
    sliders = walk.a11y.find_all(row, role="slider")
    check(len(sliders) == 1, f"the audio input row shows {len(sliders)} sliders")
    x, y, w, h = walk.a11y.extents(sliders[0])
    sets = len(application.engine_messages("Plugin.Mix.Set"))
    walk.desktop.xdotool("mousemove", x + w // 2, y + h // 2, "mousedown", 1)
    walk.desktop.xdotool("mousemove", x + w * 3 // 4, y + h // 2)
    walk.desktop.xdotool("mousemove", x + w - 1, y + h // 2, "mouseup", 1)
    poll('"Plugin.Mix.Set" sent', lambda: len(application.engine_messages("Plugin.Mix.Set")) > sets)
    # The drag sends a value at each step; the last one is the end of the slider.
    try:
        poll('"Plugin.Mix.Set" with 1', lambda: application.engine_messages("Plugin.Mix.Set")[-1].get("param1") == 1.0,
             bound=5)
    except WalkFailure:
        last = application.engine_messages("Plugin.Mix.Set")[-1]
        raise WalkFailure(f'the last "Plugin.Mix.Set" carries {last.get("param1")!r}')
    poll('"Mix: 100%"', lambda: walk.a11y.find_all(row, name="Mix: 100%"), pump=walk.a11y.pump)


@scenario("chain_devices")
def rename_and_mute_output(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, MORNING_ROWS, "Morning's chain")
    menu = open_row_menu(walk, chain_row(walk, window, "Main Output:"))
    walk.menus.click(walk.menus.item(menu, "Rename"))
    time.sleep(0.5)
    walk.desktop.type("Desk")
    walk.desktop.key("Return")
    wait_for_rows(walk, window, MORNING_ROWS[:-1] + ["Main Output: Desk"], "the renamed output")
    poll('"Device Name" stored', lambda: preset_options(application, "Morning").get("Device Name") == "Desk", bound=5)
    walk.screenshot("-renamed")

    row = chain_row(walk, window, "Main Output:")
    toggles = [t for t in walk.a11y.find_all(row) if t.name.startswith("Bypass Main Output")]
    check(len(toggles) == 1, f"the main output row shows {len(toggles)} bypass toggles")
    check("checked" not in walk.a11y.states(toggles[0]), "the output shows as muted before the click")
    resets = len(application.engine_messages("Preset.Reset"))
    walk.menus.click(toggles[0])
    poll('"Preset.Reset" sent', lambda: len(application.engine_messages("Preset.Reset")) > resets)
    poll("the toggle checked", lambda: "checked" in walk.a11y.states(
        [t for t in walk.a11y.find_all(chain_row(walk, window, "Main Output:"))
         if t.name.startswith("Bypass Main Output")][0]), pump=walk.a11y.pump)
    walk.screenshot("-muted")
    quit_with_ctrl_q(walk, application, window)
    muted = preset_options(application, "Morning").get("outputMuted")
    check(muted is True, f'Morning\'s "outputMuted" is {muted!r} after the quit')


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


STUDIO_ROWS = ["Trim Plugin: 0.0 dB", "Plugin: Equaliser", "Plugin: Old Reverb", "0", "Main Output: Desk Speakers"]


def named_nodes(walk, node, name):
    return [n for n in walk.a11y.find_all(node) if n.name == name]


def pixel(path, x, y):
    """The colour of the screenshot at the point, as ImageMagick writes it ("srgb(…)")."""
    text = run(["convert", path, "-crop", f"1x1+{x}+{y}", "-format", "%[pixel:p{0,0}]", "info:-"]).stdout
    return text.strip()


def edit_title(walk, row, text):
    """Double-clicks the row's title at its left and types the text, then Return."""
    x, y, w, h = walk.a11y.extents(row)
    walk.desktop.xdotool("mousemove", x + w // 5, y + h // 2, "click", "--repeat", "2", "--delay", "80", 1)
    time.sleep(0.5)
    walk.desktop.type(text)
    walk.desktop.key("Return")


@scenario("chain_stages")
def stage_rows_open(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, STUDIO_ROWS, "Studio's chain")
    delay = chain_rows(walk, window)[3]
    check(named_nodes(walk, delay, "smp"), "the delay row shows no \"smp\"")
    check(named_nodes(walk, window, "Bypass: Equaliser"), "the Equaliser's bypass toggle does not show")
    check(not named_nodes(walk, window, "Bypass: Old Reverb"),
          "the bypass toggle of the stage whose unit is missing shows")


@scenario("chain_stages")
def trim_gain(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, STUDIO_ROWS, "Studio's chain")
    row = chain_row(walk, window, "Trim Plugin:")
    sliders = walk.a11y.find_all(row, role="slider")
    check(len(sliders) == 1, f"the trim row shows {len(sliders)} sliders")
    x, y, w, h = walk.a11y.extents(sliders[0])
    walk.desktop.xdotool("mousemove", x + w // 2, y + h // 2, "mousedown", 1)
    walk.desktop.xdotool("mousemove", x + w * 3 // 4, y + h // 2)
    walk.desktop.xdotool("mousemove", x + w - 1, y + h // 2, "mouseup", 1)
    poll('"Plugin.Gain.Set" with 1', lambda: (application.engine_messages("Plugin.Gain.Set") or [{}])[-1].get("param1") == 1.0)
    wait_for_rows(walk, window, ["Trim Plugin: 6.0 dB"] + STUDIO_ROWS[1:], "the gain at the slider's top")
    walk.screenshot("-top")

    edit_title(walk, chain_row(walk, window, "Trim Plugin:"), "-6")
    wait_for_rows(walk, window, ["Trim Plugin: -6.0 dB"] + STUDIO_ROWS[1:], "the typed gain")
    sets = len(application.engine_messages("Plugin.Gain.Set"))
    edit_title(walk, chain_row(walk, window, "Trim Plugin:"), "abc")
    poll('"What?!"', lambda: named_nodes(walk, chain_row(walk, window, "Trim Plugin:"), "What?!"), bound=5,
         pump=walk.a11y.pump)
    walk.screenshot("-refused")
    wait_for_rows(walk, window, ["Trim Plugin: -6.0 dB"] + STUDIO_ROWS[1:], "the old title after the refusal")
    after = len(application.engine_messages("Plugin.Gain.Set"))
    check(after == sets, f"a refused entry sent {after - sets} gains")


@scenario("chain_stages")
def plugin_window(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, STUDIO_ROWS, "Studio's chain")
    row = chain_row(walk, window, "Plugin: Equaliser")
    stage = "walkstudiostage1"
    x, y, w, h = walk.a11y.extents(row)
    before = walk.screenshot("-before")
    walk.desktop.click(x + w // 3, y + h // 2)
    poll('"Plugin.WindowOpen" for the Equaliser',
         lambda: any(m.get("param1") == stage for m in application.engine_messages("Plugin.WindowOpen")))
    # The engine answers that the window opened: the row takes the highlighted colour.
    point = (x + w // 2, y + 3)
    poll("the row highlighted", lambda: pixel(walk.screenshot("-open"), *point) != pixel(before, *point), bound=10)


@scenario("chain_stages")
def bypass_stage(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, STUDIO_ROWS, "Studio's chain")

    def toggle():
        found = named_nodes(walk, window, "Bypass: Equaliser")
        check(len(found) == 1, f"{len(found)} toggles are named \"Bypass: Equaliser\"")
        return found[0]

    check("checked" not in walk.a11y.states(toggle()), "the Equaliser shows as bypassed before the click")
    before = len(application.engine_calls("setProcessPresetWithPreset:"))
    walk.menus.click(toggle())
    poll("the preset handed to the engine", lambda: len(application.engine_calls("setProcessPresetWithPreset:")) > before)
    poll("the toggle checked", lambda: "checked" in walk.a11y.states(toggle()), pump=walk.a11y.pump)
    time.sleep(1)
    sent = len(application.engine_calls("setProcessPresetWithPreset:")) - before
    check(sent == 1, f"one click handed the preset to the engine {sent} times")
    walk.screenshot("-bypassed")
    quit_with_ctrl_q(walk, application, window)
    with open(application.preset_file("Studio"), "rb") as f:
        stage = plistlib.load(f)["Plugins"]["Plugin 1"]
    check(stage.get("vXPEnabled") is False, f'the Equaliser\'s "vXPEnabled" is {stage.get("vXPEnabled")!r} after the quit')


@scenario("chain_stages")
def delay_entry_and_unit(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, STUDIO_ROWS, "Studio's chain")
    edit_title(walk, chain_rows(walk, window)[3], "480")
    poll('"Plugin.Value.Get" sent', lambda: application.engine_messages("Plugin.Value.Get"))
    types = [m.get("type") for m in application.engine_messages() if m.get("type", "").startswith("Plugin.Value.")]
    check(types[:2] == ["Plugin.Value.Set", "Plugin.Value.Get"], f"the typed delay sent {types}")
    value = application.engine_messages("Plugin.Value.Set")[0].get("param2")
    check(value == 480.0, f'"Plugin.Value.Set" carries {value!r}')
    wait_for_rows(walk, window, STUDIO_ROWS[:3] + ["480"] + STUDIO_ROWS[4:], "the typed delay")

    readout = named_nodes(walk, chain_rows(walk, window)[3], "smp")
    check(len(readout) == 1, "the delay row shows no \"smp\"")
    menu = walk.menus.open(lambda: walk.menus.click(readout[0]))
    items = walk.menus.items(menu)
    check([t for t, _, _ in items] == ["MS", "Samples"], f"the unit menu shows {items}")
    check("checked" in items[1][2] and "checked" not in items[0][2], f"the unit menu ticks {items}")
    walk.screenshot("-menu")
    walk.menus.click(walk.menus.item(menu, "MS"))
    wait_for_rows(walk, window, STUDIO_ROWS[:3] + ["10"] + STUDIO_ROWS[4:], "the delay in milliseconds")
    poll('"ms"', lambda: named_nodes(walk, chain_rows(walk, window)[3], "ms"), bound=5, pump=walk.a11y.pump)
    walk.screenshot("-ms")
    quit_with_ctrl_q(walk, application, window)
    shown = application.settings().get("displayMsForDelay")
    check(shown is True, f'"displayMsForDelay" is {shown!r} after the quit')


UTILITY_TITLES = ["Gain", "Stereo/Mono", "Audio In", "Audio Out", "Audio Splitter", "M/S Wrapper", "Recorder", "Delay"]
# The search row (no title), then the catalogue's makers A to Z.
UNIT_LIST_TITLES = ["", "Apple", "Stand-in Audio"]
CHAIN_ROWS = ["Plugin: Equaliser", "Trim Plugin: 0.0 dB", "0", "Plugin: Compressor", "Main Output: Desk Speakers"]


def effects_part(walk, window, name):
    found = walk.a11y.find_all(window, name=name)
    check(len(found) == 1, f"the main window shows {len(found)} {name!r}")
    return found[0]


def open_stage_menu(walk, row):
    x, y, w, h = walk.a11y.extents(row)
    return walk.menus.open(lambda: walk.desktop.click(x + w // 3, y + h // 2, 3))


def chain_stage_names(application, name):
    with open(application.preset_file(name), "rb") as f:
        return [stage.get("PluginName") for _, stage in sorted(plistlib.load(f)["Plugins"].items())]


def sent_setting(application, key):
    """The setting as the last "DefaultSettings.Update" carried it to the engine."""
    updates = application.engine_messages("DefaultSettings.Update")
    if not updates or not isinstance(updates[-1].get("param1"), bytes):
        return None
    return plistlib.loads(updates[-1]["param1"]).get(key)


def presets_handed(application):
    return len(application.engine_calls("setProcessPresetWithPreset:"))


def alt_click_container(walk, window):
    """An Option-click (Alt here) on the effects container's header, right of its title."""
    x, y, w, h = walk.a11y.extents(effects_part(walk, window, "Effects Container"))
    walk.desktop.xdotool("mousemove", x + w // 2, y + 8, "keydown", "alt", "click", 1, "keyup", "alt")


@scenario("stage_menu_chain")
def effects_header(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, CHAIN_ROWS, "Chain's stages")
    container = effects_part(walk, window, "Effects Container")
    for name in ("Global Bypass", "Buffer Selection Menu", "Add Plugin", "Effects Table"):
        found = walk.a11y.find_all(container, name=name)
        check(len(found) == 1, f"the effects container shows {len(found)} {name!r}")
        extents = walk.a11y.extents(found[0])
        check(extents and extents[2] > 0 and extents[3] > 0, f"{name!r} has no place on the screen: {extents}")
    menu = walk.menus.open(lambda: walk.menus.click(walk.a11y.find_all(container, name="Add Plugin")[0]))
    titles = walk.menus.titles(menu)
    check(titles[:8] == UTILITY_TITLES, f"the add menu starts with {titles}")
    walk.screenshot("-add")
    close_menu(walk, menu)


@scenario("stage_menu_chain")
def stage_menu(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, CHAIN_ROWS, "Chain's stages")
    menu = open_stage_menu(walk, chain_row(walk, window, "Plugin: Equaliser"))
    titles = walk.menus.titles(menu)
    check(titles == ["Remove", "Rename", "Assign Shortcut"] + UTILITY_TITLES + UNIT_LIST_TITLES, f"the plug-in's stage menu shows {titles}")
    walk.screenshot("-plugin")
    close_menu(walk, menu)
    for prefix in ("Trim Plugin:", "0"):
        menu = open_stage_menu(walk, chain_row(walk, window, prefix))
        titles = walk.menus.titles(menu)
        check(titles == ["Remove"] + UTILITY_TITLES + UNIT_LIST_TITLES, f"the stage menu of {prefix!r} shows {titles}")
        close_menu(walk, menu)

    handed = presets_handed(application)
    menu = open_stage_menu(walk, chain_row(walk, window, "Plugin: Compressor"))
    walk.menus.click(walk.menus.item(menu, "Remove"))
    wait_for_rows(walk, window, CHAIN_ROWS[:3] + CHAIN_ROWS[4:], "the chain without the Compressor")
    poll("the preset handed to the engine", lambda: presets_handed(application) > handed)

    handed = presets_handed(application)
    menu = open_stage_menu(walk, chain_row(walk, window, "Plugin: Equaliser"))
    walk.menus.click(walk.menus.item(menu, "Rename"))
    time.sleep(0.5)
    walk.desktop.key("ctrl+a")
    walk.desktop.type("Tone")
    walk.desktop.key("Return")
    wait_for_rows(walk, window, ["Plugin: Tone"] + CHAIN_ROWS[1:3] + CHAIN_ROWS[4:], "the renamed stage")
    poll('"Tone" in Chain\'s file', lambda: "Tone" in chain_stage_names(application, "Chain"), bound=5)
    poll("the renamed preset sent to the engine",
         lambda: presets_handed(application) > handed or application.engine_messages("Preset.GUI.Update"))
    walk.screenshot("-renamed")
    quit_with_ctrl_q(walk, application, window)
    names = chain_stage_names(application, "Chain")
    check("Compressor" not in names and "Tone" in names, f"Chain's stages after the quit: {names}")


@scenario("stage_menu_chain")
def buffer_and_bypass(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, CHAIN_ROWS, "Chain's stages")

    def buffer_menu():
        clock = effects_part(walk, window, "Buffer Selection Menu")
        return walk.menus.open(lambda: walk.menus.click(clock))

    def ticked(menu):
        return [title for title, _, states in walk.menus.items(menu) if "checked" in states]

    menu = buffer_menu()
    check(ticked(menu) == ["Normal Latency"], f"the buffer menu ticks {ticked(menu)}")
    walk.screenshot("-buffer")
    handed = presets_handed(application)
    walk.menus.click(walk.menus.item(menu, "Low Latency"))
    poll("the preset handed to the engine", lambda: presets_handed(application) > handed)
    time.sleep(0.5)
    menu = buffer_menu()
    check(ticked(menu) == ["Low Latency"], f"after choosing Low Latency the buffer menu ticks {ticked(menu)}")
    close_menu(walk, menu)

    bypass = effects_part(walk, window, "Global Bypass")
    x, y, w, h = walk.a11y.extents(bypass)
    before = walk.screenshot("-before")
    updates = len(application.engine_messages("DefaultSettings.Update"))
    walk.menus.click(bypass)
    poll('"DefaultSettings.Update" sent', lambda: len(application.engine_messages("DefaultSettings.Update")) > updates)
    poll('"globalBypass" on in the settings sent', lambda: sent_setting(application, "globalBypass") is True, bound=5)
    point = (x + w // 2, y + h // 2)
    poll("the bypass glyph swapped", lambda: pixel(walk.screenshot("-bypassed"), *point) != pixel(before, *point), bound=5)

    updates = len(application.engine_messages("DefaultSettings.Update"))
    walk.desktop.key("ctrl+alt+b")
    poll('"DefaultSettings.Update" sent again', lambda: len(application.engine_messages("DefaultSettings.Update")) > updates)
    poll('"globalBypass" off again', lambda: sent_setting(application, "globalBypass") is False, bound=5)
    poll("the bypass glyph back", lambda: pixel(walk.screenshot("-back"), *point) == pixel(before, *point), bound=5)
    quit_with_ctrl_q(walk, application, window)
    check(application.settings().get("globalBypass") is False,
          f'"globalBypass" is {application.settings().get("globalBypass")!r} after the quit')


@scenario("stage_menu_chain")
def remove_all(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, CHAIN_ROWS, "Chain's stages")

    def confirmation():
        return poll("the confirmation", lambda: next((w for w in application.windows()
                                                      if walk.a11y.find_all(w, role="push button", name="Cancel")
                                                      and walk.a11y.find_all(w, role="push button", name="OK")), None),
                    pump=walk.a11y.pump)

    def remove_all_menu():
        return walk.menus.open(lambda: alt_click_container(walk, window))

    menu = remove_all_menu()
    check(walk.menus.titles(menu) == ["Remove All Plugins From Preset"], f"the Alt-click menu shows {walk.menus.titles(menu)}")
    walk.screenshot("-menu")
    walk.menus.click(walk.menus.item(menu, "Remove All Plugins From Preset"))
    alert = confirmation()
    walk.screenshot("-confirm")
    handed = presets_handed(application)
    walk.menus.click(walk.a11y.find_all(alert, role="push button", name="Cancel")[0])
    time.sleep(1)
    check(chain_row_names(walk, window) == CHAIN_ROWS, f"Cancel left {chain_row_names(walk, window)}")
    check(presets_handed(application) == handed, "Cancel handed a preset to the engine")

    menu = remove_all_menu()
    walk.menus.click(walk.menus.item(menu, "Remove All Plugins From Preset"))
    alert = confirmation()
    walk.menus.click(walk.a11y.find_all(alert, role="push button", name="OK")[0])
    poll("only the placeholder and the output", lambda: len(chain_rows(walk, window)) == 2, pump=walk.a11y.pump)
    rows = chain_row_names(walk, window)
    check(rows[-1] == "Main Output: Desk Speakers", f"after removing all the table shows {rows}")
    poll("the empty chain handed to the engine", lambda: presets_handed(application) > handed)
    check(chain_stage_names(application, "Chain") == [], f"Chain's file holds {chain_stage_names(application, 'Chain')}")
    last = application.engine_calls("setProcessPresetWithPreset:")[-1][1]
    check(isinstance(last, dict) and last.get("name") == "Chain" and not last.get("plugins"),
          f"the engine was last handed {last!r}")
    last = application.engine_calls("setProcessPresetWithPreset:")[-1][1]
    walk.screenshot("-removed")

    walk.menus.click(effects_part(walk, window, "Preset: Empty"))
    poll("Empty handed to the engine", lambda: preset_names_sent(application)[-1:] == ["Empty"])
    seen = len(walk.a11y.popups)
    alt_click_container(walk, window)
    time.sleep(1)
    walk.a11y.pump()
    shown = [m for m in walk.a11y.popups[seen:] if walk.menus.is_showing(m)]
    check(not shown, "an Alt-click on an empty preset's chain showed a menu")


TWO_STAGES_ROWS = ["Plugin: Compressor", "Trim Plugin: 0.0 dB", "Main Output: Desk Speakers"]
MAKERS = ["Acme", "Lowfreq", "Solo", "Stand-in Audio"]


def open_add_menu(walk, window):
    return walk.menus.open(lambda: walk.menus.click(effects_part(walk, window, "Add Plugin")))


def listed_below_utilities(walk, menu):
    """The titled entries after the utility items: the makers, or the search results."""
    titles = walk.menus.titles(menu)
    check(titles[:8] == UTILITY_TITLES, f"the menu starts with {titles[:8]}")
    return [t for t in titles[8:] if t]


def wait_for_listing(walk, menu, expected, what):
    try:
        poll(what, lambda: listed_below_utilities(walk, menu) == expected, bound=10, pump=walk.a11y.pump)
    except WalkFailure:
        raise WalkFailure(f"{what}: the menu lists {listed_below_utilities(walk, menu)}, not {expected}")


def engine_events(application, names):
    """The named engine messages and preset hand-overs, in the order the engine received them, as
    (name, payload)."""
    events = []
    for operation, payload in application.engine_calls():
        if operation == "setProcessPresetWithPreset:":
            events.append((operation, payload))
        elif operation == "sendDataWithData:" and isinstance(payload, dict) and payload.get("type") in names:
            events.append((payload["type"], payload))
    return events


def stage_names_of(preset):
    stages = preset.get("plugins") if isinstance(preset, dict) else None
    return [stage.get("pluginName") for stage in stages or [] if isinstance(stage, dict)]


@scenario("add_stage")
def add_by_search(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, TWO_STAGES_ROWS, "Two Stages' chain")
    menu = open_add_menu(walk, window)
    wait_for_listing(walk, menu, MAKERS, "the makers")
    walk.screenshot("-makers")
    before = len(engine_events(application, {"Plugin.WindowClose.All", "Plugin.WindowOpen"}))
    walk.desktop.type("eq")
    wait_for_listing(walk, menu, ["PARAMETRIC EQ", "Equaliser", "Bass Shelf"], 'the units matching "eq"')
    walk.screenshot("-results")
    walk.desktop.key("Down")
    walk.desktop.key("Down")
    walk.desktop.key("Return")
    poll("the menu closed", lambda: not walk.menus.is_showing(menu), pump=walk.a11y.pump)
    wait_for_rows(walk, window, TWO_STAGES_ROWS[:2] + ["Plugin: Equaliser"] + TWO_STAGES_ROWS[2:], "the added stage")
    poll('"Plugin.WindowOpen" sent', lambda: application.engine_messages("Plugin.WindowOpen"))
    time.sleep(0.5)
    wait_for_rows(walk, window, TWO_STAGES_ROWS[:2] + ["Plugin: Equaliser"] + TWO_STAGES_ROWS[2:], "one added stage")
    order = [name for name, payload in engine_events(application, {"Plugin.WindowClose.All", "Plugin.WindowOpen"})[before:]
             if name != "setProcessPresetWithPreset:" or "Equaliser" in stage_names_of(payload)]
    first_close = order.index("Plugin.WindowClose.All") if "Plugin.WindowClose.All" in order else -1
    check(first_close >= 0 and order[first_close:first_close + 3] ==
          ["Plugin.WindowClose.All", "setProcessPresetWithPreset:", "Plugin.WindowOpen"],
          f"the engine heard {order}")
    walk.screenshot("-added")
    quit_with_ctrl_q(walk, application, window)
    names = chain_stage_names(application, "Two Stages")
    check(names[2:3] == ["Equaliser"], f"Two Stages' stages after the quit: {names}")


@scenario("add_stage")
def add_by_mouse(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, TWO_STAGES_ROWS, "Two Stages' chain")
    menu = open_add_menu(walk, window)
    wait_for_listing(walk, menu, MAKERS, "the makers")
    walk.menus.click(walk.menus.item(menu, "Solo"))
    rows = TWO_STAGES_ROWS[:2] + ["Plugin: Tremolo"]
    wait_for_rows(walk, window, rows + TWO_STAGES_ROWS[2:], "the Tremolo added")

    menu = open_add_menu(walk, window)
    wait_for_listing(walk, menu, MAKERS, "the makers")
    walk.menus.choose(menu, ["Acme", "Reverb"])
    rows += ["Plugin: Reverb"]
    wait_for_rows(walk, window, rows + TWO_STAGES_ROWS[2:], "the Reverb added")

    opened = len(application.engine_messages("Plugin.WindowOpen"))
    menu = open_add_menu(walk, window)
    walk.menus.click(walk.menus.item(menu, "Gain"))
    rows += ["Trim Plugin: 0.0 dB"]
    wait_for_rows(walk, window, rows + TWO_STAGES_ROWS[2:], "the trim added")
    time.sleep(1)
    check(len(application.engine_messages("Plugin.WindowOpen")) == opened, "adding a trim opened a window")
    walk.screenshot("-added")


@scenario("add_stage")
def replace_in_place(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, TWO_STAGES_ROWS, "Two Stages' chain")
    menu = open_stage_menu(walk, chain_row(walk, window, "Trim Plugin:"))
    walk.menus.choose(menu, ["Stand-in Audio", "Compressor"])
    wait_for_rows(walk, window, ["Plugin: Compressor", "Plugin: Compressor", TWO_STAGES_ROWS[2]], "the trim replaced")
    walk.screenshot("-replaced")
    quit_with_ctrl_q(walk, application, window)
    names = chain_stage_names(application, "Two Stages")
    check(names == ["Compressor", "Compressor"], f"Two Stages' stages after the quit: {names}")


@scenario("add_stage")
def search_edge(walk, fixture):
    application = walk.launch(fixture)
    window = window_with_rows(walk, application, TWO_STAGES_ROWS, "Two Stages' chain")
    handed = presets_handed(application)
    for text in ("zzz", "((", "x" * 300):
        menu = open_add_menu(walk, window)
        wait_for_listing(walk, menu, MAKERS, "the makers")
        walk.desktop.type(text)
        wait_for_listing(walk, menu, [], f"nothing for {text[:12]!r}")
        walk.desktop.key("Escape")
        poll("the menu closed", lambda: not walk.menus.is_showing(menu), pump=walk.a11y.pump)
    walk.screenshot("-closed")
    menu = open_add_menu(walk, window)
    wait_for_listing(walk, menu, MAKERS, "the makers again")
    close_menu(walk, menu)
    time.sleep(0.5)
    check(chain_row_names(walk, window) == TWO_STAGES_ROWS, f"the chain reads {chain_row_names(walk, window)}")
    check(presets_handed(application) == handed, "a search handed a preset to the engine")


def settings_file(application):
    return os.path.join(application.data, "Settings", f"{APP_NAME} Defaults.plist")


def ended(application, engines):
    check(os.path.exists(settings_file(application)), "the settings file was not written")
    check(application.settings().get("FirstLaunchCheck") is True, "the settings file lacks what the run set")
    for pid in engines:
        poll(f"the engine {pid} to end", lambda pid=pid: not pid_alive(pid))


# MARK: many presets

MANY_PRESETS = 2000


def preset_name(index):
    return f"Preset {index + 1:04d}"


def with_ids(data, ids):
    """The keyed archive with its root's string members named in `ids` set to new values, as
    unarchive() reads them: a member that shares its object with another gets an object of its
    own. It is written as the application writes archives, each reference number once in the
    property list (plistlib writes every occurrence as an object of its own), so that the
    application finds the bytes it would store."""
    archive = plistlib.loads(data)
    objects = archive["$objects"]
    root = objects[archive["$top"]["root"].data]
    for key, text in ids.items():
        uid = root[key]
        if uid.data and sum(1 for v in root.values() if v == uid) == 1:
            objects[uid.data] = text
        else:
            objects.append(text)
            root[key] = plistlib.UID(len(objects) - 1)
    uids = {}

    def shared(item):
        if isinstance(item, plistlib.UID):
            return uids.setdefault(item.data, item)
        if isinstance(item, dict):
            return {key: shared(value) for key, value in item.items()}
        if isinstance(item, list):
            return [shared(value) for value in item]
        return item

    return plistlib.dumps(shared(archive), fmt=plistlib.FMT_BINARY)


def write_many_presets(application, count=MANY_PRESETS):
    """Replaces the fixture's presets by `count` made from its Morning, each with a name, a
    position and shortcut ids of its own, in the form the application stores them, so that
    a run that changes nothing writes none of them. The main output's shortcut is one for all
    presets (the application stores the shared one in each)."""
    folder = os.path.join(application.data, "Presets")
    with open(os.path.join(folder, "Morning.plist"), "rb") as f:
        template = plistlib.load(f)
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    options = template["Options"]
    main_output = with_ids(options["mainOutputShortcut"], {"mainButtonID": "walkmanymainoutput",
                                                           "secondaryButtonID": "walkmanymainoutputbypass"})
    for index in range(count):
        options.update(Position=index, mainOutputShortcut=main_output,
                       shortcuts=with_ids(options["shortcuts"], {"mainButtonID": f"walkmany{index:04d}",
                                                                 "secondaryButtonID": f"walkmany{index:04d}secondary"}))
        with open(os.path.join(folder, preset_name(index) + ".plist"), "wb") as f:
            plistlib.dump(template, f)
    settings = application.settings()
    settings["lastLoadedPreset"] = preset_name(0)
    with open(settings_file(application), "wb") as f:
        plistlib.dump(settings, f)


def preset_files(application):
    """Each preset file's bytes and modification time, by name."""
    folder = os.path.join(application.data, "Presets")
    found = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            found[name] = (f.read(), os.stat(path).st_mtime_ns)
    return found


def preset_difference(before, after):
    """What tells a preset file apart from how it was, in words, or None."""
    old, new = plistlib.loads(before), plistlib.loads(after)
    for key in sorted(set(old["Options"]) | set(new["Options"])):
        a, b = old["Options"].get(key), new["Options"].get(key)
        if a != b:
            return f'"{key}": {nested(a) if isinstance(a, bytes) else a!r} became {nested(b) if isinstance(b, bytes) else b!r}'
    rest = {k: v for k, v in old.items() if k != "Options"}, {k: v for k, v in new.items() if k != "Options"}
    return None if rest[0] == rest[1] else f"{rest[0]!r} became {rest[1]!r}"


def check_accessible_windows(walk, application):
    """The application lists among its accessible windows, showing or not, only ones it has."""
    walk.a11y.pump()
    listed = [(walk.a11y.role(w), w.name) for w in walk.a11y.children(application.accessible())]
    strays = [(role, name) for role, name in listed
              if not any(role == r and (n is None or name == n) for r, n in ALLOWED_WINDOWS)]
    check(not strays, f"the accessible tree lists {len(strays)} windows the application does not have, "
                      f"{strays[:5]} among them")


@scenario("two_presets")
def many_presets(walk, fixture):
    application = walk.launch(fixture, prepare=write_many_presets)  # waits for the tray icon
    files = preset_files(application)
    check(len(files) == MANY_PRESETS, f"the presets folder holds {len(files)} files")
    check_accessible_windows(walk, application)
    walk.screenshot("-started")
    for turn in range(10):
        window = open_main_window(walk, application)
        if turn == 0:
            rows = poll("the window's preset rows", lambda: walk.a11y.find_all(window, name="Preset: " + preset_name(0)),
                        pump=walk.a11y.pump)
            # Drawn, not only mapped: a window taller than the window system draws stays black.
            x, y, w, h = walk.a11y.extents(rows[0])
            poll("the first preset row drawn",
                 lambda: pixel(walk.screenshot("-open"), x + w // 2, y + h // 2) not in ("srgb(0,0,0)", "black"), bound=15)
        check_accessible_windows(walk, application)
        walk.check_no_stray_windows(application)
        walk.desktop.key("Escape")
        poll("the main window to close", lambda: all(w.name != f"{APP_NAME} Window" for w in application.windows()),
             pump=walk.a11y.pump)
        check_accessible_windows(walk, application)
        walk.check_no_stray_windows(application)
    walk.screenshot("-closed")
    menu = open_status_menu(walk, application)
    walk.screenshot("-menu")
    walk.menus.choose(menu, ["Quit"])
    # How quickly the application quits is the benchmark's business; it must only end well.
    status = application.wait_for_exit(bound=120)
    check(status == 0, f'"Quit" ended the application with status {status}')
    after = preset_files(application)
    check(set(after) == set(files), f"the quit added {sorted(set(after) - set(files))[:5]} "
                                    f"and removed {sorted(set(files) - set(after))[:5]}")
    changed = sorted(name for name in files if after[name] != files[name])
    if changed:
        name = changed[0]
        raise WalkFailure(f"the quit changed {len(changed)} preset files; {name}: "
                          f"{preset_difference(files[name][0], after[name][0]) or 'the same values, written again'}")


# MARK: main


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--app", required=True, help="the built application's executable")
    parser.add_argument("--out", required=True, help="where screenshots and logs go")
    parser.add_argument("scenarios", nargs="*",
                        help="scenarios to run (default: all): " + ", ".join(name for name, _, _ in SCENARIOS))
    args = parser.parse_args()
    known = {name: (fixture, function) for name, fixture, function in SCENARIOS}
    chosen = args.scenarios or [name for name, _, _ in SCENARIOS]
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


if __name__ == "__main__":
    sys.exit(main())
