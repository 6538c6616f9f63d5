"""portalkey on a desktop: every way a sign-in page reaches the callback ends the session with it."""
from urllib.parse import quote

import portalkey_testcase as pc
import webkit_session as ws


class Callbacks(pc.PortalkeyCase):
    def success(self, path, scheme="myapp", act=None):
        mark = self.server.mark()
        run, outcome = self.run_portalkey([self.server.url(path), scheme], act=act)
        return run, outcome, self.server.requests_since(mark)

    def test_server_redirect_gives_exactly_the_callback(self):
        _, outcome, requests = self.success("/authorize")
        self.assertResult(outcome, 0, {"success": True, "callbackUrl": "myapp://cb?code=abc&state=xyz"})
        self.assertIn(b'"myapp:\\/\\/cb?code=abc&state=xyz"', outcome.out)
        # The redirect was caught, not followed: the server saw the one request and nothing else.
        self.assertEqual([r["path"] for r in requests if r["path"] != "/favicon.ico"], ["/authorize"])
        # The browser really ran, with its helper processes, and they ended with it.
        self.assertTrue(any(name.startswith("WebKit") for name in outcome.helpers), outcome.helpers)
        if self.desktop.sandboxed:
            # The web content ran sandboxed: under bubblewrap, never as a plain child.
            self.assertIn("bwrap", outcome.helpers)
            self.assertNotIn("WebKitWebProces", outcome.helpers)

    def test_callback_scheme_is_compared_ignoring_case(self):
        _, outcome, _ = self.success("/authorize", scheme="MyApp")
        self.assertResult(outcome, 0, {"success": True, "callbackUrl": "myapp://cb?code=abc&state=xyz"})

    def test_characters_left_unencoded_in_the_callback_are_percent_encoded(self):
        target = "myapp://cb/{p}?q={a|b}^x`y`&z=1#frag"
        _, outcome, _ = self.success("/redirect?to=" + quote(target, safe=""))
        self.assertEqual(outcome.status, 0, outcome.out)
        self.assertEqual(outcome.line(), {"success": True,
                                          "callbackUrl": "myapp://cb/%7Bp%7D?q=%7Ba%7Cb%7D%5Ex%60y%60&z=1#frag"})

    def test_script_navigation(self):
        _, outcome, _ = self.success("/page?name=script")
        self.assertResult(outcome, 0, {"success": True, "callbackUrl": "myapp://cb?code=script&state=xyz"})

    def test_form_post_answered_by_a_redirect(self):
        _, outcome, requests = self.success("/page?name=form")
        self.assertResult(outcome, 0, {"success": True, "callbackUrl": "myapp://cb?code=posted"})
        posts = [r for r in requests if r["method"] == "POST"]
        self.assertEqual(len(posts), 1, requests)
        self.assertEqual(posts[0]["path"], "/login")
        self.assertEqual(posts[0]["body"], "user=ada&pass=s3cret")

    def test_link_clicked_by_the_user(self):
        mark = self.server.mark()

        def click(run):
            self.wait_for_page(run, mark, "/page?name=link")
            self.keep_clicking(run)

        _, outcome, _ = self.success("/page?name=link", act=click)
        self.assertResult(outcome, 0, {"success": True, "callbackUrl": "myapp://cb?code=clicked"})

    def test_popup_to_the_callback(self):
        _, outcome, _ = self.success("/page?name=popup")
        self.assertResult(outcome, 0, {"success": True, "callbackUrl": "myapp://cb?code=popup"})

    def test_link_with_a_target_to_the_callback(self):
        _, outcome, _ = self.success("/page?name=target-link")
        self.assertResult(outcome, 0, {"success": True, "callbackUrl": "myapp://cb?code=target"})

    def test_leaves_no_files_of_its_own(self):
        run, outcome, _ = self.success("/page?name=script")
        self.assertEqual(outcome.status, 0, outcome.out)
        # Home, caches, temporary and working directory all stay empty: website data, caches and
        # the graphics shader cache are kept in memory or off.
        self.assertEqual(run.files_written(), [])


if __name__ == "__main__":
    pc.main()
