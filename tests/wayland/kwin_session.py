"""A private KWin session (kwin_wayland --virtual --xwayland) for panescout's Wayland tests.

KWin runs as root on a session bus of its own (a dbus-daemon started here), in a runtime folder of
its own. Debian gives /usr/bin/kwin_wayland a file capability, and a sandbox that forbids
programs with capabilities refuses to start it; then a copy without the capability runs, mounted
over the original in a mount namespace of its own (KWin loads its own platform plugin only into
the program at its installed path). A helper program started by KWin once Xwayland is up writes
down the X display and its authority file. Closing the session ends what it started, by pid.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sway_session import PANESCOUT, Result, SwaySession  # noqa: E402,F401
from desktop_harness import die_with_parent, stop_process, wait_until  # noqa: E402

KWIN = "/usr/bin/kwin_wayland"


def _runs_directly():
    try:
        subprocess.run([KWIN, "--version"], capture_output=True, timeout=30)
        return True
    except PermissionError:
        return False


class KWinSession(SwaySession):
    """The helpers of SwaySession (running programs, wl-copy, wl-paste, serving processes) on KWin."""

    def __init__(self):
        self.runtime = tempfile.mkdtemp(prefix="deskhand-kwin-")
        os.chmod(self.runtime, 0o700)
        self.peers, self.line_peers = [], []
        self.kwin = self.bus = None
        self.log_path = os.path.join(self.runtime, "kwin.log")
        try:
            self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        preexec_fn=die_with_parent)
            self.bus_address = self.bus.stdout.readline().decode().strip()
            env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, DBUS_SESSION_BUS_ADDRESS=self.bus_address,
                       QT_QPA_PLATFORM="wayland-org.kde.kwin.qpa", KWIN_XKB_DEFAULT_KEYMAP="1",
                       QT_LOGGING_RULES="kwin_scripting=true")
            for name in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "XAUTHORITY"):
                env.pop(name, None)
            noted = os.path.join(self.runtime, "xwayland")
            # KWin hands its helper programs no arguments of their own: the note is a script file.
            note = os.path.join(self.runtime, "note-xwayland")
            with open(note, "w") as f:
                f.write('#!/bin/sh\necho "$DISPLAY $XAUTHORITY" > %s.tmp && mv %s.tmp %s && exec sleep 100000\n'
                        % (noted, noted, noted))
            os.chmod(note, 0o700)
            kwin = [KWIN, "--virtual", "--xwayland", "--socket", "wayland-deskhand", "--width", "1280", "--height",
                    "800", note]
            if not _runs_directly():
                copy = os.path.join(self.runtime, "kwin_wayland")
                shutil.copy(KWIN, copy)  # the copy carries no capability
                kwin = ["unshare", "-m", "sh", "-c", 'mount --bind "$0" %s && exec "$@"' % KWIN, copy] + kwin
            with open(self.log_path, "wb") as log:
                self.kwin = subprocess.Popen(kwin, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                             stderr=subprocess.STDOUT, cwd="/", preexec_fn=die_with_parent)
            if not wait_until(lambda: os.path.exists(noted) or self.kwin.poll() is not None, 60, step=0.05) \
                    or self.kwin.poll() is not None:
                raise AssertionError("KWin did not start: " + self.log())
            with open(noted) as f:
                self.display, xauthority = (f.read().split() + [""])[:2]
            self.wayland_display = "wayland-deskhand"
            self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.wayland_display,
                            DISPLAY=self.display, DBUS_SESSION_BUS_ADDRESS=self.bus_address, NO_AT_BRIDGE="1")
            if xauthority:
                self.env["XAUTHORITY"] = xauthority
            for name in ("SWAYSOCK", "GDK_BACKEND"):
                self.env.pop(name, None)
        except BaseException:
            self.close()
            raise

    def run_script(self, body):
        """Runs a KWin script of the test's own; answers what it printed on one line after "DESKHAND "
        (the script's print() goes to KWin's log)."""
        self._scripts = getattr(self, "_scripts", 0) + 1
        name = "deskhand-test-%d" % self._scripts
        path = os.path.join(self.runtime, name + ".js")
        with open(path, "w") as f:
            f.write(body)
        marker = "DESKHAND-%d " % self._scripts
        body = body.replace("DESKHAND ", marker)
        with open(path, "w") as f:
            f.write(body)
        for args in (["loadScript", path, name], ["start"]):
            result = self.run(["qdbus", "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting." + args[0], *args[1:]])
            if result.status != 0:
                raise AssertionError("KWin refused the script: %r" % result)
        line = wait_until(lambda: next((ln for ln in self.log_lines() if marker in ln), None), 10)
        self.run(["qdbus", "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting.unloadScript", name])
        if line is None:
            raise AssertionError("the script said nothing: " + self.log())
        return line.split(marker, 1)[1]

    def log_lines(self):
        with open(self.log_path, errors="replace") as f:
            return f.read().splitlines()

    def close(self):
        for peer in reversed(self.line_peers):
            peer.stop()
        for peer in reversed(self.peers):
            if peer.poll() is None:
                stop_process(peer)
        for pid in self.serving_processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        for process in (self.kwin, self.bus):
            if process is not None and process.poll() is None:
                stop_process(process, 10)
        if self.bus is not None and self.bus.stdout:
            self.bus.stdout.close()
        shutil.rmtree(self.runtime, True)
