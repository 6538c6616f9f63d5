#!/usr/bin/python3
"""glidewatch against hostile drag sources: any client can take XdndSelection and answer TARGETS as
it likes. Each case starts a fresh glidewatch and an owner that takes the selection at once, presses
and releases the button while the owner holds it, and checks what a host sees: the button records on
time, the payload record (if the case expects one) correct and on time, and the process's memory
bounded."""
import os
import statistics
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11_session import Glidewatch, Session, start_selection_owner  # noqa: E402
from desktop_harness import SessionTestCase  # noqa: E402

IMAGE_URL = "https://example.org/pictures/cat.png"
# The snapshot has 250 ms; its payload record comes at the next tick (0.1 s apart when idle).
# These bounds leave room for a loaded machine shared with other test suites (xdotool's own start
# is inside them), and still catch a snapshot that overruns its deadline (a flood took 3.7 s
# before it was bounded, or froze the monitor for minutes) or a tick held up by one. The figures
# themselves are measured by bench/glidewatch_hostile_bench.
PAYLOAD_BOUND = 2.0
BUTTON_MEDIAN_BOUND = 0.5  # an idle tick every 0.1 s, plus xdotool's own start
BUTTON_MAX_BOUND = 1.5
PEAK_RSS_BOUND_MB = 64.0
RSS_GROWTH_BOUND_MB = 8.0
PRESSES = 5
# The sanitizer build (unoptimised, with AddressSanitizer's quarantine of freed memory) runs the
# same cases for what it finds; its times get five times the room and its memory is not judged.
SANITIZED_TIME_FACTOR = 5.0


def sanitized(pid):
    """gcc links the sanitizer runtimes as libraries, clang into the program itself."""
    with open("/proc/%d/maps" % pid) as f:
        if any("libasan" in line or "libubsan" in line for line in f):
            return True
    with open("/proc/%d/exe" % pid, "rb") as f:
        return b"__asan_init" in f.read()


def memory_mb(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) / 1024.0
    raise AssertionError("no %s for %d" % (key, pid))


def flood_names(prefix, start, count):
    return ["%s%d" % (prefix, i) for i in range(start, start + count)]


def check_text_flood(test, payload):
    # The URL target comes first and is read; of the 300,000 names that all look like text
    # targets, the first ones in the owner's order, up to the bound on types (named well within
    # the deadline).
    types = payload["types"]
    test.assertEqual(types[0], "text/uri-list")
    test.assertEqual(len(types), 16384)
    test.assertEqual(types[1:], flood_names("text/x-flood-", 0, len(types) - 1))
    test.assertEqual(payload["urls"], [IMAGE_URL])


def check_latin1_names(test, payload):
    test.assertEqual(payload["types"], ["image/caf\u00e9", "text/x-cr\u00e8me", "text/uri-list"])
    test.assertEqual(payload["text"], ["cr\u00e8me br\u00fbl\u00e9e"])
    test.assertEqual(payload["urls"], [IMAGE_URL])


def check_long_names(test, payload):
    # 4 MB of names at most: some 70 of the 600 names of 60,000 bytes, in the owner's order.
    types = payload["types"]
    test.assertGreaterEqual(len(types), 60)
    test.assertLessEqual(len(types), 71)
    for i, name in enumerate(types):
        test.assertEqual(name, ("x-long-%d" % i).ljust(60000, "x"))


def check_big_values(test, payload):
    # Every type is listed; the text of the first is cut to 200,000 characters, and the others,
    # the same letters, add nothing new.
    test.assertEqual(payload["types"], ["text/x-big-%d" % i for i in range(10)])
    test.assertEqual(len(payload["text"]), 1)
    test.assertEqual(len(payload["text"][0]), 200000)


def check_slow_owner(test, payload):
    # Every answer takes 100 ms: TARGETS, then the first text target fit into the 250 ms.
    test.assertEqual(payload["types"], ["text/uri-list", "UTF8_STRING", "text/plain"])
    test.assertIn(payload["urls"], ([IMAGE_URL], []))


