"""A private KWin session (kwin_wayland --virtual --xwayland) for panescout's Wayland tests.

KWin runs as root on a session bus of its own (a dbus-daemon started here), in a runtime folder of
its own. Debian gives /usr/bin/kwin_wayland a file capability, and a sandbox that forbids
programs with capabilities refuses to start it; then a copy without the capability runs, mounted
over the original in a mount namespace of its own (KWin loads its own platform plugin only into
the program at its installed path). A helper program started by KWin once Xwayland is up writes
down the X display and its authority file. Programs named when the session starts get KWin's
fake-input interface, which KWin offers only to programs listed by a .desktop file: one each, in a
data folder of the session's own that KWin is told about before it starts. Closing the session ends
what it started, by pid.
"""
import os
import shlex
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bus_session import WAYLAND_DISPLAY, BusSession  # noqa: E402
from desktop_harness import wait_until  # noqa: E402

KWIN = "/usr/bin/kwin_wayland"


def _runs_directly():
    try:
        subprocess.run([KWIN, "--version"], capture_output=True, timeout=30)
        return True
    except PermissionError:
        return False


class KWinSession(BusSession):
    """The helpers of SwaySession (running programs, wl-copy, wl-paste, serving processes) on KWin."""

    name = "KWin"

    def __init__(self, fake_input=()):
        """fake_input: the programs that may use KWin's fake-input interface."""
        self.fake_input = list(fake_input)
        super().__init__()

    def compositor_env(self):
        env = {"QT_QPA_PLATFORM": "wayland-org.kde.kwin.qpa", "KWIN_XKB_DEFAULT_KEYMAP": "1",
               "QT_LOGGING_RULES": "kwin_scripting=true"}
        if self.fake_input:
            # KWin finds the .desktop file through KService, by the canonical path of the client's
            # executable; KService keeps its index of the applications in XDG_CACHE_HOME.
            share = os.path.join(self.runtime, "share")
            os.makedirs(os.path.join(share, "applications"))
            for number, program in enumerate(self.fake_input):
                with open(os.path.join(share, "applications", "deskhand-test-%d.desktop" % number), "w") as f:
                    f.write("[Desktop Entry]\nType=Application\nName=%s\nExec=%s\n"
                            "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n"
                            % (os.path.basename(program), shlex.quote(os.path.realpath(program))))
            env["XDG_DATA_DIRS"] = share + ":" + (os.environ.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share")
            env["XDG_CACHE_HOME"] = os.path.join(self.runtime, "cache")
        return env

    def compositor_command(self, note):
        kwin = [KWIN, "--virtual", "--xwayland", "--socket", WAYLAND_DISPLAY, "--width", "1280", "--height", "800",
                note]
        if not _runs_directly():
            copy = os.path.join(self.runtime, "kwin_wayland")
            shutil.copy(KWIN, copy)  # the copy carries no capability
            kwin = ["unshare", "-m", "sh", "-c", 'mount --bind "$0" %s && exec "$@"' % KWIN, copy] + kwin
        return kwin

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
