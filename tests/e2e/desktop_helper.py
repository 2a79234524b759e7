"""Another program on the test's display, as the user has beside the shell:
it puts text on the clipboard and reads it back, and shows a window of its
own that takes the front. One JSON command a line on standard input, one
JSON answer a line on standard output:
  {"own": TEXT}   the clipboard holds TEXT, served by this program
  {"read": true}  {"text": what the clipboard holds, or null}
  {"front": true} its window shown, raised and focused; {"window": X id}

Needs the system's Python with GObject introspection (python3-gi, GTK 3).
"""

import json
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402

clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
window = Gtk.Window(title="Other program")
window.set_default_size(800, 600)
window.move(0, 0)


def answer(value):
    sys.stdout.write(json.dumps(value) + "\n")
    sys.stdout.flush()


def command(line):
    request = json.loads(line)
    if "own" in request:
        clipboard.set_text(request["own"], -1)
        answer({"owned": True})
    elif "read" in request:
        clipboard.request_text(lambda _c, text: answer({"text": text}))
    elif "front" in request:
        window.show_all()
        native = window.get_window()
        window.present_with_time(GdkX11.x11_get_server_time(native))
        answer({"window": native.get_xid()})


def on_input(source, _condition):
    line = source.readline()
    if not line:
        Gtk.main_quit()
        return False
    command(line)
    return True


GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
answer({"ready": True})
Gtk.main()