# name, owner arguments (bytes: target names need not be UTF-8), check of the payload record (None:
# no payload record is expected), seconds to hold the selection after the first press.
CASES = [
    ("300,000 types named as texts",
     ["--flood-types", "300000", "--flood-prefix", "text/x-flood-", "--target", "text/uri-list=" + IMAGE_URL],
     check_text_flood, 0),
    ("names that are not UTF-8",
     # The names in Latin-1 bytes, the text in UTF-8.
     [b"--target", b"image/caf\xe9=PNG", b"--target", b"text/x-cr\xe8me=" + "cr\u00e8me br\u00fbl\u00e9e".encode(),
      "--target", "text/uri-list=" + IMAGE_URL],
     check_latin1_names, 0),
    ("600 names of 60,000 bytes",
     ["--flood-types", "600", "--flood-prefix", "x-long-", "--flood-name-bytes", "60000"],
     check_long_names, 0),
    ("ten text targets of 4,000,000 bytes",
     [a for i in range(10) for a in ("--target-size", "text/x-big-%d=4000000" % i)], check_big_values, 0),
    ("an owner that never answers", ["--mode", "silent"], None, 0),
    ("an owner that answers 100 ms late",
     ["--delay-ms", "100", "--target", "text/uri-list=" + IMAGE_URL, "--target", "UTF8_STRING=a cat",
      "--target", "text/plain=a cat"],
     check_slow_owner, 0),
    ("a new owner every 20 ms, 20,000 names never seen before each time",
     ["--flood-types", "20000", "--flood-prefix", "text/x-fresh-", "--flood-fresh", "--retake-ms", "20"],
     None, 6),
]


class HostileOwners(SessionTestCase):
    start_session = Session

    def press_and_release(self, watch):
        """One press and release on the bare desktop: the seconds from starting xdotool to each record."""
        latencies = []
        for down in (True, False):
            started = time.monotonic()
            self.session.xdotool("mousedown" if down else "mouseup", 1)
            item = watch.wait_for(lambda r: r.get("mouseLeftDown") is down, 10)
            self.assertIsNotNone(item, "no mouse-left record %s" % down)
            latencies.append(item[0] - started)
            time.sleep(0.1)
        return latencies

    def test_hostile_owners(self):
        for name, args, check, hold in CASES:
            with self.subTest(name):
                self.run_case(args, check, hold)

    def run_case(self, args, check, hold):
        watch = Glidewatch(self.session)
        owner = None
        try:
            watch.sync()
            pid = watch.process.pid
            owner, _ = start_selection_owner(self.session, "--selection", "XdndSelection", *args)
            owned = float(next(line for _, line in owner.out.seen if line.startswith("owned")).split()[1])

            # Presses while the snapshot is taken (and, for a churning owner, for as long as it churns).
            latencies = []
            rss_early = None
            end = time.monotonic() + hold
            while True:
                latencies += self.press_and_release(watch)
                if rss_early is None and time.monotonic() > owned + 1.5:
                    rss_early = memory_mb(pid, "VmRSS")
                if len(latencies) >= 2 * PRESSES and time.monotonic() >= end:
                    break
            checked_build = sanitized(pid)
            slack = SANITIZED_TIME_FACTOR if checked_build else 1.0
            self.assertLessEqual(statistics.median(latencies), BUTTON_MEDIAN_BOUND * slack, latencies)
            self.assertLessEqual(max(latencies), BUTTON_MAX_BOUND * slack, latencies)

            watch.drain(0.5)
            found = [(at, r["payload"]) for at, r in watch.records if "payload" in r]
            if check is None:
                if hold == 0:
                    self.assertEqual(found, [])
            else:
                self.assertEqual(len(found), 1, [p["types"][:3] for _, p in found])
                at, payload = found[0]
                self.assertLessEqual(at - owned, PAYLOAD_BOUND * slack)
                self.assertEqual(len(payload), 8)
                check(self, payload)

            if not checked_build:
                self.assertLessEqual(memory_mb(pid, "VmHWM"), PEAK_RSS_BOUND_MB)
            if rss_early is not None and hold > 0 and not checked_build:
                self.assertLessEqual(memory_mb(pid, "VmRSS") - rss_early, RSS_GROWTH_BOUND_MB)
            # Text values stop at 16 MiB: the owner is asked for at most five of 4,000,000 bytes.
            owner.out.drain(0.2)
            big_requests = [line for _, line in owner.out.seen if line.startswith("request text/x-big-")]
            self.assertLessEqual(len(big_requests), 5, big_requests)
            self.assertIsNone(watch.process.popen.poll(), "glidewatch ended")
        finally:
            if owner is not None:
                owner.stop()
            watch.process.stop()


if __name__ == "__main__":
    unittest.main()
