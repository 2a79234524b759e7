"""The application's notifications on the desktop. In the real shell, with a
private session bus and a recording notification service on it: the
application's page is granted without a prompt, at load and from a click,
and its notifications reach the service; a click on one there brings the
window to the front from behind another program's window. A frame of
another origin is refused, at load and from a click, and nothing of it
reaches the service. Another permission (the location), asked for from the
same click, is refused."""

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
            {k: page.get(k) for k in ("before", "answer", "shown")},
            {"before": "granted", "answer": "granted", "shown": "shown"},
            page,
        )
        frame = s.standin.wait_for_beacon(lambda b: b.get("page") == "notifications-frame", 30)
        self.assertEqual(frame["origin"], s.standin.other_origin)
        self.assertEqual(
            {k: frame[k] for k in ("before", "answer", "shown")},
            {"before": "default", "answer": "denied", "shown": "error"},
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


if __name__ == "__main__":
    unittest.main()
