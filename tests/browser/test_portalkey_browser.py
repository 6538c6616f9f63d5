"""portalkey in the user's own browser, for real: Chromium and Firefox ESR under Xvfb, each in a
throw-away profile, against the loopback server; portalhop hands the callback back."""
import json
import os
import select
import signal
import socket
import stat
import subprocess
import sys
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "webkit"))
import portalkey_testcase as pt  # noqa: E402
import system_browser as sb  # noqa: E402
import webkit_session as ws  # noqa: E402

NOBODY = 65534
FAKE_PORTAL = os.path.join(HERE, "fake_portal.py")
BROWSER_RUNTIME_ENTRIES = ("org.chromium.",)


def tree(*roots):
    """Every file and folder below the roots, with its kind."""
    found = set()
    for root in roots:
        for directory, dirs, files in os.walk(root):
            for name in dirs + files:
                path = os.path.join(directory, name)
                found.add((os.path.relpath(path, root), stat.S_IFMT(os.lstat(path).st_mode)))
    return found


class SessionCase(pt.PortalkeyCase):
    """A browser session of the suite's own (its default browser `kind`) for every test of a class."""
    kind = "chromium"

    @classmethod
    def setUpClass(cls):
        if not sb.PORTALHOP:
            raise unittest.SkipTest("PORTALHOP does not name the built program")
        super().setUpClass()
        cls.session = sb.Session(cls.desktop.env, cls.kind, "http://127.0.0.1:%d" % cls.server.port)

    @classmethod
    def tearDownClass(cls):
        cls.session.close()
        super().tearDownClass()


