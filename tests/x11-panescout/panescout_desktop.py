"""A private X11 desktop for panescout's tests and benchmark.

A Desktop starts Xvfb on a display number of Xvfb's own choosing (-displayfd, so desktops that run
side by side never meet), with openbox on it unless told otherwise, runs programs there, and stops
everything when it is closed: the processes it started, and the ones they left behind on its
display (xclip's and panescout's serving processes). Every process it starts directly is also
told to die with the process that started it, so a killed test run leaves nothing behind.
"""
import json
import os
import select
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from desktop_harness import (  # noqa: E402
    SERVER_STOP_TIMEOUT, die_with_parent, display_env, kill_unchanged, processes_running, start_openbox, start_time,
    start_xvfb, stop_process, wait_until)
import output_schemas  # noqa: E402

PANESCOUT = os.environ.get("PANESCOUT", "")
CLIPBOARD_PEER = os.environ.get("CLIPBOARD_PEER", "")
WINDOW_PEER = os.environ.get("WINDOW_PEER", "")


class Result:
    def __init__(self, status, out, err, seconds):
        self.status, self.out, self.err, self.seconds = status, out, err, seconds

    def __repr__(self):
        return "Result(status=%r, out=%r, err=%r, seconds=%.3f)" % (self.status, self.out, self.err, self.seconds)


class Peer:
    """A long-running program on the desktop whose output lines are read as they come."""

    def __init__(self, argv, env):
        self.argv = argv
        self.popen = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, preexec_fn=die_with_parent)
        os.set_blocking(self.popen.stdout.fileno(), False)
        self._buffer = b""
        self.lines = []

    def read_line(self, predicate, timeout):
        """The first line from now on (earlier ones included) for which predicate holds, or None."""
        end = time.monotonic() + timeout
        seen = 0
        while True:
            while seen < len(self.lines):
                line = self.lines[seen]
                seen += 1
                if predicate(line):
                    return line
            left = end - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.popen.stdout], [], [], left)
            if not ready:
                continue
            try:
                chunk = os.read(self.popen.stdout.fileno(), 65536)
            except BlockingIOError:
                continue
            if not chunk:
                if self.popen.poll() is not None:
                    return None
                continue
            self._buffer += chunk
            *complete, self._buffer = self._buffer.split(b"\n")
            self.lines.extend(line.decode("utf-8", "replace") for line in complete)

    def wait_ready(self, timeout=30):
        if self.read_line(lambda line: line == "ready", timeout) is None:
            raise AssertionError("%s did not get ready: %s" % (self.argv, self.stop()))

    def stop(self):
        """Ends the peer; answers what it wrote on standard error."""
        if self.popen.stderr.closed:
            return ""
        stop_process(self.popen)
        err = self.popen.stderr.read() or b""
        self.popen.stdout.close()
        self.popen.stderr.close()
        return err.decode("utf-8", "replace")


