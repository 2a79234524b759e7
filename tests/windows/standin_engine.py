"""The stand-in for the WebView2 Runtime (webview2_standin.cpp), which the
real runtime's place takes in a Wine prefix: installed where the webview
library's loader looks for the runtime, told how start-up goes, sent events
while the program runs, and read back: every call it was given and what the
program's handlers did with each event."""

import json
import os
import re
import shutil
import tempfile

import harness

STANDIN_DLL = os.environ.get("WEBVIEW2_STANDIN_DLL", "")
WITHOUT_ENTRY_DLL = os.environ.get("WEBVIEW2_STANDIN_WITHOUT_ENTRY_DLL", "")
WEBVIEW2_HEADER = os.environ.get("WEBVIEW2_HEADER", "")
# Where the Evergreen runtime registers its folder for the loader: per user
# here, under the stable channel's id.
CLIENT_STATE = (
    r"HKCU\Software\Microsoft\EdgeUpdate\ClientState" r"\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
)
VERSION = "120.0.2210.91"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Engine:
    """The stand-in runtime in one prefix, driven through a folder of its
    own: script.json before the start, inbox.jsonl while running,
    record.jsonl to read."""

    def __init__(self, prefix, start=None, events=(), dll=STANDIN_DLL):
        self.prefix = prefix
        self.dir = tempfile.mkdtemp(prefix="standin-", dir=prefix.root)
        with open(os.path.join(self.dir, "script.json"), "w", encoding="utf-8") as f:
            json.dump({"start": start or {}, "events": list(events)}, f)
        open(os.path.join(self.dir, "inbox.jsonl"), "w").close()
        self.install(dll)
        prefix.env["WEBVIEW2_STANDIN_DIR"] = windows_path(self.dir)

    def install(self, dll):
        """Registers the runtime's folder; dll is the file put where the
        runtime's library belongs, or None for none."""
        folder = os.path.join(self.prefix.path, "drive_c", "standin", VERSION)
        target = os.path.join(folder, "EBWebView", "x64")
        os.makedirs(target, exist_ok=True)
        library = os.path.join(target, "EmbeddedBrowserWebView.dll")
        if os.path.exists(library):
            os.remove(library)
        if dll:
            shutil.copy(dll, library)
        self.prefix.reg(
            "add",
            CLIENT_STATE,
            "/v",
            "EBWebView",
            "/t",
            "REG_SZ",
            "/d",
            "C:\\standin\\" + VERSION,
            "/f",
        )

    def send(self, *events):
        with open(os.path.join(self.dir, "inbox.jsonl"), "a", encoding="utf-8") as f:
            for event in events:
                f.write(json.dumps(event) + "\n")

    def records(self):
        return harness.read_json_lines(os.path.join(self.dir, "record.jsonl"))

    def calls(self, name=None):
        return [r for r in self.records() if "call" in r and (name is None or r["call"] == name)]

    def events(self, kind=None):
        return [
            r
            for r in self.records()
            if "event" in r and "call" not in r and (kind is None or r["event"] == kind)
        ]

    def wait_for(self, predicate, what, timeout=60):
        """The first record for which predicate holds, once there is one."""

        def find():
            return next((r for r in self.records() if predicate(r)), None)

        return harness.wait_until(find, timeout, 0.05, what)

    def wait_for_event(self, kind, count=1, timeout=60):
        return harness.wait_until(
            lambda: self.events(kind)[count - 1 :] and self.events(kind),
            timeout,
            0.05,
            f"{count} {kind} event(s)",
        )[count - 1]

    def faults(self):
        """What the program did against COM's rules or the runtime's
        documentation: a call on a freed object, a handler without IUnknown."""
        return [r for r in self.records() if "fault" in r]

    def exit(self, timeout=60):
        """What was left at the program's end: the stand-in's objects still
        referenced, and the message-only windows never destroyed."""
        return self.wait_for(lambda r: r.get("event") == "exit", "the exit record", timeout)

    def unimplemented(self):
        """The calls of methods the stand-in lacks, named from WebView2.h."""
        return [method_name(r["interface"], r["slot"]) for r in self.calls("unimplemented")]


def method_name(interface, slot):
    """The method in that vtable slot, as WebView2.h's C form lists it."""
    try:
        with open(WEBVIEW2_HEADER, encoding="utf-8", errors="replace") as f:
            text = f.read()
    except OSError:
        return f"{interface} slot {slot}"
    body = re.search(
        r"typedef struct %sVtbl\s*\{(.*?)\}\s*%sVtbl;" % (interface, interface), text, re.S
    )
    names = re.findall(r"\*\s*(\w+)\s*\)\s*\(", body.group(1)) if body else []
    return f"{interface}::{names[slot]}" if slot < len(names) else f"{interface} slot {slot}"


# The events the stand-in plays (playEvent in webview2_standin.cpp), for
# Engine.send or the script's "events"; fields left out take the runtime's
# defaults there.


def _event(type_, **fields):
    return {"type": type_, **{k: v for k, v in fields.items() if v is not None}}


