"""A left-button drag with virtual-pointer (wlroots' virtual pointer, or KWin's fake input), watched
by glidewatch, and what a drag seen in full looks like; shared by the drag tests of each compositor."""
import subprocess

URL = "file:///dragged/picture.png"
TEXT = "dragged words"


def drag(test, session, pointer_program, watch, start, end):
    """Presses at start, moves to end in small steps, lingers there and releases, giving glidewatch
    time to sample at each stage."""
    pointer = subprocess.Popen([pointer_program, "1280", "800"], env=session.env, stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE)
    session.peers.append(pointer)

    def command(text):
        pointer.stdin.write((text + "\n").encode())
        pointer.stdin.flush()
        test.assertEqual(pointer.stdout.readline(), b"ok\n", text)

    watch.read_line(lambda line: False, 1.0)  # its first samples
    command("move %d %d" % start)
    watch.read_line(lambda line: False, 0.3)
    command("down")
    watch.read_line(lambda line: False, 0.2)
    steps = 30
    for step in range(1, steps + 1):
        command("move %d %d" % (start[0] + (end[0] - start[0]) * step // steps,
                                start[1] + (end[1] - start[1]) * step // steps))
        watch.read_line(lambda line: False, 0.03)
    for step in range(5):
        command("move %d %d" % (end[0] + step, end[1] + 2))
        watch.read_line(lambda line: False, 0.4)
    command("up")
    watch.read_line(lambda line: False, 1.0)


def assert_seen_in_full(test, records):
    """The button both ways, the payload with the URL and the text, and the session active."""
    test.assertEqual(records[0], {"mouseLeftDown": True}, records)
    payloads = [r["payload"] for r in records if "payload" in r]
    test.assertTrue(payloads, records)
    test.assertEqual(payloads[0]["urls"], [URL])
    test.assertIn(TEXT, payloads[0]["text"])
    test.assertIn({"phase": "active", "reason": "left-button-pasteboard"}, records)
    test.assertIn({"mouseLeftDown": False}, records)
