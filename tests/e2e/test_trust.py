"""Only the application's origin is trusted, in the real shell with real
input: two loopback origins, A (the application, the entry's origin) and B,
and a recording desktop URL handler. However a page of B becomes the
window's page (a redirect of an application link, a meta refresh) its calls
of the bridge are never answered and it starts nothing; frames of B do not
move the window by themselves, a user's click in one sends its address out
and leaves the window where it is, and no dialog opens for them; nothing
dropped on the window navigates it, while a page's drop zone still gets the
file; and a sign-in through B (a redirect there, a form posted there, a
redirect back) still works, with a working bridge back on A."""

import os
import subprocess
import time
import unittest

from harness import Session, end_process, wait_until

DRAG_SOURCE = os.environ.get("DRAG_SOURCE", "")


class Trust:
    """A session's shell started anew on one scenario of trust/app.html."""

    def __init__(self, test, session):
        self.test = test
        self.s = session
        self.a = session.standin.origin
        self.b = session.standin.other_origin
        self.wid = None

    def start(self, scenario):
        s = self.s
        if s.shell is not None:
            s.display.close_window(self.wid)
            self.test.assertEqual(s.shell.wait(30), 0)
        # The entry suffix lands in the query.
        s.server = f"{self.a}/trust/app.html?scenario={scenario}&"
        s.shell = s.start_shell()
        self.wid = s.display.find_window()
        return self.beacon(lambda b: b.get("ready") == scenario and b["origin"] == self.a)

    def beacon(self, predicate, timeout=30):
        return self.s.standin.wait_for_beacon(predicate, timeout)

    def beacons(self, predicate):
        return [b for b in self.s.standin.beacons() if predicate(b)]

    def click(self, point):
        self.s.display.click(self.wid, *point)

    def opened(self):
        return [args[0] for args in self.s.handler.urls()]

    def wait_opened(self, url):
        wait_until(lambda: url in self.opened(), 20, 0.05, f"{url} at the handler")

    def requested(self, path, origin):
        port = int(origin.rsplit(":", 1)[1])
        return [r for r in self.s.standin.requests() if r["port"] == port and r["path"] == path]

    def alive(self, n):
        """The application's page still shows: its button answers a click."""
        page = self.beacon(lambda b: "points" in b and b["origin"] == self.a)
        self.click(page["points"]["alive"])
        self.beacon(lambda b: b.get("alive") == n)


def other_page(trust, source):
    return trust.beacon(lambda b: b.get("other") == source and b["origin"] == trust.b)


class AnotherOriginAtTheTop(unittest.TestCase):
    def test_redirect_refresh_and_script_give_another_origin_nothing(self):
        with Session(start_shell=False, other_origin=True) as s:
            t = Trust(self, s)
            for n, scenario in enumerate(("redirect", "refresh", "script"), 1):
                with self.subTest(scenario=scenario):
                    page = t.start(scenario)
                    self.assertEqual((page["flag"], page["call"]), (True, "resolved"))
                    t.wait_opened(f"https://x.example/app-{scenario}")
                    if scenario != "refresh":
                        # A real click on a link of the application's origin
                        # that the server answers with a redirect to B, or on
                        # one whose handler sends the window to B by script.
                        t.click(page["points"]["link"])
                    other = other_page(t, scenario)
                    self.assertTrue(other["top"])
                    # The flag stays in every page; the bridge answers none of
                    # its fifty calls, and none reached the handler.
                    self.assertEqual((other["flag"], other["hasOpen"]), (True, True))
                    self.assertEqual(other["settled"], 0)
                    # B's own link leaves the application: it goes out, and the
                    # window stays on B.
                    t.click(other["own"])
                    own = f"{t.b}/trust/other.html?from=own-link"
                    wait_until(lambda: t.opened().count(own) == n, 20, 0.05, "B's own link")
            time.sleep(1)  # room for a call that should not be there
            self.assertEqual(
                sorted(t.opened()),
                sorted(
                    [
                        "https://x.example/app-redirect",
                        "https://x.example/app-refresh",
                        "https://x.example/app-script",
                    ]
                    + [f"{t.b}/trust/other.html?from=own-link"] * 3
                ),
            )
            self.assertEqual(t.requested("/trust/other.html?from=own-link", t.b), [])

    def test_sign_in_through_another_origin(self):
        with Session(start_shell=False, other_origin=True) as s:
            t = Trust(self, s)
            page = t.start("signin")
            t.click(page["points"]["link"])
            signin = t.beacon(lambda b: b.get("signin") and b["origin"] == t.b)
            self.assertTrue(signin["top"])
            self.assertEqual((signin["flag"], signin["call"]), (True, "pending"))
            # The user signs in: the form posts to B, which sends the window
            # back to the application.
            t.click(signin["submit"])
            back = t.beacon(lambda b: b.get("ready") == "signed-in")
            self.assertEqual((back["origin"], back["top"], back["call"]), (t.a, True, "resolved"))
            t.wait_opened("https://x.example/app-signed-in")
            posts = [r for r in s.standin.requests() if r["method"] == "POST"]
            self.assertIn("user=someone", [r["body"] for r in posts if r["port"] != s.standin.port])
            time.sleep(1)
            self.assertEqual(
                sorted(t.opened()),
                ["https://x.example/app-signed-in", "https://x.example/app-signin"],
            )


