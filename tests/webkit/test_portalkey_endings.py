"""portalkey on a desktop: every way a sign-in ends without the callback still writes one line."""
import os
import shutil
import signal
import subprocess
import tempfile
import time

import portalkey_testcase as pc
import webkit_session as ws

START_FAILED = {"success": False, "error": "web_auth_start_failed"}

# An unprivileged user in a user namespace that may not create further ones: bubblewrap cannot set
# up the sandbox there.
JAIL = ["bwrap", "--dev-bind", "/", "/", "--unshare-user", "--uid", "1000", "--cap-drop", "ALL", "--disable-userns",
        "--"]


def jail_usable():
    return subprocess.run([*JAIL, "/bin/true"], capture_output=True).returncode == 0


class Endings(pc.PortalkeyCase):
    def on_stay_page(self, act, **kwargs):
        """Runs the sign-in on a page that never ends it; act(run, window) ends it."""
        mark = self.server.mark()

        def wait_then_act(run):
            act(run, self.wait_for_page(run, mark, "/page?name=stay"))

        return self.run_portalkey([self.server.url("/page?name=stay"), "myapp"], act=wait_then_act, **kwargs)

    def test_browser_window_is_a_focused_top_level_named_after_the_site(self):
        seen = {}

        def look_then_close(run, window):
            end = time.monotonic() + 30
            while time.monotonic() < end:
                seen["active"] = int(self.xdotool(run, "getactivewindow") or 0)
                seen["title"] = self.xdotool(run, "getwindowname", str(window))
                if seen["active"] == window and "127.0.0.1" in seen["title"]:
                    break
                time.sleep(0.1)
            seen["type"] = subprocess.run(["xprop", "-id", str(window), "_NET_WM_WINDOW_TYPE"], env=run.env,
                                          capture_output=True, text=True).stdout
            run.close_by_window_manager(window)
            seen["window"] = window

        _, outcome = self.on_stay_page(look_then_close)
        self.assertEqual(seen["active"], seen["window"], "the browser window does not have the focus")
        self.assertEqual(seen["title"], "Sign in \u2013 127.0.0.1")
        self.assertIn("_NET_WM_WINDOW_TYPE_NORMAL", seen["type"])
        self.assertFailure(outcome, 3, "web_auth_cancelled", "The user closed the sign-in window.")

    @staticmethod
    def xdotool(run, *args):
        return subprocess.run(["xdotool", *args], env=run.env, capture_output=True, text=True).stdout.strip()

    def test_window_manager_close_cancels(self):
        _, outcome = self.on_stay_page(lambda run, window: run.close_by_window_manager(window))
        self.assertFailure(outcome, 3, "web_auth_cancelled", "The user closed the sign-in window.")

    def test_window_destroyed_by_another_client_cancels(self):
        _, outcome = self.on_stay_page(lambda run, window: run.destroy_window(window))
        self.assertFailure(outcome, 3, "web_auth_cancelled", "The sign-in window was closed.")

    def test_page_closing_its_window_cancels(self):
        _, outcome = self.run_portalkey([self.server.url("/page?name=close"), "myapp"])
        self.assertFailure(outcome, 3, "web_auth_cancelled", "The page closed the sign-in window.")

    def test_stop_signals_cancel(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT, signal.SIGUSR2, signal.SIGALRM):
            with self.subTest(number.name):
                _, outcome = self.on_stay_page(lambda run, window: run.process.send_signal(number))
                self.assertFailure(outcome, 3, "web_auth_cancelled", number.name)

    def test_a_signal_ignored_by_the_parent_stays_ignored(self):
        def hang_up_then_close(run, window):
            run.process.send_signal(signal.SIGHUP)
            run.close_by_window_manager(window)

        _, outcome = self.on_stay_page(hang_up_then_close, ignored_signals=(signal.SIGHUP,))
        self.assertFailure(outcome, 3, "web_auth_cancelled", "The user closed the sign-in window.")

    def test_killed_program_leaves_no_helper_running(self):
        # SIGKILL is the one ending without a line; even then WebKit's helpers go with the program.
        _, outcome = self.on_stay_page(lambda run, window: run.process.send_signal(signal.SIGKILL))
        self.assertEqual(outcome.status, -signal.SIGKILL)
        self.assertEqual(outcome.out, b"")
        self.assertTrue(any(name.startswith("WebKit") for name in outcome.helpers), outcome.helpers)

    def test_web_process_dying_fails(self):
        def kill_web_process(run, window):
            processes = run.web_processes()
            self.assertTrue(processes, "no web process found")
            for pid in processes:
                os.kill(pid, signal.SIGKILL)

        _, outcome = self.on_stay_page(kill_web_process)
        self.assertFailure(outcome, 4, "web_auth_failed", "ended unexpectedly")

    def test_lost_display_connection_fails(self):
        _, outcome = self.on_stay_page(lambda run, window: run.kill_display_connection(window))
        self.assertFailure(outcome, 4, "web_auth_failed", "The connection to the display was lost.")

    def test_no_display_refuses_to_start(self):
        without = {k: v for k, v in self.desktop.env.items() if k != "DISPLAY"}
        unused = dict(self.desktop.env, DISPLAY=":%d" % (4000 + os.getpid() % 1000))
        for name, env in (("no DISPLAY", without), ("a display that is not there", unused)):
            with self.subTest(name):
                mark = self.server.mark()
                _, outcome = self.run_portalkey([self.server.url("/authorize"), "myapp"], env=env)
                self.assertResult(outcome, 6, START_FAILED)
                self.assertEqual(outcome.helpers, [])
                self.assertEqual(self.server.requests_since(mark), [])

    def test_sandbox_that_cannot_start_fails_with_a_message(self):
        if not self.desktop.sandboxed:
            self.skipTest("bubblewrap cannot run on this machine at all")
        if not jail_usable():
            self.skipTest("this machine cannot make a user namespace without further ones")
        mark = self.server.mark()
        _, outcome = self.run_portalkey([self.server.url("/authorize"), "myapp"], wrapper=JAIL)
        self.assertFailure(outcome, 4, "web_auth_failed", "sandbox (bubblewrap) cannot start on this system")
        self.assertEqual(self.server.requests_since(mark), [])
        self.assertEqual([name for name in outcome.helpers if name.startswith("WebKit")], [])


    def test_an_inherited_sandbox_switch_is_ignored(self):
        # Users set WebKit's switch globally for other programs; portalkey still insists on the
        # sandbox, and fails where it cannot start rather than show the page without it.
        if not jail_usable():
            self.skipTest("this machine cannot make a user namespace without further ones")
        env = dict(self.desktop.env, **{ws.SANDBOX_OFF: "1"})
        _, outcome = self.run_portalkey([self.server.url("/authorize"), "myapp"], env=env, wrapper=JAIL,
                                        program=pc.PORTALKEY)
        self.assertFailure(outcome, 4, "web_auth_failed", "sandbox (bubblewrap) cannot start on this system")
        self.assertEqual([name for name in outcome.helpers if name.startswith("WebKit")], [])

    def test_only_the_tests_own_build_runs_the_page_without_the_sandbox(self):
        if not jail_usable():
            self.skipTest("this machine cannot make a user namespace without further ones")
        _, outcome = self.run_portalkey([self.server.url("/authorize"), "myapp"], wrapper=JAIL,
                                        program=pc.PORTALKEY_WITHOUT_SANDBOX)
        self.assertResult(outcome, 0, {"success": True, "callbackUrl": "myapp://cb?code=abc&state=xyz"})
        self.assertIn("WebKitWebProces", outcome.helpers)
        self.assertNotIn("bwrap", outcome.helpers)


