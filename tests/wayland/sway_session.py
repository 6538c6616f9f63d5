"""A private headless sway session for panescout's Wayland tests and benchmark.

sway refuses to run as root, so it runs as the unprivileged user "nobody" in a runtime folder of
its own (which root, running the tests, can reach), on the headless backend with the pixman
renderer and no input devices, with Xwayland started at once and told to let root's X clients in.
Programs run as root against it: native Wayland clients through WAYLAND_DISPLAY, X11 ones through
Xwayland's DISPLAY. Keyboard input comes from wtype's virtual keyboard. Closing the session ends
what it started and what its programs left behind (serving processes), by pid.
"""
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time

_TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, _TESTS)
sys.path.insert(0, os.path.join(_TESTS, "x11-panescout"))
from panescout_desktop import Peer, Result  # noqa: E402
from desktop_harness import (  # noqa: E402
    die_with_parent, kill_unchanged, processes_running, start_time, stop_process, wait_until)

PANESCOUT = os.environ.get("PANESCOUT", "")
GTK_CLIPBOARD_PEER = os.environ.get("GTK_CLIPBOARD_PEER", "")
SESSION_USER = "nobody"

CONFIG = """\
output HEADLESS-1 resolution 1280x800 position 0 0
xwayland force
exec sh -c 'xhost +si:localuser:root >/dev/null 2>&1; echo "$DISPLAY" > "$XDG_RUNTIME_DIR/display.tmp" && mv "$XDG_RUNTIME_DIR/display.tmp" "$XDG_RUNTIME_DIR/display"'
"""


class SwaySession:
    def __init__(self, extra_config=""):
        user = pwd.getpwnam(SESSION_USER)
        self.runtime = tempfile.mkdtemp(prefix="deskhand-sway-")
        os.chown(self.runtime, user.pw_uid, user.pw_gid)
        os.chmod(self.runtime, 0o700)
        config = os.path.join(self.runtime, "config")
        with open(config, "w") as f:
            f.write(CONFIG + extra_config)
        os.chown(config, user.pw_uid, user.pw_gid)
        self.log_path = os.path.join(self.runtime, "sway.log")
        env = {"PATH": "/usr/bin:/bin", "HOME": self.runtime, "XDG_RUNTIME_DIR": self.runtime,
               "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1"}
        with open(self.log_path, "wb") as log:
            # setpriv changes the user and then sets the parent-death signal again (a change of
            # user clears it), so a killed test run takes sway with it.
            self.sway = subprocess.Popen(
                ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid, "--clear-groups",
                 "--pdeathsig", "SIGTERM", "sway", "-c", config],
                env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, cwd="/")
        self.peers = []
        self.line_peers = []
        try:
            display_file = os.path.join(self.runtime, "display")
            if not wait_until(lambda: self._socket() and os.path.exists(display_file) and self._ipc(), 30, step=0.02):
                raise AssertionError("sway did not start: " + self.log())
            with open(display_file) as f:
                self.display = f.read().strip()
            self.wayland_display = self._socket()
            # No session bus: a GTK program would otherwise start one (and an accessibility bus) that
            # outlives the test.
            self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.wayland_display,
                            DISPLAY=self.display, SWAYSOCK=self._ipc(), NO_AT_BRIDGE="1",
                            DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.runtime, "no-bus"))
            self.env.pop("GDK_BACKEND", None)
        except BaseException:
            self.close()
            raise

    def _socket(self):
        for name in sorted(os.listdir(self.runtime)):
            if name.startswith("wayland-") and not name.endswith(".lock"):
                return name
        return None

    def _ipc(self):
        for name in os.listdir(self.runtime):
            if name.startswith("sway-ipc."):
                return os.path.join(self.runtime, name)
        return None

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()[-4000:]
        except OSError:
            return ""

    # Running programs ------------------------------------------------------------------------

    def run(self, argv, input=None, timeout=60, env=None, cwd=None):
        """Runs a program to its end; its output is bytes when input is bytes, else text."""
        started = time.monotonic()
        completed = subprocess.run(argv, env=env or self.env, input=input, capture_output=True, timeout=timeout,
                                   cwd=cwd, text=not isinstance(input, bytes), preexec_fn=die_with_parent)
        return Result(completed.returncode, completed.stdout, completed.stderr, time.monotonic() - started)

    def panescout(self, *args, env=None, timeout=30):
        return self.run([PANESCOUT, *args], env=env, timeout=timeout)

    def wl_copy(self, data, mime_type):
        """Puts data on the clipboard with wl-copy, which serves it in the foreground as our peer."""
        peer = subprocess.Popen(["wl-copy", "--foreground", "--type", mime_type], env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                preexec_fn=die_with_parent)
        expected = data if isinstance(data, bytes) else data.encode()
        peer.stdin.write(expected)
        peer.stdin.close()
        self.peers.append(peer)
        # Until wl-copy's selection has replaced the one before, the old owner still answers.
        if not wait_until(lambda: self.wl_paste(mime_type) == expected, 10, step=0.01):
            raise AssertionError("wl-copy never offered " + mime_type)
        return peer

    def clear_clipboard(self):
        subprocess.run(["wl-copy", "--clear"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=30)
        if not wait_until(lambda: not self.wl_paste_types(), 10, step=0.01):
            raise AssertionError("the clipboard did not clear")

    def wl_paste_types(self):
        completed = subprocess.run(["wl-paste", "--list-types"], env=self.env, capture_output=True, timeout=30)
        return completed.stdout.decode().split("\n")[:-1] if completed.returncode == 0 else []

    def wl_paste(self, mime_type):
        """The clipboard's value as bytes, exactly as its owner wrote it; None when wl-paste fails."""
        completed = subprocess.run(["wl-paste", "--no-newline", "--type", mime_type], env=self.env,
                                   capture_output=True, timeout=30)
        return completed.stdout if completed.returncode == 0 else None

    def start_peer(self, argv, env=None):
        """A program whose output lines the test reads as they come (see Peer)."""
        peer = Peer(argv, env or self.env)
        self.line_peers.append(peer)
        return peer

    def press_key_until(self, peer, predicate, attempts=5):
        """Key presses from a virtual keyboard, as real input to the focused window, until the peer
        writes a line for which predicate holds; answers that line. A keyboard that has only just
        appeared may lose its first key while the window learns its keymap: wtype waits a moment
        first, and the press is repeated while the peer has not reacted."""
        for _ in range(attempts):
            result = self.run(["wtype", "-s", "200", "k"])
            if result.status != 0:
                raise AssertionError("wtype failed: %r" % result)
            line = peer.read_line(predicate, 2)
            if line is not None:
                return line
        raise AssertionError("the window never reacted to a key: %r" % peer.lines)

    # Processes left behind ----------------------------------------------------------------------

    def processes_of(self, program):
        """Live processes running program that belong to this session (by its runtime folder)."""
        return processes_running(program, "XDG_RUNTIME_DIR=" + self.runtime)

    def serving_processes(self):
        return self.processes_of(PANESCOUT)

    def end_programs(self):
        """Ends the peers, then the serving processes they left behind, by pid."""
        for peer in reversed(self.line_peers):
            peer.stop()
        for peer in reversed(self.peers):
            if peer.poll() is None:
                stop_process(peer)
        kill_unchanged([(pid, start_time(pid)) for pid in self.serving_processes()])

    def close(self):
        self.end_programs()
        if self.sway.poll() is None:
            stop_process(self.sway, 10)
        shutil.rmtree(self.runtime, True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False
