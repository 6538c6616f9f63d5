"""panescout against a display of the test's own that offers data-control (zwlr, and ext when
told) and then keeps, cancels, refuses or never confirms the selection: "ok" is true only for a
serving process that holds the clipboard, and a refused or unconfirmed write is status 3 with no
process left behind, within the shared deadline (2 s) and its margin (1 s). Also: the ext protocol
is the one bound where both are offered, for reads and writes alike."""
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

    def start_display(self, *args, offer_file=False):
        """The test's display in a runtime folder of its own, with a file there (on the clipboard
        when offer_file); answers (display, environment, the file's path)."""
        runtime = tempfile.mkdtemp(prefix="deskhand-fake-")
        self.addCleanup(shutil.rmtree, runtime, True)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime)
        for name in ("WAYLAND_DISPLAY", "DISPLAY", "SWAYSOCK", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        path = os.path.join(runtime, "file.txt")
        open(path, "wb").close()
        display = Peer([FAKE_COMPOSITOR, *args] + (["--offer", "file://" + path] if offer_file else []), env)
        self.addCleanup(display.stop)
        display.wait_ready()
        return display, dict(env, WAYLAND_DISPLAY="wayland-fake"), path

    def panescout(self, env, *args):
        started = time.monotonic()
        completed = subprocess.run([PANESCOUT, *args], env=env, capture_output=True, text=True, timeout=30,
                                   preexec_fn=die_with_parent)
        return completed, time.monotonic() - started

    def copy_with(self, mode):
        _, env, path = self.start_display(mode)
        runtime = env["XDG_RUNTIME_DIR"]
        completed, seconds = self.panescout(env, "--copy-files", path)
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
                    # A compositor that stops answering before the decision: panescout gives up at
                    # the deadline it shares with the serving process, which leaves the clipboard
                    # alone. (After the decision panescout waits for the compositor's answer: a
                    # failure reported then could hide a clipboard that did change.)
                    self.assertGreater(seconds, 1.9)

    def test_ext_protocol_preferred_for_reads_and_writes(self):
        for extra, manager in ((["--ext"], "ext_data_control_manager_v1"), ([], "zwlr_data_control_manager_v1")):
            with self.subTest(manager=manager):
                display, env, path = self.start_display("keep", *extra, offer_file=True)
                completed, _ = self.panescout(env, "--read-clipboard-files")
                self.assertEqual((completed.returncode, json.loads(completed.stdout)), (0, [path]), completed)
                completed, _ = self.panescout(env, "--copy-files", path)
                self.assertEqual(json.loads(completed.stdout), {"ok": True, "count": 1}, completed)
                for pid in self.serving_processes(env["XDG_RUNTIME_DIR"]):
                    self.addCleanup(os.kill, pid, signal.SIGKILL)
                display.read_line(lambda line: False, 0.2)
                bound = [line for line in display.lines if line.startswith("bound ")]
                # Both the read and the serving process bound the newer protocol where offered.
                self.assertEqual(bound, ["bound " + manager] * 2, display.lines)
    def test_a_system_without_the_wayland_library(self):
        """libwayland-client is opened only when needed; where it cannot be, the session counts as
        one without a Wayland display (here: none at all), never as a failure of the program."""
        library = os.path.realpath("/usr/lib/x86_64-linux-gnu/libwayland-client.so.0")
        if not os.path.exists(library) or os.geteuid() != 0:
            self.skipTest("needs root for a mount namespace that hides " + library)
        display, env, path = self.start_display("keep", offer_file=True)
        hidden = ["unshare", "-m", "sh", "-c", 'mount --bind /dev/null "$0" && exec "$@"', library, PANESCOUT]
        for args, expected, status in ((["--read-clipboard-files"], [], 0),
                                       (["--copy-files", path], {"ok": False, "count": 1}, 3)):
            with self.subTest(args=args):
                completed = subprocess.run(hidden + args, env=env, capture_output=True, text=True, timeout=30,
                                           preexec_fn=die_with_parent)
                self.assertEqual((completed.returncode, json.loads(completed.stdout)), (status, expected), completed)
        self.assertEqual(self.serving_processes(env["XDG_RUNTIME_DIR"]), [])
        display.read_line(lambda line: False, 0.2)
        self.assertFalse([line for line in display.lines if line.startswith("bound ")], display.lines)
        # The same calls with the library in place reach the display.
        completed, _ = self.panescout(env, "--read-clipboard-files")
        self.assertEqual(json.loads(completed.stdout), [path], completed)


if __name__ == "__main__":
    unittest.main()
