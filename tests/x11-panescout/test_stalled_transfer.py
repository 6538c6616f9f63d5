"""A requestor that stops reading a large answer halfway: panescout's serving process goes on serving
others meanwhile, waits for it a while, and drops the transfer after 30 s without progress. A slow
paste under way when another program takes the clipboard is finished all the same."""
import json
import os
import shutil
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panescout_desktop import CLIPBOARD_PEER, Desktop, read_clipboard_files, wait_until  # noqa: E402


class StalledTransfer(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(window_manager=False)
        self.addCleanup(self.desktop.close)
        self.dir = tempfile.mkdtemp(prefix="panescout-stall-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        # Large enough for several INCR pieces.
        self.paths = []
        for i in range(3000):
            path = os.path.join(self.dir, "%04d-%s" % (i, "s" * 200))
            open(path, "wb").close()
            self.paths.append(path)
        result = self.desktop.panescout("--copy-files", *self.paths)
        self.assertEqual(json.loads(result.out), {"ok": True, "count": 3000})

    def read_files(self):
        return read_clipboard_files(self, self.desktop)

    def stall(self, seconds):
        probe = self.desktop.run([CLIPBOARD_PEER, "read", "text/uri-list", "--stall-seconds", str(seconds)],
                                 timeout=120)
        lines = probe.out.splitlines()
        self.assertEqual(lines[0], "incr yes", probe)
        return lines[-1]

    def test_short_stall_is_waited_for(self):
        self.assertEqual(self.stall(2), "resumed yes")

    def test_stalled_requestor_blocks_nobody_and_is_dropped_after_thirty_seconds(self):
        outcome = {}
        staller = threading.Thread(target=lambda: outcome.setdefault("line", self.stall(32)))
        staller.start()
        try:
            # While one requestor sits on its transfer, others are answered in full.
            for _ in range(2):
                self.assertEqual(self.read_files(), self.paths)
        finally:
            staller.join(timeout=120)
        self.assertEqual(outcome.get("line"), "resumed no")
        # Dropping the transfer did not end the server.
        self.assertEqual(len(self.desktop.serving_processes()), 1)
        self.assertEqual(self.read_files(), self.paths)

    def test_paste_under_way_is_finished_after_another_program_takes_the_clipboard(self):
        paste = self.desktop.start_peer([CLIPBOARD_PEER, "read", "text/uri-list", "--slow-seconds", "2"])
        self.assertIsNotNone(paste.read_line(lambda line: line == "first-piece", 10), paste.lines)
        self.desktop.xclip_in("taken by another program")
        value = paste.read_line(lambda line: line.startswith("value "), 30)
        self.assertIsNotNone(value, paste.lines)
        served = bytes.fromhex(value.split()[1]).decode("ascii").split("\r\n")[:-1]
        self.assertEqual(len(served), len(self.paths), "the paste was cut short")
        # Then the server ends, and the clipboard is the other program's.
        self.assertTrue(wait_until(lambda: not self.desktop.serving_processes(), 10), "the server stayed")
        self.assertEqual(self.desktop.xclip_out(), b"taken by another program")


if __name__ == "__main__":
    unittest.main()
