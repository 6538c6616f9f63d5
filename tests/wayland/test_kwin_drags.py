"""What glidewatch (an X11 client on Xwayland) sees of drags in a headless KWin session, the pointer
driven through KWin's fake-input interface (offered to virtual-pointer by a .desktop file of the
session's): a drag from an X11 window in full, and of a drag from a native Wayland window nothing at
all, whether the X11 window under the pointer takes drops or not. KWin takes the XDND selection on
Xwayland as soon as a native drag starts, refuses its contents to every X11 client but the window
it drops on, and names the types on its window only once the pointer is over a window that takes
drops, after glidewatch has looked; Xwayland never sees the button. These cases state the reach that
docs/panescout-wayland.md documents; should KWin start handing native drags over, they fail and the
documentation is due for a change."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pointer_drag  # noqa: E402
from kwin_session import KWinSession  # noqa: E402
from pointer_drag import TEXT, URL  # noqa: E402

WINDOW_PEER = os.environ.get("WINDOW_PEER", "")
GLIDEWATCH = os.environ.get("GLIDEWATCH", "")
VIRTUAL_POINTER = os.environ.get("VIRTUAL_POINTER", "")
HERE = os.path.dirname(os.path.abspath(__file__))
DRAG_SOURCE = os.path.join(os.path.dirname(HERE), "x11", "drag_source.py")
DROP_TARGET = os.path.join(HERE, "drop_target.py")

# KWin places new windows where it likes: the test puts the source on the left and the target on
# the right, and answers their frames.
PLACE = """
var all = workspace.clientList(), frames = {};
for (var i = 0; i < all.length; ++i) {
  var w = all[i], g = w.frameGeometry;
  if (w.caption == "drag source") w.frameGeometry = {x: 100, y: 250, width: g.width, height: g.height};
  if (w.caption == "target") w.frameGeometry = {x: 700, y: 200, width: g.width, height: g.height};
  g = w.frameGeometry;
  frames[w.caption] = [g.x, g.y, g.width, g.height];
}
print("DESKHAND " + JSON.stringify(frames));
"""


class KWinDrags(unittest.TestCase):
    def setUp(self):
        self.session = KWinSession(fake_input=[VIRTUAL_POINTER])
        self.addCleanup(self.session.close)

    def drag(self, native, drop_target=False):
        """A drag with the left button from a drag source onto an X11 window: one that takes drops
        (a GTK window) or one that does not; answers (glidewatch's records, the drag source's lines,
        the target's lines)."""
        args = ["/usr/bin/python3", DRAG_SOURCE, "--uri-list", URL, "--text", TEXT]
        source = self.session.start_peer(args + (["--wayland"] if native else []))
        self.assertIsNotNone(source.read_line(lambda line: line.startswith("ready "), 30), source.lines)
        if drop_target:
            target = self.session.start_peer(["/usr/bin/python3", DROP_TARGET, "--title", "target"])
        else:
            target = self.session.start_peer([WINDOW_PEER, "target 400x300"])
        target.wait_ready()
        frames = json.loads(self.session.run_script(PLACE))
        # From the lower half of the source's frame (below its title bar) to the target's middle.
        x, y, w, h = frames["drag source"]
        start = (x + w // 2, y + h * 3 // 4)
        x, y, w, h = frames["target"]
        end = (x + w // 2, y + h // 2)
        watch = self.session.start_peer([GLIDEWATCH])
        pointer_drag.drag(self, self.session, VIRTUAL_POINTER, watch, start, end)
        source.read_line(lambda line: line == "drag-end", 5)
        if drop_target:
            target.read_line(lambda line: line.startswith("drop "), 5)
        # Silence counts only from a glidewatch that is still watching.
        self.assertIsNone(watch.popen.poll(), watch.stop())
        return [json.loads(line) for line in watch.lines], source.lines, target.lines

    def test_an_x11_drag_is_seen_in_full(self):
        records, _, _ = self.drag(native=False)
        pointer_drag.assert_seen_in_full(self, records)

    def assert_not_seen(self, records, source):
        # The drag did happen, in the native window...
        self.assertTrue(any(line.startswith("drag-begin ") for line in source), source)
        # ...and glidewatch heard nothing of it: neither the button nor the contents.
        self.assertEqual(records, [])

    def test_a_native_drag_is_not_seen(self):
        records, source, _ = self.drag(native=True)
        self.assert_not_seen(records, source)

    def test_a_native_drag_onto_a_drop_target_is_not_seen(self):
        records, source, target = self.drag(native=True, drop_target=True)
        # KWin carries the drag to the X11 window that takes drops, and only to it.
        self.assertIn("drop text/uri-list %s\\n" % URL, target)
        self.assert_not_seen(records, source)


if __name__ == "__main__":
    unittest.main()