class BrowserRoute(SessionCase):
    kind = None

    @classmethod
    def setUpClass(cls):
        if cls.kind is None:
            raise unittest.SkipTest("base class")
        browser = sb.CHROMIUM if cls.kind == "chromium" else sb.FIREFOX
        if not os.access(browser, os.X_OK):
            raise unittest.SkipTest("%s is missing" % browser)
        super().setUpClass()
        registered = cls.session.portalhop("--register", "myapp")
        assert registered.returncode == 0, registered.stderr

    def setUp(self):
        self.session.stop_browser()
        self.session.fresh_profile()

    def start(self, args, **kwargs):
        run = sb.SessionRun(pt.PORTALKEY, args, self.session)
        self.addCleanup(run.kill_everything)
        return run

    def finish(self, run):
        outcome = super().finish(run)
        # No WebKit: the page is the browser's.
        self.assertFalse([h for h in outcome.helpers if h.startswith("WebKit")], outcome.helpers)
        return outcome

    def anchor(self, run):
        return run.window()

    def test_callback_routes(self):
        """A 302 to the callback, a navigation by script, and a form post answered by a redirect."""
        for path, url in [("/authorize", "myapp://cb?code=abc&state=xyz"),
                          ("/page?name=script", "myapp://cb?code=script&state=xyz"),
                          ("/page?name=form", "myapp://cb?code=posted")]:
            with self.subTest(path=path):
                self.session.stop_browser()
                run, outcome = self.run_portalkey([self.server.url(path), "myapp"])
                self.assertResult(outcome, 0, {"success": True, "callbackUrl": url})
                self.assertTrue(self.session.browser_pids(), "the browser was not started")

    def test_scheme_case_and_shared_sign_in(self):
        """A sign-in made earlier in the same browser counts: the second needs no form."""
        mark = self.server.mark()
        _, first = self.run_portalkey([self.server.url("/account"), "MyApp"])
        self.assertResult(first, 0, {"success": True, "callbackUrl": "myapp://cb?code=fresh"})
        self.assertEqual([r["path"] for r in self.server.requests_since(mark) if r["method"] == "POST"],
                         ["/account-login"])
        # The user has been using the browser in between: a click in its window. (Chromium lets a
        # page launch an application without a click only once, until the user acts.)
        self.click_in_browser()
        mark = self.server.mark()
        _, second = self.run_portalkey([self.server.url("/account"), "myapp"])
        self.assertResult(second, 0, {"success": True, "callbackUrl": "myapp://cb?code=remembered"})
        self.assertEqual([r for r in self.server.requests_since(mark) if r["method"] == "POST"], [])

    def click_in_browser(self):
        env = self.session.env
        for pid in self.session.browser_pids():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                                   capture_output=True, text=True).stdout.split()
            for window in found:
                subprocess.run(["xdotool", "windowactivate", "--sync", window, "mousemove", "--window", window,
                                "300", "300", "click", "1"], env=env, capture_output=True, timeout=30)
                return
        self.fail("no browser window to click in")

    def wait_for_browser_page(self, mark, path):
        self.assertIsNotNone(self.server.wait_for_since(mark, lambda r: r.get("path") == path, 60),
                             "the browser never asked for %s" % path)

    def test_cancellations(self):
        """Cancel in our window, closing it, and a stop signal while the browser never calls back."""
        def cancel(run):
            # The Cancel button has the focus in our window: the user brings the window up and presses it.
            subprocess.run(["xdotool", "windowactivate", "--sync", str(self.anchor(run)), "key", "space"],
                           env=run.env, check=True, timeout=30)

        acts = [("cancel button", cancel, "The user cancelled the sign-in."),
                ("window closed", lambda run: run.close_by_window_manager(self.anchor(run)),
                 "The user closed the sign-in window."),
                ("SIGTERM", lambda run: os.kill(run.pid, signal.SIGTERM), "The sign-in was stopped by SIGTERM."),
                ("SIGHUP", lambda run: os.kill(run.pid, signal.SIGHUP), "The sign-in was stopped by SIGHUP.")]
        for name, act, message in acts:
            with self.subTest(name):
                mark = self.server.mark()
                run = self.start([self.server.url("/page?name=stay"), "myapp"])
                self.wait_for_browser_page(mark, "/page?name=stay")
                self.anchor(run)
                act(run)
                outcome = self.finish(run)
                self.assertResult(outcome, 3, {"success": False, "error": "web_auth_cancelled", "message": message})
                self.assertNotIn("deskhand-portalkey", os.listdir(self.session.runtime), "the socket outlived portalkey")

    def test_forged_hand_over_from_another_user(self):
        mark = self.server.mark()
        run = self.start([self.server.url("/page?name=stay"), "myapp"])
        self.wait_for_browser_page(mark, "/page?name=stay")
        folder = os.path.join(self.session.runtime, "deskhand-portalkey")
        socket_path = os.path.join(folder, "myapp")
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
        if os.getuid() != 0:
            self.skipTest("running a sender as another user needs root")

        def as_nobody():
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)

        # The folder keeps the other user out.
        refused = self.session.portalhop("myapp://cb?code=forged", preexec_fn=as_nobody)
        self.assertEqual(refused.returncode, 1)
        self.assertEqual(len(refused.stderr.splitlines()), 1, refused.stderr)
        # With the folder and the socket opened to everyone, the listener still checks who speaks.
        opened = [self.session.root, self.session.runtime, folder]
        for path in opened:
            os.chmod(path, 0o711)
        os.chmod(socket_path, 0o777)
        reader, writer = os.pipe()
        child = os.fork()
        if child == 0:
            try:
                os.close(reader)
                as_nobody()
                sender = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                sender.connect(socket_path)
                try:
                    # The listener may refuse before it has read anything.
                    sender.sendall(b"myapp://cb?code=forged")
                    sender.shutdown(socket.SHUT_WR)
                except BrokenPipeError:
                    pass
                os.write(writer, sender.recv(1) or b"-")
            except BaseException as error:
                os.write(writer, repr(error).encode())
            finally:
                os._exit(0)
        os.close(writer)
        answer = os.read(reader, 200)
        os.close(reader)
        os.waitpid(child, 0)
        for path in opened:
            os.chmod(path, 0o700)
        self.assertEqual(answer, b"n")
        self.assertTrue(run.running(), "a refused hand-over ended the sign-in")
        # The user's own hand-over is taken.
        handed = self.session.portalhop("MYAPP://cb?code=own")
        self.assertEqual((handed.returncode, handed.stderr), (0, ""))
        outcome = self.finish(run)
        self.assertResult(outcome, 0, {"success": True, "callbackUrl": "MYAPP://cb?code=own"})

    def test_two_sign_ins_for_one_scheme(self):
        """The first keeps the scheme; the second takes the window, where its callback stays its own."""
        mark = self.server.mark()
        first = self.start([self.server.url("/page?name=stay"), "myapp"])
        self.wait_for_browser_page(mark, "/page?name=stay")
        second = self.start([self.server.url("/authorize"), "myapp"])
        outcome = pt.PortalkeyCase.finish(self, second)
        self.assertResult(outcome, 0, {"success": True, "callbackUrl": "myapp://cb?code=abc&state=xyz"})
        self.assertTrue([h for h in outcome.helpers if h.startswith("WebKit")], outcome.helpers)
        self.assertTrue(first.running())
        os.kill(first.pid, signal.SIGTERM)
        self.assertEqual(self.finish(first).status, 3)

    def test_no_file_written_by_portalkey(self):
        """Home, runtime and temporary folders are as before; what the browser made there (Chromium's
        singleton folders) is the browser's."""
        folders = (self.session.home, self.session.runtime, self.session.env["TMPDIR"])
        before = tree(*folders)
        run, outcome = self.run_portalkey([self.server.url("/authorize"), "myapp"])
        self.assertEqual(outcome.status, 0)
        added = {(path, kind) for path, kind in tree(*folders) - before if not path.startswith(BROWSER_RUNTIME_ENTRIES)}
        self.assertEqual(added, set())
        self.assertEqual(os.listdir(run.cwd), [])