class FramesOfAnotherOrigin(unittest.TestCase):
    def test_frames_never_move_the_window(self):
        with Session(start_shell=False, other_origin=True) as s:
            t = Trust(self, s)
            page = t.start("frames")
            points = page["points"]
            # The very first click after launch: a sandboxed frame's _top link
            # of another origin, where no script runs to tell the click.
            t.click(points["sandboxedTop"])
            t.wait_opened(f"{t.b}/trust/other.html?from=sandboxed-top")
            # The frames that move the window by themselves, to another page
            # of theirs and to a download of the application, have tried.
            wait_until(
                lambda: t.requested("/trust/mover.html?how=timer", t.b), 20, 0.05, "the timer frame"
            )
            wait_until(
                lambda: t.requested("/dl/statement.txt?case=frame-download", t.a),
                20,
                0.05,
                "the download frame",
            )
            time.sleep(1.5)
            t.alive(1)
            # After a click in the window, the same link again.
            t.click(points["sandboxedTop"])
            wait_until(
                lambda: t.opened().count(f"{t.b}/trust/other.html?from=sandboxed-top") == 2,
                20,
                0.05,
                "the second click on the sandboxed frame's link",
            )
            # A click on the frame's button that moves the window.
            t.click(points["click"])
            t.wait_opened(f"{t.b}/trust/other.html?from=frame-click")
            # A link that stays in its sandboxed frame still navigates it.
            t.click(points["sandboxedSelf"])
            wait_until(
                lambda: t.requested("/trust/other.html?from=in-frame", t.b),
                20,
                0.05,
                "the sandboxed frame's own navigation",
            )
            t.alive(2)
            time.sleep(1)
            self.assertEqual(t.beacons(lambda b: b.get("other") and b["top"]), [])
            self.assertEqual(
                sorted(t.opened()),
                sorted(
                    [
                        "https://x.example/app-frames",
                        f"{t.b}/trust/other.html?from=frame-click",
                        f"{t.b}/trust/other.html?from=sandboxed-top",
                        f"{t.b}/trust/other.html?from=sandboxed-top",
                    ]
                ),
            )

    def test_what_goes_out_leaves_the_applications_requests_in_flight_alone(self):
        with Session(start_shell=False, other_origin=True) as s:
            t = Trust(self, s)
            points = t.start("inflight")["points"]
            cases = (
                ("sandboxedTop", f"{t.b}/trust/other.html?from=sandboxed-top"),
                ("click", f"{t.b}/trust/other.html?from=frame-click"),
            )
            for n, (frame, url) in enumerate(cases, 1):
                with self.subTest(frame=frame):
                    t.click(points["save"])
                    for by in ("fetch", "xhr"):
                        wait_until(
                            lambda: t.requested(f"/trust/saved?delay=5&n={n}&by={by}", t.a),
                            20,
                            0.05,
                            f"the save's {by} at the server",
                        )
                    t.click(points[frame])
                    t.wait_opened(url)
                    saved = t.beacon(lambda b: b.get("saved") == n)
                    self.assertEqual((saved["fetch"], saved["xhr"]), ("ok", "ok"))
            # The sandboxed frame's link that stays in the frame navigates it.
            t.click(points["sandboxedSelf"])
            wait_until(
                lambda: t.requested("/trust/other.html?from=in-frame", t.b),
                20,
                0.05,
                "the sandboxed frame's own navigation",
            )
            t.alive(1)
            self.assertEqual(t.beacons(lambda b: b.get("other") and b["top"]), [])
            self.assertEqual(
                sorted(t.opened()),
                sorted(["https://x.example/app-inflight"] + [url for _, url in cases]),
            )

    def test_no_dialog_for_another_origin(self):
        with Session(start_shell=False, other_origin=True) as s:
            t = Trust(self, s)
            page = t.start("dialogs")
            # The 401 frame of B got its answer: nobody was asked for a
            # password on B's behalf.
            t.beacon(lambda b: b.get("unauthorised") and b["origin"] == t.b)
            t.beacon(lambda b: b.get("printed") == t.b)
            # Its alert, confirmation and prompt, and its blank frame's, were
            # answered at once: none of them showed.
            asked = t.beacon(lambda b: b.get("asked") == t.b)
            self.assertEqual(
                {k: asked[k] for k in ("alert", "confirm", "prompt", "childAlert", "childConfirm")},
                {
                    "alert": "undefined",
                    "confirm": False,
                    "prompt": None,
                    "childAlert": "undefined",
                    "childConfirm": False,
                },
            )
            time.sleep(2)
            self.assertFalse(dialogs(s.display, "Print"))
            # The application's own confirmation shows and waits for the user.
            t.click(page["points"]["link"])
            time.sleep(1.5)
            self.assertEqual(t.beacons(lambda b: "confirmed" in b), [])
            s.display.xdotool("key", "Escape")
            self.assertFalse(t.beacon(lambda b: "confirmed" in b)["confirmed"])
            t.alive(1)
            # The application's own print button and file field still open
            # their dialogs; a click on the frame's file field opens none.
            t.click(page["points"]["chooser"])
            time.sleep(2)
            self.assertFalse(dialogs(s.display, "Select File"))
            for point, title in (
                (page["points"]["print"], "Print"),
                (page["points"]["upload"], "Select File"),
            ):
                t.click(point)
                dialog = wait_until(
                    lambda: dialogs(s.display, title), 30, 0.1, f"the {title} dialog"
                )
                s.display.xdotool("windowfocus", "--sync", dialog[0])
                s.display.xdotool("key", "Escape")
                wait_until(
                    lambda: not dialogs(s.display, title), 30, 0.1, f"the {title} dialog to close"
                )