class DisplayGoesAway(pc.PortalkeyCase):
    """With a desktop of its own, since the test ends the X server."""

    def test_x_server_going_away_fails(self):
        mark = self.server.mark()

        def stop_display(run):
            self.wait_for_page(run, mark, "/page?name=stay")
            self.desktop.stop_display()

        _, outcome = self.run_portalkey([self.server.url("/page?name=stay"), "myapp"], act=stop_display)
        line = outcome.line()
        self.assertEqual(line["error"], "web_auth_failed", line)
        self.assertEqual(outcome.status, 4)


class DisplaySocketGone(pc.PortalkeyCase):
    """With a desktop of its own, whose X server loses its socket file (as when another server
    starting on the same display number takes the path over): portalkey still reaches the display
    through the abstract socket, but the sandboxed web process, in a network namespace of its own,
    cannot, and ends at once. WebKit gives up on it with a fatal GLib error, which used to end
    portalkey with SIGTRAP and no line."""

    def test_a_web_process_that_cannot_start_fails_with_a_line(self):
        if not self.desktop.sandboxed:
            self.skipTest("without the sandbox the web process shares portalkey's way to the display")
        os.unlink("/tmp/.X11-unix/X" + self.desktop.display[1:])
        mark = self.server.mark()
        _, outcome = self.run_portalkey([self.server.url("/authorize"), "myapp"])
        self.assertFailure(outcome, 4, "web_auth_failed", "The sign-in stopped on an internal error: ")
        self.assertEqual(self.server.requests_since(mark), [])


class SelfSignedHttps(pc.PortalkeyCase):
    """TLS errors keep WebKit's default: the page fails, and the user can only cancel."""

    @staticmethod
    def tls():
        directory = tempfile.mkdtemp(prefix="portalkey-tls-")
        SelfSignedHttps.tls_directory = directory
        cert, key = os.path.join(directory, "cert.pem"), os.path.join(directory, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
                       check=True, capture_output=True, timeout=60)
        return cert, key

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(cls.tls_directory, ignore_errors=True)

    def test_self_signed_certificate_fails_the_page_and_cancel_ends_it(self):
        mark = self.server.mark()

        def cancel_after_refusal(run):
            window = run.window()
            refused = self.server.wait_for_since(mark, lambda r: "tlsError" in r, timeout=60)
            self.assertIsNotNone(refused, "the browser never tried the TLS connection")
            self.assertTrue(run.running(), "the program ended by itself")
            run.close_by_window_manager(window)

        _, outcome = self.run_portalkey([self.server.url("/authorize"), "myapp"], act=cancel_after_refusal)
        self.assertFailure(outcome, 3, "web_auth_cancelled", "The user closed the sign-in window.")
        # The redirect behind the certificate was never reached.
        self.assertEqual(self.server.requests_since(mark), [])


if __name__ == "__main__":
    pc.main()
