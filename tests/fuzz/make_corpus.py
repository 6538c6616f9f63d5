#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target (corpus/<target>/seed-*) and the dictionaries
(dict/<target>.dict) from the project's own scenarios: the scenario files under tests/*/scenarios,
their .expected records, and the JSON examples in docs/*.md.

Run it again after adding scenarios. Files in corpus/ whose names do not start with "seed-" (inputs
that once broke something) are left alone. The binary encodings are those of fuzz_input.h and
fuzz_support.h."""
import base64
import json
import os
import re
import struct
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent

WHITE_SPACE = [0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680] + list(range(0x2000, 0x200B)) + \
    [0x2028, 0x2029, 0x202F, 0x205F, 0x3000]


def varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def raw(value):
    return value if isinstance(value, bytes) else value.encode("utf-8", "surrogateescape")


def text(value):
    data = raw(value)
    return varint(len(data) * 2) + data


def json_value(v):
    if v is None:
        return b"\x00"
    if v is False:
        return b"\x01"
    if v is True:
        return b"\x02"
    if isinstance(v, int):
        if v > 2**63 - 1:
            return b"\x04" + struct.pack("<Q", v & (2**64 - 1))
        return b"\x03" + struct.pack("<q", v)
    if isinstance(v, float):
        return b"\x05" + struct.pack("<d", v)
    if isinstance(v, str):
        return b"\x06" + text(v)
    if isinstance(v, list):
        return b"\x07" + varint(len(v)) + b"".join(json_value(e) for e in v)
    return b"\x08" + varint(len(v)) + b"".join(text(k) + json_value(e) for k, e in v.items())


def property_list(v):
    if isinstance(v, str):
        return b"\x00" + text(v)
    if isinstance(v, bool):
        return b"\x03" + (b"\x01" if v else b"\x00")
    if isinstance(v, int):
        return b"\x01" + struct.pack("<q", v)
    if isinstance(v, float):
        return b"\x02" + struct.pack("<d", v)
    if isinstance(v, list):
        return b"\x07" + varint(len(v)) + b"".join(property_list(e) for e in v)
    if len(v) == 1 and next(iter(v)).startswith("$"):
        tag, body = next(iter(v.items()))
        if tag == "$url":
            return b"\x06" + text(body)
        if tag == "$data":
            return b"\x05" + text(base64.b64decode(body + "=" * (-len(body) % 4)))
        if tag == "$date":
            return b"\x04" + text(body)
        if tag == "$dictWithNonStringKeys":
            return b"\x09" + varint(len(body)) + b"".join(property_list(pair[1]) for pair in body)
    return b"\x08" + varint(len(v)) + b"".join(text(k) + property_list(e) for k, e in v.items())


def type_reference(name, types):
    if name in types:
        return varint(types.index(name) + 1)
    return varint(0) + text(name)


def pasteboard(board, with_property_lists):
    types = board.get("types")
    out = b"\xff" if types is None else b"\x00" + varint(len(types)) + b"".join(text(t) for t in types)
    types = types or []
    urls = board.get("urls")
    out += b"\xff" if urls is None else b"\x00" + varint(len(urls)) + b"".join(text(u) for u in urls)
    strings = {k: v for k, v in (board.get("strings") or {}).items() if v is not None}
    out += varint(len(strings)) + b"".join(type_reference(k, types) + text(v) for k, v in strings.items())
    if with_property_lists:
        lists = {k: v for k, v in (board.get("propertyLists") or {}).items() if v is not None}
        out += varint(len(lists)) + b"".join(type_reference(k, types) + property_list(v) for k, v in lists.items())
    return out


def drag_pasteboards(scenario):
    boards = []
    start = scenario.get("start") or {}
    if isinstance(start.get("pasteboard"), dict):
        boards.append(start["pasteboard"])
    for event in scenario.get("events") or []:
        if isinstance(event.get("pasteboard"), dict):
            boards.append(event["pasteboard"])
    return boards


def strings_in(value):
    if isinstance(value, str):
        yield value
    elif isinstance(value, list):
        for e in value:
            yield from strings_in(e)
    elif isinstance(value, dict):
        for k, e in value.items():
            yield k
            yield from strings_in(e)


def panescout_inputs(scenario):
    cwd = scenario.get("cwd") or "/"
    files = list(scenario.get("files") or [])
    for encoded in scenario.get("filesPercentEncoded") or []:
        files.append(re.sub(rb"%([0-9A-Fa-f]{2})", lambda m: bytes([int(m.group(1), 16)]), encoded.encode()))
    directories = list(scenario.get("directories") or [])
    files, directories = files[:31], directories[:7]
    head = text(cwd) + bytes([len(files)]) + b"".join(text(f) for f in files)
    head += bytes([len(directories)]) + b"".join(text(d) for d in directories)
    clipboard = scenario.get("clipboard") or {}
    urls = clipboard.get("fileURLs")
    if urls is None:
        head += b"\xff"
    else:
        urls = urls[:63]
        head += bytes([len(urls)])
        for u in urls:
            head += b"\x00" if isinstance(u, dict) else b"\x02" + text(u)
    flags = (1 if clipboard.get("refuseWrite") else 0) | (2 if clipboard.get("refuseItemData") else 0)
    windows = scenario.get("windows")
    if windows is not None:
        flags |= 4
    head += bytes([flags]) + (json_value(windows) if windows is not None else b"")
    file_refs = [bytes([4 + i]) for i in range(len(files))]
    for args in ([], [b"\x01"], [b"\x02"] + file_refs, [b"\x03"] + file_refs, [b"\x00" + text("--bogus")]):
        args = args[:15]
        yield head + bytes([len(args)]) + b"".join(args)


def write(target, name, data, written):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    (folder / name).write_bytes(data)
    written.setdefault(target, set()).add(name)


def dictionary(target, entries):
    folder = HERE / "dict"
    folder.mkdir(exist_ok=True)
    lines = []
    for entry in entries:
        data = raw(entry)
        lines.append('"' + "".join(chr(b) if 0x20 <= b < 0x7F and b not in (0x22, 0x5C) else "\\x%02X" % b
                                   for b in data) + '"')
    (folder / (target + ".dict")).write_text("\n".join(lines) + "\n")


def main():
    scenario_files = sorted(ROOT.glob("tests/*/scenarios/*.json"))
    docs = sorted(ROOT.glob("docs/*.md"))
    written = {}
    media_texts, url_texts = [], []

    def add(bucket, value):
        if value not in bucket:
            bucket.append(value)

    for path in scenario_files:
        stem = path.parent.parent.name + "-" + path.stem
        data = path.read_bytes()
        write("scenarios", "seed-" + stem + ".json", data, written)
        try:
            scenario = json.loads(data)
        except ValueError:
            continue
        write("json_writer", "seed-" + stem, json_value(scenario), written)
        expected = path.with_suffix(".expected")
        if expected.exists():
            for n, line in enumerate(expected.read_text().splitlines()):
                if line.strip():
                    write("json_writer", "seed-%s-record%d" % (stem, n), json_value(json.loads(line)), written)
        if not isinstance(scenario, dict):
            continue
        if path.parent.parent.name == "drag-monitor":
            for n, board in enumerate(drag_pasteboards(scenario)):
                if not isinstance(board.get("types", []), list):
                    continue
                write("classify", "seed-%s-%d" % (stem, n), pasteboard(board, False), written)
                clock = 1796488660
                write("payload", "seed-%s-%d" % (stem, n),
                      pasteboard(board, True) + struct.pack("<q", board.get("changeCount", 0)) +
                      struct.pack("<Q", clock + 62135596800), written)
                for s in strings_in({k: v for k, v in board.items() if k != "changeCount"}):
                    add(media_texts, s)
                    add(url_texts, s)
        if path.parent.parent.name == "window-bridge":
            for n, data in enumerate(panescout_inputs(scenario)):
                write("panescout", "seed-%s-%d" % (stem, n), data, written)
            for key in ("cwd", "files", "directories"):
                for s in strings_in(scenario.get(key)):
                    add(url_texts, s)
            for s in strings_in((scenario.get("clipboard") or {}).get("fileURLs")):
                add(url_texts, s)

    for path in docs:
        for n, block in enumerate(re.findall(r"```json\n(.*?)```", path.read_text(), re.S)):
            write("scenarios", "seed-docs-%s-%d.json" % (path.stem, n), block.encode(), written)
            try:
                value = json.loads(block)
            except ValueError:
                continue
            write("json_writer", "seed-docs-%s-%d" % (path.stem, n), json_value(value), written)
            for s in strings_in(value):
                if "://" in s:
                    add(media_texts, s)
                    add(url_texts, s)

    for n, s in enumerate(media_texts):
        write("media_match", "seed-%03d" % n, raw(s), written)
    for n, s in enumerate(url_texts):
        write("url", "seed-%03d" % n, raw(s), written)

    # X11 atom names as drag sources intern them: ASCII, UTF-8, and bytes that are only Latin-1.
    atom_names = [b"text/uri-list", b"text/plain;charset=utf-8", b"_NETSCAPE_URL", "image/caf\u00e9".encode(),
                  b"image/caf\xe9", b"x-\xff\xfe\x80", b"\xc3\xa9\xe9", "\U0001F600".encode(), b"\xed\xa0\x80",
                  b"\xc3", b""]
    for n, name in enumerate(atom_names):
        write("atom_name", "seed-%03d" % n, name, written)

    # Stale seeds of earlier runs go; other inputs stay.
    for target, names in written.items():
        for old in (HERE / "corpus" / target).glob("seed-*"):
            if old.name not in names:
                old.unlink()

    spaces = [chr(c) for c in WHITE_SPACE]
    pattern_words = ["http://", "https://", "file://", "HTTPS://", "://", ".png", ".jpeg", ".tiff", ".avif", ".webm",
                     ".mov", ".svg", "?", "#", "\"", "'", "<", ">", "data:image/", "data:video/", "<img", "<video",
                     "<source", "\u017f", "\ufb01", "\u0130", "\u212a", "\xff", "\xc3"]
    dictionary("media_match", pattern_words + spaces)
    dictionary("url", ["file://", "file:///", "%", "%2F", "%00", "%FF", "#", "?", "[", "]", "//", "/", ".", "..",
                       "http://", "x-app:", "\x00", "\xff"])
    type_words = ["public.url", "public.file-url", "public.html", "public.utf8-plain-text", "public.png",
                  "NSFilenamesPboardType", "com.adobe.photoshop", "com.apple.NSFilePromiseItemMetaData",
                  "promised-file-url", "text", "utf", "string", "html", "uri", "filename", "promise"]
    dictionary("classify", type_words + pattern_words + spaces)
    dictionary("payload", type_words + ["file:///", "/", "\u0301", "\u200d", "\U0001F469"] + spaces)
    dictionary("panescout", ["--read-clipboard-files", "--resolve-file-refs", "--copy-files", "/", "..", "\x00",
                             "kCGWindowLayer", "kCGWindowBounds", "Width", "Height", "X", "Y"])
    dictionary("scenarios", ["\"until\"", "\"clock\"", "\"start\"", "\"events\"", "\"at\"", "\"leftDown\"",
                             "\"pointer\"", "\"pasteboard\"", "\"changeCount\"", "\"types\"", "\"urls\"",
                             "\"strings\"", "\"propertyLists\"", "\"wheel\"", "\"deltaY\"", "\"precise\"",
                             "\"$url\"", "\"$data\"", "\"$date\"", "\"$dictWithNonStringKeys\"", "\"cwd\"",
                             "\"files\"", "\"directories\"", "\"clipboard\"", "\"fileURLs\"", "\"$other\"",
                             "\"windows\"", "\"outcomes\"", "\"credential\"", "\"error\"", "\"completions\"",
                             "\"url\"", "\"code\"", "\"message\"", "1e308", "-0", "null"])
    dictionary("atom_name", [b"text/", b"image/", b"charset=", b"\xe9", b"\xc3\xa9", b"\xff", b"\x80", b"\xed\xa0\x80",
                             b"\xf4\x90\x80\x80", b"\xc0\xaf"])
    dictionary("json_writer", ["\x00", "\x05\x00\x00\x00\x00\x00\x00\xf0\x7f", "\x06\x02\xff", "\x09\xff\x03"])
    for target in sorted(written):
        print("%-12s %d seeds" % (target, len(written[target])))


if __name__ == "__main__":
    sys.exit(main())