def dialogs(display, title):
    return display.xdotool("search", "--onlyvisible", "--name", f"^{title}$", check=False).split()


@unittest.skipUnless(DRAG_SOURCE, "needs the drag source (DRAG_SOURCE)")
class Drops(unittest.TestCase):
    def test_nothing_dropped_navigates_the_window(self):
        with Session(start_shell=False, other_origin=True) as s:
            t = Trust(self, s)
            page = t.start("drop")
            upload = os.path.join(s.workdir, "upload.txt")
            with open(upload, "w") as f:
                f.write("dropped file\n")
            heading = (400, 30)
            # Onto the page's upload field: the page takes the file.
            drag(s, "file://" + upload, page["points"]["upload"])
            uploaded = t.beacon(lambda b: "uploaded" in b)
            self.assertEqual(
                (uploaded["uploaded"], uploaded["text"]), ("upload.txt", "dropped file\n")
            )
            # Onto its drop zone: the page takes the link.
            link = f"{t.b}/trust/other.html?from=dropped"
            drag(s, link, page["points"]["zone"])
            self.assertEqual(t.beacon(lambda b: "dropped" in b)["dropped"].strip(), link)
            # Where the page takes nothing: a link of B, one of the
            # application and the file change nothing.
            for uri in (
                f"{t.b}/trust/other.html?from=dropped",
                f"{t.a}/trust/app.html?scenario=dropped",
                "file://" + upload,
            ):
                drag(s, uri, heading)
            t.alive(1)
            time.sleep(1)
            self.assertEqual(t.requested("/trust/other.html?from=dropped", t.b), [])
            self.assertEqual(t.requested("/trust/app.html?scenario=dropped", t.a), [])
            self.assertEqual(t.opened(), ["https://x.example/app-drop"])


def drag(session, uri, point):
    """A real XDND drag of uri from another program's window onto point of
    the shell's window, with the pointer."""
    display = session.display
    source = subprocess.Popen(
        [DRAG_SOURCE, "drag-source", uri],
        env={**os.environ, "DISPLAY": display.display},
        stdout=subprocess.PIPE,
        text=True,
    )
    try:
        source.stdout.readline()
        wid = display.find_window("drag-source")
        # Beside the shell's window, which begins at the screen's corner.
        display.xdotool("windowmove", "--sync", wid, "1390", "0")
        display.xdotool("mousemove", "1480", "100", "mousedown", "1")
        for x in range(1470, point[0], -40):
            display.xdotool("mousemove", str(x), str(point[1]))
            time.sleep(0.02)
        display.xdotool("mousemove", str(point[0]), str(point[1]))
        time.sleep(0.3)  # the window answers the drag's position first
        display.xdotool("mouseup", "1")
        time.sleep(0.5)
    finally:
        end_process(source)


if __name__ == "__main__":
    unittest.main()
