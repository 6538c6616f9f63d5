"""What the desktop test harnesses share: a private X server, openbox on it, and processes that end.

start_xvfb lets Xvfb choose its own display number (-displayfd), so harnesses that run side by side
never meet, and keeps it off the network (-nolisten tcp). Everything started here is told to die
with the process that started it, so a killed test run leaves nothing behind; a start that fails
ends what it started before it raises.

The harnesses find this file by putting the tests directory on sys.path.
"""
import ctypes
import os
import select
import signal
import subprocess
import time
import unittest

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1
_PR_SET_CHILD_SUBREAPER = 36

# Generous: Xvfb and openbox are up within a second; these only stop a hang.
START_TIMEOUT = 30
SERVER_STOP_TIMEOUT = 10


def die_with_parent():
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def become_subreaper():
    _libc.prctl(_PR_SET_CHILD_SUBREAPER, 1)


class SessionTestCase(unittest.TestCase):
    """Tests that share one session, started once for the class as self.session and closed after
    its last test. start_session is a callable that answers the session (a session class will do)."""

    start_session = None

    @classmethod
    def setUpClass(cls):
        cls.session = cls.start_session()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()


def wait_until(predicate, timeout, step=0.02):
    """Polls predicate until it answers something true; returns that, or None at the time-out."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= end:
            return None
        time.sleep(step)


# Starting and stopping ---------------------------------------------------------------------------


def spawn(argv, env=None, stdout=subprocess.DEVNULL, pass_fds=(), preexec_fn=die_with_parent):
    """A background process that reads nothing and whose standard error is discarded."""
    return subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=stdout, stderr=subprocess.DEVNULL,
                            pass_fds=pass_fds, preexec_fn=preexec_fn)


def stop_process(process, timeout=5):
    """SIGTERM, then SIGKILL when the process is still there after the time-out; reaps it."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=timeout)


def start_xvfb(screen, extra_args=()):
    """Xvfb on a display number of its own choosing, once it accepts connections: (process, ":N")."""
    read_end, write_end = os.pipe()
    try:
        try:
            xvfb = spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp",
                          "-noreset", *extra_args], pass_fds=(write_end,))
        finally:
            # Ours closed, the pipe ends when Xvfb does: a server that dies is seen at once.
            os.close(write_end)
        try:
            number = _read_display_number(xvfb, read_end)
        except BaseException:
            xvfb.kill()
            xvfb.wait()
            raise
    finally:
        os.close(read_end)
    return xvfb, ":%d" % number


def _read_display_number(xvfb, fd):
    # Xvfb writes the number only once it is listening, so having it means the display is usable.
    text = b""
    end = time.monotonic() + START_TIMEOUT
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            chunk = os.read(fd, 64)
            if not chunk:
                break
            text += chunk
            if text.endswith(b"\n"):
                return int(text)
        if xvfb.poll() is not None:
            break
    raise RuntimeError("Xvfb did not start")


def window_manager_running(env):
    """Whether a window manager has announced itself on env's display."""
    result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True, text=True,
                            timeout=60, preexec_fn=die_with_parent)
    return "window id" in result.stdout


def start_openbox(env, step=0.1):
    """openbox on env's display, once it has announced itself; ended again when it never does."""
    process = spawn(["openbox", "--sm-disable"], env=env)
    try:
        if not wait_until(lambda: window_manager_running(env), START_TIMEOUT, step):
            raise RuntimeError("openbox did not start on " + env["DISPLAY"])
    except BaseException:
        stop_process(process)
        raise
    return process


def display_env(display, **extra):
    """This process's environment, aimed at display and at no Wayland compositor: run inside a
    Wayland session, panescout would otherwise take the compositor's clipboard (WAYLAND_DISPLAY)
    or window list (SWAYSOCK; KWin on the session bus) instead of the private display's."""
    env = dict(os.environ, DISPLAY=display, **extra)
    for name in ("WAYLAND_DISPLAY", "SWAYSOCK"):
        env.pop(name, None)
    # A session bus of the caller's is replaced by none at all (an address where nothing listens,
    # so that no program starts a bus of its own either).
    if env.get("DBUS_SESSION_BUS_ADDRESS"):
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/nonexistent/deskhand-no-session-bus"
    return env


# Looking at processes ----------------------------------------------------------------------------


def all_pids():
    return [int(entry) for entry in os.listdir("/proc") if entry.isdigit()]


def stat_fields(pid):
    """The fields of /proc/PID/stat after the command name: state, parent pid, ... Raises OSError
    when the process is gone."""
    with open("/proc/%d/stat" % pid, "rb") as stat:
        # The command name may hold anything, spaces and parentheses included: split after its end.
        return stat.read().rsplit(b")", 1)[1].decode("ascii", "replace").split()


def parent_pids():
    """{pid: parent's pid} for every process there is."""
    found = {}
    for pid in all_pids():
        try:
            found[pid] = int(stat_fields(pid)[1])
        except (OSError, ValueError, IndexError):
            continue
    return found


def start_time(pid):
    """When the process started (clock ticks after boot), or None when it is gone: with the pid,
    it names one process even after the pid has been reused."""
    try:
        return int(stat_fields(pid)[19])
    except (OSError, ValueError, IndexError):
        return None


def processes_running(program, environ_entry):
    """Live processes running program (a path) whose environment holds environ_entry ("NAME=value"),
    whoever started them."""
    wanted = os.path.realpath(program)
    marker = environ_entry.encode() + b"\0"
    found = []
    for pid in all_pids():
        try:
            if os.path.realpath("/proc/%d/exe" % pid) != wanted or stat_fields(pid)[0] == "Z":
                continue
            with open("/proc/%d/environ" % pid, "rb") as f:
                if marker not in f.read() + b"\0":
                    continue
        except OSError:
            continue
        found.append(pid)
    return found


def kill_unchanged(noted):
    """SIGKILL to each (pid, start time) noted earlier whose pid still names the same process."""
    for pid, started in noted:
        if started is not None and start_time(pid) == started:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
