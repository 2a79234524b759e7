"""A recording stand-in for the desktop's notification daemon, on the
private session bus given in DBUS_SESSION_BUS_ADDRESS. It owns
org.freedesktop.Notifications and behaves as freedesktop.org's desktop
notifications protocol has the daemon behave: Notify returns a new id (or the replaced one) and is
written down as one JSON line; CloseNotification closes with reason 3. A
click, which only a user can give the real daemon, comes from the test
through the control interface: the daemon invokes the "default" action when
the notification offered one (ActionInvoked), then closes it as dismissed by
the user (reason 2) unless it asked to stay ("resident"). A click given an
activation token (which the daemon of version 1.2 of the protocol gets from
the compositor) hands it over first (ActivationToken), as such a daemon
does; one given none is a daemon of an older version.

A real daemon may offer more (GetCapabilities: "body-markup" says it reads
the body as markup) and may refuse a notification with an error; --capabilities
sets what it offers, and --refuse makes it refuse each notification whose
summary begins with that text.

Needs the system's Python with GObject introspection (python3-gi).
  notification_service.py [--capabilities A,B] [--refuse PREFIX] RECORD_FILE
"""

import argparse
import json

from gi.repository import Gio, GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
CONTROL = "org.example.NotificationServiceControl"
XML = f"""
<node>
  <interface name="{NAME}">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{{sv}}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="ActivationToken"><arg type="u"/><arg type="s"/></signal>
  </interface>
  <interface name="{CONTROL}">
    <method name="Click"><arg type="u" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>
"""


class Daemon:
    def __init__(self, record, capabilities, refuse):
        self.record = record
        self.capabilities = capabilities
        self.refuse = refuse
        self.open = {}  # id -> (actions, resident)
        self.last_id = 0
        self.connection = None

    def write(self, entry):
        with open(self.record, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def emit(self, signal, params):
        self.connection.emit_signal(None, PATH, NAME, signal, params)

    def close(self, nid, reason):
        if self.open.pop(nid, None) is not None:
            self.emit("NotificationClosed", GLib.Variant("(uu)", (nid, reason)))
            self.write({"event": "closed", "id": nid, "reason": reason})

    def call(self, connection, sender, path, interface, method, params, invocation):
        args = params.unpack()
        if method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (self.capabilities,)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("recorder", "test", "0", "1.2")))
        elif method == "Notify":
            app, replaces, icon, summary, body, actions, hints, timeout = args
            if self.refuse and summary.startswith(self.refuse):
                self.write({"event": "refused", "summary": summary})
                invocation.return_dbus_error(
                    "org.freedesktop.DBus.Error.Failed", "refused by the recorder"
                )
                return
            nid = replaces if replaces in self.open else self.last_id + 1
            self.last_id = max(self.last_id, nid)
            resident = bool(hints.get("resident", False))
            self.open[nid] = (actions[0::2], resident)
            invocation.return_value(GLib.Variant("(u)", (nid,)))
            self.write(
                {
                    "event": "notify",
                    "id": nid,
                    "sender": sender,
                    "app": app,
                    "summary": summary,
                    "body": body,
                    "actions": actions,
                    "hints": sorted(hints),
                    "replaces": replaces,
                    "timeout": timeout,
                }
            )
        elif method == "CloseNotification":
            invocation.return_value(None)
            self.close(args[0], 3)
        elif method == "Click":
            invocation.return_value(None)
            nid, token = args
            actions, resident = self.open.get(nid, ([], False))
            invoked = "default" in actions
            if invoked:
                if token:
                    self.emit("ActivationToken", GLib.Variant("(us)", (nid, token)))
                self.emit("ActionInvoked", GLib.Variant("(us)", (nid, "default")))
            entry = {"event": "clicked", "id": nid, "invoked": invoked}
            self.write({**entry, "token": token} if token else entry)
            if not resident:
                self.close(nid, 2)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--capabilities", default="actions,body")
    parser.add_argument("--refuse", default="")
    parser.add_argument("record")
    args = parser.parse_args()
    daemon = Daemon(args.record, args.capabilities.split(","), args.refuse)
    loop = GLib.MainLoop()
    info = Gio.DBusNodeInfo.new_for_xml(XML)

    def acquired_bus(connection, _name):
        daemon.connection = connection
        for interface in info.interfaces:
            connection.register_object(PATH, interface, daemon.call, None, None)

    def acquired_name(_connection, _name):
        daemon.write({"event": "ready"})

    Gio.bus_own_name(
        Gio.BusType.SESSION,
        NAME,
        Gio.BusNameOwnerFlags.NONE,
        acquired_bus,
        acquired_name,
        lambda *_: loop.quit(),
    )
    loop.run()


if __name__ == "__main__":
    main()
