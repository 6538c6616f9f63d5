"""The JSON Schemas of everything the programs print (schemas/ at the top of the tree), for the
tests that read the programs' output: every line they parse is checked on the way, so the schemas
and the programs cannot drift apart.

Needs python3-jsonschema (4.0 or later, for draft 2020-12).
"""
import json
import os

import jsonschema

SCHEMA_DIR = os.environ.get("DESKHAND_SCHEMA_DIR") or os.path.join(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "schemas")

_validators = {}


def validator(name):
    """The validator of schemas/NAME.schema.json, itself checked against the draft."""
    if name not in _validators:
        with open(os.path.join(SCHEMA_DIR, name + ".schema.json"), encoding="utf-8") as f:
            schema = json.load(f)
        jsonschema.Draft202012Validator.check_schema(schema)
        _validators[name] = jsonschema.Draft202012Validator(schema)
    return _validators[name]


def check(name, value):
    """Raises AssertionError naming the schema, the value and every violation."""
    errors = sorted(validator(name).iter_errors(value), key=lambda e: list(e.absolute_path))
    if errors:
        raise AssertionError("%s does not fit %s.schema.json: %s" % (
            json.dumps(value)[:500], name, "; ".join(
                "%s: %s" % ("/".join(map(str, e.absolute_path)) or "(top)", e.message[:200]) for e in errors)))
    return value


def panescout_schema(args):
    """Which schema panescout's line follows, from its arguments (only the first one counts)."""
    first = args[0] if args else None
    if first in ("--read-clipboard-files", "--resolve-file-refs"):
        return "panescout-paths"
    if first == "--copy-files":
        return "panescout-copy"
    return "panescout-windows"


def check_panescout(args, out):
    """Checks panescout's standard output (text or bytes): nothing, or one line of the right kind."""
    if isinstance(out, bytes):
        out = out.decode("utf-8")
    if not out:
        return None
    if not out.endswith("\n") or out.count("\n") != 1:
        raise AssertionError("panescout printed more or less than one line: %r" % out[:500])
    return check(panescout_schema(args), json.loads(out))


def sign_in_schema(program):
    return "idgate-result" if os.path.basename(program).startswith("idgate") else "portalkey-result"
