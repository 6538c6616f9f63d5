"""panescout's clipboard in a headless sway session, through the data-control protocol: files that
native Wayland programs (wl-copy, a GTK 3 window) put on the clipboard, files panescout puts there
read back by them, an owner that never answers, and the choice of route per call."""
import json
import os
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sway_session import SwaySession  # noqa: E402
from wayland_test_case import WaylandTestCase, file_url  # noqa: E402
from desktop_harness import wait_until  # noqa: E402


class SwayClipboard(WaylandTestCase):
    start_session = SwaySession
    file_names = ("a b.txt", "été 日本.png", "hash # sign")

    def setUp(self):
        super().setUp()
        self.folder = os.path.join(self.dir, "folder")
        os.mkdir(self.folder)
        self.session.clear_clipboard()

    def test_reads_what_wl_copy_offers(self):
        a, b, c = self.files
        cases = [
            # Folders are not files.
            ("text/uri-list", "".join(file_url(p) + "\r\n" for p in (a, self.folder, b)), [a, b]),
            ("text/uri-list", "# a comment\n%s\n%s\n" % (file_url(c), file_url(a)), [c, a]),
            ("text/uri-list", "file://localhost%s\r\nfile://elsewhere/x\r\nhttps://example.com/\r\n" % urllib.parse.quote(a),
             [a]),
            ("x-special/gnome-copied-files", "copy\n%s\n%s" % (file_url(b), file_url(c)), [b, c]),
            ("x-special/gnome-copied-files", "cut\n%s" % file_url(a), [a]),
            ("x-special/gnome-copied-files", "paste\n%s" % file_url(a), []),
            ("text/plain", a, []),
            ("text/uri-list", "", []),
        ]
        for mime_type, data, expected in cases:
            with self.subTest(mime_type=mime_type, data=data):
                peer = self.session.wl_copy(data, mime_type)
                files, result = self.read_result()
                self.assertEqual(files, expected, result)
                peer.kill()
                peer.wait()

    def test_gtk_window_copies_files_that_panescout_reads(self):
        gtk = self.start_gtk("copy", *[file_url(p) for p in self.files])
        self.assertEqual(self.session.press_key_until(gtk, lambda line: line in ("copied", "refused")), "copied")
        self.assertTrue(wait_until(lambda: "text/uri-list" in self.session.wl_paste_types(), 10))
        files, result = self.read_result()
        self.assertEqual(files, self.files, result)

    def test_copy_files_read_back_by_wayland_programs(self):
        paths = self.files
        # A folder is not a file, and is left out.
        result = self.session.panescout("--copy-files", self.files[0], self.folder, self.files[1], self.files[2])
        self.assertEqual((result.status, json.loads(result.out), result.err), (0, {"ok": True, "count": 3}, ""))
        self.assertEqual(self.session.wl_paste_types(), ["text/uri-list", "x-special/gnome-copied-files"])
        urls = [file_url(p) for p in paths]
        self.assertEqual(self.session.wl_paste("text/uri-list"), "".join(u + "\r\n" for u in urls).encode())
        self.assertEqual(self.session.wl_paste("x-special/gnome-copied-files"), ("copy\n" + "\n".join(urls)).encode())
        self.assertEqual(self.read(), paths)

        # A GTK application pastes them while it has the focus.
        gtk = self.start_gtk("paste")
        self.session.press_key_until(gtk, lambda line: line.startswith("pasted "))
        self.assertEqual([line[4:] for line in gtk.lines if line.startswith("uri ")], urls)

        # The serving process is on its own, and ends once another program takes the clipboard.
        servers = self.session.serving_processes()
        self.assertEqual(len(servers), 1, servers)
        self.assertNotEqual(os.getsid(servers[0]), os.getsid(0))
        self.assertEqual(os.readlink("/proc/%d/cwd" % servers[0]), "/")
        for fd in (0, 1, 2):
            self.assertEqual(os.readlink("/proc/%d/fd/%d" % (servers[0], fd)), "/dev/null")
        self.session.wl_copy("other", "text/plain")
        self.assertTrue(wait_until(lambda: not self.session.serving_processes(), 10), self.session.serving_processes())
        self.assertEqual(self.read(), [])

    def test_a_second_copy_replaces_the_first(self):
        for paths in ([self.files[0]], [self.files[1], self.files[2]]):
            result = self.session.panescout("--copy-files", *paths)
            self.assertEqual(json.loads(result.out), {"ok": True, "count": len(paths)}, result)
            self.assertEqual(self.read(), paths)
        self.assertTrue(wait_until(lambda: len(self.session.serving_processes()) == 1, 10),
                        self.session.serving_processes())

    def test_owner_that_never_answers(self):
        gtk = self.start_gtk("stall")
        self.assertEqual(self.session.press_key_until(gtk, lambda line: line in ("copied", "refused")), "copied")
        self.assertTrue(wait_until(lambda: "text/uri-list" in self.session.wl_paste_types(), 10))
        files, result = self.read_result()
        self.assertEqual(files, [], result)
        # One conversion's deadline (0.5 s) and the start-up, not a hang.
        self.assertLess(result.seconds, 1.5, result)

    def test_route_chosen_per_call(self):
        path = self.files[0]
        no_wayland = dict(self.session.env, WAYLAND_DISPLAY="wayland-absent")
        nothing = dict(no_wayland)
        nothing.pop("DISPLAY")
        # Without a reachable compositor the X11 route through Xwayland serves the clipboard.
        result = self.session.panescout("--copy-files", path, env=no_wayland)
        self.assertEqual(json.loads(result.out), {"ok": True, "count": 1}, result)
        self.assertEqual(self.read(env=no_wayland), [path])
        xclip = self.session.run(["xclip", "-o", "-selection", "clipboard", "-t", "text/uri-list"], input=b"",
                                 env=no_wayland)
        self.assertEqual(xclip.out, (file_url(path) + "\r\n").encode(), xclip)
        # Without either display: an empty clipboard that refuses the write.
        self.assertEqual(self.read(env=nothing), [])
        result = self.session.panescout("--copy-files", path, env=nothing)
        self.assertEqual((result.status, json.loads(result.out)["ok"]), (3, False), result)


if __name__ == "__main__":
    unittest.main()
