"""The desktop a scenario runs on: a private X server with a tray, a session bus and the
accessibility bus, and every process the walk starts."""

import os
import re
import signal
import subprocess
import time
from contextlib import contextmanager

from .basics import check, poll, run

SCREEN = (1440, 900)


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


class Desktop:
    """A private X server with a tray, a session bus and the accessibility bus."""

    def __init__(self, processes, tmp):
        self.processes = processes
        self.tmp = tmp
        self.env = dict(os.environ)
        for name in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORMTHEME", "SESSION_MANAGER", "AT_SPI_BUS_ADDRESS"):
            self.env.pop(name, None)
        # The accessibility bus puts its socket in the runtime folder: one of its own keeps it
        # apart from the desktops of walks that run beside this one.
        runtime = os.path.join(tmp, "desktop-runtime")
        os.makedirs(runtime, mode=0o700)
        self.env["XDG_RUNTIME_DIR"] = runtime

    def start(self):
        # -noreset: an X server resets when its last client leaves and drops whoever connects
        # meanwhile; the short xwininfo calls below leave it without clients, time after time.
        self.display = self._read_fd_output("Xvfb", ["Xvfb", "-displayfd", "{fd}", "-screen", "0",
                                                     f"{SCREEN[0]}x{SCREEN[1]}x24", "-nolisten", "tcp",
                                                     "-noreset"])
        self.env["DISPLAY"] = ":" + self.display
        self.bus = self._read_fd_output("dbus-daemon", ["dbus-daemon", "--session", "--nofork",
                                                        "--print-address={fd}"])
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus
        self.processes.start("accessibility bus", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                             env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.start_tray()
        # This process reads the accessibility bus too: pyatspi finds it through these.
        os.environ["DISPLAY"] = self.env["DISPLAY"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.bus

    def has_tray(self):
        return '"panel": ("panel" "trayer")' in self.x(["xwininfo", "-root", "-tree"])

    def start_tray(self):
        """trayer's panel, 22 pixels high and 200 wide, at the screen's top right."""
        self.tray = self.processes.start("trayer", ["trayer", "--edge", "top", "--align", "right", "--widthtype",
                                                    "pixel", "--width", "200", "--height", "22", "--SetDockType",
                                                    "true", "--transparent", "false", "--tint", "0x404040"],
                                         env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        poll("trayer's panel", self.has_tray)

    def stop_tray(self):
        """Ends trayer and waits for its panel to leave the screen."""
        self.processes.stop(self.tray)
        poll("trayer's panel to go", lambda: not self.has_tray())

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

    @contextmanager
    def holding(self, *keys):
        """The keys held down while the block runs. An application that reads the keys held when
        it handles a click (not those of the click) may do so late on a busy machine: a block
        that waits for what the click shows keeps them held until then."""
        for key in keys:
            self.xdotool("keydown", key)
        try:
            yield
        finally:
            for key in reversed(keys):
                self.xdotool("keyup", key)

    def click(self, x, y, button=1):
        self.xdotool("mousemove", int(x), int(y), "click", button)

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def type(self, text, delay_ms=20):
        self.xdotool("type", "--delay", str(delay_ms), "--", text)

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
