"""What pages may ask of the desktop, in the real desktop-shell.exe under
Wine against the stand-in for the WebView2 Runtime (webview2_standin.cpp):
the permission rule as a table of the runtime's requests, played one at a
time, and what became of each: the application's notifications granted in
the profile before any page asks, so that every reading agrees; the
microphone, the camera, location, screen sharing and reading the clipboard
left to the runtime's own question for the application; every other origin
refused without a question. And the application's notifications, which the
program shows itself."""

import os
import subprocess
import unittest

from test_engine import ENTRY, SERVER, TITLE, ShellTest

# After test_engine, which finds their folder.
import harness
from standin_engine import (
    context_menu,
    notification,
    notification_close,
    permission,
    permission_readings,
    screen_capture,
)

AREA = os.environ.get("NOTIFICATION_AREA_EXE", "")

OTHER = "https://www.example.org/"
THIRD = "http://127.0.0.1:10/"

# What an earlier start left in the profile: the user's answer to the
# runtime's question, and grants to an origin that was the application then.
EARLIER = [
    {"kind": "microphone", "origin": SERVER, "state": "allow"},
    {"kind": "notifications", "origin": OTHER, "state": "allow"},
    {"kind": "camera", "origin": OTHER, "state": "allow"},
]

# A request; whether the program's handler heard it, the state it left,
# whether the runtime asked the user, and what the page was answered. The
# application's notifications, and whatever the profile holds from earlier
# in this run, are answered from the profile without the event.
CASES = [
    (permission("notifications", SERVER + "/", True), 0, "allow", False, "allow"),
    (permission("notifications", ENTRY, False), 0, "allow", False, "allow"),
    (permission("notifications", OTHER, True), 1, "deny", False, "deny"),
    (permission("notifications", OTHER, True), 0, "deny", False, "deny"),
    (permission("notifications", THIRD, True), 1, "deny", False, "deny"),
    (permission("microphone", ENTRY, True, "allow"), 1, "default", True, "allow"),
    # The user's answer holds for the rest of the run.
    (permission("microphone", ENTRY, True), 0, "allow", False, "allow"),
    (permission("camera", ENTRY, True, "deny"), 1, "default", True, "deny"),
    (permission("camera", ENTRY, True), 0, "deny", False, "deny"),
    (permission("microphone", OTHER, True, "allow"), 1, "deny", False, "deny"),
    (permission("camera", OTHER + "frame.html", True, "allow"), 1, "deny", False, "deny"),
    (permission("geolocation", ENTRY, True), 1, "default", True, "default"),
    (permission("geolocation", OTHER, True), 1, "deny", False, "deny"),
    (permission("clipboard-read", ENTRY, True), 1, "default", True, "default"),
    (permission("clipboard-read", OTHER, True), 1, "deny", False, "deny"),
]

# Screen sharing: the runtime's picker for the application's documents, a
# NotAllowedError at once for any other's.
SCREEN = [
    (screen_capture(), True),
    (screen_capture(SERVER + "/second.html", "call"), True),
    (screen_capture(OTHER + "frame.html", "ad"), False),
]


