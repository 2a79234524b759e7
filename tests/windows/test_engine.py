"""The real desktop-shell.exe under Wine on Xvfb with a stand-in for the
WebView2 Runtime (webview2_standin.cpp, driven through standin_engine.py):
the real runtime cannot run under Wine. The program's start-up, its answers to
pages' messages, every way the engine can fail to start, and the user's close
during start-up, each seen from the runtime's side (the calls it was given)
and the user's (the window, the message box, the exit status)."""

import json
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
import wine  # noqa: E402
import standin_engine  # noqa: E402
from standin_engine import Engine, WITHOUT_ENTRY_DLL, windows_path  # noqa: E402

SHELL = os.environ["DESKTOP_SHELL_EXE"]
READER = os.environ["WINDOW_READER_EXE"]
RUNDLL32 = os.environ["RUNDLL32_STANDIN_EXE"]
PROBE = os.environ["NATIVE_HANDLE_PROBE_EXE"]
FOREIGN_LOCK = os.environ["FOREIGN_LOCK_EXE"]
INTERCEPTOR = os.environ["LINK_INTERCEPTOR_JS"]
ICON = os.environ["DESKTOP_SHELL_ICON"]
TITLE = "VA Dorodu Dedudoz"
SERVER = "http://127.0.0.1:9"
ENTRY = SERVER + "/app?desktop=1"


def call(*params, id=1):
    """A page's call of qvDesktopOpen, as the library's stub posts it."""
    return json.dumps({"id": id, "method": "qvDesktopOpen", "params": list(params)})


class ShellTest(unittest.TestCase):
    screen = "1600x1000"

    def setUp(self):
        self.display, self.prefix = wine.display_and_prefix(self, self.screen + "x24")
        self.prefix.env["ZUV_SERVER"] = SERVER
        # The recording rundll32.exe comes first on the program's PATH.
        self.handler_log = os.path.join(self.prefix.root, "rundll32")
        os.makedirs(self.handler_log)
        self.prefix.env["WINEPATH"] = windows_path(os.path.dirname(RUNDLL32))
        self.prefix.env["STANDIN_LOG_DIR"] = windows_path(self.handler_log)

    def start(self, start=None, events=(), dll=None, program=SHELL):
        # A case that failed may have left its program running, and the next
        # case would take that one's window for its own.
        previous = getattr(self, "shell", None)
        if previous is not None and previous.poll() is None:
            previous.kill()
            previous.wait()
        self.engine = Engine(self.prefix, start, events, **({} if dll is None else {"dll": dll}))
        shell = self.prefix.start(program, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: shell.poll() is None and shell.kill())
        # The program broke none of COM's rules the stand-in checks.
        engine = self.engine
        self.addCleanup(lambda: self.assertEqual(engine.faults(), []))
        self.shell = shell
        return self.engine

    def ready(self):
        try:
            self.engine.wait_for(lambda r: r.get("call") == "Navigate", "the first navigation")
        except AssertionError as e:
            # What the runtime was last asked, and whether the program still runs.
            seen = [r.get("call") or r.get("event") or r for r in self.engine.records()[-12:]]
            raise AssertionError(f"{e}; exit status {self.shell.poll()}; last records {seen}")

    def read_window(self, what, predicate=lambda fields: True, display=None):
        # Once X has the window: a Win32 reader started earlier, while the
        # program's session starts, waits long.
        (display or self.display).find_window(TITLE, timeout=60)

        def read():
            fields = self.prefix.read_window(READER, TITLE)
            return fields if fields and predicate(fields) else None

        return harness.wait_until(read, 60, 0.2, what)

    def close_window(self, title=TITLE):
        """The user's close: status 0, and nothing left of the engine's
        objects or of the program's message-only windows."""
        wid = self.display.find_window(title, timeout=60)
        self.display.close_window(wid)
        self.assertEqual(self.shell.wait(60), 0)
        left = self.engine.exit()
        self.assertEqual((left["live"], left["message_windows"]), ([], []), "left at the end")

    def answer_message_box(self):
        """Waits for the program's message box, checks it, clicks OK."""
        fields = self.read_window("the message box", lambda f: f[0] == ("class", "#32770"))
        wine.answer_no_window_box(self, self.display, fields, self.shell)

    def handler_starts(self):
        """The recording rundll32's starts: the arguments it was given."""
        starts = []
        for name in sorted(os.listdir(self.handler_log)):
            with open(os.path.join(self.handler_log, name), "rb") as f:
                fields = f.read().decode("utf-16-le", "replace").split("\0")
            # A record its writer is still writing is read next time.
            if len(fields) < 4 or not fields[2].isdigit() or len(fields) < 3 + int(fields[2]):
                continue
            count = int(fields[2])
            starts.append(fields[4 : 3 + count])
        return starts

    def settlements(self):
        """The scripts the library ran to settle calls, as (id, status,
        result); the result as the page would parse it."""
        found = []
        for r in self.engine.calls("ExecuteScript"):
            match = re.match(
                r'\(function\(\)\{var seq = "(.*)";\nvar status = (-?\d+);\n'
                r"var result = (.*);\n",
                r["script"],
            )
            if match:
                result = json.loads(match.group(3))
                found.append(
                    (
                        match.group(1),
                        int(match.group(2)),
                        json.loads(result) if isinstance(result, str) else result,
                    )
                )
        return found


