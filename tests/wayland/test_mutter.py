"""panescout in a headless GNOME session (mutter --headless --wayland): mutter offers no
data-control protocol, so the clipboard goes through Xwayland's CLIPBOARD, which mutter shares with
native Wayland programs both ways; the window list is Xwayland's, native windows missing."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mutter_session import MutterSession  # noqa: E402
from wayland_test_case import WaylandTestCase, file_url  # noqa: E402
from desktop_harness import wait_until  # noqa: E402

WINDOW_PEER = os.environ.get("WINDOW_PEER", "")
GLIDEWATCH = os.environ.get("GLIDEWATCH", "")
DRAG_SOURCE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "x11", "drag_source.py")


class Mutter(WaylandTestCase):
    start_session = MutterSession

    def test_copy_reaches_a_native_wayland_program(self):
        result = self.session.panescout("--copy-files", *self.files)
        self.assertEqual((result.status, json.loads(result.out)), (0, {"ok": True, "count": 2}), result)
        # The serving process serves Xwayland's CLIPBOARD: there is no data-control clipboard.
        self.assertEqual(len(self.session.serving_processes()), 1)
        peer = self.start_gtk("paste")
        self.session.press_key_until(peer, lambda line: line.startswith("pasted "))
        self.assertEqual([line[4:] for line in peer.lines if line.startswith("uri ")],
                         [file_url(p) for p in self.files])

    def test_read_what_a_native_wayland_program_copied(self):
        peer = self.start_gtk("copy", *[file_url(p) for p in reversed(self.files)])
        self.assertEqual(self.session.press_key_until(peer, lambda line: line in ("copied", "refused")), "copied")
        self.assertTrue(wait_until(lambda: self.read() == list(reversed(self.files)), 10), self.read())
        # Only the X11 route reaches it: without Xwayland's display nothing is read.
        env = dict(self.session.env)
        env.pop("DISPLAY")
        self.assertEqual(self.read(env=env), [])

    def drag(self, native):
        """Drags a file and a text from a GTK window (a native Wayland one, or an X11 one) with the
        left button onto an X11 window; answers what glidewatch printed meanwhile."""
        url = file_url(self.files[0])
        args = ["/usr/bin/python3", DRAG_SOURCE, "--uri-list", url, "--text", "dragged words"]
        # A maximised native window: its place is known without asking the compositor.
        source = self.session.start_peer(args + (["--wayland", "--maximize"] if native else []))
        ready = source.read_line(lambda line: line.startswith("ready "), 30)
        self.assertIsNotNone(ready, source.lines)
        x, y, w, h = (int(v) for v in ready.split()[1:])
        target = self.session.start_peer([WINDOW_PEER, "target 300x200 at=900,500"])
        target.wait_ready()
        watch = self.session.start_peer([GLIDEWATCH])
        watch.read_line(lambda line: False, 1.0)  # its first samples
        start = (x + min(w, 200) // 2, y + min(h, 120) // 2)
        self.session.pointer_to(*start)
        watch.read_line(lambda line: False, 0.3)  # the window takes the pointer
        self.session.left_button(True)
        watch.read_line(lambda line: False, 0.2)
        # Onto the X11 window (300x200 at 900,500): mutter hands a native drag to Xwayland only
        # while the pointer is over an X11 window.
        end, steps = (1050, 600), 30
        for _ in range(steps):
            self.session.pointer_by((end[0] - start[0]) / steps, (end[1] - start[1]) / steps)
            watch.read_line(lambda line: False, 0.03)
        # Small moves over the X11 window, as a hand makes them.
        for _ in range(5):
            self.session.pointer_by(2, 0)
            watch.read_line(lambda line: False, 0.4)
        self.session.left_button(False)
        watch.read_line(lambda line: False, 1.0)
        return [json.loads(line) for line in watch.lines]

    def test_glidewatch_sees_a_native_drags_contents_but_not_its_button(self):
        records = self.drag(native=True)
        payloads = [r["payload"] for r in records if "payload" in r]
        self.assertTrue(payloads, records)
        self.assertIn(file_url(self.files[0]), payloads[0]["urls"])
        self.assertIn("dragged words", payloads[0]["text"])
        # The button of a native drag never reaches Xwayland.
        self.assertEqual([r for r in records if "mouseLeftDown" in r], [], records)

    def test_glidewatch_sees_an_x11_drag_in_full(self):
        records = self.drag(native=False)
        self.assertIn({"mouseLeftDown": True}, records)
        self.assertIn({"mouseLeftDown": False}, records)
        payloads = [r["payload"] for r in records if "payload" in r]
        self.assertTrue(payloads, records)
        self.assertIn(file_url(self.files[0]), payloads[0]["urls"])

    def test_window_list_holds_xwayland_windows_only(self):
        self.start_gtk("paste")
        x11 = self.session.start_peer([WINDOW_PEER, "plain 500x300 at=60,80"])
        x11.wait_ready()
        listed = wait_until(lambda: json.loads(self.session.panescout().out), 10)
        self.assertIsNotNone(listed)
        self.assertEqual(len(listed), 1, listed)
        self.assertGreaterEqual(listed[0]["w"], 500)
        self.assertGreaterEqual(listed[0]["h"], 300)


if __name__ == "__main__":
    unittest.main()