class ChromiumRoute(BrowserRoute):
    kind = "chromium"


class FirefoxRoute(BrowserRoute):
    kind = "firefox"


class Fallbacks(SessionCase):
    """The window route when the browser route cannot be taken, and portalhop on its own."""

    def test_helper_with_nobody_waiting(self):
        for url in ["myapp://cb?code=abc", "other+scheme://x"]:
            with self.subTest(url=url):
                result = self.session.portalhop(url)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stdout, "")
                self.assertEqual(len(result.stderr.splitlines()), 1, result.stderr)
                self.assertIn("no sign-in is waiting", result.stderr)

    def test_registration_round_trip(self):
        mime = "x-scheme-handler/roundtrip"
        self.session.add_application("older-app.desktop", sb.desktop_entry("Older", "/bin/true %u", mime))
        for previous in ["older-app.desktop", ""]:
            with self.subTest(previous=previous or "none"):
                if previous:
                    self.session.set_default(previous, mime)
                self.assertEqual(self.session.default_for(mime), previous)
                self.assertEqual(self.session.portalhop("--register", "RoundTrip").returncode, 0)
                self.assertEqual(self.session.default_for(mime), "deskhand-portalhop-roundtrip.desktop")
                # Registering twice keeps the first previous handler.
                self.assertEqual(self.session.portalhop("--register", "roundtrip").returncode, 0)
                self.assertEqual(self.session.portalhop("--unregister", "roundtrip").returncode, 0)
                self.assertEqual(self.session.default_for(mime), previous)
                self.assertNotIn("deskhand-portalhop-roundtrip.desktop", os.listdir(self.session.applications))
                if previous:
                    os.unlink(os.path.join(self.session.applications, previous))
                    subprocess.run(["xdg-mime", "default", "", mime], env=self.session.env, capture_output=True)

    def test_window_route_when_scheme_is_not_ours_or_browser_fails(self):
        """Not our scheme handler, or a browser that cannot start: the WebKit window, as before."""
        self.session.add_application("broken-browser.desktop",
                                     sb.desktop_entry("Broken", "/nonexistent/browser %u"))
        self.session.add_application("failing-browser.desktop", sb.desktop_entry("Failing", "/bin/false %u"))
        # Not ours; a browser that cannot be executed; a browser that ends unsuccessfully at once.
        cases = [("otherapp", "test-browser.desktop"), ("myapp", "broken-browser.desktop"),
                 ("myapp", "failing-browser.desktop")]
        self.assertEqual(self.session.portalhop("--register", "myapp").returncode, 0)
        try:
            for scheme, browser in cases:
                with self.subTest(scheme=scheme, browser=browser):
                    self.session.set_default(browser, "x-scheme-handler/http")
                    url = self.server.url("/redirect?to=%s://cb?code=window" % scheme)
                    run = sb.SessionRun(pt.PORTALKEY, [url, scheme], self.session)
                    self.addCleanup(run.kill_everything)
                    outcome = pt.PortalkeyCase.finish(self, run)
                    self.assertResult(outcome, 0, {"success": True, "callbackUrl": "%s://cb?code=window" % scheme})
                    self.assertTrue([h for h in outcome.helpers if h.startswith("WebKit")], outcome.helpers)
                    self.assertEqual(self.session.browser_pids(), [])
        finally:
            self.session.portalhop("--unregister", "myapp")
            self.session.set_default("test-browser.desktop", "x-scheme-handler/http")


