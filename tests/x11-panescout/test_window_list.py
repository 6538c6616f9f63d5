"""panescout's window listing on Xvfb, with openbox, without any window manager, and after the
window manager died. Every rectangle is checked against what xwininfo reports for the same window."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panescout_desktop import Desktop, rect_of, wait_until  # noqa: E402


class Listing:
    def list_windows(self, *args):
        result = self.desktop.panescout(*args)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(result.err, "", result)
        return [rect_of(record) for record in json.loads(result.out)]

    def expected(self, ids, names, with_frame=True):
        rects = [self.desktop.frame_rect(ids[name], with_frame) for name in names]
        return [r for r in rects if r[2] > 100 and r[3] > 50]


class WithOpenbox(Listing, unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(window_manager=True)
        self.addCleanup(self.desktop.close)

        def desktops():
            out = self.desktop.run(["xprop", "-root", "_NET_NUMBER_OF_DESKTOPS"]).out
            return int(out.split("=")[1]) if "=" in out else 0

        # A second desktop to move a window to; openbox usually starts with four.
        if desktops() < 2:
            self.desktop.run(["wmctrl", "-n", "2"])
            self.assertTrue(wait_until(lambda: desktops() >= 2, 10))

    def resize_frame(self, window, width, height):
        """Sizes the client so that its frame (client plus frame extents) is width by height."""
        left, right, top, bottom = self.desktop.xwininfo(window)["frame"]
        self.desktop.run(["xdotool", "windowsize", window, str(width - left - right), str(height - top - bottom)])
        self.assertTrue(wait_until(lambda: self.desktop.frame_rect(window)[2:] == (width, height), 10),
                        (window, self.desktop.xwininfo(window)))

    def front_to_back(self, ids):
        by_id = {window: name for name, window in ids.items()}
        return [by_id[w] for w in reversed(self.desktop.stacking()) if w in by_id]

    def test_ordinary_windows_of_sufficient_size_match_xwininfo(self):
        _, ids = self.desktop.start_windows(
            "over 150x120 at=20,30",
            "narrow 150x120 at=200,30",
            "short 150x120 at=400,30",
            "big 300x200 at=600,30",
            "dialog 250x150 at=20,300 type=DIALOG",
            "minimised 300x200 at=300,300",
            "elsewhere 300x200 at=650,300",
            "dock 600x60 at=0,740 type=DOCK",
            "utility 300x200 at=700,500 type=UTILITY",
            "backdrop 1280x800 type=DESKTOP",
        )
        self.resize_frame(ids["over"], 101, 51)
        self.resize_frame(ids["narrow"], 100, 51)
        self.resize_frame(ids["short"], 101, 50)
        self.desktop.run(["xdotool", "windowminimize", ids["minimised"]])
        self.desktop.run(["wmctrl", "-i", "-r", ids["elsewhere"], "-t", "1"])
        for name in ("minimised", "elsewhere"):
            unmapped = lambda: "IsUnMapped" in self.desktop.run(["xwininfo", "-id", ids[name]]).out  # noqa: E731
            self.assertTrue(wait_until(unmapped, 10), name)

        listed = self.list_windows()
        shown = [name for name in self.front_to_back(ids) if name in ("over", "narrow", "short", "big", "dialog")]
        self.assertEqual(listed, self.expected(ids, shown))
        self.assertIn((self.desktop.frame_rect(ids["over"])), listed)
        self.assertEqual(len(listed), 3, listed)  # over, big, dialog
        # The frame widens the client: with openbox's decorations the two differ.
        info = self.desktop.xwininfo(ids["big"])
        self.assertNotEqual(info["frame"], (0, 0, 0, 0))
        self.assertNotIn((info["x"], info["y"], info["w"], info["h"]), listed)

        # Back from the other desktop and from the task bar, they are listed again.
        self.desktop.run(["wmctrl", "-i", "-r", ids["elsewhere"], "-t", "0"])
        self.desktop.run(["wmctrl", "-i", "-a", ids["minimised"]])
        def settled():
            # openbox animates the restore, so both sides are read until they stop moving.
            shown = [name for name in self.front_to_back(ids)
                     if name in ("over", "narrow", "short", "big", "dialog", "minimised", "elsewhere")]
            expected = self.expected(ids, shown)
            return len(expected) == 5 and self.list_windows("--not-an-option") == expected

        self.assertTrue(wait_until(settled, 10), self.list_windows())

    def test_order_is_front_to_back_and_follows_raising(self):
        _, ids = self.desktop.start_windows("a 200x100 at=10,10", "b 200x100 at=300,10", "c 200x100 at=600,10")
        rect = {name: self.desktop.frame_rect(ids[name]) for name in ids}
        self.assertEqual(self.list_windows(), [rect["c"], rect["b"], rect["a"]])
        self.desktop.run(["wmctrl", "-i", "-a", ids["a"]])
        self.assertTrue(wait_until(lambda: self.list_windows() == [rect["a"], rect["c"], rect["b"]], 10),
                        self.list_windows())

    def test_client_side_shadows_are_not_part_of_the_window(self):
        _, ids = self.desktop.start_windows("shadowed 340x260 at=100,100 undecorated gtk=20,20,14,26",
                                            "plain 300x200 at=600,100")
        x, y, w, h = self.desktop.frame_rect(ids["shadowed"])
        self.assertEqual(self.list_windows(),
                         [self.desktop.frame_rect(ids["plain"]), (x + 20, y + 14, w - 40, h - 40)])

    def test_window_manager_gone_leaves_stale_properties_that_are_not_trusted(self):
        _, ids = self.desktop.start_windows("a 300x200 at=50,50", "b 200x150 at=500,80")
        framed = {name: self.desktop.frame_rect(ids[name]) for name in ids}
        self.desktop.kill_window_manager()
        # The root still names the dead manager's check window, and the clients keep their extents.
        self.assertIn("window id", self.desktop.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).out)
        self.assertIn("_NET_FRAME_EXTENTS", self.desktop.run(["xprop", "-id", ids["a"]]).out)
        self.assertTrue(wait_until(lambda: "IsViewable" in self.desktop.run(["xwininfo", "-id", ids["a"]]).out, 10))
        listed = self.list_windows()
        bare = {name: self.desktop.frame_rect(ids[name], with_frame=False) for name in ids}
        self.assertEqual(sorted(listed), sorted(bare.values()))
        for name in ids:
            self.assertNotEqual(bare[name], framed[name])


class WithoutWindowManager(Listing, unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(window_manager=False)
        self.addCleanup(self.desktop.close)

    def test_top_level_windows_front_to_back(self):
        self.assertEqual(self.list_windows(), [])
        _, ids = self.desktop.start_windows(
            "first 300x200 at=10,20",
            "second 150x80 at=400,50",
            "small 100x40 at=10,500",
            "hidden 300x200 at=600,400 hidden",
            "dock 800x60 at=0,700 type=DOCK",
            "backdrop 1280x800 type=DESKTOP",
            "shadowed 300x200 at=800,20 gtk=10,10,5,15",
            "last 101x51 at=-30,-10",
        )
        shown = ["last", "shadowed", "second", "first"]
        expected = self.expected(ids, shown, with_frame=False)
        x, y, w, h = expected[1]
        expected[1] = (x + 10, y + 5, w - 20, h - 20)
        self.assertEqual(self.list_windows(), expected)
        self.assertEqual(expected[0], (-30, -10, 101, 51))
        self.desktop.run(["xdotool", "windowraise", ids["first"]])
        self.assertTrue(wait_until(lambda: self.list_windows()[0] == expected[3], 10), self.list_windows())
        self.desktop.run(["xdotool", "windowunmap", "--sync", ids["first"]])
        self.assertEqual(self.list_windows(), expected[:3])

    def test_border_is_part_of_the_window(self):
        _, ids = self.desktop.start_windows("bordered 200x100 at=100,100 border=7")
        info = self.desktop.xwininfo(ids["bordered"])
        self.assertEqual(info["border"], 7)
        # xwininfo gives the outer corner and the inside size.
        self.assertEqual(self.list_windows(), [(info["x"], info["y"], 214, 114)])


if __name__ == "__main__":
    unittest.main()
