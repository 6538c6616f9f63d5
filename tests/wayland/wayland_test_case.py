"""What panescout's suites in a Wayland session share: one session for the class, files of the
test's own to copy, panescout's reading of the clipboard and GTK windows on the Wayland backend."""
import json
import os
import shutil
import sys
import tempfile
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sway_session import GTK_CLIPBOARD_PEER  # noqa: E402
from desktop_harness import SessionTestCase  # noqa: E402


def file_url(path):
    return "file://" + urllib.parse.quote(os.fsencode(path), safe="/")


class WaylandTestCase(SessionTestCase):
    """self.files: a file for each of file_names, in a folder of the test's own. The peers a test
    started end with it, so that none holds the clipboard for the next."""

    file_names = ("a b.txt", "été.png")

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="panescout-wayland-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.files = []
        for name in self.file_names:
            path = os.path.join(self.dir, name)
            with open(path, "wb") as f:
                f.write(b"x")
            self.files.append(path)

    def tearDown(self):
        for peer in self.session.line_peers:
            peer.stop()
        self.session.line_peers.clear()
        for peer in self.session.peers:
            if peer.poll() is None:
                peer.kill()
                peer.wait()
        self.session.peers.clear()

    def read_result(self, env=None):
        """The files panescout reads from the clipboard, and its result."""
        result = self.session.panescout("--read-clipboard-files", env=env)
        self.assertEqual((result.status, result.err), (0, ""), result)
        return json.loads(result.out), result

    def read(self, env=None):
        return self.read_result(env)[0]

    def start_gtk(self, *args):
        """gtk-clipboard-peer on the Wayland backend, once its window shows."""
        peer = self.session.start_peer([GTK_CLIPBOARD_PEER, *args], env=dict(self.session.env, GDK_BACKEND="wayland"))
        if peer.read_line(lambda line: line == "mapped", 30) is None:
            self.fail("the GTK window never showed: " + peer.stop())
        return peer
