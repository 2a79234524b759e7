"""The navigation guard of the real desktop-shell.exe under Wine, against the
stand-in for the WebView2 Runtime (webview2_standin.cpp; the real runtime
cannot run under Wine): the runtime's navigation-starting, new-window,
download and context-menu events, played one at a time, and what the guard
made of each, seen from the runtime's side (cancelled, handled, the menu's
items) and from the desktop's (the recording rundll32's starts)."""

import unittest

from test_engine import ENTRY, SERVER, ShellTest, call, harness

OTHER = "https://www.example.org/"
HANDLER = "url.dll,FileProtocolHandler"
PLAYED = (
    "web-message",
    "navigation-starting",
    "launching-external-uri-scheme",
    "new-window",
    "window-close-requested",
    "download",
    "context-menu",
    "basic-authentication",
)
MAIL = "mailto:support@zozozo.example?subject=case"

# An event, what the runtime records of it, the address sent to the browser.
CASES = [
    (
        {"type": "navigation-starting", "uri": OTHER + "?case=user-link", "user_initiated": True},
        {"cancel": True},
        OTHER + "?case=user-link",
    ),
    (
        {
            "type": "navigation-starting",
            "uri": SERVER + "/dl/a.txt?case=dl",
            "user_initiated": True,
        },
        {"cancel": True},
        SERVER + "/dl/a.txt?case=dl",
    ),
    (
        {
            "type": "navigation-starting",
            "uri": OTHER + "css?family=A|B&case=pipe",
            "user_initiated": True,
        },
        {"cancel": True},
        OTHER + "css?family=A%7CB&case=pipe",
    ),
    (
        {
            "type": "navigation-starting",
            "uri": SERVER + "/second.html?case=same",
            "user_initiated": True,
        },
        {"cancel": False},
        None,
    ),
    # A sign-in flow through another origin: a redirect, then a script.
    (
        {
            "type": "navigation-starting",
            "uri": OTHER + "?case=redirect",
            "user_initiated": True,
            "redirected": True,
        },
        {"cancel": False},
        None,
    ),
    (
        {"type": "navigation-starting", "uri": ENTRY, "user_initiated": False},
        {"cancel": False},
        None,
    ),
    # Mail the user asked for goes to the mail client, by a link or a script
    # within the user's action; no scheme the runtime cannot show is ever
    # followed or handed to the system's handler.
    (
        {"type": "navigation-starting", "uri": MAIL + "%20script", "user_initiated": True},
        {"cancel": True},
        MAIL + "%20script",
    ),
    (
        {"type": "navigation-starting", "uri": MAIL + "%20unasked", "user_initiated": False},
        {"cancel": True},
        None,
    ),
    (
        {"type": "navigation-starting", "uri": "tel:+4930123456", "user_initiated": True},
        {"cancel": True},
        None,
    ),
    (
        {"type": "navigation-starting", "uri": "zozozo-desktop://open", "user_initiated": True},
        {"cancel": True},
        None,
    ),
    # A frame's, unseen by the window's NavigationStarting.
    (
        {
            "type": "launching-external-uri-scheme",
            "uri": MAIL + "%20frame",
            "user_initiated": True,
        },
        {"cancel": True, "launched": False},
        MAIL + "%20frame",
    ),
    (
        {"type": "launching-external-uri-scheme", "uri": "sms:+4930123456", "user_initiated": True},
        {"cancel": True, "launched": False},
        None,
    ),
    (
        {"type": "new-window", "uri": SERVER + "/second.html?case=blank", "user_initiated": True},
        {"handled": True, "window_opened": False},
        SERVER + "/second.html?case=blank",
    ),
    (
        {"type": "new-window", "uri": OTHER + "?case=popup", "user_initiated": False},
        {"handled": True, "window_opened": False},
        None,
    ),
    # One action of the user's, one start: the page's own later navigation
    # to the address that went out, and a double click's second request,
    # start nothing more, and the window stays.
    (
        {"type": "new-window", "uri": OTHER + "?case=once", "user_initiated": True},
        {"handled": True, "window_opened": False},
        OTHER + "?case=once",
    ),
    (
        {"type": "navigation-starting", "uri": OTHER + "?case=once", "user_initiated": False},
        {"cancel": True},
        None,
    ),
    (
        {"type": "navigation-starting", "uri": OTHER + "?case=double", "user_initiated": True},
        {"cancel": True},
        OTHER + "?case=double",
    ),
    (
        {"type": "navigation-starting", "uri": OTHER + "?case=double", "user_initiated": True},
        {"cancel": True},
        None,
    ),
    # The link script's call for a click, then the page's window.open and
    # its navigation for the same link.
    (
        {"type": "web-message", "string": call(OTHER + "?case=script")},
        {},
        OTHER + "?case=script",
    ),
    (
        {"type": "new-window", "uri": OTHER + "?case=script", "user_initiated": True},
        {"handled": True, "window_opened": False},
        None,
    ),
    (
        {"type": "navigation-starting", "uri": OTHER + "?case=script", "user_initiated": True},
        {"cancel": True},
        None,
    ),
    (
        {"type": "navigation-starting", "uri": MAIL + "%20twice", "user_initiated": True},
        {"cancel": True},
        MAIL + "%20twice",
    ),
    (
        {"type": "navigation-starting", "uri": MAIL + "%20twice", "user_initiated": True},
        {"cancel": True},
        None,
    ),
    # A window the user opened blank: the page's script gets a window of a
    # view that is never shown. Its first address other than a blank page,
    # sent there by the page's script, goes out once and the view closes;
    # the page's own navigation of the window there in the same action
    # starts nothing more.
    (
        {"type": "new-window", "uri": "about:blank", "user_initiated": True},
        {"handled": True, "new_window": True, "opened_view": 1, "shown": False},
        None,
    ),
    (
        {"type": "navigation-starting", "view": 1, "uri": "about:blank"},
        {"cancel": False},
        None,
    ),
    (
        {"type": "navigation-starting", "view": 1, "uri": OTHER + "?case=blank"},
        {"cancel": True},
        OTHER + "?case=blank",
    ),
    (
        {"type": "navigation-starting", "uri": OTHER + "?case=blank"},
        {"cancel": True},
        None,
    ),
    # window.open(''): a view that opens no window of its own, and whose
    # address may come later, of the application's origin too.
    (
        {"type": "new-window", "uri": "", "user_initiated": True},
        {"handled": True, "new_window": True, "opened_view": 2, "shown": False},
        None,
    ),
    (
        {
            "type": "new-window",
            "view": 2,
            "uri": OTHER + "?case=from-blank",
            "user_initiated": True,
        },
        {"handled": True, "new_window": False, "window_opened": False},
        None,
    ),
    (
        {"type": "navigation-starting", "view": 2, "uri": SERVER + "/second.html?case=blank-later"},
        {"cancel": True},
        SERVER + "/second.html?case=blank-later",
    ),
    # One the page closes itself before it sends it anywhere.
    (
        {"type": "new-window", "uri": "about:blank", "user_initiated": True},
        {"handled": True, "new_window": True, "opened_view": 3, "shown": False},
        None,
    ),
    ({"type": "window-close-requested", "view": 3}, {}, None),
    # Not the user's, and one whose view the runtime could not make: no
    # window, and nothing left of it.
    (
        {"type": "new-window", "uri": "about:blank", "user_initiated": False},
        {"handled": True, "new_window": False, "window_opened": False},
        None,
    ),
    (
        {
            "type": "new-window",
            "uri": "about:blank",
            "user_initiated": True,
            "popup_controller": "E_FAIL",
        },
        {"handled": True, "new_window": False, "window_opened": False},
        None,
    ),
    # What the window was asked to show turns out to be a download: it goes
    # to the browser when the user asked for it, even through a redirect and
    # with a fragment no request carries; a script's has no effect.
    (
        {
            "type": "navigation-starting",
            "uri": SERVER + "/r.txt?case=attachment",
            "user_initiated": True,
        },
        {"cancel": False},
        None,
    ),
    (
        {
            "type": "download",
            "uri": SERVER + "/r.txt?case=attachment",
            "mime_type": "text/plain",
            "content_disposition": "attachment",
        },
        {"cancel": True, "saved": False},
        SERVER + "/r.txt?case=attachment",
    ),
    (
        {
            "type": "navigation-starting",
            "uri": SERVER + "/r.txt?case=script-attachment",
            "user_initiated": False,
        },
        {"cancel": False},
        None,
    ),
    (
        {
            "type": "download",
            "uri": SERVER + "/r.txt?case=script-attachment",
            "content_disposition": "attachment",
        },
        {"cancel": True, "saved": False},
        None,
    ),
    (
        {
            "type": "navigation-starting",
            "uri": SERVER + "/r.txt?case=fragment#part",
            "user_initiated": True,
            "commits": False,
        },
        {"cancel": False},
        None,
    ),
    (
        {
            "type": "download",
            "uri": SERVER + "/r.txt?case=fragment",
            "content_disposition": "attachment",
        },
        {"cancel": True, "saved": False},
        SERVER + "/r.txt?case=fragment",
    ),
    (
        {
            "type": "navigation-starting",
            "uri": SERVER + "/export?case=redirect",
            "user_initiated": True,
            "commits": False,
        },
        {"cancel": False},
        None,
    ),
    (
        {
            "type": "navigation-starting",
            "uri": SERVER + "/files/e.csv?case=redirect",
            "redirected": True,
            "commits": False,
        },
        {"cancel": False},
        None,
    ),
    (
        {
            "type": "download",
            "uri": SERVER + "/files/e.csv?case=redirect",
            "content_disposition": "attachment",
        },
        {"cancel": True, "saved": False},
        SERVER + "/files/e.csv?case=redirect",
    ),
    # A form's POST answered with an attachment, the user's too: the
    # browser's GET of the address would lose the form's data.
    (
        {
            "type": "navigation-starting",
            "uri": SERVER + "/submit?case=post-attachment",
            "method": "POST",
            "user_initiated": True,
            "commits": False,
        },
        {"cancel": False},
        None,
    ),
    (
        {
            "type": "download",
            "uri": SERVER + "/submit?case=post-attachment",
            "mime_type": "text/csv",
            "content_disposition": "attachment; filename=report.csv",
        },
        {"cancel": True, "saved": False},
        None,
    ),
    # One the window was not asked for (a frame's): not saved, not sent.
    (
        {
            "type": "download",
            "uri": SERVER + "/f.zip?case=frame-download",
            "mime_type": "application/zip",
        },
        {"cancel": True, "saved": False},
        None,
    ),
    # Reloads and history steps are the window's own, on another origin's
    # page too (the sign-in page the application sent the window to); a new
    # navigation the user starts from there still leaves.
    (
        {
            "type": "navigation-starting",
            "uri": OTHER + "signin?case=reload",
            "user_initiated": True,
            "redirected": True,
        },
        {"cancel": False},
        None,
    ),
    (
        {
            "type": "navigation-starting",
            "uri": OTHER + "signin?case=reload",
            "user_initiated": True,
            "kind": "reload",
        },
        {"cancel": False},
        None,
    ),
    (
        {
            "type": "navigation-starting",
            "uri": OTHER + "?case=history",
            "user_initiated": True,
            "kind": "back-or-forward",
        },
        {"cancel": False},
        None,
    ),
    (
        {
            "type": "navigation-starting",
            "uri": OTHER + "help?case=after-reload",
            "user_initiated": True,
        },
        {"cancel": True},
        OTHER + "help?case=after-reload",
    ),
    # A password is asked for the application alone; another origin's
    # challenge is cancelled, and its frame gets the 401.
    (
        {"type": "basic-authentication", "uri": SERVER + "/private?case=auth"},
        {"cancel": False, "dialog": True},
        None,
    ),
    (
        {"type": "basic-authentication", "uri": OTHER + "private?case=auth"},
        {"cancel": True, "dialog": False},
        None,
    ),
    (
        {
            "type": "context-menu",
            "target": {"kind": "page", "link_uri": OTHER + "?case=menu"},
            "items": [
                "openLinkInNewWindow",
                "copyLinkLocation",
                "saveLinkAs",
                "saveImageAs",
                "back",
            ],
        },
        {"items": ["openLinkInNewWindow", "copyLinkLocation", "back"]},
        None,
    ),
]


