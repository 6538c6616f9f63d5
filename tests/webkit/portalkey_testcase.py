"""What the portalkey suites share: a desktop and a loopback server per suite, and checks that every
run must pass (one line on standard output, nothing on standard error, nothing left running)."""
import os
import time
import unittest

import webkit_session as ws

PORTALKEY = os.environ.get("PORTALKEY", "")
PORTALKEY_WITHOUT_SANDBOX = os.environ.get("PORTALKEY_WITHOUT_SANDBOX", "")
IDGATE = os.environ.get("IDGATE", "")


def main():
    unittest.main()


class PortalkeyCase(unittest.TestCase):
    window_manager = True
    tls = None
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        if not PORTALKEY or not os.access(PORTALKEY, os.X_OK):
            raise unittest.SkipTest("PORTALKEY does not name the built program")
        cls.desktop = ws.Desktop(window_manager=cls.window_manager)
        try:
            cls.server = ws.SignInServer(tls=cls.tls() if cls.tls else None)
        except Exception:
            cls.desktop.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.server.close()
        cls.desktop.close()

    def start(self, args, env=None, wrapper=(), program=None, ignored_signals=()):
        if program is None:
            program = PORTALKEY if self.desktop.sandboxed else PORTALKEY_WITHOUT_SANDBOX
        run = ws.Portalkey(program, args, env or self.desktop.env, wrapper=wrapper,
                           ignored_signals=ignored_signals)
        self.addCleanup(run.cleanup)
        self.addCleanup(run.kill_everything)
        return run

    def finish(self, run):
        outcome = run.finish()
        # Whatever the outcome: the line is all there is, and WebKit's helpers end with the program.
        self.assertEqual(outcome.err.decode("utf-8", "replace"), "", "standard error")
        self.assertEqual(outcome.leftovers, [], "processes left running after portalkey ended")
        return outcome

    def run_portalkey(self, args, act=None, **kwargs):
        run = self.start(args, **kwargs)
        if act:
            act(run)
        return run, self.finish(run)

    def assertResult(self, outcome, status, expected):
        """Exactly one JSON line equal to expected (a dict), and the status."""
        self.assertEqual(outcome.line(), expected, outcome.out)
        self.assertEqual(outcome.status, status, outcome.out)

    def assertFailure(self, outcome, status, error, message_part):
        line = outcome.line()
        self.assertEqual(set(line), {"success", "error", "message"}, line)
        self.assertIs(line["success"], False)
        self.assertEqual(line["error"], error)
        self.assertIn(message_part, line["message"])
        self.assertEqual(outcome.status, status)

    def wait_for_page(self, run, mark, path, timeout=60):
        """Waits until the server has served path (after the mark) and the window is up."""
        self.assertIsNotNone(self.server.wait_for_since(mark, lambda r: r.get("path") == path, timeout),
                             "%s was never requested" % path)
        return run.window()

    def keep_clicking(self, run, x=200, y=200, timeout=60):
        """Clicks into the window until the program ends: a click before the page is drawn does nothing."""
        end = time.monotonic() + timeout
        while run.running() and time.monotonic() < end:
            try:
                run.click(run.window(timeout=5), x, y)
            except Exception:
                pass
            time.sleep(0.3)
