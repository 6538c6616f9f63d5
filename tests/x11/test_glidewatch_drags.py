#!/usr/bin/python3
"""glidewatch on a real X server: drags from our GTK drag source and from misbehaving sources."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11_session import Glidewatch, Session, move_in_steps, press_in, start_drag_source, start_selection_owner  # noqa: E402
from desktop_harness import SessionTestCase  # noqa: E402

IMAGE_URL = "https://example.org/pictures/cat.png"
# Generous bounds that only say "it did not hang": these tests also run under the sanitizers on
# shared machines. Speed is measured in bench/glidewatch_x11_bench.
RECORD_TIMEOUT = 10.0


def kinds(records):
    """A short name per record, to compare sequences."""
    out = []
    for record in records:
        if "mouseLeftDown" in record:
            out.append("down" if record["mouseLeftDown"] else "up")
        elif "payload" in record:
            out.append("payload")
        elif "phase" in record:
            out.append("%s:%s" % (record["phase"], record.get("reason", "")))
        elif "wheelDeltaY" in record:
            out.append("wheel:%g" % record["wheelDeltaY"])
        else:
            out.append(repr(record))
    return out


class DragTests(SessionTestCase):
    start_session = Session

    def setUp(self):
        self.started = []

    def tearDown(self):
        for process in reversed(self.started):
            process.stop()

    def glidewatch(self):
        watch = Glidewatch(self.session)
        self.started.append(watch.process)
        watch.sync()
        return watch

    def drag_source(self, *args):
        process, area = start_drag_source(self.session, *args)
        self.started.append(process)
        return process, area

    def selection_owner(self, *args):
        process, area = start_selection_owner(self.session, *args)
        self.started.append(process)
        return process, area

    def expect(self, watch, predicate, what):
        item = watch.wait_for(predicate, RECORD_TIMEOUT)
        self.assertIsNotNone(item, "no %s; records so far: %s" % (what, [r for _, r in watch.records]))
        return item[1]

    def start_drag(self, watch, area, source):
        """Presses in the source, waits until glidewatch saw the press, then moves until the source
        has taken the drag selection. A loaded machine sometimes lets GTK miss the gesture right
        after the previous drag ended; the gesture is then made again (a press and release without
        a drag leave only mouse-left records)."""
        for attempt in range(3):
            press_in(self.session, area)
            self.expect(watch, lambda r: r.get("mouseLeftDown") is True, "mouse-left record for the press")
            move_in_steps(self.session)
            began = source.out.wait_for(lambda line: line.startswith(("drag-begin", "owned")), RECORD_TIMEOUT / 2)
            if began is not None:
                return
            self.release(watch)
            time.sleep(0.5)
        self.fail("the source never took the drag selection")

    def release(self, watch):
        self.session.xdotool("mouseup", 1)
        self.expect(watch, lambda r: r.get("mouseLeftDown") is False, "mouse-left record for the release")

    def test_image_url_drag_gives_press_payload_session_wheel_and_release_in_order(self):
        watch = self.glidewatch()
        source, area = self.drag_source("--uri-list", IMAGE_URL, "--netscape-url", IMAGE_URL, "--text", "A cat")
        self.start_drag(watch, area, source)
        self.expect(watch, lambda r: r.get("phase") == "active", "phase record 'active'")
        self.session.xdotool("click", 4)
        self.expect(watch, lambda r: "wheelDeltaY" in r, "wheel record for button 4")
        self.session.xdotool("click", 5)
        self.expect(watch, lambda r: r.get("wheelDeltaY", 0) > 0, "wheel record for button 5")
        self.session.xdotool("mouseup", 1)
        self.expect(watch, lambda r: r.get("phase") == "inactive", "phase record 'inactive'")
        watch.drain(0.5)

        records = [r for _, r in watch.records]
        self.assertEqual(
            kinds(records),
            ["down", "payload", "active:left-button-pasteboard", "wheel:-40", "wheel:40", "up", "inactive:inactive"],
        )
        payload = records[1]["payload"]
        self.assertEqual(
            payload["types"],
            ["text/uri-list", "_NETSCAPE_URL", "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "text/plain"],
        )
        self.assertEqual(payload["urls"], [IMAGE_URL])
        self.assertEqual(payload["text"], ["A cat"])
        self.assertEqual(payload["filePaths"], [])
        self.assertEqual(payload["html"], [])
        self.assertEqual(payload["dataUrls"], [])
        self.assertIsInstance(payload["changeCount"], int)
        self.assertRegex(payload["capturedAt"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")

    def test_plain_text_drag_gives_a_payload_and_no_session(self):
        watch = self.glidewatch()
        source, area = self.drag_source("--text", "just some words")
        self.start_drag(watch, area, source)
        payload = self.expect(watch, lambda r: "payload" in r, "payload record")["payload"]
        self.release(watch)
        watch.drain(0.5)
        self.assertEqual(kinds([r for _, r in watch.records]), ["down", "payload", "up"])
        self.assertEqual(payload["types"], ["UTF8_STRING", "text/plain;charset=utf-8", "STRING", "text/plain"])
        self.assertEqual(payload["text"], ["just some words"])
        self.assertEqual(payload["urls"], [])

    def test_large_utf16_html_arrives_through_incr_and_is_cut_to_200000_characters(self):
        watch = self.glidewatch()
        # About 1 MB as UTF-16: more than GTK sends in one piece, so it goes by INCR.
        source, area = self.drag_source("--html-chars", "520000", "--html-utf16")
        self.start_drag(watch, area, source)
        payload = self.expect(watch, lambda r: "payload" in r, "payload record")["payload"]
        self.release(watch)
        self.assertEqual(payload["types"], ["text/html"])
        self.assertEqual(len(payload["html"]), 1)
        html = payload["html"][0]
        self.assertEqual(len(html), 200000)
        self.assertTrue(html.startswith("<p>aaaa"))
        self.assertEqual(set(html[3:]), {"a"})

    def test_each_drag_is_a_new_change_count_even_from_the_same_window(self):
        watch = self.glidewatch()
        source, area = self.drag_source("--uri-list", IMAGE_URL)
        counts = []
        for _ in range(3):
            self.start_drag(watch, area, source)
            counts.append(self.expect(watch, lambda r: "payload" in r, "payload record")["payload"]["changeCount"])
            self.release(watch)
            self.expect(watch, lambda r: r.get("phase") == "inactive", "phase record 'inactive'")
        self.assertEqual(len(set(counts)), 3, counts)
        self.assertEqual(counts, sorted(counts))

    def test_contents_present_at_start_up_are_not_reported(self):
        source, area = self.drag_source("--uri-list", IMAGE_URL)
        press_in(self.session, area)
        move_in_steps(self.session)
        self.assertIsNotNone(source.out.wait_for(lambda line: line.startswith("drag-begin"), RECORD_TIMEOUT))
        self.session.xdotool("mouseup", 1)
        self.assertIsNotNone(source.out.wait_for(lambda line: line == "drag-end", RECORD_TIMEOUT))
        watch = self.glidewatch()  # the source still owns XdndSelection
        watch.drain(1.0)
        self.assertEqual([r for _, r in watch.records if "payload" in r], [])

    def test_a_source_that_never_answers_holds_up_nothing_and_gives_no_payload(self):
        watch = self.glidewatch()
        silent, area = self.selection_owner("--drag", "--mode", "silent")
        self.start_drag(watch, area, silent)
        # Held for longer than the snapshot deadline; the release is seen as any other.
        time.sleep(0.6)
        released_at = time.monotonic()
        self.session.xdotool("mouseup", 1)
        up = watch.wait_for(lambda r: r.get("mouseLeftDown") is False, RECORD_TIMEOUT)
        self.assertIsNotNone(up, "no release record while a source does not answer")
        self.assertLess(up[0] - released_at, 2.0, "the release record was held up")
        watch.drain(0.5)
        self.assertEqual(kinds([r for _, r in watch.records]), ["down", "up"])
        self.assertIsNotNone(silent.out.wait_for(lambda line: line == "request TARGETS", 1.0))

        # The abandoned snapshot leaves nothing stuck: the next drag is read as usual.
        source, area = self.drag_source("--uri-list", IMAGE_URL)
        self.start_drag(watch, area, source)
        payload = self.expect(watch, lambda r: "payload" in r, "payload record after the silent source")["payload"]
        self.assertEqual(payload["urls"], [IMAGE_URL])
        self.release(watch)

    def test_a_source_that_refuses_readers_is_known_by_its_published_type_list(self):
        watch = self.glidewatch()
        owner, area = self.selection_owner(
            "--drag", "--mode", "refuse", "--type-list", "application/x-qt-image,image/png,text/uri-list"
        )
        self.start_drag(watch, area, owner)
        payload = self.expect(watch, lambda r: "payload" in r, "payload record")["payload"]
        self.expect(watch, lambda r: r.get("phase") == "active", "phase record 'active' (image/png is offered)")
        self.release(watch)
        self.assertEqual(payload["types"], ["application/x-qt-image", "image/png", "text/uri-list"])
        self.assertEqual((payload["urls"], payload["text"], payload["html"]), ([], [], []))
        owner.out.drain(0.3)
        requests = [line for _, line in owner.out.seen if line.startswith("request")]
        self.assertIn("request TARGETS", requests)
        self.assertNotIn("request image/png", requests)

    def test_meta_targets_are_neither_reported_nor_converted_and_one_request_is_in_flight(self):
        watch = self.glidewatch()
        owner, area = self.selection_owner(
            "--drag", "--delay-ms", "5",
            "--target", "text/uri-list=" + IMAGE_URL, "--target", "UTF8_STRING=a cat", "--target", "image/png=PNG",
        )
        self.start_drag(watch, area, owner)
        payload = self.expect(watch, lambda r: "payload" in r, "payload record")["payload"]
        self.release(watch)
        owner.out.drain(1.0)
        self.assertEqual(payload["types"], ["text/uri-list", "UTF8_STRING", "image/png"])
        self.assertEqual(payload["urls"], [IMAGE_URL])
        self.assertEqual(payload["text"], ["a cat"])
        log = [line for _, line in owner.out.seen if line.startswith(("request", "answered"))]
        self.assertEqual(
            log,
            ["request TARGETS", "answered TARGETS", "request text/uri-list", "answered text/uri-list",
             "request UTF8_STRING", "answered UTF8_STRING"],
        )


if __name__ == "__main__":
    unittest.main()
