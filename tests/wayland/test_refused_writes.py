"""panescout --copy-files against a display of the test's own that offers data-control and then
keeps, cancels, refuses or never confirms the selection: "ok" is true only for a serving process
that holds the clipboard, and a refused or unconfirmed write is status 3 with no process left
behind, within the shared deadline (2 s) and its margin (1 s)."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sway_session import PANESCOUT, Peer  # noqa: E402
from desktop_harness import all_pids, die_with_parent, stat_fields, wait_until  # noqa: E402

FAKE_COMPOSITOR = os.environ.get("FAKE_COMPOSITOR", "")


class RefusedWrites(unittest.TestCase):
    def serving_processes(self, runtime):
        marker = ("XDG_RUNTIME_DIR=" + runtime).encode() + b"\0"
        found = []
        for pid in all_pids():
            try:
                if os.path.realpath("/proc/%d/exe" % pid) != os.path.realpath(PANESCOUT) or stat_fields(pid)[0] == "Z":
                    continue
                with open("/proc/%d/environ" % pid, "rb") as f:
                    if marker in f.read() + b"\0":
                        found.append(pid)
            except OSError:
                continue
        return found

    def copy_with(self, mode):
        runtime = tempfile.mkdtemp(prefix="deskhand-fake-")
        self.addCleanup(shutil.rmtree, runtime, True)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        for name in ("WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        display = Peer([FAKE_COMPOSITOR, mode], env)
        self.addCleanup(display.stop)
        display.wait_ready()
        path = os.path.join(runtime, "file.txt")
        open(path, "wb").close()
        started = time.monotonic()
        completed = subprocess.run([PANESCOUT, "--copy-files", path], env=dict(env, WAYLAND_DISPLAY="wayland-fake"),
                                   capture_output=True, text=True, timeout=30, preexec_fn=die_with_parent)
        seconds = time.monotonic() - started
        servers = self.serving_processes(runtime)
        for pid in servers:
            self.addCleanup(os.kill, pid, signal.SIGKILL)
        return completed, seconds, servers, runtime

    def test_outcomes(self):
        cases = [
            # mode, status, ok, a serving process left, most seconds
            ("keep", 0, True, True, 1.5),
            ("cancel", 3, False, False, 1.5),
            ("refuse", 3, False, False, 1.5),
            ("hang", 3, False, False, 3.5),
        ]
        for mode, status, ok, serving, most in cases:
            with self.subTest(mode=mode):
                completed, seconds, servers, runtime = self.copy_with(mode)
                self.assertEqual((completed.returncode, completed.stderr), (status, ""), completed)
                self.assertEqual(json.loads(completed.stdout), {"ok": ok, "count": 1})
                self.assertLess(seconds, most)
                if serving:
                    self.assertEqual(len(servers), 1, servers)
                else:
                    # Nothing holds the clipboard after a write reported as failed.
                    self.assertTrue(wait_until(lambda: not self.serving_processes(runtime), 5),
                                    self.serving_processes(runtime))
                if mode == "hang":
                    # The serving process gave up at the deadline it shares with panescout.
                    self.assertGreater(seconds, 1.9)


if __name__ == "__main__":
    unittest.main()