class ThroughThePortal(SessionCase):
    """Where a desktop portal runs, the page goes to the browser through its OpenURI: a portal of
    our own on the suite's session bus records what it is asked and plays the browser."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        registered = cls.session.portalhop("--register", "myapp")
        assert registered.returncode == 0, registered.stderr
        # GIO's default browser records what it is asked to open and fails at once.
        cls.gio_record = os.path.join(cls.session.browser_dir, "gio-browser-record")
        script = os.path.join(cls.session.browser_dir, "failing-browser")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\nexit 1\n" % cls.gio_record)
        os.chmod(script, 0o755)
        cls.session.add_application("failing-browser.desktop", sb.desktop_entry("Failing", script + " %u"))
        for mime in ("x-scheme-handler/http", "x-scheme-handler/https"):
            cls.session.set_default("failing-browser.desktop", mime)

    def gio_browser_calls(self):
        if not os.path.exists(self.gio_record):
            return []
        with open(self.gio_record) as f:
            calls = f.read().splitlines()
        os.unlink(self.gio_record)
        return calls

    def with_portal(self, args, auth_url):
        """Runs portalkey for auth_url while the portal runs with args; the outcome and what the
        portal recorded."""
        record = os.path.join(self.session.root, "portal-record")
        if os.path.exists(record):
            os.unlink(record)
        portal = subprocess.Popen([sys.executable, FAKE_PORTAL, record, *args], env=self.session.env,
                                  stdout=subprocess.PIPE, preexec_fn=ws.die_with_parent)
        try:
            ready, _, _ = select.select([portal.stdout], [], [], 30)
            self.assertEqual(portal.stdout.readline() if ready else b"", b"ready\n", "the portal did not start")
            run = sb.SessionRun(pt.PORTALKEY, [auth_url, "myapp"], self.session)
            self.addCleanup(run.kill_everything)
            outcome = pt.PortalkeyCase.finish(self, run)
            # What the portal does after its answer (playing the browser) has finished by now.
            time.sleep(0.5)
        finally:
            portal.terminate()
            portal.wait(10)
            portal.stdout.close()
        with open(record) as f:
            return outcome, [json.loads(line) for line in f]

    def test_the_portal_opens_the_page_and_the_browser_calls_back(self):
        auth_url = self.server.url("/authorize?client_id=deskhand&redirect_uri=myapp%3A%2F%2Fcb&scope=openid%20email"
                                   "&state=a~b")
        mark = self.server.mark()
        outcome, calls = self.with_portal(["--response", "0", "--callback", "myapp://cb?code=portal&state=a~b",
                                           "--portalhop", sb.PORTALHOP], auth_url)
        self.assertResult(outcome, 0, {"success": True, "callbackUrl": "myapp://cb?code=portal&state=a~b"})
        self.assertEqual(len(calls), 2, calls)
        self.assertEqual(calls[0]["uri"], auth_url)
        self.assertEqual(calls[1], {"portalhop": 0, "stderr": ""})
        # Neither our window nor the desktop's default browser showed the page: only the portal had it.
        self.assertEqual([h for h in outcome.helpers if h.startswith("WebKit")], [])
        self.assertEqual(self.gio_browser_calls(), [])
        self.assertEqual(self.server.requests_since(mark), [])

    def test_a_portal_that_opens_no_browser_hands_over_to_gio_then_the_window(self):
        """The portal's Response 1 (its choice of application dismissed), 2 (any other failure), or
        an error for the call: GIO's default browser is asked next, and as that one cannot start,
        the WebKit window takes the sign-in."""
        auth_url = self.server.url("/redirect?to=myapp://cb?code=window")
        for name, args in [("response 1", ["--response", "1"]), ("response 2", ["--response", "2"]),
                           ("error", ["--error"])]:
            with self.subTest(name):
                outcome, calls = self.with_portal(args, auth_url)
                self.assertResult(outcome, 0, {"success": True, "callbackUrl": "myapp://cb?code=window"})
                self.assertEqual([call["uri"] for call in calls], [auth_url])
                self.assertEqual(self.gio_browser_calls(), [auth_url])
                self.assertTrue([h for h in outcome.helpers if h.startswith("WebKit")], outcome.helpers)


if __name__ == "__main__":
    unittest.main()
