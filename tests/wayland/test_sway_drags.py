"""What glidewatch (an X11 client on Xwayland) sees of drags in a headless sway session, the
pointer driven through wlroots' virtual-pointer protocol: a drag from an X11 window in full, and of
a drag from a native Wayland window nothing at all (sway hands no native drag to Xwayland). The
second case states the reach that docs/panescout-wayland.md documents; should sway start handing
native drags over, it fails and the documentation is due for a change."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pointer_drag  # noqa: E402
from pointer_drag import TEXT, URL  # noqa: E402
from sway_session import SwaySession  # noqa: E402

WINDOW_PEER = os.environ.get("WINDOW_PEER", "")
GLIDEWATCH = os.environ.get("GLIDEWATCH", "")
VIRTUAL_POINTER = os.environ.get("VIRTUAL_POINTER", "")
DRAG_SOURCE = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "x11", "drag_source.py")


class SwayDrags(unittest.TestCase):
    def setUp(self):
        self.session = SwaySession()
        self.addCleanup(self.session.close)

    def drag(self, native):
        """A drag with the left button from a drag source on the left half of the screen onto an X11
        window on the right half; answers (glidewatch's records, the drag source's lines)."""
        args = ["/usr/bin/python3", DRAG_SOURCE, "--uri-list", URL, "--text", TEXT]
        source = self.session.start_peer(args + (["--wayland"] if native else []))
        self.assertIsNotNone(source.read_line(lambda line: line.startswith("ready "), 30), source.lines)
        # sway tiles the two windows side by side: the source left, the X11 window right.
        self.session.start_peer([WINDOW_PEER, "target 400x300"]).wait_ready()
        watch = self.session.start_peer([GLIDEWATCH])
        pointer_drag.drag(self, self.session, VIRTUAL_POINTER, watch, (320, 400), (950, 400))
        source.read_line(lambda line: line == "drag-end", 5)
        return [json.loads(line) for line in watch.lines], source.lines

    def test_an_x11_drag_is_seen_in_full(self):
        records, _ = self.drag(native=False)
        pointer_drag.assert_seen_in_full(self, records)

    def test_a_native_drag_is_not_seen(self):
        records, source = self.drag(native=True)
        # The drag did happen, in the native window...
        self.assertTrue(any(line.startswith("drag-begin ") for line in source), source)
        # ...and nothing of it reached Xwayland: neither the button nor the contents.
        self.assertEqual(records, [])


if __name__ == "__main__":
    unittest.main()
