"""What every part of the walk leans on: the failure, bounded waits, short commands."""

import os
import re
import subprocess
import time

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURES = os.path.join(HERE, "fixtures")
APP_NAME = "Voxtrel"
ENGINE_NAME = "com.quillmere.Voxtrel-Engine"


class WalkFailure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise WalkFailure(message)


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


def forked_without_exec(pid):
    """Whether the process is a fork that has not yet started its own program: until its exec, a
    child the application starts (an engine, a command) still runs the application's executable."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rpartition(")")[2].split()
    except OSError:
        return False
    # After the name: state, parent, group, session, terminal, its group, then the flags.
    return len(fields) > 6 and int(fields[6]) & 0x40 != 0  # PF_FORKNOEXEC


def pid_alive(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            return not re.search(r"^State:\s+Z", status.read(), re.M)
    except OSError:
        return False
