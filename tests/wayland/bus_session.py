"""What the KWin and mutter sessions share: a compositor that runs as root, on a session bus of its
own (a dbus-daemon started here), in a runtime folder of its own, and starts a program once Xwayland
is up, which writes down the X display and its authority file. Closing the session ends what it
started, by pid.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sway_session import SwaySession  # noqa: E402
from desktop_harness import die_with_parent, stop_process, wait_until  # noqa: E402

WAYLAND_DISPLAY = "wayland-deskhand"


class BusSession(SwaySession):
    """The helpers of SwaySession on a compositor that a subclass names: its name (for the runtime
    folder, the log and errors), the environment it adds and the command that starts it."""

    name = None

    def compositor_env(self):
        return {}

    def compositor_command(self, note):
        """The command that starts the compositor on WAYLAND_DISPLAY, with Xwayland, running note
        once Xwayland is up."""
        raise NotImplementedError

    def __init__(self):
        self.runtime = tempfile.mkdtemp(prefix="deskhand-%s-" % self.name.lower())
        os.chmod(self.runtime, 0o700)
        self.peers, self.line_peers = [], []
        self.compositor = self.bus = None
        self.log_path = os.path.join(self.runtime, self.name.lower() + ".log")
        try:
            self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        preexec_fn=die_with_parent)
            self.bus_address = self.bus.stdout.readline().decode().strip()
            env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, DBUS_SESSION_BUS_ADDRESS=self.bus_address,
                       **self.compositor_env())
            for name in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK", "XAUTHORITY"):
                env.pop(name, None)
            noted = os.path.join(self.runtime, "xwayland")
            # Compositors hand the programs they start no arguments of their own: the note is a script.
            note = os.path.join(self.runtime, "note-xwayland")
            with open(note, "w") as f:
                f.write('#!/bin/sh\necho "$DISPLAY $XAUTHORITY" > %s.tmp && mv %s.tmp %s && exec sleep 100000\n'
                        % (noted, noted, noted))
            os.chmod(note, 0o700)
            command = self.compositor_command(note)
            with open(self.log_path, "wb") as log:
                self.compositor = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=log,
                                                   stderr=subprocess.STDOUT, cwd="/", preexec_fn=die_with_parent)
            if not wait_until(lambda: os.path.exists(noted) or self.compositor.poll() is not None, 60, step=0.05) \
                    or self.compositor.poll() is not None:
                raise AssertionError("%s did not start: %s" % (self.name, self.log()))
            with open(noted) as f:
                self.display, xauthority = (f.read().split() + [""])[:2]
            self.wayland_display = WAYLAND_DISPLAY
            self.env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, WAYLAND_DISPLAY=self.wayland_display,
                            DISPLAY=self.display, DBUS_SESSION_BUS_ADDRESS=self.bus_address, NO_AT_BRIDGE="1")
            if xauthority:
                self.env["XAUTHORITY"] = xauthority
            for name in ("SWAYSOCK", "GDK_BACKEND"):
                self.env.pop(name, None)
        except BaseException:
            self.close()
            raise

    def close(self):
        self.end_programs()
        for process in (self.compositor, self.bus):
            if process is not None and process.poll() is None:
                stop_process(process, 10)
        if self.bus is not None and self.bus.stdout:
            self.bus.stdout.close()
        shutil.rmtree(self.runtime, True)
