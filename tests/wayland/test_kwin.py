"""panescout in a headless KWin session (kwin_wayland --virtual --xwayland): the clipboard through
KWin's data-control protocol both ways with wl-copy and wl-paste, and the window list from a KWin
script, checked against the view of a script of the test's own."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kwin_session import KWinSession  # noqa: E402
from wayland_test_case import WaylandTestCase, file_url  # noqa: E402
from desktop_harness import wait_until  # noqa: E402

WINDOW_PEER = os.environ.get("WINDOW_PEER", "")

# The test's own view: every window with its stacking position, kind, state and frame.
VIEW = """
var all = workspace.clientList();
var view = [];
for (var i = 0; i < all.length; ++i) {
  var w = all[i], g = w.frameGeometry;
  view.push({caption: w.caption, stacking: w.stackingOrder, ordinary: !!(w.normalWindow || w.dialog),
             minimized: !!w.minimized, current: !!(w.onAllDesktops || w.desktop == workspace.currentDesktop),
             frame: [g.x, g.y, g.width, g.height]});
}
print("DESKHAND " + JSON.stringify(view));
"""


class KWin(WaylandTestCase):
    start_session = KWinSession

    def test_clipboard_both_ways(self):
        a, b = self.files
        cases = [
            ("text/uri-list", "%s\r\n%s\r\n" % (file_url(a), file_url(b)), [a, b]),
            ("x-special/gnome-copied-files", "copy\n%s" % file_url(b), [b]),
            ("text/plain", a, []),
        ]
        for mime_type, data, expected in cases:
            with self.subTest(mime_type=mime_type):
                peer = self.session.wl_copy(data, mime_type)
                self.assertEqual(self.read(), expected)
                peer.kill()
                peer.wait()
        result = self.session.panescout("--copy-files", a, b)
        self.assertEqual((result.status, json.loads(result.out)), (0, {"ok": True, "count": 2}), result)
        self.assertEqual(self.session.wl_paste_types(), ["text/uri-list", "x-special/gnome-copied-files"])
        urls = [file_url(a), file_url(b)]
        self.assertEqual(self.session.wl_paste("text/uri-list"), "".join(u + "\r\n" for u in urls).encode())
        self.assertEqual(self.session.wl_paste("x-special/gnome-copied-files"), ("copy\n" + "\n".join(urls)).encode())
        self.assertEqual(self.read(), [a, b])
        self.assertEqual(len(self.session.serving_processes()), 1)
        self.session.wl_copy("other", "text/plain")
        self.assertTrue(wait_until(lambda: not self.session.serving_processes(), 10))

    def view(self):
        return json.loads(self.session.run_script(VIEW))

    def test_window_list_matches_kwins_view(self):
        self.start_gtk("paste")
        x11 = self.session.start_peer([WINDOW_PEER, "plain 500x300 at=60,80", "dialog 300x200 type=DIALOG",
                                       "dock 1280x40 type=DOCK", "tool 300x200 type=UTILITY", "gone 400x300"])
        x11.wait_ready()
        self.assertTrue(wait_until(lambda: len(self.view()) == 6, 10), self.view())
        self.session.run_script("""
var all = workspace.clientList();
for (var i = 0; i < all.length; ++i) if (all[i].caption == "gone") all[i].minimized = true;
for (var i = 0; i < all.length; ++i) if (all[i].caption == "plain") workspace.activeClient = all[i];
print("DESKHAND done");
""")
        view = self.view()
        expected = [w["frame"] for w in sorted(view, key=lambda w: -w["stacking"])
                    if w["ordinary"] and not w["minimized"] and w["current"] and w["frame"][2] > 100
                    and w["frame"][3] > 50]
        result = self.session.panescout()
        self.assertEqual((result.status, result.err), (0, ""), result)
        listed = [[r["x"], r["y"], r["w"], r["h"]] for r in json.loads(result.out)]
        self.assertEqual(listed, expected, view)
        captions = {w["caption"]: w for w in view}
        self.assertEqual(len(listed), 3, view)  # plain, dialog and the native window
        # The window raised last is in front; the minimised one, the dock and the utility are out.
        self.assertEqual(listed[0], captions["plain"]["frame"])
        for name in ("gone", "dock", "tool"):
            self.assertNotIn(captions[name]["frame"], listed, name)
        # The frame holds KWin's decorations around the 500x300 client: a title bar at least.
        plain = captions["plain"]["frame"]
        self.assertTrue(plain[2] >= 500 and plain[3] > 300, plain)
        # The script is gone again.
        self.assertEqual([n for n in os.listdir(self.session.runtime) if n.startswith("panescout-kwin-")], [])


if __name__ == "__main__":
    unittest.main()
