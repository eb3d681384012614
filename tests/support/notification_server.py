#!/usr/bin/python3
"""A freedesktop notification server for tests.

Owns org.freedesktop.Notifications on the session bus named by
DBUS_SESSION_BUS_ADDRESS, answers Notify with increasing ids and writes each
call as one JSON line to the record file. With --markup it offers
"body-markup" among its capabilities, with --inline-reply "inline-reply".
CloseNotification is recorded as {"closed": id} and answered with the
NotificationClosed signal (reason 3). With --refuse every call is answered
with org.freedesktop.DBus.Error.AccessDenied; with --invoke-on-contact ID:KEY
the server emits ActionInvoked(ID, KEY) once, right after its first answer; with
--slow-first SECONDS the first GetCapabilities is answered that late (a server
the bus has to start first), the file "capabilities-answered" written just
before that answer. A test asks for the signals a user's
answer makes by appending JSON lines to the commands file:
  {"signal": "ActionInvoked", "id": 3, "arg": "default"}
  {"signal": "NotificationReplied", "id": 3, "arg": "the text"}
  {"signal": "NotificationClosed", "id": 3, "arg": "2"}
The ready file is written once the name is owned; it holds the server's
unique bus name.
"""

import argparse
import json
import os
import time

import dbus
import dbus.exceptions
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, record, markup, inline_reply, commands, refuse=False, invoke=None, slow_first=0.0):
        super().__init__(bus, PATH)
        self.slow_first = slow_first
        self.refuse = refuse
        self.invoke = invoke
        self.record = record
        self.markup = markup
        self.inline_reply = inline_reply
        self.commands = commands
        self.commands_read = 0
        self.next_id = 0

    def write(self, entry):
        with open(self.record, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")

    def poll_commands(self):
        try:
            with open(self.commands, "r", encoding="utf-8") as source:
                source.seek(self.commands_read)
                while True:
                    line = source.readline()
                    if not line.endswith("\n"):
                        break
                    self.commands_read += len(line.encode("utf-8"))
                    command = json.loads(line)
                    kind, nid, arg = command["signal"], dbus.UInt32(command["id"]), command.get("arg", "")
                    if kind == "ActionInvoked":
                        self.ActionInvoked(nid, arg)
                    elif kind == "NotificationReplied":
                        self.NotificationReplied(nid, arg)
                    elif kind == "NotificationClosed":
                        self.NotificationClosed(nid, dbus.UInt32(int(arg or "2")))
        except FileNotFoundError:
            pass
        return True

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    @dbus.service.signal(NAME, signature="us")
    def NotificationReplied(self, notification_id, text):
        pass

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass

    def answered(self):
        """Refuses when asked to; the first answer may bring a click along."""
        if self.refuse:
            raise dbus.exceptions.DBusException("notifications are turned off",
                                                name="org.freedesktop.DBus.Error.AccessDenied")
        if self.invoke is not None:
            nid, key = self.invoke
            self.invoke = None
            GLib.idle_add(lambda: self.ActionInvoked(dbus.UInt32(nid), key) and False)

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        if self.slow_first:
            time.sleep(self.slow_first)
            self.slow_first = 0.0
            answered = os.path.join(os.path.dirname(self.record), "capabilities-answered")
            with open(answered, "w", encoding="utf-8"):
                pass
        self.answered()
        caps = ["body", "actions"]
        if self.markup:
            caps.append("body-markup")
        if self.inline_reply:
            caps.append("inline-reply")
        return caps

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("calvoria-test-notifications", "calvoria", "1", "1.2")

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        self.answered()
        self.next_id += 1
        if int(replaces_id) != 0:
            self.next_id -= 1
        entry = {
            "id": int(replaces_id) if int(replaces_id) != 0 else self.next_id,
            "app_name": str(app_name),
            "replaces_id": int(replaces_id),
            "summary": str(summary),
            "body": str(body),
            "actions": [str(a) for a in actions],
            "hints": {str(k): str(v) for k, v in hints.items()},
            "timeout": int(timeout),
        }
        self.write(entry)
        return dbus.UInt32(entry["id"])

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        self.write({"closed": int(notification_id)})
        self.NotificationClosed(notification_id, dbus.UInt32(3))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--record", required=True)
    parser.add_argument("--ready", required=True)
    parser.add_argument("--markup", action="store_true")
    parser.add_argument("--inline-reply", action="store_true")
    parser.add_argument("--commands", default="")
    parser.add_argument("--refuse", action="store_true")
    parser.add_argument("--invoke-on-contact", default="")
    parser.add_argument("--slow-first", type=float, default=0.0)
    args = parser.parse_args()
    invoke = None
    if args.invoke_on_contact:
        nid, key = args.invoke_on_contact.split(":", 1)
        invoke = (int(nid), key)
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    server = Server(bus, args.record, args.markup, args.inline_reply, args.commands, args.refuse, invoke,
                    args.slow_first)
    if args.commands:
        GLib.timeout_add(20, server.poll_commands)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    temporary = args.ready + ".tmp"
    with open(temporary, "w", encoding="utf-8") as ready:
        ready.write(bus.get_unique_name() + "\n")
    os.rename(temporary, args.ready)
    loop = GLib.MainLoop()
    loop.run()
    del server, name


if __name__ == "__main__":
    main()
