"""idgate on a Linux desktop: there is no Sign in with Apple service, and it says so at once."""
import subprocess

import portalkey_testcase as pc

UNAVAILABLE = {"success": False, "error": "apple_login_failed",
               "message": "Sign in with Apple is not available on this system."}


class IdgateOnADesktop(pc.PortalkeyCase):
    def test_reports_the_missing_service_without_a_window(self):
        for args in ([], ["ignored", "arguments"]):
            with self.subTest(args=args):
                _, outcome = self.run_portalkey(args, program=pc.IDGATE)
                self.assertResult(outcome, 4, UNAVAILABLE)
                self.assertEqual(outcome.helpers, [])

    def test_uses_no_window_system_at_all(self):
        # Not merely no window this time: idgate cannot open one, it links no toolkit or X library.
        libraries = subprocess.run(["ldd", pc.IDGATE], capture_output=True, text=True, check=True).stdout
        for library in ("libgtk", "libgdk", "libwebkit", "libX11", "libwayland"):
            self.assertNotIn(library, libraries)


if __name__ == "__main__":
    pc.main()
