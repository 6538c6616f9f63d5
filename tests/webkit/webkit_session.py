"""A private desktop for the portalkey tests and benchmark.

Desktop starts Xvfb on a display number of its own choosing (-displayfd), openbox on it and a
private D-Bus session bus. SignInServer starts the loopback identity provider (sign_in_server.py).
Portalkey runs the program in a fresh home directory, reads its output and acts on its window.
Every process started here is told to die with the test, and the test process makes itself the
subreaper of everything portalkey leaves behind, so that helper processes that outlive it are seen
(and reaped) rather than lost to init.
"""
import ctypes
import json
import os
import queue
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from desktop_harness import (  # noqa: E402
    SERVER_STOP_TIMEOUT, become_subreaper, die_with_parent, parent_pids, spawn, start_openbox, start_xvfb,
    stat_fields, stop_process)
import output_schemas  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER_SCRIPT = os.path.join(HERE, "sign_in_server.py")
# The same command the program uses to find out whether the web content sandbox can start.
SANDBOX_PROBE = ["/usr/bin/bwrap", "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--die-with-parent",
                 "--unshare-pid", "--unshare-ipc", "--unshare-uts", "--unshare-net", "--", "/bin/true"]
# WebKit's switch, which users set for other programs: portalkey must not heed it.
SANDBOX_OFF = "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"

# Generous: nothing here should take more than a few seconds; these only stop a hang.
RESULT_TIMEOUT = 90


def die_with_parent_and_keep_orphans():
    # For the session bus: the services it starts detach from it, and would otherwise end up with
    # the test process and pass for something portalkey left behind.
    die_with_parent()
    become_subreaper()


