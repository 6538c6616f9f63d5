"""Private X sessions for the X11 tests, the benchmark and the demo.

A Session starts Xvfb on a display number of Xvfb's own choosing (-displayfd, so sessions that
run side by side never meet) with openbox on it, starts the programs under test on that display,
and stops all of them when it is closed. Every process it starts is also told to die with the
process that started it, so nothing is left behind when a test runner is killed.
"""
import json
import os
import queue
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from desktop_harness import (  # noqa: E402
    SERVER_STOP_TIMEOUT, die_with_parent, display_env, start_openbox, start_xvfb, stop_process)
import output_schemas  # noqa: E402


class _Readable:
    """wait_for and drain over next(timeout), which answers (arrival time, item) or None."""

    def wait_for(self, predicate, timeout):
        """Reads until an item satisfies predicate; returns (time, item) or None at the time-out."""
        end = time.monotonic() + timeout
        while True:
            item = self.next(end - time.monotonic())
            if item is None or predicate(item[1]):
                return item

    def drain(self, quiet):
        """Everything that arrives until nothing has come for `quiet` seconds."""
        got = []
        while True:
            item = self.next(quiet)
            if item is None:
                return got
            got.append(item)


class Lines(_Readable):
    """The lines a process writes to one of its pipes, readable with time-outs."""

    def __init__(self, pipe):
        self._queue = queue.Queue()
        self.seen = []
        self.closed = False
        self._thread = threading.Thread(target=self._pump, args=(pipe,), daemon=True)
        self._thread.start()

    def _pump(self, pipe):
        for raw in iter(pipe.readline, b""):
            self._queue.put((time.monotonic(), raw.decode("utf-8", "replace").rstrip("\n")))
        self._queue.put((time.monotonic(), None))

    def next(self, timeout):
        """The next line as (arrival time, text), or None when none came in time or the pipe closed."""
        try:
            at, line = self._queue.get(timeout=max(0.0, timeout))
        except queue.Empty:
            return None
        if line is None:
            self.closed = True
            return None
        self.seen.append((at, line))
        return at, line


class Process:
    def __init__(self, argv, env, stdout=True, stdin=False):
        self.argv = argv
        self.popen = subprocess.Popen(
            argv,
            env=env,
            stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
            stdout=subprocess.PIPE if stdout else subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            preexec_fn=die_with_parent,
        )
        self.out = Lines(self.popen.stdout) if stdout else None
        self._stderr = []
        self._stderr_thread = threading.Thread(target=self._read_stderr, daemon=True)
        self._stderr_thread.start()

    def _read_stderr(self):
        for raw in iter(self.popen.stderr.readline, b""):
            self._stderr.append(raw.decode("utf-8", "replace"))

    @property
    def pid(self):
        return self.popen.pid

    def stderr(self):
        self._stderr_thread.join(timeout=5)
        return "".join(self._stderr)

    def wait(self, timeout):
        return self.popen.wait(timeout=timeout)

    def stop(self):
        stop_process(self.popen)
        self.close_pipes()

    def close_pipes(self):
        # Only once their readers have seen the end: closing a pipe that a thread is reading blocks.
        for pipe, reader in ((self.popen.stdout, self.out and self.out._thread), (self.popen.stderr, self._stderr_thread)):
            if pipe is None or pipe.closed:
                continue
            if reader is not None:
                reader.join(timeout=5)
                if reader.is_alive():
                    continue
            pipe.close()


class Session:
    """Xvfb and openbox on a private display, and the processes started on it."""

    def __init__(self, window_manager=True, screen="1280x800x24", xvfb_args=()):
        self.processes = []
        self.window_manager = None
        self.xvfb, self.display = start_xvfb(screen, xvfb_args)
        self.env = display_env(self.display, NO_AT_BRIDGE="1", GDK_BACKEND="x11")
        if window_manager:
            try:
                self.window_manager = start_openbox(self.env)
            except BaseException:
                self.close()
                raise

    def start(self, argv, stdout=True, env=None):
        process = Process(argv, env or self.env, stdout=stdout)
        self.processes.append(process)
        return process

    def xdotool(self, *args):
        subprocess.run(["xdotool", *[str(a) for a in args]], env=self.env, check=True, timeout=30)

    def stop_server(self):
        """Ends the X server itself, as if the desktop went away."""
        stop_process(self.xvfb, SERVER_STOP_TIMEOUT)

    def close(self):
        for process in reversed(self.processes):
            process.stop()
        if self.window_manager is not None:
            stop_process(self.window_manager)
        stop_process(self.xvfb, SERVER_STOP_TIMEOUT)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


class Glidewatch(_Readable):
    """glidewatch running on a session, with its records parsed as they come."""

    def __init__(self, session, binary=None, env=None):
        self.session = session
        self.process = session.start([binary or os.environ["GLIDEWATCH"]], env=env)
        self.records = []  # (arrival time, record)

    def next(self, timeout):
        item = self.process.out.next(timeout)
        if item is None:
            return None
        at, line = item
        record = output_schemas.check("glidewatch-record", json.loads(line))
        self.records.append((at, record))
        return at, record

    def sync(self, timeout=30):
        """Clicks on the bare desktop until glidewatch reports the button both ways: from then on it
        is watching. Leaves the pointer where it was."""
        end = time.monotonic() + timeout
        self.session.xdotool("mousemove", 5, 5)
        while time.monotonic() < end:
            self.session.xdotool("mousedown", 1)
            down = self.wait_for(lambda r: r.get("mouseLeftDown") is True, 1.0)
            self.session.xdotool("mouseup", 1)
            if down and self.wait_for(lambda r: r.get("mouseLeftDown") is False, 5.0):
                self.records.clear()
                return
        raise AssertionError("glidewatch never reported the left button")


def start_drag_source(session, *args):
    """Our GTK drag source, once it is on screen: (process, (x, y, width, height))."""
    process = session.start(["/usr/bin/python3", os.environ["DRAG_SOURCE"], *args])
    return process, _wait_ready(process)


def start_selection_owner(session, *args):
    process = session.start([os.environ["SELECTION_OWNER"], *args])
    return process, _wait_ready(process)


def _wait_ready(process):
    item = process.out.wait_for(lambda line: line.startswith("ready"), 30)
    if item is None:
        raise AssertionError("%s did not get ready: %s" % (process.argv[0], process.stderr()))
    fields = item[1].split()[1:]
    return tuple(int(f) for f in fields) if fields else None


def press_in(session, area):
    """Moves the pointer to the middle of area and presses the left button there."""
    x, y, width, height = area
    session.xdotool("mousemove", x + width // 2, y + height // 2)
    session.xdotool("mousedown", 1)


def move_in_steps(session, steps=6, step=10, pause=0.03):
    """Moves the pointer in small steps, as a hand does, far enough to start a drag."""
    for _ in range(steps):
        session.xdotool("mousemove_relative", "--", step, step)
        time.sleep(pause)
