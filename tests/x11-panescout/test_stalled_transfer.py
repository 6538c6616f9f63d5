"""A requestor that stops reading a large answer halfway: panescout's serving process goes on serving
others meanwhile, waits for it a while, and drops the transfer after 30 s without progress."""
import json
import os
import shutil
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panescout_desktop import CLIPBOARD_PEER, Desktop, read_clipboard_files  # noqa: E402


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


if __name__ == "__main__":
    unittest.main()