class Permissions(ShellTest):
    def profile(self):
        """The profile's permissions now, from the runtime's changes to it."""
        kept = {
            (p["kind"], p["origin"]): p["state"] for p in self.engine.events("profile-permission")
        }
        return {key: state for key, state in kept.items() if state != "default"}

    def test_the_permission_rule(self):
        self.start(start={"saved_permissions": EARLIER})
        self.ready()
        # Before any page asks: the grant, and nothing left of the earlier
        # start's answers.
        granted = {("notifications", SERVER): "allow"}
        harness.wait_until(
            lambda: self.profile() == granted or None,
            60,
            0.05,
            f"the profile reset to the standing grant: {self.profile()}",
        )
        for n, (event, *_) in enumerate(CASES, 1):
            self.engine.send(event)
            self.engine.wait_for_event("permission", n)
        records = self.engine.events("permission")
        for (event, handlers, state, prompt, answer), record in zip(CASES, records):
            with self.subTest(kind=event["kind"], uri=event["uri"]):
                self.assertEqual(
                    (record["handlers"], record["state"], record["prompt"], record["answer"]),
                    (handlers, state, prompt, answer),
                )
        for n, (event, _) in enumerate(SCREEN, 1):
            self.engine.send(event)
            self.engine.wait_for_event("screen-capture", n)
        for (event, picker), record in zip(SCREEN, self.engine.events("screen-capture")):
            with self.subTest(screen=event):
                self.assertEqual((record["handlers"], record["picker"]), (1, picker))

        # Every reading agrees with the engine's decision: the page's
        # notification is shown (the program takes it), or refused.
        readings = [
            (SERVER + "/", "granted", "granted", False),
            (OTHER, "denied", "denied", True),
            ("https://never.example/", "default", "prompt", True),
        ]
        for n, (origin, *_) in enumerate(readings, 1):
            self.engine.send(
                permission_readings(origin), notification(origin, "T", "b", tag=str(n))
            )
            self.engine.wait_for_event("notification", n)
        read = self.engine.events("permission-readings")
        for (origin, reads, queries, refused), reading, shown in zip(
            readings, read, self.engine.events("notification")
        ):
            with self.subTest(origin=origin):
                self.assertEqual(
                    (
                        reading["notification_permission"],
                        reading["permissions_query"],
                        shown.get("refused", False),
                        shown["handled"],
                    ),
                    (reads, queries, refused, not refused),
                )
        self.assertEqual(self.engine.unimplemented(), [])
        self.close_window()

    def test_spell_checking_left_to_the_engine(self):
        """WebView2 checks spelling in text fields by itself, in the user's
        languages; nothing the program asks of the browser turns it off, and
        the menu of a misspelled word keeps its suggestions."""
        self.start()
        self.ready()
        self.engine.send(
            context_menu(
                {"kind": "selected-text", "editable": True, "selection": "recieve"},
                ["spellCheck", "spellCheck", "undo", "cut", "copy", "paste", "selectAll"],
            )
        )
        record = self.engine.wait_for_event("context-menu")
        self.assertEqual(record["items"][:2], ["spellCheck", "spellCheck"])
        arguments = [c["browser_arguments"] for c in self.engine.calls("environment-options")]
        self.assertEqual([a for a in arguments if "spell" in a.lower()], [])
        self.close_window()


# How the program's icon hears from the shell (desktop/notifications_windows.cpp).
RECEIVER_CLASS = "desktop-shell-notifications"
ICON_MESSAGE = 0x8001  # WM_APP + 1
NIN_BALLOONSHOW = 0x402
NIN_BALLOONTIMEOUT = 0x404
NIN_BALLOONUSERCLICK = 0x405
S_OK = "0x00000000"  # as the stand-in records a result