def sandbox_usable():
    try:
        return subprocess.run(SANDBOX_PROBE, stdin=subprocess.DEVNULL, capture_output=True, timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


class Lines:
    """Lines from a pipe, readable with time-outs."""

    def __init__(self, pipe):
        self._queue = queue.Queue()
        self.all = []
        self._thread = threading.Thread(target=self._pump, args=(pipe,), daemon=True)
        self._thread.start()

    def _pump(self, pipe):
        for raw in iter(pipe.readline, b""):
            self._queue.put(raw)
        self._queue.put(None)

    def next(self, timeout):
        try:
            item = self._queue.get(timeout=max(0.0, timeout))
        except queue.Empty:
            return None
        if item is not None:
            self.all.append(item)
        return item

    def join(self, timeout=10):
        self._thread.join(timeout)


def _child_pids():
    """Pids of processes whose parent is this process."""
    me = os.getpid()
    return [pid for pid, parent in parent_pids().items() if parent == me]


def _command_line(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
    except OSError:
        return "?"


def _name(pid):
    """The command name, which a process keeps while it waits to be reaped."""
    try:
        with open("/proc/%d/stat" % pid, "rb") as stat:
            text = stat.read()
        return text[text.index(b"(") + 1:text.rindex(b")")].decode("utf-8", "replace")
    except (OSError, ValueError):
        return "?"


def _is_zombie(pid):
    try:
        return stat_fields(pid)[0] == "Z"
    except OSError:
        return True


def descendants(pid):
    """Pids of every process below pid."""
    children = {}
    for child, parent in parent_pids().items():
        children.setdefault(parent, []).append(child)
    out, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            out.append(child)
            todo.append(child)
    return out


def _end_all(pids, timeout=5):
    """SIGTERM, then SIGKILL for what is still there after the time-out."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    end = time.monotonic() + timeout
    while time.monotonic() < end and any(not _is_zombie(p) for p in pids):
        time.sleep(0.05)
    for pid in pids:
        if not _is_zombie(pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def _reap_zombie_children(timeout=2):
    """Reaps the processes handed to us that have ended; waits a moment for ones still ending."""
    end = time.monotonic() + timeout
    while True:
        pending = False
        for pid in _child_pids():
            if _is_zombie(pid):
                try:
                    os.waitpid(pid, os.WNOHANG)
                except ChildProcessError:
                    pass
            else:
                pending = True
        if not pending or time.monotonic() > end:
            return
        time.sleep(0.05)


def start_xvfb_away_from_compositors(screen, attempts=20):
    """Xvfb on a display number from 100 up. wlroots compositors (sway's Xwayland, run by other
    suites on the same machine) take numbers from 0 to 32, and one starting or ending there can
    unlink the socket file of a running server of the same number: the server goes on through its
    abstract socket, but WebKit's sandboxed web process, in a network namespace of its own, reaches
    the display only through the file, and ends at once."""
    numbers = random.sample(range(100, 1000), attempts)
    for number in numbers:
        try:
            return start_xvfb(screen, extra_args=(":%d" % number,))
        except RuntimeError:
            continue  # taken: another number
    raise RuntimeError("Xvfb did not start on any of the display numbers %s" % numbers)


class Desktop:
    """Xvfb, openbox and a session bus, private to one test class."""

    def __init__(self, window_manager=True):
        self._processes = []
        self._bus = None
        self.root = None
        try:
            self._start(window_manager)
        except Exception:
            self.close()
            raise

    def _start(self, window_manager):
        # What the bus started comes to us when the bus ends, to be reaped in close().
        become_subreaper()
        self.root = tempfile.mkdtemp(prefix="portalkey-desktop-")
        self.xvfb, self.display = start_xvfb_away_from_compositors("1280x900x24")
        self._processes.append(self.xvfb)
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": self.display,
            "LANG": "C.UTF-8",
        }
        bus = spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                    stdout=subprocess.PIPE, env=dict(self.env, HOME=self.root),
                    preexec_fn=die_with_parent_and_keep_orphans)
        self._processes.append(bus)
        self._bus = bus
        ready, _, _ = select.select([bus.stdout], [], [], 30)
        address = bus.stdout.readline().decode().strip() if ready else ""
        if not address:
            raise RuntimeError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        if window_manager:
            self._processes.append(start_openbox(dict(self.env, HOME=self.root)))
        # Where bubblewrap cannot run, the suites use the tests' own build without the sandbox.
        self.sandboxed = sandbox_usable()
        if not self.sandboxed:
            print("note: bubblewrap cannot run here; the WebKit tests run without the web content sandbox")

    def stop_display(self):
        """Ends the X server, as if the desktop went away."""
        stop_process(self.xvfb, SERVER_STOP_TIMEOUT)

    def close(self):
        # The services the bus started (the accessibility bus among them) stay below it, since it
        # keeps its orphans; some of them outlive the bus itself, so they go first.
        if self._bus is not None:
            _end_all(descendants(self._bus.pid))
        for process in reversed(self._processes):
            stop_process(process)
            if process.stdout:
                process.stdout.close()
        _reap_zombie_children()
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)


class SignInServer:
    """The loopback identity provider; records what it was asked."""

    def __init__(self, tls=None):
        argv = ["/usr/bin/python3", SERVER_SCRIPT] + (["--tls", *tls] if tls else [])
        self.process = spawn(argv, stdout=subprocess.PIPE, env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                                                "PYTHONDONTWRITEBYTECODE": "1"})
        self._lines = Lines(self.process.stdout)
        self.records = []
        first = self._next(30)
        if not first or "port" not in first:
            self.close()
            raise RuntimeError("the sign-in server did not start")
        self.port = first["port"]
        self.scheme = "https" if tls else "http"

    def url(self, path):
        return "%s://127.0.0.1:%d%s" % (self.scheme, self.port, path)

    def _next(self, timeout):
        raw = self._lines.next(timeout)
        if raw is None:
            return None
        record = json.loads(raw)
        self.records.append(record)
        return record

    def mark(self):
        """A point in the record, for requests_since."""
        while self._next(0.05) is not None:
            pass
        return len(self.records)

    def requests_since(self, mark):
        """Every request after the mark (reads what has arrived without waiting)."""
        while self._next(0.05) is not None:
            pass
        return [r for r in self.records[mark:] if "method" in r]

    def wait_for_since(self, mark, predicate, timeout=30):
        """The first record after the mark, seen or to come, that satisfies predicate; None at the time-out."""
        end = time.monotonic() + timeout
        index = mark
        while True:
            while index < len(self.records):
                if predicate(self.records[index]):
                    return self.records[index]
                index += 1
            if time.monotonic() > end:
                return None
            self._next(min(0.2, max(0.0, end - time.monotonic())))

    def close(self):
        stop_process(self.process)
        self._lines.join()
        self.process.stdout.close()


class Outcome:
    def __init__(self, status, out, err, seconds, helpers, leftovers, peak_kib, schema="portalkey-result"):
        self.status = status
        self.schema = schema
        self.out = out
        self.err = err
        self.seconds = seconds
        # Names of the processes portalkey started that were still there (running or not yet
        # reaped) when it ended, and command lines of those that then did not end by themselves.
        self.helpers = helpers
        self.leftovers = leftovers
        # Peak resident set sizes in KiB as (name, KiB): "portalkey" itself, then each helper it
        # left (a helper that ran under bubblewrap is counted with the bubblewrap that reaped it).
        self.peak_kib = peak_kib

    def line(self):
        """The one result line as a dict; raises when the output is not exactly one JSON line."""
        text = self.out.decode("utf-8")
        if not text.endswith("\n") or text.count("\n") != 1:
            raise AssertionError("not exactly one line: %r (exit status %s)" % (text, self.status))
        return output_schemas.check(self.schema, json.loads(text))


class Portalkey:
    """One run of the program in a fresh home directory of its own."""

    def __init__(self, program, args, env, home=None, wrapper=(), ignored_signals=()):
        become_subreaper()
        self.root = home or tempfile.mkdtemp(prefix="portalkey-run-")
        self.home = os.path.join(self.root, "home")
        self.tmp = os.path.join(self.root, "tmp")
        self.cwd = os.path.join(self.root, "cwd")
        runtime = os.path.join(self.root, "run")
        for d in (self.home, self.tmp, self.cwd, runtime):
            os.makedirs(d, exist_ok=True)
        os.chmod(runtime, 0o700)
        self.env = dict(env, HOME=self.home, TMPDIR=self.tmp, XDG_RUNTIME_DIR=runtime,
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local/share"),
                        XDG_STATE_HOME=os.path.join(self.home, ".local/state"))
        self.known_children = set(_child_pids())
        self.started = time.monotonic()
        def prepare():
            die_with_parent()
            for number in ignored_signals:
                signal.signal(number, signal.SIG_IGN)

        self.wrapper = tuple(wrapper)
        self.process = subprocess.Popen([*wrapper, program, *args], cwd=self.cwd, env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        preexec_fn=prepare)
        self._out = Lines(self.process.stdout)
        self._err = Lines(self.process.stderr)
        self.first_line_at = None

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        """Whether the program is still running. Does not reap it, so finish still gets its usage."""
        if self.process.returncode is not None:
            return False
        return os.waitid(os.P_PID, self.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is None

    def wait_for_line(self, timeout=RESULT_TIMEOUT):
        """Seconds from start to the result line, or None."""
        raw = self._out.next(timeout)
        if raw is not None:
            self.first_line_at = time.monotonic()
            return self.first_line_at - self.started
        return None

    def window(self, timeout=30):
        """The id of the visible browser window."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if not self.running():
                raise AssertionError("portalkey ended before its window appeared")
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)], env=self.env,
                                   capture_output=True, text=True).stdout.split()
            if found:
                return int(found[0])
            time.sleep(0.1)
        raise AssertionError("no window appeared")

    def web_processes(self):
        return [p for p in descendants(self.pid) if "WebKitWebProcess" in _command_line(p) and not _is_zombie(p)
                and os.path.basename(_command_line(p).split(" ")[0]) == "WebKitWebProcess"]

    def finish(self, timeout=RESULT_TIMEOUT, leftover_timeout=20):
        """Waits for the end, then for every process it left behind; kills it all on a time-out."""
        # wait4 rather than Popen.wait: the resource usage gives the program's peak memory.
        end = time.monotonic() + timeout
        while True:
            pid, wait_status, usage = os.wait4(self.pid, os.WNOHANG)
            if pid == self.pid:
                break
            if time.monotonic() > end:
                self.kill_everything()
                raise AssertionError("portalkey did not end within %d s" % timeout)
            time.sleep(0.02)
        status = os.waitstatus_to_exitcode(wait_status)
        self.process.returncode = status
        seconds = (self.first_line_at or time.monotonic()) - self.started
        self._out.join()
        self._err.join()
        while self._out.next(0) is not None:
            pass
        while self._err.next(0) is not None:
            pass
        out = b"".join(self._out.all)
        err = b"".join(self._err.all)
        self.process.stdout.close()
        self.process.stderr.close()
        helpers, leftovers, peaks = self._reap_left_behind(leftover_timeout)
        peaks.insert(0, ("portalkey", usage.ru_maxrss))
        return Outcome(status, out, err, seconds, helpers, leftovers, peaks,
                       output_schemas.sign_in_schema(self.process.args[len(self.wrapper)]))

    def _orphans(self):
        return [p for p in _child_pids() if p not in self.known_children and p != self.pid]

    def _reap_left_behind(self, timeout):
        """Names of everything portalkey left to us, and command lines of what did not end in time."""
        end = time.monotonic() + timeout
        seen = {}
        peaks = []
        while True:
            alive = []
            for pid in self._orphans():
                seen.setdefault(pid, _name(pid))
                try:
                    done, _, usage = os.wait4(pid, os.WNOHANG)
                except ChildProcessError:
                    continue
                if done == 0:
                    alive.append(pid)
                else:
                    peaks.append((seen[pid], usage.ru_maxrss))
            if not alive or time.monotonic() > end:
                break
            time.sleep(0.05)
        names = [_command_line(p) for p in alive]
        for pid in alive:
            try:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
            except (ProcessLookupError, ChildProcessError):
                pass
        return sorted(seen.values()), names, peaks

    def kill_everything(self):
        # Once the program has been reaped its pid may belong to someone else: only orphans are left.
        if self.process.returncode is None:
            for pid in [self.pid] + descendants(self.pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        self._reap_left_behind(5)

    # ---- acting on the window, as a user or a window manager would ----

    def close_by_window_manager(self, window):
        """The window manager's close (what its close button does): WM_DELETE_WINDOW to the program."""
        subprocess.run(["wmctrl", "-i", "-c", "0x%x" % window], env=self.env, check=True, timeout=30)

    def click(self, window, x=200, y=200):
        subprocess.run(["xdotool", "mousemove", "--window", str(window), str(x), str(y), "click", "1"], env=self.env,
                       check=True, timeout=30)

    def kill_display_connection(self, window):
        """XKillClient on the program's window: the X server drops the program's connection."""
        subprocess.run(["xdotool", "windowkill", str(window)], env=self.env, check=True, timeout=30)

    def destroy_window(self, window):
        """Destroys the window from another client, without asking the program."""
        xlib = ctypes.CDLL("libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = xlib.XOpenDisplay(self.env["DISPLAY"].encode())
        if not display:
            raise AssertionError("cannot open the display")
        xlib.XDestroyWindow(display, window)
        xlib.XSync(display, 0)
        xlib.XCloseDisplay(display)

    def files_written(self):
        """Every file below the run's home, temporary and working directories, relative to the run."""
        found = []
        for base in (self.home, self.tmp, self.cwd):
            for directory, _, files in os.walk(base):
                for name in files:
                    found.append(os.path.relpath(os.path.join(directory, name), self.root))
        return sorted(found)

    def files_containing(self, marker):
        hits = []
        for directory, _, files in os.walk(self.root):
            for name in files:
                path = os.path.join(directory, name)
                try:
                    with open(path, "rb") as f:
                        if marker in f.read():
                            hits.append(path)
                except OSError:
                    pass
        return hits

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)
