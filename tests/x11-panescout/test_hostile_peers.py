"""panescout against peers that do what any X client may, at a scale no friendly one would: root
properties that name one window tens of thousands of times or a million windows that do not
exist, megabytes in every property the listing reads, clipboard owners that offer a million
lines, file tests that never return, and a system where /dev/null cannot be opened.

One table of cases. Each case sets up its peers, runs panescout once as a host would, and checks
what the host sees: the answer (nothing lost that a well-behaved desktop would have given), the
time it took, and panescout's peak memory (ru_maxrss of the process, from wait4).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from panescout_desktop import PANESCOUT, Desktop, die_with_parent, wait_until  # noqa: E402

HOSTILE_PEER = os.environ.get("HOSTILE_PEER", "")
FAULT_SHIM = os.environ.get("FAULT_SHIM", "")

# What a host may expect whatever the peers do (docs/robustness.md states the bounds).
LISTING_SECONDS = 1.0
READ_SECONDS = 1.5  # the read's own budget is 1 s; the rest is starting and connecting
MEMORY_MB = 64
# The sanitizer build (unoptimised, AddressSanitizer's shadow memory and quarantine) runs the same
# cases for what it finds: its times get five times the room and its memory is not judged.
SANITIZED_TIME_FACTOR = 5.0


def sanitized(program):
    """gcc links the sanitizer runtimes as libraries, clang into the program itself."""
    with open(program, "rb") as f:
        image = f.read()
    return b"libasan.so" in image or b"__asan_init" in image


def with_shim(**variables):
    """The fault shim preloaded; in a sanitizer build AddressSanitizer is told that it may come
    second (the shim only passes calls on)."""
    extra = dict(variables, LD_PRELOAD=FAULT_SHIM)
    if sanitized(PANESCOUT):
        options = os.environ.get("ASAN_OPTIONS", "")
        extra["ASAN_OPTIONS"] = (options + ":" if options else "") + "verify_asan_link_order=0"
    return extra


def file_url(path):
    return "file://" + urllib.parse.quote(os.fsencode(path), safe="/")


def measured(argv, env, timeout=30):
    """Runs a program to its end as a host would: (status, out, err, seconds, peak RSS in MB)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        started = time.monotonic()
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                   preexec_fn=die_with_parent)
        deadline = started + timeout
        while True:
            pid, status, usage = os.wait4(process.pid, os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                process.kill()
                pid, status, usage = os.wait4(process.pid, 0)
                break
            time.sleep(0.002)
        seconds = time.monotonic() - started
        process.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return process.returncode, out.read().decode(), err.read().decode(), seconds, usage.ru_maxrss / 1024


class HostilePeers(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="panescout-hostile-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    # Set-ups: each prepares the desktop and answers (extra environment, check of the output).

    def windows(self, desktop, more=0):
        specs = ["front 400x300 at=50,60", "middle 300x200 at=500,100", "back 250x150 at=700,400"]
        specs += ["more%d 200x120 at=%d,500" % (i, 20 + 60 * i) for i in range(more)]
        desktop.start_windows(*specs)
        if not wait_until(lambda: len(desktop.stacking()) >= len(specs), 10):
            self.fail("openbox did not list the windows")
        result = desktop.panescout()
        self.assertEqual(result.status, 0, result)
        listing = json.loads(result.out)
        self.assertEqual(len(listing), len(specs), listing)
        return listing

    def hostile(self, desktop, *args):
        done = desktop.run([HOSTILE_PEER, *args], timeout=120)
        self.assertEqual((done.status, done.out.strip()), (0, "done"), done)

    def one_window_named_fifty_thousand_times(self, desktop):
        listing = self.windows(desktop)
        stack = desktop.stacking()
        self.hostile(desktop, "stacking", *stack[:-1], "%s*50000" % stack[-1])
        return {}, lambda out: self.assertEqual(json.loads(out), listing)

    def a_million_windows_that_do_not_exist(self, desktop):
        listing = self.windows(desktop)
        # 4 MB of root property, and the real windows on top, as a manager's list has them.
        self.hostile(desktop, "stacking", "bogus*1000000", *desktop.stacking())
        return {}, lambda out: self.assertEqual(json.loads(out), listing)

    def megabytes_in_every_property(self, desktop):
        # Eight windows: 128 MB of properties that the listing has no use for.
        listing = self.windows(desktop, more=5)
        stack = desktop.stacking()
        self.hostile(desktop, "fat-properties", "4", *stack)
        return {}, lambda out: self.assertEqual(json.loads(out), listing)

    def offer(self, desktop, count, *lines):
        peer = desktop.start_peer([HOSTILE_PEER, "offer-list", str(count), *lines])
        peer.wait_ready(60)

    def make_files(self, count, name="%05d-file-with-a-longer-name.txt"):
        paths = []
        for i in range(count):
            path = os.path.join(self.dir, name % i)
            open(path, "wb").close()
            paths.append(path)
        return paths

    def a_million_file_lines(self, desktop):
        # Some 20 MB: only the beginning is read, and the files in it come back.
        real = self.make_files(2, name="%d")
        missing = ["file:/m%d" % i for i in range(8)]
        self.offer(desktop, 1000000, file_url(real[0]), *missing, file_url(real[1]))
        return {}, lambda out: self.assertEqual(json.loads(out), real)

    def a_million_distinct_missing_files(self, desktop):
        # No two lines alike (about 35 MB): every line read costs a file test.
        self.offer(desktop, 1000000, "file:///nonexistent/%s/{n}" % ("x" * 8))
        return {}, lambda out: self.assertEqual(json.loads(out), [])

    def five_thousand_real_files(self, desktop):
        paths = self.make_files(5000)
        self.offer(desktop, len(paths), *[file_url(p) for p in paths])
        return {}, lambda out: self.assertEqual(json.loads(out), paths)

    def file_tests_that_never_return(self, desktop):
        real = self.make_files(3)
        hung = os.path.join(self.dir, "hung-mount")
        lines = [file_url(real[0]), file_url(hung + "/a"), file_url(real[1]), file_url(hung + "/b"),
                 file_url(real[2])]
        self.offer(desktop, len(lines), *lines)
        env = with_shim(DESKHAND_TEST_HUNG_PREFIX=hung)
        # The tests that hang are left out; the others, which do not wait for them, come back.
        return env, lambda out: self.assertEqual(json.loads(out), real)

    def no_dev_null_for_the_serving_process(self, desktop):
        desktop.xclip_in("untouched")
        path = self.make_files(1)[0]
        self.copied = path

        def check(out):
            self.assertEqual(json.loads(out), {"ok": False, "count": 1})
            # It failed the copy rather than keep the caller's streams, and took nothing.
            self.assertEqual(desktop.xclip_out(), b"untouched")
            self.assertEqual(desktop.serving_processes(), [])

        return with_shim(DESKHAND_TEST_NO_DEV_NULL="1"), check

    CASES = [
        # set-up, operation, time budget, exit status
        ("one_window_named_fifty_thousand_times", "list", LISTING_SECONDS, 0),
        ("a_million_windows_that_do_not_exist", "list", LISTING_SECONDS, 0),
        ("megabytes_in_every_property", "list", LISTING_SECONDS, 0),
        ("a_million_file_lines", "read", READ_SECONDS, 0),
        ("a_million_distinct_missing_files", "read", READ_SECONDS, 0),
        ("five_thousand_real_files", "read", READ_SECONDS, 0),
        ("file_tests_that_never_return", "read", READ_SECONDS, 0),
        ("no_dev_null_for_the_serving_process", "copy", 3.0, 3),
    ]

    def test_cases(self):
        figures = []
        checked_build = sanitized(PANESCOUT)
        slack = SANITIZED_TIME_FACTOR if checked_build else 1.0
        for name, operation, budget, status in self.CASES:
            with self.subTest(case=name), Desktop(window_manager=operation == "list") as desktop:
                extra, check = getattr(self, name)(desktop)
                argv = [PANESCOUT] + {"list": [], "read": ["--read-clipboard-files"],
                                      "copy": ["--copy-files", getattr(self, "copied", "")]}[operation]
                env = dict(desktop.env, **extra)
                code, out, err, seconds, peak = measured(argv, env)
                figures.append("%-40s %6.3f s %6.1f MB" % (name, seconds, peak))
                self.assertEqual((code, err), (status, ""), (name, out[:300], err))
                self.assertEqual(out.count("\n"), 1, out[:300])
                check(out)
                self.assertLess(seconds, budget * slack, name)
                if not checked_build:
                    self.assertLess(peak, MEMORY_MB, name)
        # The figures docs/robustness.md quotes come from this line.
        sys.stderr.write("\n" + "\n".join(figures) + "\n")


if __name__ == "__main__":
    unittest.main()