def x_icon(display, wid, size):
    """The window's icon of that size from _NET_WM_ICON, as ARGB values."""
    out = subprocess.run(
        ["xprop", "-id", wid, "-notype", "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"],
        env={**os.environ, "DISPLAY": display.display},
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    values = [int(v, 0) for v in out.split("=", 1)[1].replace(",", " ").split()]
    while values:
        width, height, values = values[0], values[1], values[2:]
        if (width, height) == (size, size):
            return values[: width * height]
        values = values[width * height :]
    return None


def ico_image(path, size):
    """The .ico file's image of that size, as ARGB values."""
    frames = subprocess.run(
        ["identify", "-format", "%w\n", path], capture_output=True, text=True, check=True
    ).stdout.split()
    rgba = subprocess.run(
        ["convert", f"{path}[{frames.index(str(size))}]", "rgba:-"], capture_output=True, check=True
    ).stdout
    return [
        rgba[i + 3] << 24 | rgba[i] << 16 | rgba[i + 1] << 8 | rgba[i + 2]
        for i in range(0, len(rgba), 4)
    ]


class StartUp(ShellTest):
    def test_title_size_scripts_then_the_entry_address(self):
        self.start(
            events=[
                {
                    "type": "permission",
                    "kind": "clipboard-read",
                    "uri": ENTRY,
                    "user_initiated": True,
                }
            ]
        )
        self.ready()
        permission = self.engine.wait_for_event("permission")
        calls = self.engine.calls()
        names = [c["call"] for c in calls]

        # The window was titled, sized and shown before the engine was asked
        # for its browser.
        window = self.engine.calls("CreateCoreWebView2Controller")[0]["window"]
        self.assertEqual(
            (window["title"], window["visible"], window["client"]), (TITLE, True, [1360, 860])
        )
        self.assertEqual(self.engine.calls("put_Bounds")[-1]["bounds"], [0, 0, 1360, 860])

        # The library's stub, the bridge, the interceptor: all before the
        # first navigation, which goes to the entry address.
        first_navigation = names.index("Navigate")
        scripts = [
            c["script"]
            for c in calls[:first_navigation]
            if c["call"] == "AddScriptToExecuteOnDocumentCreated"
        ]
        self.assertEqual(len(scripts), 3)
        self.assertIn("window.chrome.webview.postMessage", scripts[0])
        self.assertIn("var name = 'qvDesktopOpen'", scripts[1])
        # Called with the application's origin.
        with open(INTERCEPTOR, encoding="utf-8") as f:
            self.assertEqual(scripts[2], f.read() + "(" + json.dumps(SERVER) + ");")
        self.assertEqual([c["uri"] for c in self.engine.calls("Navigate")], [ENTRY])
        # Nor is any script run before it: there is no page yet, only the
        # runtime's empty document.
        self.assertNotIn("ExecuteScript", names[:first_navigation])
        # The runtime counts the program's own navigation as the user's; the
        # guard lets it through, from about:blank, and the entry page loads.
        entry = self.engine.wait_for_event("navigation-starting")
        self.assertEqual(
            (entry["uri"], entry["user_initiated"], entry["cancel"]), (ENTRY, True, False)
        )
        self.assertEqual(self.engine.wait_for_event("navigation-completed")["uri"], ENTRY)

        # Clipboard reading is left to the runtime, which asks the user.
        self.assertEqual((permission["state"], permission["prompt"]), ("default", True))
        self.assertEqual(self.engine.unimplemented(), [])

        fields = dict(self.read_window("the window"))
        self.assertEqual(fields["class"], "webview")
        # The program's own icon, as Wine hands it to X for the taskbar.
        wid = self.display.find_window(TITLE)
        self.assertTrue(
            x_icon(self.display, wid, 32) == ico_image(ICON, 32),
            "the window shows the program's icon",
        )
        self.close_window()

    def test_the_window_is_titled_and_sized_while_the_engine_starts(self):
        self.start(start={"hold": "controller"})
        self.engine.wait_for(
            lambda r: r.get("call") == "CreateCoreWebView2Controller", "the engine's start"
        )
        wid = self.display.find_window(TITLE, timeout=60)
        self.assertEqual(self.display.geometry(wid), (1360, 860))
        self.assertEqual(self.engine.calls("Navigate"), [])
        self.engine.send({"type": "complete"})
        self.ready()
        self.close_window()


class WindowFit(ShellTest):
    """1360x860 logical pixels where that fits the work area; the work area
    where it does not. Wine's work area is its whole screen."""

    def test_fits_the_work_area_at_every_scale(self):
        cases = [  # screen, DPI, the client size, or what is made to fit
            ("1600x1000", 96, (1360, 860)),
            ("1920x1080", 120, "height"),
            ("1920x1080", 144, "height"),
            ("2560x1440", 120, (1700, 1075)),
            ("1280x720", 96, "width and height"),
            ("2560x1440", 144, (2040, 1290)),
        ]
        for screen, dpi, client in cases:
            with self.subTest(screen=screen, dpi=dpi):
                self.fit_case(screen, dpi, client)

    def fit_case(self, screen, dpi, client):
        # A session of its own on each screen: Wine's desktop keeps the
        # screen it started on.
        self.prefix.wait_idle()
        display = harness.Xvfb(screen + "x24")
        try:
            self.prefix.env["DISPLAY"] = display.display
            self.prefix.reg(
                "add",
                r"HKCU\Control Panel\Desktop",
                "/v",
                "LogPixels",
                "/t",
                "REG_DWORD",
                "/d",
                str(dpi),
                "/f",
            )
            engine = Engine(self.prefix)
            shell = self.prefix.start(SHELL)
            try:
                engine.wait_for(lambda r: r.get("call") == "Navigate", "the first navigation")
                fields = dict(
                    self.read_window("the window", lambda f: f[0] == ("class", "webview"), display)
                )
                frame = [int(v) for v in fields["frame"].split()]
                work = [int(v) for v in fields["work"].split()]
                size = tuple(int(v) for v in fields["client"].split())
                self.assertGreaterEqual(frame[0], work[0])
                self.assertGreaterEqual(frame[1], work[1])
                self.assertLessEqual(frame[2], work[2])
                self.assertLessEqual(frame[3], work[3])
                if isinstance(client, tuple):
                    self.assertEqual(size, client)
                else:
                    # Where it would stick out, it reaches the work area's edges.
                    if "width" in client:
                        self.assertEqual((frame[0], frame[2]), (work[0], work[2]))
                    self.assertEqual((frame[1], frame[3]), (work[1], work[3]))
                bounds = engine.calls("put_Bounds")[-1]["bounds"]
                self.assertEqual(tuple(bounds[2:]), size, "the browser fills the window")
            finally:
                display.close_window(display.find_window(TITLE, timeout=60))
                self.assertEqual(shell.wait(60), 0)
        finally:
            display.stop()


class DpiChange(ShellTest):
    """A DPI change after start-up (the window moved to a screen of another
    scale, which Windows announces with WM_DPICHANGED and a suggested
    rectangle, delivered here by the stand-in): the window takes the
    suggestion, then fits the work area of its screen."""

    def test_takes_the_suggested_rectangle_then_fits_the_work_area(self):
        cases = [  # screen, where the suggestion puts the window, whether it fits
            ("2560x1440", (200, 40), True),
            ("1920x1080", (100, 50), False),
        ]
        for screen, corner, fits in cases:
            with self.subTest(screen=screen):
                self.dpi_case(screen, corner, fits)

    def dpi_case(self, screen, corner, fits):
        self.prefix.wait_idle()
        display = harness.Xvfb(screen + "x24")
        try:
            self.prefix.env["DISPLAY"] = display.display
            engine = Engine(self.prefix)
            shell = self.prefix.start(SHELL)
            try:
                engine.wait_for(lambda r: r.get("call") == "Navigate", "the first navigation")
                fields = dict(
                    self.read_window("the window", lambda f: f[0] == ("class", "webview"), display)
                )
                left, top, right, bottom = (int(v) for v in fields["frame"].split())
                # At 150 %: the frame half as large again, where Windows puts it.
                suggested = [
                    corner[0],
                    corner[1],
                    corner[0] + (right - left) * 3 // 2,
                    corner[1] + (bottom - top) * 3 // 2,
                ]
                engine.send({"type": "dpi-changed", "dpi": 144, "suggested": suggested})
                frame = engine.wait_for_event("dpi-changed")["window"]["frame"]
                work = [int(v) for v in fields["work"].split()]
                if fits:
                    self.assertEqual(frame, suggested)
                else:
                    self.assertGreaterEqual(frame[0], work[0])
                    self.assertGreaterEqual(frame[1], work[1])
                    self.assertLessEqual(frame[2], work[2])
                    self.assertLessEqual(frame[3], work[3])
                    # As large as the work area lets it be.
                    self.assertEqual(
                        (frame[2] - frame[0], frame[3] - frame[1]),
                        (
                            min(suggested[2] - suggested[0], work[2] - work[0]),
                            min(suggested[3] - suggested[1], work[3] - work[1]),
                        ),
                    )
                client = engine.calls("put_Bounds")[-1]["bounds"]
                window = engine.events("dpi-changed")[-1]["window"]
                self.assertEqual(client[2:], window["client"], "the browser fills the window")
                self.assertEqual(engine.faults(), [])
            finally:
                display.close_window(display.find_window(TITLE, timeout=60))
                self.assertEqual(shell.wait(60), 0)
        finally:
            display.stop()


class Failures(ShellTest):
    """Every way the engine can fail to start ends with the message box and
    status 1, and leaves no other window."""

    def test_each_failure_ends_with_the_message_box(self):
        garbage = os.path.join(self.prefix.root, "garbage.dll")
        with open(garbage, "wb") as f:
            f.write(b"MZ" + b"\0" * 510)
        cases = [  # what fails, the stand-in's start-up script, its library
            ("the runtime's entry", {"create": "E_FAIL"}, None),
            ("the runtime's entry, another instance", {"create": "ERROR_INVALID_STATE"}, None),
            ("the environment", {"environment": "E_ACCESSDENIED"}, None),
            ("the controller's creation", {"create_controller": "E_FAIL"}, None),
            ("the controller: profile folder", {"controller": "E_ACCESSDENIED"}, None),
            ("the controller: aborted", {"controller": "E_ABORT"}, None),
            ("the controller: another instance", {"controller": "ERROR_INVALID_STATE"}, None),
            ("success without a controller", {"no_controller": True}, None),
            ("the browser", {"core_webview": "E_FAIL"}, None),
            ("the settings", {"settings": "E_FAIL"}, None),
            ("the runtime's library is missing", {}, ""),
            ("the runtime's library has no entry", {}, WITHOUT_ENTRY_DLL),
            ("the runtime's library is no library", {}, garbage),
        ]
        for what, start, dll in cases:
            with self.subTest(what):
                self.start(start, dll=dll)
                self.answer_message_box()
                self.assertEqual(self.engine.calls("Navigate"), [])
                if dll is None:
                    left = self.engine.exit()
                    self.assertEqual(
                        (left["live"], left["message_windows"]), ([], []), "left at the end"
                    )
                self.prefix.wait_idle()


class Closing(ShellTest):
    def test_a_close_during_start_up_ends_with_status_0(self):
        """Whichever way the runtime's answer meets the close: never
        answered, answered as the window goes (queued before its quit
        message), or aborted inside DestroyWindow as the runtime does for a
        pending controller. No message box: the user asked for the end."""
        cases = [  # the start-up step that has not answered yet, the call it waits in
            ("environment, never answered", {"hold": "environment"}, "Environment"),
            (
                "environment, answered as the window goes",
                {"hold": "environment", "answer_on_close": True},
                "Environment",
            ),
            ("controller, aborted by the window's end", {"hold": "controller"}, "Controller"),
        ]
        calls = {
            "Environment": "CreateWebViewEnvironmentWithOptionsInternal",
            "Controller": "CreateCoreWebView2Controller",
        }
        for what, start, waiting in cases:
            with self.subTest(what):
                self.start(start)
                self.engine.wait_for(lambda r: r.get("call") == calls[waiting], what)
                self.close_window()
                self.assertEqual(self.shell.communicate(timeout=30), (b"", b""))
                self.assertEqual(self.engine.calls("Navigate"), [])
                if waiting == "Controller" or start.get("answer_on_close"):
                    self.assertEqual(
                        [e["result"] for e in self.engine.events("controller-completed")],
                        ["0x80004004"],
                        "E_ABORT, the runtime's answer once the window is gone",
                    )
                self.prefix.wait_idle()


class WebMessages(ShellTest):
    def setUp(self):
        super().setUp()
        self.start()
        self.ready()

    def send_and_wait(self, *events):
        """Sends the events, then a well-formed call with a fresh id that
        settles once the program has taken them all."""
        before = len(self.engine.events("web-message"))
        marker = 9000 + before
        self.engine.send(
            *events, {"type": "web-message", "string": call("https://marker.example/", id=marker)}
        )
        harness.wait_until(
            lambda: any(s[0] == str(marker) for s in self.settlements()),
            60,
            0.1,
            "the marker call settled",
        )
        harness.wait_until(
            lambda: ["url.dll,FileProtocolHandler", "https://marker.example/"]
            in self.handler_starts(),
            60,
            0.1,
            "the marker's handler",
        )
        self.assertIsNone(self.shell.poll(), "still running")

    def test_an_https_call_starts_the_handler_and_settles(self):
        self.engine.send({"type": "web-message", "string": call("https://example.org/a?b=1#c")})
        harness.wait_until(self.handler_starts, 60, 0.1, "the handler's start")
        self.assertEqual(
            self.handler_starts(), [["url.dll,FileProtocolHandler", "https://example.org/a?b=1#c"]]
        )
        harness.wait_until(self.settlements, 60, 0.1, "the settlement")
        self.assertEqual(self.settlements(), [("1", 0, None)])

    def test_malformed_calls_are_rejected_with_their_messages(self):
        cases = [  # the call's argument list, the rejection
            ("[]", "function arguments mismatch"),
            ('["https://x.example/","https://y.example/"]', "function arguments mismatch"),
            ("[42]", "[json.exception.type_error.302] type must be string, but is number"),
            (
                '[{"href":"https://x.example/"}]',
                "[json.exception.type_error.302] type must be string, but is object",
            ),
            (
                '[["https://x.example/"]]',
                "[json.exception.type_error.302] type must be string, but is array",
            ),
        ]
        messages = [
            {
                "type": "web-message",
                "string": '{"id":%d,"method":"qvDesktopOpen","params":%s}' % (i + 1, params),
            }
            for i, (params, _) in enumerate(cases)
        ]
        self.send_and_wait(*messages)
        settled = {s[0]: s for s in self.settlements()}
        for i, (params, rejection) in enumerate(cases):
            with self.subTest(params):
                self.assertEqual(settled[str(i + 1)], (str(i + 1), -1, rejection))
        self.assertEqual(
            self.handler_starts(), [["url.dll,FileProtocolHandler", "https://marker.example/"]]
        )

    def test_survives_messages_that_are_no_calls(self):
        cases = [  # a page's postMessage of anything but a call's string
            {"json": "{}"},
            {"json": "42"},
            {"json": "null"},
            {"json": "[1,2]"},
            {
                "json": json.dumps(
                    {"id": 1, "method": "qvDesktopOpen", "params": ["https://object.example/"]}
                )
            },
            {"string": ""},
            {"string": "not json"},
            {"string": json.dumps({"id": 2, "method": "elsewhere", "params": []})},
            # An id that closes the settle script's string: survived here;
            # what is settled is the bridge's concern.
            {
                "string": json.dumps(
                    {
                        "id": "1\";fetch('http://127.0.0.1:9/x')//",
                        "method": "qvDesktopOpen",
                        "params": ["https://id.example/"],
                    }
                )
            },
            # A frame's message, which the runtime gives the frame's object.
            {
                "string": call("https://frame.example/", id=3),
                "source": "https://other.example/frame.html",
                "frame": "child",
            },
        ]
        self.send_and_wait(*({"type": "web-message", **c} for c in cases))
        self.assertEqual(len(self.engine.events("web-message")), len(cases) + 1)
        opened = [s[1] for s in self.handler_starts()]
        self.assertNotIn("https://object.example/", opened)
        self.assertIn("https://marker.example/", opened)

    def test_a_page_of_another_origin_at_the_top_is_not_answered(self):
        """Another origin's page that became the top-level document (a
        navigation the page started, which commits) has its calls neither
        opened nor settled; back on the application they are answered."""
        other = "https://other.example/signin"

        def shown(uri):
            self.engine.send(standin_engine.navigation_starting(uri))
            self.engine.wait_for(
                lambda r: r.get("event") == "navigation-completed" and r.get("uri") == uri,
                f"{uri} shown",
            )

        shown(other)
        self.engine.send(
            {"type": "web-message", "string": call("https://other.example/call", id=5)}
        )
        shown(SERVER + "/app?back=1")
        self.send_and_wait()
        self.assertNotIn("5", [s[0] for s in self.settlements()])
        self.assertNotIn("https://other.example/call", [s[1] for s in self.handler_starts()])

    def test_a_call_answered_after_the_page_changed_its_address(self):
        """A call the page posted just before its own history.pushState
        reaches the program after the change: the document is the same, and
        the call is answered. One of that document that arrives once the
        window shows a new document stays unanswered."""
        self.engine.send(standin_engine.same_document_navigation(SERVER + "/app/thread/7"))
        self.engine.wait_for_event("same-document-navigation")
        self.engine.send(
            {
                "type": "web-message",
                "string": call("https://x.example/before", id=11),
                "source": ENTRY,
            },
            standin_engine.same_document_navigation(SERVER + "/app/thread/8"),
            {
                "type": "web-message",
                "string": call("https://x.example/between", id=12),
                "source": SERVER + "/app/thread/7",
            },
            standin_engine.navigation_starting(SERVER + "/app?next=1"),
        )
        self.engine.wait_for(
            lambda r: r.get("event") == "navigation-completed" and r.get("uri").endswith("next=1"),
            "the new document shown",
        )
        self.send_and_wait(
            {
                "type": "web-message",
                "string": call("https://x.example/late", id=13),
                "source": SERVER + "/app/thread/8",
            }
        )
        settled = [s[0] for s in self.settlements()]
        self.assertEqual([i in settled for i in ("11", "12", "13")], [True, True, False])
        opened = [s[1] for s in self.handler_starts()]
        self.assertEqual(
            [a in opened for a in ("https://x.example/before", "https://x.example/between")],
            [True, True],
        )
        self.assertNotIn("https://x.example/late", opened)

    def test_only_the_top_documents_calls_are_answered(self):
        """A message whose sender is not the document the view shows at the
        top level (a frame's, whatever its origin, which the runtime hands
        to the frame's own object; or one of a document the view no longer
        shows), and a call whose id the library's stub never makes, open and
        settle nothing; the id never becomes script."""
        script = "fetch('http://127.0.0.1:9/stolen')"
        senders = [
            ("https://frame.example/other-origin", "https://other.example/frame.html"),
            ("https://frame.example/same-origin", SERVER + "/frame.html"),
            ("https://frame.example/srcdoc", "about:srcdoc"),
        ]
        frames = [
            {"string": call(address, id=3 + n), "source": source, "frame": f"frame{n}"}
            for n, (address, source) in enumerate(senders)
        ]
        stale = [
            {"string": call(address + "/stale", id=6 + n), "source": source}
            for n, (address, source) in enumerate(senders)
        ]
        cases = (
            frames
            + stale
            + [
                {
                    "string": json.dumps(
                        {
                            "id": '1";' + script + "//",
                            "method": "qvDesktopOpen",
                            "params": ["https://id.example/script"],
                        }
                    )
                },
                {
                    "string": json.dumps(
                        {
                            "id": "1\n" + script,
                            "method": "qvDesktopOpen",
                            "params": ["https://id.example/newline"],
                        }
                    )
                },
                {
                    "string": json.dumps(
                        {
                            "id": -1,
                            "method": "qvDesktopOpen",
                            "params": ["https://id.example/negative"],
                        }
                    )
                },
                {
                    "string": json.dumps(
                        {
                            "id": "",
                            "method": "qvDesktopOpen",
                            "params": ["https://id.example/empty"],
                        }
                    )
                },
                {
                    "string": json.dumps(
                        {"method": "qvDesktopOpen", "params": ["https://id.example/none"]}
                    )
                },
            ]
        )
        self.send_and_wait(*({"type": "web-message", **c} for c in cases))
        self.assertEqual(
            self.handler_starts(), [["url.dll,FileProtocolHandler", "https://marker.example/"]]
        )
        self.assertEqual(len(self.settlements()), 1, "the marker's settlement alone")
        self.assertEqual(
            [e["handlers"] for e in self.engine.events("web-message") if "frame" in e],
            [0] * len(frames),
            "no frame's message reaches the bridge",
        )
        scripts = [r["script"] for r in self.engine.calls("ExecuteScript")]
        self.assertEqual([s for s in scripts if "stolen" in s], [])


ENGINE_ENDED_MESSAGE = (
    "VA Dorodu Dedudoz's web engine (the Microsoft Edge WebView2 Runtime) stopped, "
    "and the window cannot show the page any more.\r\n\r\n"
    "Start VA Dorodu Dedudoz again to go on."
)


class ProcessFailures(ShellTest):
    """The runtime's ProcessFailed, of each kind it documents: the program
    lives through each the runtime mends; after the browser process's end
    (the view is closed for good) the user is told in a box the window owns,
    in front, and the program ends with status 1, leaving nothing."""

    KINDS = [
        "render-process-unresponsive",
        "render-process-exited",
        "frame-render-process-exited",
        "utility-process-exited",
        "sandbox-helper-process-exited",
        "gpu-process-exited",
        "unknown-process-exited",
    ]

    def test_each_kind_of_process_failure(self):
        self.start()
        self.ready()
        for n, kind in enumerate(self.KINDS, 1):
            self.engine.send({"type": "process-failed", "kind": kind, "exit_code": 1})
            self.engine.wait_for_event("process-failed", n)
            self.assertIsNone(self.shell.poll(), f"still running after {kind}")
        self.assertEqual([e["kind"] for e in self.engine.events("process-failed")], self.KINDS)
        self.engine.send({"type": "process-failed", "kind": "browser-process-exited"})
        # The view is closed: what a page would send now is not played.
        self.engine.send({"type": "web-message", "string": call("https://example.org/")})
        self.engine.wait_for_event("not-played")
        fields = self.read_window("the message box", lambda f: f[0] == ("class", "#32770"))
        found = dict(fields)
        self.assertEqual(found["owner"], "webview", "owned by the window")
        self.assertEqual(found["foreground"], "1", "in front")
        self.assertEqual([v for k, v in fields if k == "text"], [ENGINE_ENDED_MESSAGE])
        buttons = [v.split(" ") for k, v in fields if k == "button"]
        self.assertEqual([b[0] for b in buttons], ["OK"])
        left, top, right, bottom = (int(v) for v in buttons[0][1:])
        self.display.xdotool(
            "mousemove", str((left + right) // 2), str((top + bottom) // 2), "click", "1"
        )
        out, err = self.shell.communicate(timeout=60)
        self.assertEqual((self.shell.returncode, out, err), (1, b"", b""))
        left = self.engine.exit()
        self.assertEqual((left["live"], left["message_windows"]), ([], []), "left at the end")
        self.assertEqual(self.engine.unimplemented(), [])


class RenderProcessRecovery(ShellTest):
    """The main frame's render process ends: the page is loaded again; when
    it ends again soon after, the runtime's error page stays and the page is
    not loaded again. The browser's keys and zoom stay on, as the runtime
    has them, so F5 still loads it."""

    def test_reloaded_once_then_left_to_the_error_page(self):
        self.start()
        self.ready()
        for n in (1, 2):
            self.engine.send({"type": "process-failed", "kind": "render-process-exited"})
            self.engine.wait_for_event("process-failed", n)
            if n == 1:
                self.engine.wait_for(lambda r: r.get("call") == "Reload", "the page loaded again")
        # A last event after the second: anything it did comes before.
        self.engine.send(standin_engine.accelerator_key(0x74))
        key = self.engine.wait_for_event("accelerator-key")
        self.assertEqual((key["handled"], key["browser_acts"]), (False, True))
        self.assertEqual(len(self.engine.calls("Reload")), 1)
        settings = [
            c for c in self.engine.records() if c.get("call", "").startswith("Settings.put_")
        ]
        for name in ("AreBrowserAcceleratorKeysEnabled", "IsZoomControlEnabled"):
            self.assertNotIn(False, [c.get("value") for c in settings if c["call"].endswith(name)])
        self.assertEqual(self.engine.unimplemented(), [])
        self.close_window()


UNRESPONSIVE_MESSAGE = (
    "The page in VA Dorodu Dedudoz is not responding.\r\n\r\n"
    "Reload it? Choose No to wait for it to respond."
)


class UnresponsivePage(ShellTest):
    """The runtime reports the main frame's render process unresponsive, and
    again every few seconds while that lasts. One report alone asks nothing;
    after the second the user is asked, in one box the window owns, whether
    to reload the page; waiting asks again should the stall go on, a reload
    loads the page again. The program keeps no time of its own for it."""

    def question(self, what):
        fields = self.read_window(what, lambda f: f[0] == ("class", "#32770"))
        found = dict(fields)
        self.assertEqual((found["owner"], found["windows"]), ("webview", "2"), "one box, owned")
        self.assertEqual([v for k, v in fields if k == "text"], [UNRESPONSIVE_MESSAGE])
        return {b[0]: b[1:] for b in (v.split(" ") for k, v in fields if k == "button")}

    def click(self, buttons, label):
        left, top, right, bottom = (int(v) for v in buttons[label])
        self.display.xdotool(
            "mousemove", str((left + right) // 2), str((top + bottom) // 2), "click", "1"
        )

    def reports(self):
        return len(self.engine.events("process-failed"))

    def wait_reports(self, count):
        self.engine.wait_for_event("process-failed", count)

    def test_offered_a_reload_after_the_second_report(self):
        self.start()
        self.ready()
        self.read_window("the window")
        self.engine.send(
            standin_engine.process_failed("render-process-unresponsive", reason="unresponsive")
        )
        self.wait_reports(1)
        # A last event after it: a box it asked for would be up by then.
        self.engine.send(standin_engine.accelerator_key(0x41))
        self.engine.wait_for_event("accelerator-key")
        self.assertEqual(dict(self.read_window("the window alone"))["windows"], "1")

        self.engine.send(standin_engine.render_process_stall(every_ms=700))
        buttons = self.question("the question after the stall's second report")
        self.assertEqual(sorted(buttons), ["&No", "&Yes"])
        # The reports go on while the box is up: still the one box.
        self.wait_reports(self.reports() + 2)
        self.question("the one question while the stall goes on")
        # Over before the answer, so that the box's going is not missed in
        # the moment before the next report asks again.
        self.engine.send(standin_engine.render_process_responsive())
        self.engine.wait_for_event("render-process-responsive")
        self.click(buttons, "&No")
        harness.wait_until(
            lambda: dict(self.read_window("the window")).get("windows") == "1" or None,
            60,
            0.1,
            "the box gone after waiting",
        )
        self.assertEqual(self.engine.calls("Reload"), [])
        # The stall again, within the same stall's time: asked again.
        self.engine.send(standin_engine.render_process_stall(every_ms=700))
        buttons = self.question("asked again as the stall goes on")
        # Over before the answer, so that no report asks once more.
        self.engine.send(standin_engine.render_process_responsive())
        self.engine.wait_for_event("render-process-responsive", 2)
        self.click(buttons, "&Yes")
        self.engine.wait_for(lambda r: r.get("call") == "Reload", "the page loaded again")
        self.assertEqual(len(self.engine.calls("Reload")), 1)
        self.assertEqual(self.engine.unimplemented(), [])
        self.close_window()


NOT_ANSWERING_MESSAGE = (
    "VA Dorodu Dedudoz is already running, but it is not answering.\r\n\r\n"
    "Wait a moment and start it again. If it stays so, end it in Task Manager "
    "and start it again."
)


class OneWindow(ShellTest):
    """A second start of the program, as the user's second click on the
    launcher: the running window comes to the front from behind another
    program's, and the second start ends with status 0 and no window. A lock
    that another user made first stops no start. A running start whose UI
    thread does not answer within a bounded time is told of in a box of the
    second start's own, which then ends with status 1; a start right after a
    close, while the first is still ending, opens its own window."""

    def test_a_second_start_brings_the_first_to_the_front(self):
        self.start()
        self.ready()
        self.read_window("the first window")
        other = self.prefix.start("notepad", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: other.poll() is None and (other.kill(), other.wait()))
        self.read_window("another program in front", lambda f: dict(f).get("foreground") == "0")
        second = self.prefix.start(SHELL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: second.poll() is None and second.kill())
        self.assertEqual(second.wait(60), 0)
        self.read_window("the first window in front", lambda f: dict(f).get("foreground") == "1")
        self.assertIsNone(self.shell.poll(), "the first start runs on")
        # One engine, the first start's: the second made no window.
        self.assertEqual(len(self.engine.calls("Navigate")), 1)
        other.kill()
        other.wait()
        self.close_window()

    def test_a_start_while_the_running_one_does_not_answer_says_so(self):
        self.start()
        self.ready()
        self.read_window("the first window")
        self.engine.send(standin_engine.ui_thread_stops("answer"))
        self.engine.wait_for_event("ui-thread-stopped")
        second = self.prefix.start(SHELL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: second.poll() is None and second.kill())
        # A box of its own, in front: the window that would own it is the
        # one that does not answer.
        fields = self.read_window("the second start's box", lambda f: f[0] == ("class", "#32770"))
        found = dict(fields)
        self.assertEqual(
            (found["owner"], found["windows"], found["topmost"], found["foreground"]),
            ("", "1", "1", "1"),
        )
        self.assertEqual([v for k, v in fields if k == "text"], [NOT_ANSWERING_MESSAGE])
        buttons = [v.split(" ") for k, v in fields if k == "button"]
        self.assertEqual([b[0] for b in buttons], ["OK"])
        left, top, right, bottom = (int(v) for v in buttons[0][1:])
        self.display.xdotool(
            "mousemove", str((left + right) // 2), str((top + bottom) // 2), "click", "1"
        )
        out, err = second.communicate(timeout=60)
        self.assertEqual((second.returncode, out, err), (1, b"", b""))
        self.assertEqual(len(self.engine.calls("Navigate")), 1, "the second made no window")
        open(os.path.join(self.engine.dir, "answer"), "w").close()
        self.engine.wait_for_event("ui-thread-answers")
        self.assertIsNone(self.shell.poll(), "the first start runs on")
        self.close_window()

    def test_a_start_while_the_running_one_starts_is_answered(self):
        # The running start's engine is still on its way: it answers all
        # the same, and its window shows once made.
        self.start(start={"hold": "controller"})
        self.engine.wait_for(
            lambda r: r.get("call") == "CreateCoreWebView2Controller", "the engine's start"
        )
        second = self.prefix.start(SHELL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: second.poll() is None and second.kill())
        out, err = second.communicate(timeout=60)
        self.assertEqual((second.returncode, out, err), (0, b"", b""))
        self.assertEqual(len(self.engine.calls("CreateCoreWebView2Controller")), 1)
        self.engine.send({"type": "complete"})
        self.ready()
        self.close_window()

    def test_a_start_right_after_a_close_opens_its_window(self):
        # The first's browser takes a while to shut down after its window
        # went; the second start's runtime is ready before the close.
        first_engine = self.start(start={"close_takes_ms": 8000})
        first = self.shell
        self.ready()
        wid = self.display.find_window(TITLE, timeout=60)
        second_engine = standin_engine.Engine(self.prefix)
        self.addCleanup(lambda: self.assertEqual(second_engine.faults(), []))
        self.display.close_window(wid)
        first_engine.wait_for_event("browser-shutting-down")
        second = self.prefix.start(SHELL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: second.poll() is None and second.kill())
        self.assertEqual(first.wait(60), 0)
        self.assertEqual(first_engine.exit()["message_windows"], [])
        self.engine, self.shell = second_engine, second
        self.ready()
        self.read_window("the second start's window")
        self.close_window()

    def test_another_users_lock_in_the_sessions_namespace_stops_no_start(self):
        holder = self.prefix.start(FOREIGN_LOCK, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(lambda: holder.poll() is None and (holder.kill(), holder.wait()))
        self.assertEqual(holder.stdout.readline(), b"ready\n")
        self.start()
        self.ready()
        self.read_window("the window")
        self.close_window()
        holder.stdin.close()
        self.assertEqual(holder.wait(60), 0)


class RuntimeEvents(ShellTest):
    """The runtime's events the program leaves to the runtime: each played
    as WebView2.idl documents it, with the runtime's own answer recorded
    (its dialog, the browser's key), and nothing the program does breaks
    COM's rules. A scheme the runtime does not show is not among them: the
    program cancels its navigation, and the system's handler for it never
    starts."""

    def test_events_the_runtime_answers_itself(self):
        self.start()
        self.ready()
        self.engine.send(
            standin_engine.basic_authentication(SERVER + "/private"),
            standin_engine.accelerator_key(0x74),
            standin_engine.navigation_starting("tel:+100", user_initiated=False),
        )
        auth = self.engine.wait_for_event("basic-authentication")
        key = self.engine.wait_for_event("accelerator-key")
        scheme = self.engine.wait_for(
            lambda r: r.get("event") == "navigation-starting" and r.get("uri") == "tel:+100",
            "the navigation to tel:",
        )
        self.assertEqual((auth["cancel"], auth["dialog"]), (False, True))
        self.assertEqual((key["key"], key["handled"], key["browser_acts"]), (0x74, False, True))
        self.assertTrue(scheme["cancel"])
        self.assertEqual(self.engine.events("launching-external-uri-scheme"), [])
        self.assertEqual(self.engine.unimplemented(), [])
        self.close_window()


class NativeHandle(ShellTest):
    """The program's own Windows code reaches WebView2 through the library's
    webview_get_native_handle and handles what the library does not; the
    stand-in plays those events (native_handle_probe.cpp)."""

    def test_handlers_attached_through_the_native_handle(self):
        other = "https://other.example/"
        cases = [  # an event, what the handlers made of it
            (
                {"type": "navigation-starting", "uri": other + "a", "user_initiated": True},
                {"cancel": True},
            ),
            (
                {"type": "navigation-starting", "uri": other + "b", "user_initiated": False},
                {"cancel": False},
            ),
            (
                {
                    "type": "navigation-starting",
                    "uri": "https://probe.example/c",
                    "user_initiated": True,
                },
                {"cancel": False},
            ),
            (
                {"type": "new-window", "uri": other + "d", "user_initiated": True},
                {"handled": True, "window_opened": False},
            ),
            (
                {"type": "new-window", "uri": other + "e", "user_initiated": False},
                {"handled": False, "window_opened": True},
            ),
            (
                {"type": "download", "uri": other + "f.zip", "mime_type": "application/zip"},
                {"cancel": True, "saved": False},
            ),
            (
                {
                    "type": "context-menu",
                    "target": {"kind": "page", "link_uri": other + "g"},
                    "items": ["openLinkInNewWindow", "copyLinkLocation", "saveLinkAs"],
                },
                {"items": ["copyLinkLocation"], "handled": False},
            ),
            (
                {"type": "context-menu", "target": {"kind": "page"}, "items": ["back", "reload"]},
                {"items": ["back", "reload"]},
            ),
            # Handled once the deferral completes, which the runtime waits
            # for: after the events played meanwhile.
            (
                {"type": "new-window", "uri": other + "deferred", "user_initiated": False},
                {"handled": True, "window_opened": False},
            ),
        ]
        self.start(program=PROBE)
        self.engine.wait_for(lambda r: r.get("call") == "Navigate", "the probe's navigation")
        for event, _ in cases:
            self.engine.send(event)
        self.engine.wait_for_event("new-window", 3)
        played = [
            e
            for e in self.engine.events()
            if e["event"] in {"new-window", "download", "context-menu"}
            or (e["event"] == "navigation-starting" and e["uri"] != "https://probe.example/")
        ]
        self.assertEqual(len(played), len(cases))
        for (event, outcome), record in zip(cases, played):
            with self.subTest(event=event):
                self.assertEqual(record["handlers"], 1)
                self.assertEqual({k: record[k] for k in outcome}, outcome)
        self.assertEqual(self.engine.unimplemented(), [])
        self.close_window("native handle probe")


if __name__ == "__main__":
    unittest.main()