class NavigationGuard(ShellTest):
    def played(self):
        # Not the runtime's own navigation of a window as it opens.
        return [e for e in self.engine.events() if e["event"] in PLAYED and not e.get("initial")]

    def test_the_runtimes_requests_judged_as_the_link_script_judges_clicks(self):
        self.start()
        self.ready()
        # The program's own navigation to the entry page.
        before = len(harness.wait_until(self.played, 60, 0.05, "the entry navigation"))
        for n, (event, _, _) in enumerate(CASES, 1):
            self.engine.send(event)
            harness.wait_until(
                lambda: len(self.played()) >= before + n,
                60,
                0.05,
                f"{event['type']} {event.get('uri', '')} played",
            )
        for (event, outcome, _), record in zip(CASES, self.played()[before:]):
            with self.subTest(event=event):
                self.assertEqual(record["handlers"], 1)
                self.assertEqual({k: record[k] for k in outcome}, outcome)
        # Each of the window's document requests was seen, with its method.
        requests = self.engine.events("web-resource-requested")
        self.assertIn(
            (SERVER + "/submit?case=post-attachment", "POST", 1),
            [(r["uri"], r["method"], r["handlers"]) for r in requests],
        )
        self.assertEqual({r["handlers"] for r in requests}, {1})
        sent = [[HANDLER, address] for _, _, address in CASES if address is not None]
        harness.wait_until(
            lambda: len(self.handler_starts()) >= len(sent), 60, 0.05, "the handler's starts"
        )
        self.assertEqual(self.handler_starts(), sent)
        # The blank windows: no script of their own, set before each view
        # became the page's window; each view that opened a blank page
        # loaded it, and each window the program made for one is gone.
        order = [
            (c["call"], c.get("value"))
            for c in self.engine.calls()
            if c["call"] in ("Settings.put_IsScriptEnabled", "put_NewWindow")
        ]
        self.assertEqual(
            order, [("Settings.put_IsScriptEnabled", False), ("put_NewWindow", None)] * 3
        )
        opened = self.engine.events("navigation-starting")
        self.assertIn(
            {"view": 1, "uri": "about:blank", "cancel": False, "initial": True},
            [{k: r.get(k) for k in ("view", "uri", "cancel", "initial")} for r in opened],
        )
        closed = harness.wait_until(
            lambda: len(self.engine.events("popup-window-destroyed")) >= 4
            and self.engine.events("view-closed"),
            60,
            0.05,
            "the blank windows' end",
        )
        self.assertEqual(sorted(r["view"] for r in closed), [1, 2, 3])
        self.assertEqual(
            sorted(r["view"] for r in self.engine.events("popup-window-destroyed")), [1, 2, 3, 4]
        )
        # Nothing dragged in from another program is dropped on a page.
        drops = self.engine.calls("put_AllowExternalDrop")
        self.assertEqual([c["value"] for c in drops], [False])
        self.assertEqual(self.engine.unimplemented(), [])
        self.close_window()

    def test_the_recoverys_reload_of_another_origins_page_stays_in_the_window(self):
        """The window on the sign-in page the application sent it to; its
        page process ends, and the program's Reload() loads that page again
        in the window, not in the browser."""
        signin = OTHER + "signin?case=recovery"
        self.start()
        self.ready()
        self.engine.send({"type": "navigation-starting", "uri": signin, "redirected": True})
        self.engine.wait_for(
            lambda r: r.get("event") == "navigation-completed" and r.get("uri") == signin,
            "the sign-in page shown",
        )
        self.engine.send({"type": "process-failed", "kind": "render-process-exited"})
        self.engine.wait_for(lambda r: r.get("call") == "Reload", "the page loaded again")
        reloads = harness.wait_until(
            lambda: [r for r in self.engine.events("navigation-starting") if r["uri"] == signin][
                1:
            ],
            60,
            0.05,
            "the reload's navigation",
        )
        self.assertEqual([(r["user_initiated"], r["cancel"]) for r in reloads], [(True, False)])
        harness.wait_until(
            lambda: len(
                [r for r in self.engine.events("navigation-completed") if r["uri"] == signin]
            )
            == 2
            or None,
            60,
            0.05,
            "the reload shown",
        )
        self.assertEqual(self.handler_starts(), [])
        self.close_window()

    def test_a_frames_document_request_between_is_not_the_windows(self):
        """The runtime raises the window's document request after its
        navigation starts, in its normal form, and may raise a same-origin
        frame's before it: the method is the window's request's."""
        self.start()
        self.ready()
        events = [
            {
                "type": "navigation-starting",
                "uri": SERVER + "/submit?case=form",
                "method": "POST",
                "user_initiated": True,
                "commits": False,
            },
            {"type": "document-request", "uri": SERVER + "/frame.html", "method": "GET"},
            {"type": "download", "uri": SERVER + "/submit?case=form"},
            {
                "type": "navigation-starting",
                "uri": "http://127.0.0.1:9?case=link",
                "user_initiated": True,
                "commits": False,
            },
            {"type": "document-request", "uri": SERVER + "/frame.html", "method": "POST"},
            {"type": "download", "uri": SERVER + "/?case=link"},
        ]
        self.engine.send(*events)
        self.engine.wait_for_event("download", 2)
        methods = [(r["uri"], r["method"]) for r in self.engine.events("web-resource-requested")]
        self.assertEqual(
            methods[-4:],
            [
                (SERVER + "/submit?case=form", "POST"),
                (SERVER + "/frame.html", "GET"),
                (SERVER + "/?case=link", "GET"),
                (SERVER + "/frame.html", "POST"),
            ],
        )
        harness.wait_until(lambda: self.handler_starts() or None, 60, 0.05, "the handler's start")
        self.assertEqual(self.handler_starts(), [[HANDLER, SERVER + "/?case=link"]])
        self.close_window()

    def test_the_window_closed_while_a_blank_windows_view_is_being_made(self):
        self.start()
        self.ready()
        self.engine.send(
            {
                "type": "new-window",
                "uri": "about:blank",
                "user_initiated": True,
                "popup_controller": "hold",
            }
        )
        harness.wait_until(
            lambda: len(self.engine.calls("CreateCoreWebView2Controller")) >= 2,
            60,
            0.05,
            "the blank window's view asked for",
        )
        # Nothing of either view is left, nor of the request.
        self.close_window()
        # Given up as the program's window for it went.
        made = self.engine.events("popup-controller-completed")
        self.assertEqual([r["result"] for r in made], ["0x80004004"])
        self.assertEqual(self.engine.unimplemented(), [])
        self.assertEqual(self.handler_starts(), [])


