"""Every line the scenario runners print for the recorded scenarios fits the JSON Schema of its
output, and between them the scenarios produce every kind of line the programs have."""
import glob
import json
import os
import subprocess
import sys
import unittest

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, TESTS)
import output_schemas  # noqa: E402

BIN = os.environ.get("DESKHAND_BIN", "")
AUTH_URL = "https://auth.example.com/authorize"
INVALID_ARGS_LINE = b'{"success":false,"error":"web_auth_invalid_args"}\n'


def run(program, *args):
    return subprocess.run([os.path.join(BIN, program), *args], capture_output=True, timeout=60)


def kind_of(schema, record):
    """A name for the kind of line, so that the test can tell that every kind was seen."""
    if schema == "glidewatch-record":
        key = next(iter(record))
        if key == "payload":
            return "payload-full" if "urls" in record["payload"] else "payload-minimal"
        return key
    if isinstance(record, list) or "ok" in record:
        return schema
    return "%s:%s" % (schema, record.get("error", "success"))


class ScenarioRunnerOutput(unittest.TestCase):
    seen = set()

    def check_lines(self, schema, out, where):
        for line in out.decode("utf-8").splitlines():
            with self.subTest(where=where, line=line[:200]):
                record = output_schemas.check(schema, json.loads(line))
                self.seen.add(kind_of(schema, record))

    def test_1_glidewatch_sim_on_every_recorded_drag(self):
        scenarios = sorted(glob.glob(os.path.join(TESTS, "drag-monitor", "scenarios", "*.json")))
        self.assertTrue(scenarios)
        for scenario in scenarios:
            result = run("glidewatch-sim", scenario)
            self.assertEqual(result.returncode, 0, (scenario, result.stderr))
            self.check_lines("glidewatch-record", result.stdout, scenario)
            # The recorded expectations are what a host reads too.
            with open(scenario[:-len(".json")] + ".expected", "rb") as f:
                self.check_lines("glidewatch-record", f.read(), scenario + " (expected)")

    def test_2_panescout_sim_on_every_recorded_desktop_with_every_operation(self):
        scenarios = sorted(glob.glob(os.path.join(TESTS, "window-bridge", "scenarios", "*.json")))
        self.assertTrue(scenarios)
        for scenario in scenarios:
            if os.path.basename(scenario).startswith("bad-"):
                continue
            with open(scenario, encoding="utf-8") as f:
                desktop = json.load(f)
            # A NUL cannot travel in a command line.
            paths = [p for p in (desktop.get("files") or []) + (desktop.get("directories") or []) if "\0" not in p]
            paths.append("missing.png")
            for args in ([], ["--read-clipboard-files"], ["--resolve-file-refs", *paths], ["--copy-files", *paths]):
                result = run("panescout-sim", scenario, *args)
                self.assertIn(result.returncode, (0, 2, 3), (scenario, args, result.stderr))
                if result.returncode == 2:
                    self.assertEqual(result.stdout, b"")
                    continue
                with self.subTest(scenario=scenario, args=args):
                    record = output_schemas.check_panescout(args, result.stdout)
                    self.seen.add(kind_of(output_schemas.panescout_schema(args), record))

    def test_3_sign_in_runners_on_every_recorded_outcome(self):
        runs = [("idgate-sim", path, []) for path in glob.glob(os.path.join(TESTS, "sign-in", "scenarios", "idgate-*.json"))]
        runs += [("portalkey-sim", path, [AUTH_URL, "myapp"])
                 for path in glob.glob(os.path.join(TESTS, "sign-in", "scenarios", "portalkey-*.json"))]
        self.assertGreaterEqual(len(runs), 9)
        for program, scenario, args in runs:
            result = run(program, scenario, *args)
            self.assertEqual(result.stdout.count(b"\n"), 1, (program, scenario, result.stdout))
            self.check_lines(output_schemas.sign_in_schema(program), result.stdout, scenario)
        # The bad command line is one fixed text, byte for byte.
        callback = os.path.join(TESTS, "sign-in", "scenarios", "portalkey-callback.json")
        for args in ([], [AUTH_URL], ["not a url", "myapp"]):
            result = run("portalkey-sim", callback, *args)
            self.assertEqual((result.returncode, result.stdout), (2, INVALID_ARGS_LINE), args)
            self.check_lines("portalkey-result", result.stdout, "invalid arguments %r" % (args,))

    def test_4_every_kind_of_line_was_seen(self):
        self.assertEqual(self.seen, {
            "mouseLeftDown", "payload-full", "payload-minimal", "phase", "wheelDeltaY",
            "panescout-paths", "panescout-copy", "panescout-windows",
            "idgate-result:success", "idgate-result:apple_credential_missing",
            "idgate-result:apple_login_cancelled", "idgate-result:apple_login_failed",
            "portalkey-result:success", "portalkey-result:web_auth_invalid_args",
            "portalkey-result:web_auth_cancelled", "portalkey-result:web_auth_failed",
            "portalkey-result:web_auth_callback_missing", "portalkey-result:web_auth_start_failed"})

    def test_5_schemas_refuse_lines_the_programs_never_print(self):
        refused = [
            ("glidewatch-record", {"mouseLeftDown": True, "phase": "active"}),
            ("glidewatch-record", {"phase": "active", "reason": "inactive"}),
            ("glidewatch-record", {"wheelDeltaY": 0.05}),
            ("glidewatch-record", {"payload": {"types": [], "changeCount": 1, "capturedAt": "2026-12-05T16:37:40.5Z"}}),
            ("glidewatch-record", {"payload": {"types": [], "urls": ["u"] * 41, "filePaths": [], "html": [], "text": [],
                                               "dataUrls": [], "changeCount": 1, "capturedAt": "2026-12-05T16:37:40Z"}}),
            ("panescout-paths", [None]),
            ("panescout-copy", {"ok": "true", "count": 1}),
            ("panescout-windows", [{"x": 0, "y": 0, "w": 100, "h": 60}]),
            ("idgate-result", {"success": True, "user": "u"}),
            ("idgate-result", {"success": False, "error": "apple_login_failed"}),
            ("portalkey-result", {"success": True, "callbackUrl": "myapp://cb", "error": "web_auth_failed"}),
            ("portalkey-result", {"success": False, "error": "web_auth_unknown"}),
        ]
        for schema, value in refused:
            with self.subTest(schema=schema, value=value):
                self.assertFalse(output_schemas.validator(schema).is_valid(value))


if __name__ == "__main__":
    unittest.main()
