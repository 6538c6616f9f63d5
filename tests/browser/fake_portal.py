"""A desktop portal with OpenURI only, on the session bus it is given: it records every OpenURI
call (the URI and the options, one JSON line each to the record file) and answers as told.

Usage: fake_portal.py RECORD --response N [--callback URL --portalhop PROGRAM] [--error]

--response N   the Response signal's code for the request (0: the page went to a browser)
--callback     after answering 0, plays the browser: runs PROGRAM URL, as the desktop does when a
               browser opens the callback, and records its status and standard error
--error        answers the call with a D-Bus error instead of a request

Prints "ready" on standard output once it owns org.freedesktop.portal.Desktop.
"""
import argparse
import json
import subprocess
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.OpenURI">
    <method name="OpenURI">
      <arg type="s" name="parent_window" direction="in"/>
      <arg type="s" name="uri" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("record")
    parser.add_argument("--response", type=int, default=0)
    parser.add_argument("--callback")
    parser.add_argument("--portalhop")
    parser.add_argument("--error", action="store_true")
    options = parser.parse_args()
    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    serial = [0]

    def record(entry):
        with open(options.record, "a") as f:
            f.write(json.dumps(entry) + "\n")

    def play_browser():
        helper = subprocess.run([options.portalhop, options.callback], capture_output=True, text=True, timeout=30)
        record({"portalhop": helper.returncode, "stderr": helper.stderr})
        return GLib.SOURCE_REMOVE

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        parent, uri, call_options = parameters.unpack()
        record({"uri": uri, "parent_window": parent, "options": call_options})
        if options.error:
            invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", "no browser here")
            return
        serial[0] += 1
        token = call_options.get("handle_token", "fake%d" % serial[0])
        handle = "/org/freedesktop/portal/desktop/request/%s/%s" % (sender[1:].replace(".", "_"), token)
        invocation.return_value(GLib.Variant("(o)", (handle,)))
        connection.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                               GLib.Variant("(ua{sv})", (options.response, {})))
        if options.response == 0 and options.callback:
            GLib.timeout_add(200, play_browser)

    def on_property(connection, sender, path, interface, name):
        return GLib.Variant("u", 4)

    node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
    bus.register_object("/org/freedesktop/portal/desktop", node.interfaces[0], on_call, on_property, None)

    def acquired(connection, name):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, acquired,
                                   lambda *args: loop.quit())
    loop.run()


if __name__ == "__main__":
    sys.exit(main())