class BlankWindows(ShellTest):
    """The windows opened blank (a view each, never shown) by a rule with a
    bound: a newer one closes the older, and the opener's next document
    closes the last, since no script is left that could send it anywhere."""

    def opened(self, n, uri):
        self.engine.send({"type": "new-window", "uri": uri, "user_initiated": True})
        record = self.engine.wait_for_event("new-window", n)
        self.assertEqual((record["new_window"], record["opened_view"]), (True, n))

    def wait_closed(self, views, what):
        """Until those views are closed, and their hidden windows gone."""

        def ended(event):
            return sorted(r["view"] for r in self.engine.events(event)) == views or None

        harness.wait_until(
            lambda: ended("view-closed") and ended("popup-window-destroyed"), 60, 0.05, what
        )

    def test_at_most_one_and_none_past_the_openers_document(self):
        self.start()
        self.ready()
        self.opened(1, "about:blank")
        self.opened(2, "")
        self.wait_closed([1], "the older blank window closed by the newer")
        # The opener's own navigation to another page of the application:
        # the page that opened the window is gone.
        self.engine.send(
            {"type": "navigation-starting", "uri": SERVER + "/second.html?case=new-document"}
        )
        self.wait_closed([1, 2], "the last blank window closed by the opener's new document")
        # What the old page would have sent them is never played.
        self.engine.send(
            {"type": "navigation-starting", "view": 1, "uri": OTHER + "?case=late-1"},
            {"type": "navigation-starting", "view": 2, "uri": OTHER + "?case=late-2"},
        )
        harness.wait_until(
            lambda: len(self.engine.events("not-played")) >= 2 or None, 60, 0.05, "not played"
        )
        self.assertEqual(self.handler_starts(), [])
        self.assertEqual(self.engine.unimplemented(), [])
        self.close_window()

    def test_none_past_the_windows_view(self):
        self.start()
        self.ready()
        self.opened(1, "about:blank")
        # The browser process ends: the window's view is closed for good, and
        # the blank window with it, while the user still reads the box.
        self.engine.send({"type": "process-failed", "kind": "browser-process-exited"})
        self.wait_closed([1], "the blank window closed with the window's view")
        fields = self.read_window("the box", lambda f: f[0] == ("class", "#32770"))
        left, top, right, bottom = (
            int(v) for v in next(v for k, v in fields if k == "button").split(" ")[1:]
        )
        self.display.xdotool(
            "mousemove", str((left + right) // 2), str((top + bottom) // 2), "click", "1"
        )
        self.assertEqual(self.shell.wait(60), 1)
        left = self.engine.exit()
        self.assertEqual((left["live"], left["message_windows"]), ([], []), "left at the end")


if __name__ == "__main__":
    unittest.main()