class Notifications(ShellTest):
    """The application's notifications shown by the program itself, as a
    balloon of its icon in the notification area (Wine's explorer shows it
    here), and reported to the page; a click on the balloon brings the window
    to the front from behind another program's. Another origin's is shown by
    no one."""

    def balloons(self, seconds=60):
        """The balloons on the screen once one shows (none after seconds)."""
        result = self.prefix.run(AREA, "balloon", str(seconds), check=False, timeout=seconds + 60)
        lines = result.stdout.decode("utf-8").splitlines()
        return [line.split("=", 1)[1] for line in lines if line.startswith("balloon=")]

    def shell_sends(self, event):
        """What the shell sends the icon: "NIN_BALLOONSHOW: Sent when the
        balloon is shown (balloons are queued)", "NIN_BALLOONUSERCLICK: Sent
        when the balloon is clicked", NIN_BALLOONTIMEOUT "when the balloon is
        dismissed because of a time-out" (Shell_NotifyIcon, NOTIFYICONDATA's
        uCallbackMessage). Wine's notification area shows the balloon but
        sends none, and a click on its balloon is not reliably the
        balloon's, so the test sends them as the shell would."""
        self.prefix.run(AREA, "send", RECEIVER_CLASS, str(ICON_MESSAGE), str(event))

    def reports(self, tag):
        return [
            (r["report"], r["result"])
            for r in self.engine.events("notification-report")
            if r["tag"] == tag
        ]

    def wait_reports(self, tag, expected):
        harness.wait_until(
            lambda: self.reports(tag) == [(r, S_OK) for r in expected] or None,
            60,
            0.1,
            f"{expected} reported for {tag}: {self.reports(tag)}",
        )

    def foreground(self, flag, what):
        self.read_window(what, lambda f: dict(f).get("foreground") == flag)

    def test_the_programs_balloon_and_its_click(self):
        application = SERVER + "/"
        self.start()
        self.ready()
        self.read_window("the window")
        other = self.prefix.start("notepad", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: other.poll() is None and (other.kill(), other.wait()))
        self.foreground("0", "another program in front")

        # Another origin's: neither the program nor the runtime shows it.
        self.engine.send(notification("https://www.example.org/", "Win", "a prize", tag="x"))
        record = self.engine.wait_for_event("notification")
        self.assertEqual((record.get("refused"), record["default_ui"]), (True, False))

        # The application's: the program's balloon, title and body only.
        self.engine.send(
            notification(
                application,
                "Ana",
                "Lunch at noon?",
                tag="m1",
                icon_uri=SERVER + "/icon.png",
                body_image_uri=SERVER + "/photo.png",
            )
        )
        record = self.engine.wait_for_event("notification", 2)
        self.assertEqual((record["handled"], record["default_ui"]), (True, False))
        self.shell_sends(NIN_BALLOONSHOW)
        self.wait_reports("m1", ["shown"])
        self.assertEqual(self.balloons(), ["Lunch at noon?"])
        self.foreground("0", "the balloon takes nothing from the program in front")
        self.prefix.run(AREA, "minimise", TITLE)
        self.read_window("the window minimised", lambda f: dict(f).get("iconic") == "1")
        self.shell_sends(NIN_BALLOONUSERCLICK)
        self.read_window(
            "the window restored and in front after the click",
            lambda f: (dict(f).get("iconic"), dict(f).get("foreground")) == ("0", "1"),
        )
        self.wait_reports("m1", ["shown", "clicked", "closed"])

        # A newer one takes the balloon, the older is closed; the page closes
        # the newer: the balloon goes, and that needs no report.
        self.engine.send(notification(application, "Ana", "Are you there?", tag="m2"))
        self.engine.wait_for_event("notification", 3)
        self.shell_sends(NIN_BALLOONSHOW)
        self.wait_reports("m2", ["shown"])
        self.engine.send(notification(application, "Bo", "Call me", tag="m2b"))
        self.wait_reports("m2", ["shown", "closed"])
        self.engine.wait_for_event("notification", 4)
        self.shell_sends(NIN_BALLOONSHOW)
        self.wait_reports("m2b", ["shown"])
        harness.wait_until(
            lambda: self.balloons() == ["Call me"] or None, 60, 0.1, "the newer balloon"
        )
        self.engine.send(notification_close("m2b"))
        self.assertEqual(self.engine.wait_for_event("notification-close")["handlers"], 1)
        harness.wait_until(lambda: self.balloons(1) == [], 60, 0.1, "the balloon gone")
        self.assertEqual(self.reports("m2b"), [("shown", S_OK)])

        # Texts clipped to the shell's fields (255 characters of body), never
        # inside a surrogate pair; the time-out is reported as a close.
        long_body = "a" * 254 + "\U0001F600" + "b" * 300
        self.engine.send(notification(application, "T" * 200, long_body, tag="m3"))
        self.engine.wait_for_event("notification", 5)
        self.shell_sends(NIN_BALLOONSHOW)
        self.wait_reports("m3", ["shown"])
        self.assertEqual(self.balloons(), ["a" * 254])
        self.shell_sends(NIN_BALLOONTIMEOUT)
        self.wait_reports("m3", ["shown", "closed"])

        self.assertEqual(self.reports("x"), [])
        self.assertEqual(self.engine.unimplemented(), [])
        other.kill()
        other.wait()
        self.close_window()

    def icon_there(self):
        result = self.prefix.run(AREA, "icon", RECEIVER_CLASS)
        return result.stdout.decode("utf-8").strip() == "icon=1"

    def test_shown_as_the_shell_reports_it_and_again_after_the_shells_restart(self):
        application = SERVER + "/"
        self.start()
        self.ready()
        self.read_window("the window")
        # One the shell keeps back (NIIF_RESPECT_QUIET_TIME: "A notification
        # sent with this flag during quiet time is not queued; it is simply
        # dismissed unshown"): the page never hears it showed, nor closed.
        self.engine.send(notification(application, "Ana", "Not now", tag="q"))
        self.engine.wait_for_event("notification")
        self.engine.send(notification(application, "Bo", "Now", tag="n"))
        self.engine.wait_for_event("notification", 2)
        self.shell_sends(NIN_BALLOONSHOW)
        self.wait_reports("n", ["shown"])
        self.assertEqual(self.reports("q"), [])
        # The shell starts again, without the icon: it is added again, with
        # the balloon of the notification still current, reported once.
        self.assertTrue(self.icon_there())
        self.prefix.run(AREA, "restart", RECEIVER_CLASS)
        harness.wait_until(lambda: self.icon_there() or None, 60, 0.2, "the icon added again")
        harness.wait_until(lambda: self.balloons() == ["Now"] or None, 60, 0.1, "its balloon")
        self.shell_sends(NIN_BALLOONSHOW)
        self.shell_sends(NIN_BALLOONTIMEOUT)
        self.wait_reports("n", ["shown", "closed"])
        harness.wait_until(lambda: not self.icon_there() or None, 60, 0.2, "the icon gone")
        self.assertEqual(self.reports("q"), [])
        self.assertEqual(self.engine.unimplemented(), [])
        self.close_window()


if __name__ == "__main__":
    unittest.main()
