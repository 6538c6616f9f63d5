"""The Debian package: built by CPack from this build, accepted by lintian, unpacked into a
throw-away root with dpkg -x, and its programs run from there."""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TESTS)
import output_schemas  # noqa: E402

CPACK_CONFIG = os.environ.get("CPACK_CONFIG", "")
HELPERS = "usr/libexec/deskhand"
PROGRAMS = {"glidewatch", "panescout", "idgate", "portalkey"}
RUNNERS = {"glidewatch-sim", "panescout-sim", "idgate-sim", "portalkey-sim"}
# Every program the build installs with deskhand_install_helper.
INSTALLED = set(filter(None, os.environ.get("DESKHAND_INSTALLED_HELPERS", "").split(":")))


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="deskhand-package-")
        built = subprocess.run(["cpack", "--config", CPACK_CONFIG, "-B", os.path.join(cls.work, "out")],
                               capture_output=True, text=True)
        if built.returncode != 0:
            raise AssertionError("cpack failed:\n" + built.stdout + built.stderr)
        cls.deb, = glob.glob(os.path.join(cls.work, "out", "*.deb"))
        cls.root = os.path.join(cls.work, "root")
        subprocess.run(["dpkg", "-x", cls.deb, cls.root], check=True)
        cls.helpers = os.path.join(cls.root, HELPERS)
        cls.schemas = os.path.join(cls.root, "usr/share/doc/deskhand/schemas")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def run_installed(self, program, *args, env=None, input=None):
        environment = {"PATH": "/usr/bin:/bin", "HOME": self.work}
        environment.update(env or {})
        return subprocess.run([os.path.join(self.helpers, program), *args], capture_output=True, env=environment,
                              input=input, cwd=self.work, timeout=60)

    def test_lintian_finds_no_error(self):
        lint = subprocess.run(["lintian", "--fail-on", "error", self.deb], capture_output=True, text=True)
        self.assertEqual(lint.returncode, 0, lint.stdout + lint.stderr)
        self.assertNotIn("E: ", lint.stdout)

    def test_depends_on_the_package_of_every_library_the_programs_need(self):
        depends = subprocess.run(["dpkg-deb", "-f", self.deb, "Depends"], capture_output=True, text=True,
                                 check=True).stdout
        depended = {entry.split()[0] for entry in depends.split(",")}
        cache = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True, check=True).stdout
        paths = {}
        for line in cache.splitlines()[1:]:
            name, _, path = line.partition(" => ")
            if "x86-64" in name or "x86_64" in path:
                paths.setdefault(name.split()[0], path.strip())
        needed = set()
        for program in INSTALLED:
            dynamic = subprocess.run(["readelf", "-d", os.path.join(self.helpers, program)], capture_output=True,
                                     text=True, check=True).stdout
            needed |= {line.split("[")[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line}
        self.assertIn("libc.so.6", needed)
        for library in sorted(needed):
            with self.subTest(library=library):
                # With merged /usr a library is registered under /lib or /usr/lib, as its package has it.
                path = paths[library]
                candidates = [path, path[4:] if path.startswith("/usr/") else "/usr" + path]
                owners = [subprocess.run(["dpkg", "-S", c], capture_output=True, text=True).stdout for c in candidates]
                owner = next((o for o in owners if o), "")
                self.assertTrue(owner, library)
                self.assertIn(owner.split(":")[0], depended)

    def test_holds_the_programs_runners_pages_docs_and_schemas_and_nothing_else(self):
        files = sorted(os.path.relpath(os.path.join(d, f), self.root)
                       for d, _, names in os.walk(self.root) for f in names)
        self.assertLessEqual(PROGRAMS | RUNNERS, INSTALLED)
        self.assertEqual({os.path.basename(f) for f in files if f.startswith(HELPERS + "/")}, INSTALLED)
        self.assertEqual({f for f in files if f.startswith("usr/share/man/")},
                         {"usr/share/man/man1/%s.1.gz" % p for p in PROGRAMS}
                         | {"usr/share/man/man5/deskhand-scenario.5.gz"})
        self.assertEqual([f for f in files if not f.startswith(("usr/libexec/deskhand/", "usr/share/man/",
                                                                 "usr/share/doc/deskhand/"))], [])
        for needed in ("copyright", "changelog.Debian.gz", "README.md", "scenarios.md",
                       "schemas/glidewatch-record.schema.json", "schemas/portalkey-result.schema.json"):
            self.assertIn("usr/share/doc/deskhand/" + needed, files)
        for program in INSTALLED:
            sections = subprocess.run(["readelf", "-S", "-W", os.path.join(self.helpers, program)],
                                      capture_output=True, text=True, check=True).stdout
            self.assertNotIn(".debug_info", sections, program)
            self.assertNotIn(".symtab", sections, program)
            # A module that a program opens (the sign-in window) is part of that program.
            if not program.endswith(".so"):
                self.assertIn(".info_plist", sections, program)

    def test_installed_panescout_resolves_references(self):
        real = os.path.join(self.work, "a b.png")
        open(real, "w").close()
        cases = [
            (["--resolve-file-refs", "a b.png", "missing"], 0, [real], b""),
            (["--resolve-file-refs", "missing"], 2, None, b"clipboard-file-reference-unresolved\n"),
            (["--copy-files"], 2, None, b"clipboard-file-list-empty\n"),
            # No display: the empty clipboard and window list, said without words.
            (["--read-clipboard-files"], 0, [], b""),
            ([], 0, [], b""),
        ]
        for args, status, answer, err in cases:
            with self.subTest(args=args):
                result = self.run_installed("panescout", *args)
                self.assertEqual((result.returncode, result.stderr), (status, err))
                if answer is None:
                    self.assertEqual(result.stdout, b"")
                else:
                    self.assertEqual(output_schemas.check_panescout(args, result.stdout), answer)

    def test_installed_sign_in_tools_answer_without_a_desktop(self):
        cases = [
            ("portalkey", [], 2, b'{"success":false,"error":"web_auth_invalid_args"}\n'),
            ("portalkey", ["https://auth.example.com/", "myapp"], 6, b'{"error":"web_auth_start_failed","success":false}\n'),
            ("idgate", [], 4, b'{"error":"apple_login_failed","message":"Sign in with Apple is not available on this system.","success":false}\n'),
        ]
        for program, args, status, line in cases:
            with self.subTest(program=program, args=args):
                result = self.run_installed(program, *args)
                self.assertEqual((result.returncode, json.loads(result.stdout)), (status, json.loads(line)))
                # portalkey found its window module beside it (and found no display to show it on).
                self.assertEqual(result.stderr, b"")
                output_schemas.check(output_schemas.sign_in_schema(program), json.loads(result.stdout))

    def test_installed_glidewatch_says_it_has_no_display(self):
        result = self.run_installed("glidewatch")
        self.assertEqual(result.returncode, 1)
        self.assertTrue(result.stderr.startswith(b"glidewatch: X11: cannot open display"), result.stderr)

    def test_installed_runners_replay_recorded_scenarios(self):
        drag = os.path.join(TESTS, "drag-monitor", "scenarios", "browser_image_drag")
        result = self.run_installed("glidewatch-sim", drag + ".json")
        with open(drag + ".expected", encoding="utf-8") as f:
            expected = [json.loads(line) for line in f]
        self.assertEqual(result.returncode, 0)
        self.assertEqual([json.loads(line) for line in result.stdout.splitlines()], expected)
        desktop = os.path.join(TESTS, "window-bridge", "scenarios", "desktop.json")
        result = self.run_installed("panescout-sim", desktop, "--read-clipboard-files")
        self.assertEqual(result.returncode, 0)
        self.assertTrue(output_schemas.check_panescout(["--read-clipboard-files"], result.stdout))
        sign_in = os.path.join(TESTS, "sign-in", "scenarios")
        result = self.run_installed("idgate-sim", os.path.join(sign_in, "idgate-credential.json"))
        self.assertEqual((result.returncode, json.loads(result.stdout)["fullName"]), (0, "Ada Lovelace"))
        result = self.run_installed("portalkey-sim", "-", "https://auth.example.com/", "myapp",
                                    input=b'{"completions":[{"url":"myapp://done?code=abc"}]}')
        self.assertEqual((result.returncode, result.stdout), (0, b'{"callbackUrl":"myapp:\\/\\/done?code=abc","success":true}\n'))

    def test_installed_schemas_are_the_ones_the_tests_use(self):
        for path in glob.glob(os.path.join(self.schemas, "*.schema.json")):
            with open(path, "rb") as installed, open(os.path.join(output_schemas.SCHEMA_DIR, os.path.basename(path)), "rb") as source:
                self.assertEqual(installed.read(), source.read())
        self.assertEqual(len(glob.glob(os.path.join(self.schemas, "*.schema.json"))), 6)


if __name__ == "__main__":
    unittest.main()
