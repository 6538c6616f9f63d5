#!/usr/bin/python3
"""A GTK 3 drag source for the X11 tests, the benchmark and the demo.

Shows one window whose whole area can be dragged with the left button. The drag offers the
targets given on the command line, in that order, with their data. Prints, one line each and
flushed at once:
  ready X Y W H        the draggable area in root coordinates, once the window is on screen
  drag-begin T         the drag started (GTK has just taken XdndSelection); T is CLOCK_MONOTONIC
  data-get TARGET      a reader asked for TARGET
  drag-end             the drag is over
"""
import argparse
import os
import sys
import time

os.environ.setdefault("NO_AT_BRIDGE", "1")
# An X11 client unless told to be a native Wayland one (--wayland), for the Wayland sessions' tests.
os.environ["GDK_BACKEND"] = "wayland" if "--wayland" in sys.argv[1:] else "x11"

import gi  # noqa: E402

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def offers_from(args):
    """The targets in order, each with its bytes."""
    offers = []
    for uri in args.uri_list or []:
        offers.append(("text/uri-list", (uri + "\r\n").encode()))
    for url in args.netscape_url or []:
        offers.append(("_NETSCAPE_URL", url.encode()))
    if args.html is not None or args.html_chars:
        html = args.html if args.html is not None else ""
        if args.html_chars:
            body = "<p>" + "a" * max(0, args.html_chars - 7) + "</p>"
            html = (html + body)[: args.html_chars]
        # Browsers send text/html as UTF-16 with a byte-order mark.
        data = "\ufeff".encode("utf-16-le") + html.encode("utf-16-le") if args.html_utf16 else html.encode()
        offers.append(("text/html", data))
    if args.text_chars:
        args.text = ("word " * (args.text_chars // 5 + 1))[: args.text_chars]
    if args.text is not None:
        for name in ("UTF8_STRING", "text/plain;charset=utf-8", "STRING", "text/plain"):
            offers.append((name, args.text.encode("latin-1", "replace") if name == "STRING" else args.text.encode()))
    for pair in args.target or []:
        name, _, value = pair.partition("=")
        offers.append((name, value.encode()))
    return offers


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--uri-list", action="append", help="a URI for text/uri-list (repeatable)")
    parser.add_argument("--netscape-url", action="append", help="a URL for _NETSCAPE_URL")
    parser.add_argument("--text", help="plain text, offered as UTF8_STRING, text/plain and STRING")
    parser.add_argument("--text-chars", type=int, default=0, help="plain text of this many characters instead")
    parser.add_argument("--html", help="an HTML fragment for text/html")
    parser.add_argument("--html-chars", type=int, default=0, help="make text/html this many characters long")
    parser.add_argument("--html-utf16", action="store_true", help="send text/html as UTF-16 with a BOM")
    parser.add_argument("--target", action="append", help="NAME=TEXT, any other target")
    parser.add_argument("--title", default="drag source")
    parser.add_argument("--wayland", action="store_true", help="a native Wayland window (GTK's Wayland backend)")
    parser.add_argument("--maximize", action="store_true", help="maximise the window")
    args = parser.parse_args()

    offers = offers_from(args)
    data_by_name = dict(offers)
    targets = Gtk.TargetList.new([])
    for index, (name, _) in enumerate(offers):
        targets.add(Gdk.Atom.intern(name, False), 0, index)

    window = Gtk.Window(title=args.title)
    window.set_default_size(240, 160)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drag me"))
    window.add(box)
    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    box.drag_source_set_target_list(targets)

    def on_begin(_widget, _context):
        say("drag-begin %.6f" % time.monotonic())

    def on_data_get(_widget, _context, selection, _info, _time):
        name = selection.get_target().name()
        say("data-get " + name)
        if name in data_by_name:
            selection.set(selection.get_target(), 8, data_by_name[name])

    def on_end(_widget, _context):
        say("drag-end")

    box.connect("drag-begin", on_begin)
    box.connect("drag-data-get", on_data_get)
    box.connect("drag-end", on_end)
    window.connect("destroy", Gtk.main_quit)

    def announce():
        gdk_window = box.get_window()
        if gdk_window is None or not window.get_mapped():
            return True
        _, x, y = gdk_window.get_origin()
        alloc = box.get_allocation()
        say("ready %d %d %d %d" % (x, y, alloc.width, alloc.height))
        return False

    if args.maximize:
        window.maximize()
    window.show_all()
    GLib.timeout_add(50, lambda: announce() and True)
    Gtk.main()


if __name__ == "__main__":
    main()