def web_message(string=None, json_text=None, source=None, frame=None):
    """A page's postMessage: a string, or JSON text for anything else; from
    a frame's document with frame (a name), which only that frame's object
    hears."""
    return _event("web-message", string=string, json=json_text, source=source, frame=frame)


def navigation_starting(
    uri, user_initiated=False, redirected=False, commits=None, method=None, view=None
):
    """A navigation of the window; unless cancelled its document is requested
    with method (GET unless given; WebResourceRequested where the program
    filters for documents) and (unless commits=False) it commits, or goes to
    LaunchingExternalUriScheme for a scheme the runtime does not show. With
    view (a number from 1), the navigation of that popup, which its opener's
    script started."""
    return _event(
        "navigation-starting",
        uri=uri,
        user_initiated=user_initiated,
        redirected=redirected,
        commits=commits,
        method=method,
        view=view,
    )


def same_document_navigation(uri):
    """The page's history.pushState, or a fragment's navigation: the view's
    address changes, the document stays."""
    return _event("same-document-navigation", uri=uri)


def new_window(uri, user_initiated=False, name=None, view=None, popup_controller=None):
    """The page's window.open, or with view that popup's; popup_controller:
    how the creation of a controller the program asks for meanwhile goes (a
    result, or "hold" until its window goes)."""
    return _event(
        "new-window",
        uri=uri,
        user_initiated=user_initiated,
        name=name,
        view=view,
        popup_controller=popup_controller,
    )


def window_close_requested(view=None):
    """The page's window.close(), or with view its close of that popup."""
    return _event("window-close-requested", view=view)


def download(uri, mime_type=None, content_disposition=None, result_path=None):
    return _event(
        "download",
        uri=uri,
        mime_type=mime_type,
        content_disposition=content_disposition,
        result_path=result_path,
    )


def context_menu(target, items, location=None):
    return _event("context-menu", target=target, items=list(items), location=location)


def permission(kind, uri=None, user_initiated=None, user_answer=None):
    """kind: microphone, camera, geolocation, notifications, clipboard-read,
    other-sensors, local-fonts; user_answer: allow or deny, the user's answer
    to the runtime's own question, where it asks (none: dismissed)."""
    return _event(
        "permission", kind=kind, uri=uri, user_initiated=user_initiated, user_answer=user_answer
    )


def permission_readings(origin):
    """What a page of origin reads of its notification permission:
    Notification.permission and navigator.permissions.query."""
    return _event("permission-readings", origin=origin)


def screen_capture(uri=None, frame=None):
    """getDisplayMedia() of the document at uri (the view's by default), in
    the named frame or the top one."""
    return _event("screen-capture", uri=uri, frame=frame)


def notification(
    origin,
    title=None,
    body=None,
    tag=None,
    icon_uri=None,
    badge_uri=None,
    body_image_uri=None,
    language=None,
):
    """A page's new Notification(title, {body, tag, icon, ...}), sent from
    origin (as the runtime gives it: "https://example.com/")."""
    return _event(
        "notification",
        origin=origin,
        title=title,
        body=body,
        tag=tag,
        icon_uri=icon_uri,
        badge_uri=badge_uri,
        body_image_uri=body_image_uri,
        language=language,
    )


def notification_close(tag):
    """The page's notification.close() on the notification of that tag."""
    return _event("notification-close", tag=tag)


def process_failed(kind, reason=None, exit_code=None, description=None):
    """kind: browser-process-exited (the view closes), render-process-exited
    (an error page loads), render-process-unresponsive,
    frame-render-process-exited, utility-process-exited,
    sandbox-helper-process-exited, gpu-process-exited,
    unknown-process-exited."""
    return _event(
        "process-failed", kind=kind, reason=reason, exit_code=exit_code, description=description
    )


def render_process_stall(every_ms=None):
    """The main frame's render process stops responding: reported at once,
    then again every every_ms (the runtime's "every few seconds") until
    render_process_responsive()."""
    return _event("render-process-stall", every_ms=every_ms)


def render_process_responsive():
    return _event("render-process-responsive")


def ui_thread_stops(until):
    """The program's UI thread answers nothing until a file of that name is
    in the stand-in's folder (Engine.dir)."""
    return _event("ui-thread-stops", until=until)


def basic_authentication(uri, challenge=None):
    return _event("basic-authentication", uri=uri, challenge=challenge)


def accelerator_key(key, kind=None, repeat=None):
    """key: a virtual key code; kind: key-down, key-up, system-key-down,
    system-key-up."""
    return _event("accelerator-key", key=key, kind=kind, repeat=repeat)


def dpi_changed(dpi, suggested):
    """What Windows sends the window: the new DPI and the suggested frame
    [left, top, right, bottom]."""
    return _event("dpi-changed", dpi=dpi, suggested=list(suggested))


def complete(result=None):
    """The held start-up step's answer ({"hold": ...} in the start-up
    script): its scripted result, or this one."""
    return _event("complete", result=result)
