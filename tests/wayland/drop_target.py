#!/usr/bin/python3
"""A GTK 3 drop target on the X11 backend (so an XDND-aware X11 window) for the Wayland sessions'
drag tests. Shows one window, titled by --title, that takes drops of URLs and text. Prints, one line
each and flushed at once:
  ready              the window is on screen
  drop TARGET DATA   a drop arrived (DATA with its line breaks as \\n)
"""
import argparse
import os
import sys

os.environ["GDK_BACKEND"] = "x11"
os.environ.setdefault("NO_AT_BRIDGE", "1")

import gi  # noqa: E402

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--title", default="drop target")
    args = parser.parse_args()
    window = Gtk.Window(title=args.title)
    window.set_default_size(400, 300)
    window.add(Gtk.Label(label="drop here"))
    targets = [Gtk.TargetEntry.new("text/uri-list", 0, 0), Gtk.TargetEntry.new("UTF8_STRING", 0, 1),
               Gtk.TargetEntry.new("text/plain", 0, 2)]
    window.drag_dest_set(Gtk.DestDefaults.ALL, targets, Gdk.DragAction.COPY | Gdk.DragAction.MOVE)

    def on_received(_widget, context, _x, _y, selection, _info, time):
        data = selection.get_data() or b""
        say("drop %s %s" % (selection.get_target().name(), data.decode("utf-8", "replace").replace("\r", "")
                            .replace("\n", "\\n")))

    window.connect("drag-data-received", on_received)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()

    def announce():
        if not window.get_mapped():
            return True
        say("ready")
        return False

    GLib.timeout_add(50, announce)
    Gtk.main()


if __name__ == "__main__":
    main()
