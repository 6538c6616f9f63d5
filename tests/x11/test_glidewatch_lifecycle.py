#!/usr/bin/python3
"""glidewatch's start and end on X11: no display, a display that goes away, a reader that goes away."""
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from x11_session import Glidewatch, Session, die_with_parent  # noqa: E402

# "It did not hang" bounds, generous for the sanitizer build on a shared machine.
EXIT_TIMEOUT = 20.0


def unused_display():
    """A display number with no server and no lock file."""
    for number in range(4917, 5917):
        if not os.path.exists("/tmp/.X11-unix/X%d" % number) and not os.path.exists("/tmp/.X%d-lock" % number):
            return ":%d" % number
    raise RuntimeError("no unused display number")


def run_without_server(display):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    if display is not None:
        env["DISPLAY"] = display
    return subprocess.run([os.environ["GLIDEWATCH"]], env=env, capture_output=True, text=True, timeout=EXIT_TIMEOUT)


class WithoutADisplay(unittest.TestCase):
    def test_unset_display_ends_at_once_with_status_1_and_one_line(self):
        result = run_without_server(None)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.stderr.count("\n"), 1, result.stderr)
        self.assertTrue(result.stderr.startswith('glidewatch: X11: cannot open display ""'), result.stderr)
        self.assertIn("DISPLAY is not set", result.stderr)

    def test_a_display_with_no_server_is_named(self):
        display = unused_display()
        result = run_without_server(display)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.stderr, 'glidewatch: X11: cannot open display "%s" '
                         "(check that an X server runs there and that this user may connect to it)\n" % display)

    def test_a_server_without_xfixes_is_refused_with_the_reason(self):
        with Session(window_manager=False, xvfb_args=("-extension", "XFIXES")) as session:
            process = session.start([os.environ["GLIDEWATCH"]])
            self.assertEqual(process.wait(EXIT_TIMEOUT), 1)
            self.assertEqual(process.out.drain(0.1), [])
            self.assertEqual(
                process.stderr(),
                'glidewatch: X11: display "%s" lacks the XFixes extension, which is needed to see drags begin\n'
                % session.display,
            )


class OnADisplay(unittest.TestCase):
    def test_nothing_is_written_at_start_up(self):
        with Session(window_manager=False) as session:
            watch = Glidewatch(session)
            self.assertEqual(watch.drain(1.0), [])
            self.assertIsNone(watch.process.popen.poll(), "glidewatch ended by itself")

    def test_losing_the_display_ends_with_status_1_and_one_line_naming_it(self):
        with Session() as session:
            watch = Glidewatch(session)
            watch.sync()
            session.stop_server()
            status = watch.process.wait(EXIT_TIMEOUT)
            self.assertEqual(status, 1)
            self.assertEqual(
                watch.process.stderr(),
                'glidewatch: X11: lost the connection to display "%s" (the X server ended or dropped us)\n'
                % session.display,
            )

    def test_a_reader_that_goes_away_ends_it_even_while_nothing_is_written(self):
        with Session(window_manager=False) as session:
            read_end, write_end = os.pipe()
            process = subprocess.Popen(
                [os.environ["GLIDEWATCH"]], env=session.env, stdout=write_end, stderr=subprocess.PIPE,
                preexec_fn=die_with_parent,
            )
            os.close(write_end)
            try:
                time.sleep(0.5)
                self.assertIsNone(process.poll(), "glidewatch ended by itself")
                os.close(read_end)
                read_end = None
                self.assertEqual(process.wait(timeout=EXIT_TIMEOUT), 0)
                self.assertEqual(process.stderr.read(), b"")
            finally:
                if read_end is not None:
                    os.close(read_end)
                if process.poll() is None:
                    process.kill()
                process.wait()
                process.stderr.close()

    def test_started_without_standard_output_it_ends_instead_of_writing_into_the_display(self):
        # With descriptor 1 closed, the display connection would take that number and every
        # record would go into the X socket. It must count as a reader already gone.
        with Session(window_manager=False) as session:
            process = subprocess.Popen(
                [os.environ["GLIDEWATCH"]], env=session.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.PIPE, preexec_fn=lambda: (die_with_parent(), os.close(1)),
            )
            try:
                self.assertEqual(process.wait(timeout=EXIT_TIMEOUT), 0)
                self.assertEqual(process.stderr.read(), b"")
            finally:
                if process.poll() is None:
                    process.kill()
                process.wait()
                process.stderr.close()


if __name__ == "__main__":
    unittest.main()
