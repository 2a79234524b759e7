"""Spell checking in the real shell, in an American English locale with
Debian's dictionary (hunspell-en-us): a misspelled word the user types is
marked (the engine's red underline, read from the screen) in a field the
page leaves to the checker and not in one it marks spellcheck=false, and a
real right click on it offers the suggestion, which the user chooses with
the keyboard."""

import os
import subprocess
import unittest

from harness import Session, wait_until

WORD = "recieve"
SUGGESTION = "receive"


def red_pixels(s, wid, box):
    """How many pixels of the box are the marker's red."""
    crop = "{}x{}+{}+{}".format(int(box["width"]), int(box["height"]), int(box["x"]), int(box["y"]))
    path = os.path.join(s.workdir, "field.png")
    out = s.display.window_figure(
        wid, crop, path, "-fx", "(r>0.6 && g<0.35 && b<0.35) ? 1 : 0", "-format", "%[fx:mean*w*h]"
    )
    return float(out)


class Spelling(unittest.TestCase):
    def test_misspelling_marked_and_a_suggestion_offered(self):
        with Session(base_path="/spelling", start_shell=False) as s:
            s.extra_env["LANG"] = "en_US.UTF-8"
            s.shell = s.start_shell()
            fields = s.standin.wait_for_beacon(lambda b: "fields" in b, 60)["fields"]
            wid = s.display.find_window()

            # The unchecked field first: by the time the checked one is
            # marked, the unchecked one would be too.
            for name in ("unchecked", "checked"):
                box = fields[name]
                s.display.click(wid, box["x"] + 20, box["y"] + box["height"] / 2)
                # The engine queues the pointer's events apart from the
                # keys': a key sent before the press is handled would go to
                # no field.
                s.standin.wait_for_beacon(lambda b: b.get("focused") == name)
                s.display.xdotool("type", "--delay", "30", WORD + " ")
                s.standin.wait_for_beacon(
                    lambda b: b.get("field") == name and b["value"] == WORD + " "
                )
            wait_until(lambda: red_pixels(s, wid, fields["checked"]) > 10, 20, 0.2, "the marker")
            self.assertEqual(red_pixels(s, wid, fields["unchecked"]), 0)

            # The user's right click on the word; the menu's first item is
            # the first suggestion.
            box = fields["checked"]
            s.display.choose_from_context_menu(wid, box["x"] + 40, box["y"] + box["height"] / 2, 1)
            s.standin.wait_for_beacon(
                lambda b: b.get("field") == "checked" and b["value"].startswith(SUGGESTION), 20
            )

            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
