"""The microphone, the camera and the screen in the real shell, with a
microphone of the test's own (a PulseAudio null source) and a private
session bus without the desktop's portal.

Frames of another origin, one of them let to ask by the page's allow
attribute, and a page of another origin in the window are refused without
a question. The application's page
asks on the user's click; the question is the window's own and names the
origin and the device; the user's real click on it decides, the page's
second request gets the same answer without a question, as does the page
loaded again, and permissions.query says so before and after. Sharing the screen without the
portal is refused without a question. The engine's capture is on; RTCPeerConnection is
there exactly when the engine was built with WebRTC, which Debian 12's was
not."""

import os
import unittest

from desktop_fixtures import Microphone, SessionBus
from harness import Session

QUESTION = "Microphone"


class MediaConsent(unittest.TestCase):
    # The button the user clicks, what the page then gets, twice, and what
    # permissions.query says afterwards.
    CASES = [
        ("Allow", "tracks 1", "granted"),
        ("Don't Allow", "NotAllowedError", "denied"),
    ]

    def test_asked_on_the_window_answer_holds_other_origins_refused(self):
        for button, got, state in self.CASES:
            with self.subTest(button=button):
                self.run_case(button, got, state)

    def run_case(self, button, got, state):
        with Session(base_path="/media", other_origin=True, start_shell=False) as s:
            bus = SessionBus(s.workdir)
            microphone = None
            try:
                microphone = Microphone(s.workdir)
                s.extra_env.update(microphone.env)
                s.extra_env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
                s.shell = s.start_shell()
                self.check(s, button, got, state)
            finally:
                for part in (microphone, bus):
                    if part:
                        part.stop()

    def questions(self, s):
        return s.display.xdotool(
            "search", "--onlyvisible", "--name", f"^{QUESTION}$", check=False
        ).split()

    def check(self, s, button, got, state):
        load = s.standin.wait_for_beacon(lambda b: b.get("step") == "load", 60)
        self.assertEqual(load["engine"]["mediaDevices"], "object")
        self.assertEqual(load["engine"]["getDisplayMedia"], "function")
        self.assertEqual(load["before"], {"microphone": "prompt", "camera": "prompt"})
        # Both frames were answered before the page's report: no question
        # was open for them, and none is now.
        frames = sorted(
            (b["frame"], b["answer"], b["query"], b["origin"])
            for b in s.standin.beacons()
            if b.get("page") == "media-frame"
        )
        other = s.standin.other_origin
        self.assertEqual(
            frames,
            [
                ("allowed", "NotAllowedError", "denied", other),
                ("plain", "NotAllowedError", "denied", other),
            ],
        )
        self.assertEqual(self.questions(s), [])

        wid = s.display.find_window()
        s.display.click(wid, load["microphone"]["x"], load["microphone"]["y"])
        question = s.display.find_window(QUESTION, 30)
        shot = os.path.join(s.workdir, "question.png")
        s.display.screenshot(shot)
        width, height = s.display.geometry(question)
        # The question's two buttons share its foot: Don't Allow, then Allow.
        x = width * (3 if button == "Allow" else 1) / 4
        s.display.click(question, x, height - 18)
        asked = s.standin.wait_for_beacon(lambda b: b.get("step") == "asked", 30)
        self.assertEqual(
            (asked["first"], asked["again"], asked["after"]),
            (got, got, {"microphone": state, "camera": "prompt"}),
        )
        self.assertEqual(self.questions(s), [])

        # No portal on this bus: the engine has no screen to offer, and the
        # page gets a standard refusal, without a question.
        s.display.click(wid, load["screen"]["x"], load["screen"]["y"])
        screen = s.standin.wait_for_beacon(lambda b: b.get("step") == "screen", 30)
        self.assertIn(
            screen["screen"], ("NotAllowedError", "NotFoundError", "OverconstrainedError")
        )
        self.assertEqual(self.questions(s), [])

        s.display.close_window(wid)
        self.assertEqual(s.shell.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
