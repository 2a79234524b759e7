"""The application's notifications on the desktop. In the real shell, with a
private session bus and a recording notification service on it: the
application's page is granted without a prompt, at load and from a click,
and Notification.permission, permissions.query and the engine agree,
and its notifications reach the service; a click on one there brings the
window to the front from behind another program's window. A frame of
another origin is refused, at load and from a click, and nothing of it
reaches the service. Another permission (the location), asked for from the
same click, is refused.

What reaches the service is plain text, cut and bounded: markup in a body is
escaped where the service says it reads markup (GetCapabilities), long text
is cut between characters, a burst of hundreds reaches it as a few of the
newest, a tag's second notification takes the first's place, one that
requires interaction is sent to stay until dismissed. The page hears
"show" for those the service showed, and "error" for one it refused and for
those of the burst that never reached it."""

import subprocess
import unittest

from desktop_fixtures import NotificationService, OtherProgram, SessionBus
from harness import Session, wait_until

APPLICATION = "Message from the application"


def stacking(display):
    """The root's children, bottom first."""
    out = subprocess.run(
        ["xwininfo", "-root", "-children"],
        env={"DISPLAY": display},
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    ids = [int(line.split()[0], 16) for line in out.splitlines() if line.strip().startswith("0x")]
    return list(reversed(ids))


def front(s, wids):
    """Which of the windows is focused and the highest of them."""
    focus = int(s.display.xdotool("getwindowfocus", "-f").strip())
    order = stacking(s.display.display)
    top = max(wids, key=order.index)
    return focus if focus == top else None


class ApplicationNotifications(unittest.TestCase):
    def test_granted_shown_and_a_click_raises_the_window(self):
        with Session(base_path="/notifications", other_origin=True, start_shell=False) as s:
            bus = SessionBus(s.workdir)
            service = other = None
            try:
                service = NotificationService(s.workdir, bus)
                s.extra_env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
                s.shell = s.start_shell()
                self.check(s, service, lambda: OtherProgram(s.display.display))
            finally:
                for part in (service, bus):
                    if part:
                        part.stop()

    def check(self, s, service, start_other):
        page = s.standin.wait_for_beacon(lambda b: b.get("page") == "notifications", 60)
        self.assertEqual(
            {k: page.get(k) for k in ("before", "query", "answer", "shown")},
            {"before": "granted", "query": "granted", "answer": "granted", "shown": "shown"},
            page,
        )
        frame = s.standin.wait_for_beacon(lambda b: b.get("page") == "notifications-frame", 30)
        self.assertEqual(frame["origin"], s.standin.other_origin)
        self.assertEqual(
            {k: frame[k] for k in ("before", "query", "answer", "shown")},
            {"before": "denied", "query": "denied", "answer": "denied", "shown": "error"},
        )

        # From a user's click: the page still granted, the frame still not.
        wid = s.display.find_window()
        box = page["frame"]
        s.display.click(wid, box["x"] + box["width"] / 2, box["y"] + box["height"] / 2)
        clicked = s.standin.wait_for_beacon(
            lambda b: b.get("page") == "notifications-frame" and "onClick" in b, 30
        )
        self.assertEqual((clicked["onClick"], clicked["shown"]), ("denied", "error"))
        s.display.click(wid, box["x"] + box["width"] + 100, box["y"] + box["height"] / 2)
        again = s.standin.wait_for_beacon(
            lambda b: b.get("page") == "notifications" and "onClick" in b, 30
        )
        self.assertEqual(
            (again["onClick"], again["shown"], again["geolocation"]),
            ("granted", "shown", "denied"),
        )

        notes = wait_until(lambda: len(service.events("notify")) >= 2 and service.events("notify"))
        self.assertEqual([n["summary"] for n in notes], [APPLICATION, "After a click"])
        self.assertIn("default", notes[0]["actions"][0::2])

        # Another program's window over the shell's, then the user clicks
        # the notification.
        other = start_other()
        try:
            other_wid = other.to_front()
            shell_wid = int(wid)
            wait_until(lambda: front(s, [shell_wid, other_wid]) == other_wid, 20, 0.1, "other")
            service.click(notes[0]["id"])
            wait_until(
                lambda: front(s, [shell_wid, other_wid]) == shell_wid,
                20,
                0.1,
                "the shell's window at the front",
            )
            s.standin.wait_for_beacon(lambda b: b.get("clicked") == APPLICATION, 20)
        finally:
            other.stop()
        self.assertEqual(
            [e for e in service.events("clicked")], [{"event": "clicked", "id": 1, "invoked": True}]
        )
        titles = [n["summary"] for n in service.events("notify")]
        self.assertFalse([t for t in titles if "another origin" in t], titles)

        s.display.close_window(wid)
        self.assertEqual(s.shell.wait(30), 0)


MARKUP_BODY = (
    'a < b & c > d <a href="https://example.org/">link</a> <img src="file:///etc/hostname">'
)
ESCAPED_BODY = (
    "a &lt; b &amp; c &gt; d &lt;a href=&quot;https://example.org/&quot;&gt;link&lt;/a&gt; "
    "&lt;img src=&quot;file:///etc/hostname&quot;&gt;"
)


class PlainTextAndBounded(unittest.TestCase):
    # What the service offers, and the body it must be sent.
    CASES = [
        ("actions,body", MARKUP_BODY),
        ("actions,body,body-markup,body-hyperlinks,body-images", ESCAPED_BODY),
    ]

    def test_text_cut_burst_tag_and_refusal(self):
        for capabilities, body in self.CASES:
            with self.subTest(capabilities=capabilities):
                self.run_case(capabilities, body)

    def run_case(self, capabilities, body):
        with Session(base_path="/plain-text", start_shell=False) as s:
            bus = SessionBus(s.workdir)
            service = None
            try:
                service = NotificationService(
                    s.workdir, bus, ["--capabilities", capabilities, "--refuse", "Refused"]
                )
                s.extra_env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
                s.shell = s.start_shell()
                page = s.standin.wait_for_beacon(lambda b: b.get("page") == "plain-text", 90)
                self.check(service, page, body)
            finally:
                for part in (service, bus):
                    if part:
                        part.stop()

    def check(self, service, page, body):
        notes = service.events("notify")
        by_summary = {n["summary"]: n for n in notes}
        markup = by_summary["Title <b>bold</b> & co"]
        self.assertEqual(markup["body"], body)

        # Cut between characters, two- and four-byte ones, marked as cut.
        long = [n for n in notes if n["summary"].startswith("\u00e9")]
        self.assertEqual(len(long), 1)
        self.assertEqual(long[0]["summary"], "\u00e9" * 119 + "\u2026")
        self.assertEqual(long[0]["body"], "\U0001F600" * 999 + "\u2026")

        # The burst: a few reach the service, the newest among them, and no
        # more than a few of it are open at the end.
        burst = [n for n in notes if n["summary"].startswith("Burst ")]
        self.assertLessEqual(len(burst), 6, [n["summary"] for n in burst])
        self.assertEqual(burst[-1]["summary"], "Burst 499")
        closed = {e["id"] for e in service.events("closed")}
        still_open = [n["summary"] for n in burst if n["id"] not in closed]
        self.assertIn("Burst 499", still_open)
        self.assertLessEqual(len(still_open), 3)
        # The page heard "error" for those that never reached the service;
        # each of the others "show", or "close" when it made way before the
        # service answered.
        self.assertEqual(page["burst"].get("error", 0), 500 - len(burst), page["burst"])
        self.assertEqual(
            sum(page["burst"].get(events, 0) for events in ("show", "show,close", "close")),
            len(burst),
            page["burst"],
        )
        self.assertEqual(page["heard"]["markup"][0], "show")

        # The second of a tag in the first's place on the desktop.
        first, second = by_summary["Tagged first"], by_summary["Tagged second"]
        self.assertEqual((second["replaces"], second["id"]), (first["id"], first["id"]))
        self.assertEqual(page["heard"]["taggedFirst"], ["show", "close"])
        self.assertEqual(page["heard"]["taggedSecond"], ["show"])
        # requireInteraction: no timeout of its own; the others the
        # service's.
        self.assertEqual(second["timeout"], 0)
        self.assertEqual({n["timeout"] for n in notes if n is not second}, {-1})

        # Refused by the service: the page hears "error", and nothing else.
        self.assertEqual(
            [e["summary"] for e in service.events("refused")], ["Refused by the service"]
        )
        self.assertEqual(page["heard"]["refused"], ["error"])


if __name__ == "__main__":
    unittest.main()
