"""A private GNOME (mutter) session for panescout's Wayland tests: mutter --headless --wayland
--virtual-monitor 1280x800 on a session bus of its own, with Xwayland, as root. Keyboard input
and pointer input come through mutter's RemoteDesktop D-Bus interface, from a session this process holds open
(mutter ends it with the connection that made it). Closing ends what it started, by pid.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sway_session import SwaySession  # noqa: E402
from desktop_harness import die_with_parent, stop_process, wait_until  # noqa: E402

KEYSYM_K = 0x6B
BTN_LEFT = 0x110


class MutterSession(SwaySession):
    """The helpers of SwaySession (running programs, serving processes) on mutter."""

    def __init__(self):
        self.runtime = tempfile.mkdtemp(prefix="deskhand-mutter-")
        os.chmod(self.runtime, 0o700)
        self.peers, self.line_peers = [], []
        self.mutter = self.bus = None
        self._remote = None
        self.log_path = os.path.join(self.runtime, "mutter.log")
        try:
            self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        preexec_fn=die_with_parent)
            self.bus_address = self.bus.stdout.readline().decode().strip()
            env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, DBUS_SESSION_BUS_ADDRESS=self.bus_address,
                       NO_AT_BRIDGE="1")
            for name in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "XAUTHORITY"):
                env.pop(name, None)
            noted = os.path.join(self.runtime, "xwayland")
            note = os.path.join(self.runtime, "note-xwayland")
            with open(note, "w") as f:
                f.write('#!/bin/sh\necho "$DISPLAY $XAUTHORITY" > %s.tmp && mv %s.tmp %s && exec sleep 100000\n'
                        % (noted, noted, noted))
            os.chmod(note, 0o700)
            with open(self.log_path, "wb") as log:
                self.mutter = subprocess.Popen(
                    ["mutter", "--headless", "--wayland", "--virtual-monitor", "1280x800", "--wayland-display",
                     "wayland-deskhand", "--", note],
                    env=env, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, cwd="/",
                    preexec_fn=die_with_parent)
            if not wait_until(lambda: os.path.exists(noted) or self.mutter.poll() is not None, 60, step=0.05) \
                    or self.mutter.poll() is not None:
                raise AssertionError("mutter did not start: " + self.log())
            with open(noted) as f:
                self.display, xauthority = (f.read().split() + [""])[:2]
            self.wayland_display = "wayland-deskhand"
            self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.wayland_display,
                            DISPLAY=self.display, DBUS_SESSION_BUS_ADDRESS=self.bus_address, NO_AT_BRIDGE="1")
            if xauthority:
                self.env["XAUTHORITY"] = xauthority
            for name in ("SWAYSOCK", "GDK_BACKEND"):
                self.env.pop(name, None)
        except BaseException:
            self.close()
            raise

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
        for peer in reversed(self.line_peers):
            peer.stop()
        for peer in reversed(self.peers):
            if peer.poll() is None:
                stop_process(peer)
        for pid in self.serving_processes():
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        for process in (self.mutter, self.bus):
            if process is not None and process.poll() is None:
                stop_process(process, 10)
        if self.bus is not None and self.bus.stdout:
            self.bus.stdout.close()
        shutil.rmtree(self.runtime, True)
