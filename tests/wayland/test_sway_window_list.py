"""panescout's window list in a headless sway session, from sway's IPC socket: native (GTK 3 on
Wayland) and Xwayland windows, front to back, checked against sway's own tree
(`swaymsg -t get_tree`): floating over tiled in raise order, the visible workspace only, no
scratchpad, no hidden tabs, no docks or utility windows, frames with sway's borders and title bars."""
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sway_session import GTK_CLIPBOARD_PEER, SwaySession, wait_until  # noqa: E402

WINDOW_PEER = os.environ.get("WINDOW_PEER", "")
CONFIG = "default_border normal 2\ndefault_floating_border normal 2\n"


def views_of(node):
    """Every view under node, in tree order, floating subtrees after tiled ones."""
    if node.get("type") in ("con", "floating_con") and node.get("shell"):
        return [node]
    found = []
    for inner in node.get("nodes", []) + node.get("floating_nodes", []):
        found += views_of(inner)
    return found


def frame(view):
    """The frame a view should be listed with: its container, borders included, and its title bar."""
    rect, title = view["rect"], view["deco_rect"]["height"]
    return (rect["x"], rect["y"] - title, rect["width"], rect["height"] + title)


class SwayWindowList(unittest.TestCase):
    def setUp(self):
        self.session = SwaySession(extra_config=CONFIG)
        self.addCleanup(self.session.close)

    def tree(self):
        result = self.session.run(["swaymsg", "-t", "get_tree"])
        self.assertEqual(result.status, 0, result)
        return json.loads(result.out)

    def swaymsg(self, command):
        result = self.session.run(["swaymsg", command])
        self.assertEqual(result.status, 0, result)

    def expected(self):
        """sway's own answer, reduced by the listing's rules, front to back."""
        listed = []
        for output in self.tree()["nodes"]:
            for workspace in output["nodes"]:
                if output["name"] == "__i3" or workspace["name"] != output.get("current_workspace"):
                    continue
                floating = [v for f in workspace["floating_nodes"] for v in views_of(f)]
                tiled = [v for n in workspace["nodes"] for v in views_of(n)]
                for view in list(reversed(floating)) + tiled:
                    kind = (view.get("window_properties") or {}).get("window_type")
                    if not view.get("visible") or kind not in (None, "normal", "dialog"):
                        continue
                    rect = frame(view)
                    if rect[2] > 100 and rect[3] > 50:
                        listed.append(rect)
        return listed

    def listed(self):
        result = self.session.panescout()
        self.assertEqual((result.status, result.err), (0, ""), result)
        records = json.loads(result.out)
        for record in records:
            self.assertEqual(set(record), {"x", "y", "w", "h"}, record)
        return [tuple(int(record[k]) for k in ("x", "y", "w", "h")) for record in records]

    def view(self, predicate):
        return wait_until(lambda: next((v for v in views_of(self.tree()) if predicate(v)), None), 10)

    def start_native(self):
        """A GTK 3 window on the Wayland backend; answers its container id."""
        peer = self.session.start_peer([GTK_CLIPBOARD_PEER, "paste"], env=dict(self.session.env, GDK_BACKEND="wayland"))
        if peer.read_line(lambda line: line == "mapped", 30) is None:
            self.fail("the GTK window never showed: " + peer.stop())
        view = self.view(lambda v: v.get("pid") == peer.popen.pid)
        self.assertIsNotNone(view)
        return view["id"]

    def start_x11(self, *specs):
        """Xwayland windows from window-peer; answers {name: container id}."""
        peer = self.session.start_peer([WINDOW_PEER, *specs])
        peer.wait_ready()
        ids = {}
        for line in peer.lines:
            if line.startswith("window "):
                _, name, window = line.split()
                view = self.view(lambda v, w=int(window, 16): v.get("window") == w)
                self.assertIsNotNone(view, name)
                ids[name] = view["id"]
        return ids

    def settled(self, predicate):
        """The tree once predicate holds for it (sway lays windows out a moment after they map)."""
        self.assertTrue(wait_until(lambda: predicate(self.tree()), 10))

    def test_native_and_xwayland_windows_front_to_back(self):
        first = self.start_native()
        second = self.start_native()
        x11 = self.start_x11("x 500x300")["x"]
        self.swaymsg("[con_id=%d] floating enable" % second)
        self.swaymsg("[con_id=%d] floating enable, resize set 420 320, move position 600 300" % x11)
        self.swaymsg("[con_id=%d] focus" % second)
        self.settled(lambda tree: len(views_of(tree)) == 3)
        listed = self.listed()
        self.assertEqual(listed, self.expected())
        self.assertEqual(len(listed), 3, listed)
        views = {v["id"]: v for v in views_of(self.tree())}
        # The floating windows first, the one raised last in front; then the tiled one.
        self.assertEqual(listed, [frame(views[second]), frame(views[x11]), frame(views[first])])
        # A frame holds the client, the 2-pixel borders and the title bar above it.
        native = views[second]
        self.assertEqual(listed[0][2], native["window_rect"]["width"] + 4)
        self.assertGreater(native["deco_rect"]["height"], 0)
        self.assertEqual(listed[0][1], native["rect"]["y"] - native["deco_rect"]["height"])
        # Raising the other floating window puts it in front.
        self.swaymsg("[con_id=%d] focus" % x11)
        self.assertEqual(self.listed()[:2], [frame(views[x11]), frame(views[second])])

    def test_windows_that_are_not_listed(self):
        tiled = self.start_native()
        ids = self.start_x11("dock 1280x30 type=DOCK", "tool 300x200 type=UTILITY", "tip 200x100 type=TOOLTIP",
                             "small 90x40", "dialog 300x200 type=DIALOG", "hidden 300x200", "away 300x200")
        self.swaymsg("[con_id=%d] floating enable, resize set 90 40" % ids["small"])
        self.swaymsg("[con_id=%d] move scratchpad" % ids["hidden"])
        self.swaymsg("[con_id=%d] move to workspace 2" % ids["away"])
        self.settled(lambda tree: sum(1 for v in views_of(tree) if not v.get("visible")) >= 2)
        views = {v["id"]: v for v in views_of(self.tree())}
        listed = self.listed()
        self.assertEqual(listed, self.expected())
        self.assertIn(frame(views[ids["dialog"]]), listed)
        self.assertIn(frame(views[tiled]), listed)
        # Each listed frame is that of the dialog, the native window or the other ordinary tiled ones.
        ordinary = {frame(views[i]) for i in (tiled, ids["dialog"])}
        for name in ("dock", "tool", "tip", "small", "hidden", "away"):
            if frame(views[ids[name]]) not in ordinary:
                self.assertNotIn(frame(views[ids[name]]), listed, name)
        self.assertEqual(len(listed), 2, listed)
        # Another workspace shows only its own window.
        self.swaymsg("workspace 2")
        away = {v["id"]: v for v in views_of(self.tree())}[ids["away"]]
        self.assertEqual(self.listed(), [frame(away)])

    def test_hidden_tabs_are_left_out(self):
        first = self.start_native()
        second = self.start_native()
        self.swaymsg("[con_id=%d] layout tabbed" % first)
        self.swaymsg("[con_id=%d] focus" % first)
        self.settled(lambda tree: [v["visible"] for v in views_of(tree)].count(True) == 1)
        shown = next(v for v in views_of(self.tree()) if v["visible"])
        self.assertEqual(shown["id"], first)
        self.assertEqual(self.listed(), [frame(shown)])
        self.assertEqual(self.listed(), self.expected())
        self.swaymsg("[con_id=%d] focus" % second)
        self.settled(lambda tree: next(v for v in views_of(tree) if v["id"] == second)["visible"])
        self.assertEqual(self.listed(), [frame(next(v for v in views_of(self.tree()) if v["id"] == second))])

    def test_empty_desktop_and_no_sway(self):
        self.assertEqual(self.listed(), [])
        # Without sway's socket the X11 list through Xwayland answers: its windows only.
        env = dict(self.session.env)
        env.pop("SWAYSOCK")
        self.start_native()
        x11 = self.start_x11("x 500x300")["x"]
        self.settled(lambda tree: len(views_of(tree)) == 2)
        result = self.session.panescout(env=env)
        x11_frame = frame({v["id"]: v for v in views_of(self.tree())}[x11])
        rects = [tuple(int(r[k]) for k in ("x", "y", "w", "h")) for r in json.loads(result.out)]
        self.assertEqual(len(rects), 1, rects)
        # Xwayland knows the client's place, not sway's decorations around it.
        self.assertTrue(x11_frame[0] <= rects[0][0] and x11_frame[1] <= rects[0][1], (rects, x11_frame))


if __name__ == "__main__":
    unittest.main()