class Desktop:
    def __init__(self, window_manager=True, screen="1280x800x24"):
        self.peers = []
        self._orphans = []
        self.window_manager = None
        self.xvfb, self.display = start_xvfb(screen)
        self.env = display_env(self.display)
        try:
            if window_manager:
                self.start_window_manager()
        except BaseException:
            self.close()
            raise

    def start_window_manager(self):
        self.window_manager = start_openbox(self.env, step=0.02)

    def kill_window_manager(self):
        """Ends openbox without letting it clean up, as a crash would."""
        self.window_manager.kill()
        self.window_manager.wait(timeout=10)
        self.window_manager = None

    # Running programs ------------------------------------------------------------------------

    def run(self, argv, input=None, timeout=60, env=None, cwd=None):
        """Runs a program to its end; its output is bytes when input is bytes, else text."""
        started = time.monotonic()
        completed = subprocess.run(argv, env=env or self.env, input=input, capture_output=True, timeout=timeout,
                                   cwd=cwd, text=not isinstance(input, bytes), preexec_fn=die_with_parent)
        return Result(completed.returncode, completed.stdout, completed.stderr, time.monotonic() - started)

    def panescout(self, *args, env=None, cwd=None, timeout=30):
        result = self.run([PANESCOUT, *args], env=env, cwd=cwd, timeout=timeout)
        output_schemas.check_panescout(args, result.out)
        return result

    def start_peer(self, argv):
        peer = Peer(argv, self.env)
        self.peers.append(peer)
        return peer

    def xclip_in(self, data, target=None, selection="clipboard"):
        """Puts data on the selection with xclip, which then serves it from the background."""
        argv = ["xclip", "-i", "-selection", selection] + (["-t", target] if target else [])
        # xclip's serving process keeps the streams it was given: none of ours.
        completed = subprocess.run(argv, env=self.env, input=data if isinstance(data, bytes) else data.encode(),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        if completed.returncode != 0:
            raise AssertionError("xclip -i failed")
        # xclip's foreground process may exit before its claim has reached the server: wait until
        # the selection answers with this data.
        expected = data if isinstance(data, bytes) else data.encode()
        if not wait_until(lambda: self.xclip_out(target, selection) == expected, 10, step=0.01):
            raise AssertionError("xclip never served what it was given")

    def xclip_out(self, target=None, selection="clipboard"):
        """What xclip reads from the selection, as bytes; None when it reports a failure."""
        argv = ["xclip", "-o", "-selection", selection] + (["-t", target] if target else [])
        completed = subprocess.run(argv, env=self.env, capture_output=True, timeout=30)
        return completed.stdout if completed.returncode == 0 else None

    # Processes left on the display -------------------------------------------------------------

    def processes_of(self, program):
        """Live processes running `program` (a path) on this display, whoever started them."""
        return processes_running(program, "DISPLAY=" + self.display)

    def serving_processes(self):
        return self.processes_of(PANESCOUT)

    # Windows ------------------------------------------------------------------------------------

    def xwininfo(self, window):
        """The client rectangle, border and frame extents as xwininfo reports them."""
        text = self.run(["xwininfo", "-id", window, "-stats", "-wm"]).out
        info = {"frame": (0, 0, 0, 0)}
        for line in text.splitlines():
            line = line.strip()
            for key, name in (("Absolute upper-left X:", "x"), ("Absolute upper-left Y:", "y"), ("Width:", "w"),
                              ("Height:", "h"), ("Border width:", "border")):
                if line.startswith(key):
                    info[name] = int(line[len(key):])
            if line.startswith("Frame extents:"):
                info["frame"] = tuple(int(v) for v in line[len("Frame extents:"):].split(","))
        return info

    def frame_rect(self, window, with_frame=True):
        """The outer rectangle of a window as xwininfo describes it: the client, widened by the frame
        extents that it reports (when with_frame)."""
        info = self.xwininfo(window)
        left, right, top, bottom = info["frame"] if with_frame else (0, 0, 0, 0)
        return (info["x"] - left, info["y"] - top, info["w"] + left + right, info["h"] + top + bottom)

    def stacking(self):
        """_NET_CLIENT_LIST_STACKING, bottom to top, as window ids in xprop's spelling."""
        out = self.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"]).out
        return [w.strip() for w in out.split("#", 1)[1].split(",")] if "#" in out else []

    def start_windows(self, *specs):
        """window-peer with the given windows; answers the peer and {name: window id}."""
        peer = self.start_peer([WINDOW_PEER, *specs])
        peer.wait_ready()
        ids = {}
        for line in peer.lines:
            if line.startswith("window "):
                _, name, window = line.split()
                ids[name] = window
        return peer, ids

    # Ending -------------------------------------------------------------------------------------

    def _left_behind(self):
        """Serving processes and xclip's background processes on this display, as (pid, start time)."""
        found = []
        for pid in self.serving_processes() + self.processes_of(shutil.which("xclip") or "/usr/bin/xclip"):
            started = start_time(pid)
            if started is not None:
                found.append((pid, started))
        return found

    def stop_server(self):
        """Ends the X server itself, as if the desktop went away."""
        if self.xvfb.poll() is None:
            # Once the server is gone its display number is free for another desktop, whose
            # processes would then carry the same DISPLAY: what is left on ours is noted now.
            self._orphans = self._left_behind()
            stop_process(self.xvfb, SERVER_STOP_TIMEOUT)

    def close(self):
        for peer in reversed(self.peers):
            peer.stop()
        # Serving processes end with their display; they are ended first all the same, by pid.
        leftovers = self._left_behind() if self.xvfb.poll() is None else self._orphans
        kill_unchanged(leftovers)
        if self.window_manager is not None and self.window_manager.poll() is None:
            self.window_manager.kill()
            self.window_manager.wait(timeout=10)
        self.stop_server()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def rect_of(record):
    """A window record of panescout as (x, y, w, h) in whole pixels, checking that they are whole."""
    values = tuple(record[k] for k in ("x", "y", "w", "h"))
    assert set(record) == {"x", "y", "w", "h"}, record
    assert all(float(v).is_integer() for v in values), record
    return tuple(int(v) for v in values)


def read_clipboard_files(test, desktop):
    """The files panescout reads from the clipboard, which the test expects not to be empty."""
    result = desktop.panescout("--read-clipboard-files")
    test.assertEqual((result.status, result.err), (0, ""), result)
    files = json.loads(result.out)
    # An empty answer is what a conversion past its deadline gives; say how long it took.
    test.assertTrue(files, result)
    return files
