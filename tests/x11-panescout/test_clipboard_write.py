"""panescout --copy-files on Xvfb: what its serving process offers, read back by xclip after
panescout has exited; how that process detaches and when it ends; clipboard managers; and the
run without a display."""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panescout_desktop import CLIPBOARD_PEER, PANESCOUT, Desktop, read_clipboard_files, wait_until  # noqa: E402


def make_file(path, data=b"x"):
    with open(path, "wb") as f:
        f.write(data)
    return path


def file_url_of(path):
    return "file://" + urllib.parse.quote(os.fsencode(path), safe="/")


def decoded_path(url):
    assert url.startswith("file:///"), url
    return os.fsdecode(urllib.parse.unquote_to_bytes(url[len("file://"):]))


class CopyFiles(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(window_manager=False)
        self.addCleanup(self.desktop.close)
        self.dir = tempfile.mkdtemp(prefix="panescout-copy-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def copy(self, *paths, status=0):
        result = self.desktop.panescout("--copy-files", *paths)
        self.assertEqual(result.status, status, result)
        self.assertEqual(result.err, "", result)
        return json.loads(result.out)

    def read_files(self):
        return read_clipboard_files(self, self.desktop)

    def uri_list(self):
        data = self.desktop.xclip_out("text/uri-list")
        self.assertIsNotNone(data, "xclip could not read text/uri-list")
        self.assertTrue(data.endswith(b"\r\n"), data)
        return data.decode("ascii").split("\r\n")[:-1]

    def test_files_read_back_by_xclip_after_panescout_exited(self):
        files = [make_file(os.path.join(self.dir, name)) for name in ("a b.txt", "été 日本.png", "hash # sign.txt")]
        folder = os.path.join(self.dir, "folder")
        os.mkdir(folder)
        self.assertEqual(self.copy(files[0], folder, files[1], files[2], files[0]), {"ok": True, "count": 4})

        targets = self.desktop.xclip_out("TARGETS").decode().split()
        self.assertEqual(targets, ["TARGETS", "TIMESTAMP", "text/uri-list", "x-special/gnome-copied-files"])
        urls = self.uri_list()
        self.assertEqual([decoded_path(u) for u in urls], [files[0], files[1], files[2], files[0]])
        self.assertEqual(urls[0], "file://" + urllib.parse.quote(self.dir) + "/a%20b.txt")
        for url in urls:
            self.assertTrue(url.isascii() and " " not in url and "#" not in url, url)
        gnome = self.desktop.xclip_out("x-special/gnome-copied-files")
        self.assertEqual(gnome, ("copy\n" + "\n".join(urls)).encode())

        # And our own reader takes the files back (duplicates listed once).
        result = self.desktop.panescout("--read-clipboard-files")
        self.assertEqual(json.loads(result.out), files)

    def test_other_targets_are_refused(self):
        make_file(os.path.join(self.dir, "one.txt"))
        self.copy(os.path.join(self.dir, "one.txt"))
        for target in ("UTF8_STRING", "STRING", "text/plain", "MULTIPLE", "image/png"):
            probe = self.desktop.run([CLIPBOARD_PEER, "read", target])
            self.assertEqual(probe.out.splitlines(), ["refused"], (target, probe))
        stamp = self.desktop.run([CLIPBOARD_PEER, "read", "TIMESTAMP"]).out.splitlines()
        self.assertEqual(stamp[0], "incr no")
        self.assertNotEqual(int(stamp[2].split()[1], 16), 0, "TIMESTAMP must be a real server time")

    def test_serving_process_detaches_and_ends_when_another_program_takes_the_clipboard(self):
        path = make_file(os.path.join(self.dir, "served.txt"))
        self.copy(path)
        servers = self.desktop.serving_processes()
        self.assertEqual(len(servers), 1, servers)
        server = servers[0]
        self.assertNotEqual(os.getsid(server), os.getsid(0), "the server has its own session")
        self.assertEqual(os.readlink("/proc/%d/cwd" % server), "/")
        for fd in (0, 1, 2):
            self.assertEqual(os.readlink("/proc/%d/fd/%d" % (server, fd)), "/dev/null")

        def others():
            return [os.readlink("/proc/%d/fd/%s" % (server, fd)) for fd in os.listdir("/proc/%d/fd" % server)
                    if fd not in ("0", "1", "2")]

        # The pipe that carried its word to panescout is closed right after the word.
        wait_until(lambda: len(others()) == 1, 5)
        self.assertEqual(len(others()), 1, "only the display connection besides the standard streams: %s" % others())
        self.assertTrue(others()[0].startswith("socket:"), others())

        self.desktop.xclip_in("some text")
        self.assertTrue(wait_until(lambda: not self.desktop.serving_processes(), 10), "the server did not end")
        self.assertEqual(self.desktop.xclip_out(), b"some text")

    def test_a_second_copy_replaces_the_first(self):
        first = make_file(os.path.join(self.dir, "first.txt"))
        second = make_file(os.path.join(self.dir, "second.txt"))
        self.copy(first)
        self.copy(second)
        self.assertEqual([decoded_path(u) for u in self.uri_list()], [second])
        self.assertTrue(wait_until(lambda: len(self.desktop.serving_processes()) == 1, 10))

    def test_output_read_through_a_pipe_ends_when_panescout_exits(self):
        path = make_file(os.path.join(self.dir, "piped.txt"))
        process = subprocess.Popen([PANESCOUT, "--copy-files", path], env=self.desktop.env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        got = {}

        def read_all():
            got["out"] = process.stdout.read()
            got["err"] = process.stderr.read()

        reader = threading.Thread(target=read_all, daemon=True)
        reader.start()
        reader.join(timeout=10)
        finished = not reader.is_alive()
        if not finished:
            process.kill()
            for pid in self.desktop.serving_processes():
                os.kill(pid, 9)
            reader.join(timeout=5)
        process.stdout.close()
        process.stderr.close()
        self.assertTrue(finished, "the end of panescout's output never came: something still holds the pipe")
        self.assertEqual(process.wait(timeout=10), 0)
        self.assertEqual(json.loads(got["out"]), {"ok": True, "count": 1})
        self.assertEqual(got["err"], b"")
        # The serving process is still there and serving: the pipe did not end with it.
        self.assertEqual(len(self.desktop.serving_processes()), 1)
        self.assertEqual([decoded_path(u) for u in self.uri_list()], [path])

    def test_large_list_is_served_by_incr(self):
        # About 350 KB of URIs: more than one request holds, so it goes in pieces.
        folder = os.path.join(self.dir, "d" * 40)
        os.mkdir(folder)
        paths = [make_file(os.path.join(folder, "%04d é %s" % (i, "n" * 20))) for i in range(3000)]
        self.assertEqual(self.copy(*paths), {"ok": True, "count": 3000})
        probe = self.desktop.run([CLIPBOARD_PEER, "read", "text/uri-list"])
        lines = probe.out.splitlines()
        self.assertEqual(lines[0], "incr yes", probe.out[:200])
        pieces = int(lines[1].split()[1])
        self.assertGreaterEqual(pieces, 2)
        served = bytes.fromhex(lines[2].split()[1]).decode("ascii")
        self.assertEqual([decoded_path(u) for u in served.split("\r\n")[:-1]], paths)
        self.assertEqual(self.uri_list(), served.split("\r\n")[:-1])
        self.assertEqual(self.read_files(), paths)

    def test_requestors_that_vanish_do_no_harm(self):
        # Large enough to be sent in pieces, so that vanished requestors meet that path too.
        folder = os.path.join(self.dir, "v" * 40)
        os.mkdir(folder)
        paths = [make_file(os.path.join(folder, "%04d %s" % (i, "w" * 40))) for i in range(3000)]
        self.copy(*paths)
        server = self.desktop.serving_processes()
        for _ in range(10):
            for target in ("TARGETS", "text/uri-list", "x-special/gnome-copied-files", "UTF8_STRING"):
                self.assertEqual(self.desktop.run([CLIPBOARD_PEER, "vanish", target]).status, 0)
        # Answers to windows that were gone were X errors; the server shrugged them off.
        self.assertEqual(self.desktop.serving_processes(), server)
        self.assertEqual(self.read_files(), paths)

    def test_clipboard_manager_is_asked_to_save(self):
        manager = self.desktop.start_peer([CLIPBOARD_PEER, "manager"])
        manager.wait_ready()
        path = make_file(os.path.join(self.dir, "kept by the manager.txt"))
        self.copy(path)
        self.assertIsNotNone(manager.read_line(lambda l: l.startswith("save-request"), 10), manager.lines)
        self.assertIn("save-request text/uri-list x-special/gnome-copied-files", manager.lines)
        saved = manager.read_line(lambda l: l.startswith("saved text/uri-list "), 10)
        self.assertIsNotNone(saved, manager.lines)
        url = bytes.fromhex(saved.split()[2]).decode()
        self.assertEqual([decoded_path(u) for u in url.split("\r\n")[:-1]], [path])
        self.assertIsNotNone(manager.read_line(lambda l: l.startswith("saved x-special/gnome-copied-files "), 10))
        # Saved or not, the server goes on serving.
        self.assertEqual([decoded_path(u) for u in self.uri_list()], [path])
        self.assertEqual(len(self.desktop.serving_processes()), 1)

    def test_clipboard_manager_that_never_answers_delays_nothing(self):
        manager = self.desktop.start_peer([CLIPBOARD_PEER, "manager", "--never-answer"])
        manager.wait_ready()
        path = make_file(os.path.join(self.dir, "unsaved.txt"))
        started = time.monotonic()
        self.copy(path)
        self.assertLess(time.monotonic() - started, 2.0, "panescout waited for the manager")
        self.assertIsNotNone(manager.read_line(lambda l: l.startswith("save-request"), 10), manager.lines)
        self.assertEqual([decoded_path(u) for u in self.uri_list()], [path])
        time.sleep(6)  # past the wait for the manager's answer
        self.assertEqual([decoded_path(u) for u in self.uri_list()], [path])

    def test_serving_process_ends_with_its_display(self):
        self.copy(make_file(os.path.join(self.dir, "short-lived.txt")))
        servers = self.desktop.serving_processes()
        self.assertEqual(len(servers), 1)
        self.desktop.stop_server()

        def gone():
            try:
                with open("/proc/%d/stat" % servers[0]) as f:
                    return f.read().rsplit(")", 1)[1].split()[0] == "Z"
            except OSError:
                return True

        self.assertTrue(wait_until(gone, 10), "the server outlived its display")

    def test_nothing_usable_leaves_the_clipboard_alone(self):
        self.desktop.xclip_in("untouched")
        result = self.desktop.panescout("--copy-files", self.dir, os.path.join(self.dir, "missing"), "")
        self.assertEqual((result.status, result.out, result.err), (2, "", "clipboard-file-list-empty\n"))
        self.assertEqual(self.desktop.xclip_out(), b"untouched")
        self.assertEqual(self.desktop.serving_processes(), [])


class OneTruth(unittest.TestCase):
    """Whatever happens while panescout waits for its serving process, what it reports is what the
    clipboard holds: "ok" true and our files served, or "ok" false and the clipboard as it was, with
    no serving process left. Each case is tried at several moments of the wait."""

    def setUp(self):
        self.desktop = Desktop(window_manager=False)
        self.addCleanup(self.desktop.close)
        self.dir = tempfile.mkdtemp(prefix="panescout-truth-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.path = make_file(os.path.join(self.dir, "one truth.txt"))

    def holder(self):
        """Who the clipboard is with: "ours" (our file, by one serving process), "before", or what
        was found instead."""
        servers = self.desktop.serving_processes()
        if self.desktop.xclip_out() == b"before" and not servers:
            return "before"
        uris = self.desktop.xclip_out("text/uri-list")
        if uris is not None and uris.decode("ascii", "replace").split("\r\n")[:-1] == [file_url_of(self.path)] \
                and len(servers) == 1:
            return "ours"
        return "neither: uri-list %r, servers %r, text %r" % (uris, servers, self.desktop.xclip_out())

    def settled(self):
        # A serving process that was not told to go ends by itself within a few seconds.
        wait_until(lambda: self.holder() in ("ours", "before"), 6, step=0.05)
        return self.holder()

    def start(self):
        self.desktop.xclip_in("before")
        return subprocess.Popen([PANESCOUT, "--copy-files", self.path], env=self.desktop.env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, start_new_session=True)

    def test_display_that_stalls_past_the_deadline(self):
        xvfb = self.desktop.xvfb.pid
        for delay in [i * 0.0005 for i in range(12)]:  # the whole wait lasts a few milliseconds
            with self.subTest(delay=delay):
                process = self.start()
                time.sleep(delay)
                os.kill(xvfb, signal.SIGSTOP)
                try:
                    time.sleep(2.5)  # past the deadline that panescout and its server share
                finally:
                    os.kill(xvfb, signal.SIGCONT)
                out, err = process.communicate(timeout=20)
                answer = json.loads(out)
                self.assertEqual(err, b"")
                self.assertEqual((process.returncode, answer), (0, {"ok": True, "count": 1}) if answer["ok"] else
                                 (3, {"ok": False, "count": 1}))
                self.assertEqual(self.settled(), "ours" if answer["ok"] else "before", answer)

    def test_panescout_and_its_process_group_killed_while_waiting(self):
        outcomes = set()
        for delay in [i * 0.0002 for i in range(16)] + [0.05]:
            with self.subTest(delay=delay):
                process = self.start()
                time.sleep(delay)
                os.killpg(process.pid, signal.SIGKILL)
                process.communicate(timeout=10)
                holder = self.settled()
                self.assertIn(holder, ("ours", "before"))
                outcomes.add(holder)
        # Late kills find the copy done; the clipboard then stays ours.
        self.assertIn("ours", outcomes)


class WithoutDisplay(unittest.TestCase):
    def test_every_operation_without_a_display(self):
        folder = tempfile.mkdtemp(prefix="panescout-nodisplay-")
        self.addCleanup(shutil.rmtree, folder, True)
        path = make_file(os.path.join(folder, "a.txt"))
        for display in (None, ":64999"):
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
            if display:
                env["DISPLAY"] = display
            with self.subTest(display=display):
                def run(*args):
                    done = subprocess.run([PANESCOUT, *args], env=env, capture_output=True, text=True, timeout=30)
                    return done.returncode, done.stdout, done.stderr

                self.assertEqual(run("--copy-files", path, path), (3, '{"count":2,"ok":false}\n', ""))
                self.assertEqual(run("--read-clipboard-files"), (0, "[]\n", ""))
                self.assertEqual(run(), (0, "[]\n", ""))
                resolved = json.dumps([path]).replace("/", "\\/") + "\n"
                self.assertEqual(run("--resolve-file-refs", path), (0, resolved, ""))


if __name__ == "__main__":
    unittest.main()
