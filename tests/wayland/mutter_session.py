"""A private GNOME (mutter) session for panescout's Wayland tests: mutter --headless --wayland
--virtual-monitor 1280x800 on a session bus of its own, with Xwayland, as root. Keyboard input
and pointer input come through mutter's RemoteDesktop D-Bus interface, from a session this process holds open
(mutter ends it with the connection that made it). Closing ends what it started, by pid.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bus_session import WAYLAND_DISPLAY, BusSession  # noqa: E402

KEYSYM_K = 0x6B
BTN_LEFT = 0x110


class MutterSession(BusSession):
    """The helpers of SwaySession (running programs, serving processes) on mutter."""

    name = "mutter"

    def __init__(self):
        self._remote = None
        super().__init__()

    def compositor_env(self):
        return {"NO_AT_BRIDGE": "1"}

    def compositor_command(self, note):
        return ["mutter", "--headless", "--wayland", "--virtual-monitor", "1280x800", "--wayland-display",
                WAYLAND_DISPLAY, "--", note]

    def _remote_desktop(self):
        """A started RemoteDesktop session on a bus connection of this process's own."""
        if self._remote is None:
            import gi
            gi.require_version("Gio", "2.0")
            from gi.repository import Gio
            connection = Gio.DBusConnection.new_for_address_sync(
                self.bus_address,
                Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
                None, None)
            manager = Gio.DBusProxy.new_sync(connection, Gio.DBusProxyFlags.NONE, None, "org.gnome.Mutter.RemoteDesktop",
                                             "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop", None)
            path = manager.call_sync("CreateSession", None, Gio.DBusCallFlags.NONE, 10000, None).unpack()[0]
            session = Gio.DBusProxy.new_sync(connection, Gio.DBusProxyFlags.NONE, None, "org.gnome.Mutter.RemoteDesktop",
                                             path, "org.gnome.Mutter.RemoteDesktop.Session", None)
            session.call_sync("Start", None, Gio.DBusCallFlags.NONE, 10000, None)
            self._remote = (connection, session)
        return self._remote[1]

    def press_key_until(self, peer, predicate, attempts=5):
        from gi.repository import GLib
        session = self._remote_desktop()
        for _ in range(attempts):
            for pressed in (True, False):
                session.call_sync("NotifyKeyboardKeysym", GLib.Variant("(ub)", (KEYSYM_K, pressed)), 0, 10000, None)
            line = peer.read_line(predicate, 2)
            if line is not None:
                return line
        raise AssertionError("the window never reacted to a key: %r" % peer.lines)

    def pointer_to(self, x, y):
        """Moves the pointer to (x, y): relative motion needs no screen-cast stream, and a motion far
        past the top-left corner leaves the pointer at (0, 0) first."""
        from gi.repository import GLib
        session = self._remote_desktop()
        for dx, dy in ((-100000, -100000), (x, y)):
            session.call_sync("NotifyPointerMotionRelative", GLib.Variant("(dd)", (dx, dy)), 0, 10000, None)

    def pointer_by(self, dx, dy):
        from gi.repository import GLib
        self._remote_desktop().call_sync("NotifyPointerMotionRelative", GLib.Variant("(dd)", (dx, dy)), 0, 10000, None)

    def left_button(self, pressed):
        from gi.repository import GLib
        self._remote_desktop().call_sync("NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT, pressed)), 0, 10000,
                                         None)

    def close(self):
        if self._remote is not None:
            try:
                self._remote[1].call_sync("Stop", None, 0, 2000, None)
                self._remote[0].close_sync(None)
            except Exception:
                pass
        super().close()
