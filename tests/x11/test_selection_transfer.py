#!/usr/bin/python3
"""The selection machinery on its own, against selection owners of our own that behave well and
badly: one conversion at a time, INCR, the per-target cap, deadlines, late answers, snapshots."""
import json
import os
import subprocess
import sys
import tempfile
import time
import functools
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11_session import Session, start_selection_owner  # noqa: E402
from desktop_harness import SessionTestCase  # noqa: E402

HANG_BOUND = 20.0  # "it did not hang"


def pattern(size):
    return bytes(ord("a") + i % 26 for i in range(size))


class SelectionTransferTests(SessionTestCase):
    start_session = functools.partial(Session, window_manager=False)

    def setUp(self):
        self.owners = []

    def tearDown(self):
        for owner in self.owners:
            owner.stop()

    def owner(self, *args):
        process, _ = start_selection_owner(self.session, *args)
        self.owners.append(process)
        return process

    def probe(self, *args):
        result = subprocess.run(
            [os.environ["SELECTION_PROBE"], *args], env=self.session.env, capture_output=True, text=True, timeout=HANG_BOUND
        )
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = [json.loads(line) for line in result.stdout.splitlines()]
        return lines[:-1], lines[-1]["elapsedMicroseconds"] / 1e6

    def log(self, owner):
        owner.out.drain(0.2)
        return [line for _, line in owner.out.seen if line.startswith(("request", "answered"))]

    def test_a_small_value_is_converted_as_sent(self):
        self.owner("--target", "text/plain=hello there")
        with tempfile.TemporaryDirectory() as out:
            (result,), _ = self.probe("convert", "--out", out, "text/plain")
            self.assertEqual((result["status"], result["type"], result["format"]), ("converted", "text/plain", 8))
            with open(os.path.join(out, "0"), "rb") as f:
                self.assertEqual(f.read(), b"hello there")

    def test_a_large_value_arrives_whole_through_incr(self):
        owner = self.owner("--target-size", "big=1000000", "--incr-chunk", "65536")
        with tempfile.TemporaryDirectory() as out:
            (result,), _ = self.probe("convert", "--out", out, "big")
            self.assertEqual(result["status"], "converted")
            self.assertEqual(result["type"], "big")
            with open(os.path.join(out, "0"), "rb") as f:
                self.assertEqual(f.read(), pattern(1000000))
        self.assertEqual(self.log(owner), ["request big", "answered big"])

    def test_values_beyond_the_cap_are_dropped_and_the_next_conversion_still_works(self):
        self.owner("--target-size", "chunked=300000", "--incr-chunk", "65536", "--target-size", "whole=300000",
                   "--target", "small=fine")
        with tempfile.TemporaryDirectory() as out:
            results, _ = self.probe("convert", "--cap", "100000", "--out", out, "chunked", "whole", "small")
            self.assertEqual([r["status"] for r in results], ["too-large", "too-large", "converted"])
            with open(os.path.join(out, "2"), "rb") as f:
                self.assertEqual(f.read(), b"fine")

    def test_a_refusal_is_told_from_a_time_out(self):
        self.owner("--target", "offered=yes")
        results, _ = self.probe("convert", "offered", "not-offered")
        self.assertEqual([r["status"] for r in results], ["converted", "refused"])
        self.owners[-1].stop()
        self.owner("--mode", "refuse", "--target", "offered=yes")
        results, _ = self.probe("convert", "TARGETS", "offered")
        self.assertEqual([r["status"] for r in results], ["refused", "refused"])

    def test_an_owner_that_never_answers_is_given_up_at_the_deadline(self):
        owner = self.owner("--mode", "silent")
        results, elapsed = self.probe("convert", "--deadline-ms", "300", "TARGETS", "text/plain")
        self.assertEqual([r["status"] for r in results], ["timed-out", "timed-out"])
        self.assertGreaterEqual(elapsed, 0.3)
        self.assertLess(elapsed, HANG_BOUND)
        # The deadline is for the whole batch: after it, nothing more is asked for.
        self.assertEqual(self.log(owner), ["request TARGETS"])

    def test_a_wait_does_not_sleep_through_events_already_read_into_the_queue(self):
        # Any Xlib call may read events off the socket; a wait that only polled the socket then
        # slept until its deadline (a clipboard read that took 0.5 s about once in a thousand).
        results, elapsed = self.probe("wait-queued", "--deadline-ms", "5000")
        self.assertEqual(results, [{"queued": 1, "input": True}])
        self.assertLess(elapsed, 2.5)

    def test_a_late_answer_is_not_taken_for_the_next_one(self):
        # The first answer comes at 1.5 s, half a second into the second conversion and half a
        # second before its deadline.
        owner = self.owner("--delay-first-ms", "1500", "--number-answers", "--target", "value=answer")
        with tempfile.TemporaryDirectory() as out:
            results, _ = self.probe("convert", "--per-target", "--deadline-ms", "1000", "--out", out, "value", "value")
            self.assertEqual([r["status"] for r in results], ["timed-out", "converted"])
            with open(os.path.join(out, "1"), "rb") as f:
                self.assertEqual(f.read(), b"answer #2")
        self.assertEqual(self.log(owner), ["request value", "answered value", "request value", "answered value"])

    def test_one_conversion_is_in_flight_at_a_time(self):
        owner = self.owner("--delay-ms", "20", "--target", "a=1", "--target", "b=2", "--target", "c=3")
        results, _ = self.probe("convert", "--deadline-ms", "5000", "a", "b", "c")
        self.assertEqual([r["status"] for r in results], ["converted"] * 3)
        self.assertEqual(
            self.log(owner), ["request a", "answered a", "request b", "answered b", "request c", "answered c"]
        )

    def test_a_snapshot_lists_the_types_and_reads_only_the_text_targets(self):
        owner = self.owner(
            "--target", "text/uri-list=file:///tmp/a%20b.png\r\nhttps://example.org/c.jpg\r\n",
            "--target", "UTF8_STRING=hello",
            "--target", "image/png=not really a png",
        )
        (snapshot,), _ = self.probe("snapshot")
        self.assertEqual(snapshot["types"], ["text/uri-list", "UTF8_STRING", "image/png"])
        self.assertEqual(sorted(snapshot["read"]), ["UTF8_STRING", "text/uri-list"])
        self.assertEqual(snapshot["strings"], {"text/uri-list": "file:///tmp/a%20b.png", "UTF8_STRING": "hello"})
        self.assertEqual(snapshot["urls"], ["file:///tmp/a%20b.png", "https://example.org/c.jpg"])
        self.assertNotIn("request image/png", self.log(owner))

    def test_a_snapshot_of_an_owner_that_never_answers_ends_at_its_timeout_with_nothing(self):
        self.owner("--mode", "silent")
        (snapshot,), elapsed = self.probe("snapshot", "--timeout-ms", "500")
        self.assertEqual(snapshot, {"read": []})
        self.assertGreaterEqual(elapsed, 0.5)
        self.assertLess(elapsed, HANG_BOUND)


if __name__ == "__main__":
    unittest.main()
