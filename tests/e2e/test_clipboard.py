"""The clipboard only with the user's consent. In the real shell, with
another program holding a secret on the clipboard: the application's page
reads nothing at load, from a click or in the background, nor writes at
load; a frame of another origin reads nothing at load or from a click. The
page copies from a click (writeText and the copy command), and the user's
own Ctrl+V, Ctrl+X and Ctrl+C work."""

import unittest

from desktop_fixtures import OtherProgram
from harness import Session, wait_until

SECRET = "password from another program"
NOTHING = {"readText": None, "paste": None}


class ClipboardWithConsent(unittest.TestCase):
    def test_reads_nothing_unasked_and_copies_from_a_click(self):
        with Session(base_path="/clipboard", other_origin=True, start_shell=False) as s:
            other = OtherProgram(s.display.display)
            try:
                other.own_clipboard(SECRET)
                s.shell = s.start_shell()
                self.check(s, other)
            finally:
                other.stop()

    def beacon(self, s, page, key):
        return s.standin.wait_for_beacon(lambda b: b.get("page") == page and key in b, 30)[key]

    def check(self, s, other):
        # Nothing read or written without the user.
        loaded = s.standin.wait_for_beacon(
            lambda b: b.get("page") == "clipboard" and "places" in b, 60
        )
        self.assertEqual(loaded["atLoad"], NOTHING)
        self.assertTrue(loaded["writeAtLoad"].startswith("refused"), loaded["writeAtLoad"])
        self.assertEqual(self.beacon(s, "clipboard-frame", "atLoad"), NOTHING)
        self.assertEqual(other.clipboard(), SECRET)

        # A click is no consent to read, in the page or in the frame.
        wid = s.display.find_window()
        places = loaded["places"]
        click = lambda name: s.display.click(wid, places[name]["x"], places[name]["y"])
        click("read")
        self.assertEqual(self.beacon(s, "clipboard", "onClick"), NOTHING)
        click("frame")
        self.assertEqual(self.beacon(s, "clipboard-frame", "onClick"), NOTHING)

        # Copying from a click works, both ways.
        click("write")
        wait_until(lambda: other.clipboard() == "written by writeText", 20, 0.1, "writeText")
        click("exec")
        wait_until(lambda: other.clipboard() == "copied by execCommand", 20, 0.1, "copy")

        # The user's own keys.
        other.own_clipboard("pasted by the user")
        click("pad")
        s.display.xdotool("key", "ctrl+v")
        wait_until(
            lambda: "pasted by the user" in [b.get("pad") for b in s.standin.beacons()],
            20,
            0.1,
            "Ctrl+V",
        )
        s.display.xdotool("key", "ctrl+a", "ctrl+x")
        wait_until(lambda: "" in [b.get("pad") for b in s.standin.beacons()], 20, 0.1, "Ctrl+X")
        self.assertEqual(other.clipboard(), "pasted by the user")
        s.display.xdotool("type", "typed")
        s.display.xdotool("key", "ctrl+a", "ctrl+c")
        wait_until(lambda: other.clipboard() == "typed", 20, 0.1, "Ctrl+C")

        # In the background, with the secret back.
        other.own_clipboard(SECRET)
        other.to_front()
        self.assertEqual(self.beacon(s, "clipboard", "inBackground"), NOTHING)
        self.assertEqual(other.clipboard(), SECRET)

        s.display.close_window(wid)
        self.assertEqual(s.shell.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
