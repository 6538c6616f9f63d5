"""panescout --read-clipboard-files against real owners of CLIPBOARD on Xvfb: xclip with both file
list formats, large lists that come by INCR, an owner that never answers, and no owner at all."""
import json
import os
import shutil
import sys
import tempfile
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panescout_desktop import CLIPBOARD_PEER, Desktop  # noqa: E402


def file_url(path):
    # Our own spelling, as a file manager writes it: every byte outside the unreserved set encoded.
    return "file://" + urllib.parse.quote(os.fsencode(path), safe="/")


def make_file(path, data=b"x"):
    with open(path, "wb") as f:
        f.write(data)
    return path


class ReadClipboard(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(window_manager=False)
        self.addCleanup(self.desktop.close)
        self.dir = tempfile.mkdtemp(prefix="panescout-read-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def read(self):
        result = self.desktop.panescout("--read-clipboard-files", "ignored", "--copy-files")
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.err, "", result)
        self.assertTrue(result.out.endswith("\n") and result.out.count("\n") == 1, result)
        return json.loads(result.out)

    def test_nobody_owns_the_clipboard(self):
        self.assertEqual(self.read(), [])

    def test_uri_list_from_xclip(self):
        spaced = make_file(os.path.join(self.dir, "a file with spaces.txt"))
        accented = make_file(os.path.join(self.dir, "été 日本 #1.png"))
        folder = os.path.join(self.dir, "a folder")
        os.mkdir(folder)
        missing = os.path.join(self.dir, "gone.txt")
        plain = make_file(os.path.join(self.dir, "plain.txt"))
        lines = [
            "# a comment line is no entry",
            file_url(spaced),
            file_url(folder),
            file_url(missing),
            "https://example.org/picture.png",
            "file://otherhost" + urllib.parse.quote(plain),  # another machine's file of the same name
            "file://localhost" + urllib.parse.quote(accented),
            file_url(spaced),  # listed once, at its first place
            file_url(plain),
        ]
        self.desktop.xclip_in("\r\n".join(lines) + "\r\n", target="text/uri-list")
        self.assertEqual(self.read(), [spaced, accented, plain])

    def test_gnome_copied_files_when_there_is_no_uri_list(self):
        first = make_file(os.path.join(self.dir, "first #.txt"))
        second = make_file(os.path.join(self.dir, "zweite Datei ä.txt"))
        self.desktop.xclip_in("copy\n%s\n%s" % (file_url(second), file_url(first)),
                              target="x-special/gnome-copied-files")
        self.assertEqual(self.read(), [second, first])
        self.desktop.xclip_in("cut\n%s" % file_url(first), target="x-special/gnome-copied-files")
        self.assertEqual(self.read(), [first])

    def test_text_is_not_a_file_list(self):
        # A path or URL as plain text is what a user copied from a text field, not files.
        path = make_file(os.path.join(self.dir, "named.txt"))
        self.desktop.xclip_in(file_url(path))
        self.assertEqual(self.desktop.xclip_out("UTF8_STRING"), file_url(path).encode())
        self.assertEqual(self.read(), [])

    def test_name_that_is_not_utf8_is_skipped(self):
        bad = make_file(os.fsencode(self.dir) + b"/bad \xff name.txt")
        good = make_file(os.path.join(self.dir, "good.txt"))
        self.assertTrue(os.path.exists(bad))
        self.desktop.xclip_in(b"file://" + urllib.parse.quote_from_bytes(bad).encode() + b"\r\n" +
                              file_url(good).encode() + b"\r\n", target="text/uri-list")
        self.assertEqual(self.read(), [good])

    def test_three_thousand_paths_through_incr(self):
        # Long names, so that the list is larger than xclip sends in one piece (about 1 MB).
        folder = os.path.join(self.dir, "d" * 200)
        os.mkdir(folder)
        paths = [make_file(os.path.join(folder, "%04d é # %s" % (i, "n" * 180))) for i in range(3000)]
        text = "".join(file_url(p) + "\r\n" for p in paths)
        self.assertGreater(len(text), 1100000)
        self.desktop.xclip_in(text, target="text/uri-list")
        probe = self.desktop.run([CLIPBOARD_PEER, "read", "text/uri-list"])
        self.assertIn("incr yes", probe.out.splitlines(), probe)
        self.assertEqual(self.read(), paths)

    def test_owner_that_never_answers_gives_an_empty_list_in_time(self):
        owner = self.desktop.start_peer([CLIPBOARD_PEER, "silent-owner"])
        owner.wait_ready()
        result = self.desktop.panescout("--read-clipboard-files")
        self.assertEqual((result.status, result.out, result.err), (0, "[]\n", ""), result)
        # One conversion's deadline is half a second; this bound only catches a hang.
        self.assertLess(result.seconds, 3.0, result)
        self.assertIsNone(owner.popen.poll(), "the owner is still there: the answer did not wait for it to go")

    def test_an_event_loop_turn_does_not_sleep_through_events_a_reply_has_queued(self):
        # Waiting for a reply reads the events before it off the socket; a turn that polled the
        # socket before looking at the queue would sleep until its deadline (5 s here).
        result = self.desktop.run([os.environ["XCB_TURN_PROBE"]])
        self.assertEqual(result.status, 0, result)
        turn = json.loads(result.out)
        self.assertEqual((turn["turnHandled"], turn["propertyNotifies"]), (True, 1), turn)
        self.assertLess(turn["elapsedMicroseconds"], 2500000, turn)


if __name__ == "__main__":
    unittest.main()
