"""The manual pages the build makes render without a warning, and have the sections a reader of
Debian manual pages looks for."""
import os
import subprocess
import unittest

PAGES = os.environ.get("DESKHAND_MAN_DIR", "")
NAMES = ["glidewatch.1", "panescout.1", "idgate.1", "portalkey.1", "deskhand-scenario.5"]
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OUTPUT", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES",
            "SEE ALSO"]


class ManualPages(unittest.TestCase):
    def test_every_page_renders_without_warnings_and_has_every_section(self):
        made = sorted(f for f in os.listdir(PAGES) if f[-2:] in (".1", ".5"))
        self.assertEqual(made, sorted(NAMES))
        for name in NAMES:
            with self.subTest(page=name):
                page = os.path.join(PAGES, name)
                groff = subprocess.run(["groff", "-ww", "-z", "-man", page], capture_output=True, text=True)
                self.assertEqual((groff.returncode, groff.stderr), (0, ""))
                # scdoc writes a paragraph macro after every heading, which mandoc calls a style
                # warning; anything from "error" up is a fault.
                mandoc = subprocess.run(["mandoc", "-T", "lint", "-W", "error", page], capture_output=True, text=True)
                self.assertEqual((mandoc.returncode, mandoc.stdout + mandoc.stderr), (0, ""))
                with open(page, encoding="utf-8") as f:
                    headings = [line[4:].strip().strip('"') for line in f if line.startswith(".SH ")]
                self.assertEqual(headings, SECTIONS)
                title, section = name.rsplit(".", 1)
                text = subprocess.run(["man", "-l", "-P", "cat", page], capture_output=True, text=True,
                                      env=dict(os.environ, MANWIDTH="80")).stdout
                self.assertIn("%s(%s)" % (title, section), text)


if __name__ == "__main__":
    unittest.main()
