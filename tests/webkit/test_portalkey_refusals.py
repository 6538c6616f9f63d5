"""portalkey on a desktop: what the page may not do, and authorization URLs it does not start with."""
import os
import shutil
import tempfile
import time

import portalkey_testcase as pc
import webkit_session as ws
from sign_in_server import DOWNLOAD_MARKER

START_FAILED = {"success": False, "error": "web_auth_start_failed"}
STALE_WEBVIEW_MODULE = os.environ.get("STALE_WEBVIEW_MODULE", "")


class Refusals(pc.PortalkeyCase):
    def page(self, name):
        mark = self.server.mark()
        run, outcome = self.run_portalkey([self.server.url("/page?name=" + name), "myapp"])
        return run, outcome, self.server.requests_since(mark)

    def test_popup_elsewhere_is_refused(self):
        _, outcome, requests = self.page("popup-elsewhere")
        # window.open answered null, and no request for the popup's page was ever made.
        self.assertResult(outcome, 0, {"success": True, "callbackUrl": "myapp://cb?opened=no"})
        self.assertNotIn("/elsewhere", [r["path"] for r in requests])

    def test_schemes_other_than_http_and_https_are_refused_in_the_page(self):
        for name in ("other-scheme", "file-link"):
            with self.subTest(name):
                # Had the navigation happened, the page and its timer would be gone.
                _, outcome, _ = self.page(name)
                self.assertResult(outcome, 0, {"success": True, "callbackUrl": "myapp://cb?still=here"})

    def test_downloads_are_refused_and_nothing_reaches_the_disk(self):
        run, outcome, requests = self.page("download")
        self.assertResult(outcome, 0, {"success": True, "callbackUrl": "myapp://cb?after=download"})
        # The server did offer the attachment...
        self.assertIn("/attachment", [r["path"] for r in requests])
        # ...and none of it was saved: not in home, downloads, caches, temporary or working directory.
        self.assertEqual(run.files_containing(DOWNLOAD_MARKER), [])
        self.assertEqual(run.files_written(), [])

    def test_authorization_url_must_be_http_or_https(self):
        urls = ["file:///etc/hostname", "about:blank", "data:text/html,hello", "javascript:void(0)",
                "ftp://127.0.0.1/x", "myapp://cb?code=abc"]
        for url in urls:
            with self.subTest(url):
                mark = self.server.mark()
                _, outcome = self.run_portalkey([url, "myapp"])
                self.assertResult(outcome, 6, START_FAILED)
                # Refused before anything of the browser started.
                self.assertEqual(outcome.helpers, [])
                self.assertEqual(self.server.requests_since(mark), [])

    def test_a_frame_inside_the_page_cannot_end_the_sign_in(self):
        _, outcome, requests = self.page("framed")
        self.assertResult(outcome, 0, {"success": True, "callbackUrl": "myapp://cb?code=genuine"})
        # The forging frame was really there and ran.
        self.assertIn("/page?name=forger", [r["path"] for r in requests])

    def test_web_schemes_as_the_callback_refuse_to_start(self):
        for scheme in ("http", "HTTPS"):
            with self.subTest(scheme):
                mark = self.server.mark()
                _, outcome = self.run_portalkey([self.server.url("/page?name=stay"), scheme])
                self.assertResult(outcome, 6, START_FAILED)
                self.assertEqual(outcome.helpers, [])
                self.assertEqual(self.server.requests_since(mark), [])

    def test_empty_callback_scheme_catches_nothing(self):
        mark = self.server.mark()

        def close_once_redirected(run):
            window = self.wait_for_page(run, mark, "/authorize")
            # Room for the redirect to be refused (a caught one would end the program meanwhile).
            time.sleep(1.5)
            self.assertTrue(run.running(), "the program ended by itself")
            run.close_by_window_manager(window)

        _, outcome = self.run_portalkey([self.server.url("/authorize"), ""], act=close_once_redirected)
        self.assertFailure(outcome, 3, "web_auth_cancelled", "closed")

    def test_a_window_module_that_cannot_be_used_refuses_the_window(self):
        """The program on its own, or beside a file that is no library or a module of another build:
        the window route refuses to start, with one line on standard error saying why."""
        program = pc.PORTALKEY if self.desktop.sandboxed else pc.PORTALKEY_WITHOUT_SANDBOX
        cases = [("missing", None, "portalkey-webview.so: cannot open shared object file"),
                 ("not a library", b"not a library\n" * 512, "portalkey-webview.so: invalid ELF header"),
                 ("another build", STALE_WEBVIEW_MODULE, "built for another version of portalkey")]
        for name, module, reason in cases:
            with self.subTest(name):
                folder = tempfile.mkdtemp(prefix="portalkey-install-")
                self.addCleanup(shutil.rmtree, folder, True)
                copy = os.path.join(folder, os.path.basename(program))
                shutil.copy2(program, copy)
                if isinstance(module, bytes):
                    with open(os.path.join(folder, "portalkey-webview.so"), "wb") as f:
                        f.write(module)
                elif module:
                    shutil.copy2(module, os.path.join(folder, "portalkey-webview.so"))
                mark = self.server.mark()
                outcome = self.start([self.server.url("/authorize"), "myapp"], program=copy).finish()
                self.assertResult(outcome, 6, START_FAILED)
                err = outcome.err.decode()
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith("portalkey: the sign-in window cannot open: "), err)
                self.assertIn(reason, err)
                self.assertEqual((outcome.helpers, outcome.leftovers), ([], []))
                self.assertEqual(self.server.requests_since(mark), [])


if __name__ == "__main__":
    pc.main()
