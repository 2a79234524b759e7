"""The keys people use in a browser, pressed for real (xdotool) in the real
shell: reload, zoom, history, find and print, and a page that takes its keys
for itself."""

import unittest

from harness import Session, wait_until

DAY = "/day"
NEXT_LINK = (200, 40)  # the day page's link to its next page
BLANK = (900, 600)  # a place in the page that takes no click


def entry_gets(s, path):
    return [r for r in s.standin.requests() if r["method"] == "GET" and r["path"].startswith(path)]


def wait_for_day(s, event, after=0, **fields):
    """The first beacon of the day page past the first `after` ones with the
    given event and fields."""

    def found():
        beacons = [b for b in s.standin.beacons() if b.get("page") == "day"][after:]
        return next(
            (
                b
                for b in beacons
                if b["event"] == event and all(b.get(k) == v for k, v in fields.items())
            ),
            None,
        )

    return wait_until(found, 30, 0.05, f"the page's {event} {fields}")


def day_beacons(s):
    return [b for b in s.standin.beacons() if b.get("page") == "day"]


def started(base=DAY):
    s = Session(base_path=base)
    wid = s.display.find_window()
    wait_for_day(s, "load")
    s.display.click(wid, *BLANK)  # the page has the focus
    return s, wid


class Reload(unittest.TestCase):
    def test_reload_keys_and_from_the_network(self):
        # A reload that bypasses the cache asks no-cache.
        cases = [
            ("F5", None),
            ("ctrl+r", None),
            ("shift+F5", "no-cache"),
            ("ctrl+shift+r", "no-cache"),
        ]
        s, wid = started()
        with s:
            for key, cache in cases:
                with self.subTest(key=key):
                    before = len(entry_gets(s, "/day/app"))
                    s.display.xdotool("key", key)
                    wait_until(lambda: len(entry_gets(s, "/day/app")) > before, what=key)
                    self.assertEqual(entry_gets(s, "/day/app")[before]["cache_control"], cache)
                    wait_for_day(s, "load", len(day_beacons(s)) - 1)
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)


class Zoom(unittest.TestCase):
    def test_zoom_in_steps_within_bounds(self):
        # The page's width in CSS pixels shows the zoom: 1360 / level.
        cases = [
            (["ctrl+plus"], 1236),
            (["ctrl+equal"], 1088),
            (["ctrl+0"], 1360),
            (["ctrl+minus"], 1511),
            (["ctrl+minus"] * 12, 5440),  # 25 %, the lowest step
            (["ctrl+0"], 1360),
            (["ctrl+plus"] * 20, 272),  # 500 %, the highest
            (["ctrl+KP_0"], 1360),
            (["ctrl+KP_Add"], 1236),
            (["ctrl+KP_Subtract"], 1360),
        ]
        s, wid = started()
        with s:
            for keys, width in cases:
                with self.subTest(keys=keys[0], times=len(keys)):
                    mark = len(day_beacons(s))
                    s.display.xdotool("key", "--delay", "50", *keys)
                    wait_for_day(s, "resize", mark, width=width)
            # Ctrl+wheel: one step a notch.
            for button, width in (("4", 1236), ("5", 1360), ("5", 1511)):
                with self.subTest(wheel=button):
                    mark = len(day_beacons(s))
                    s.display.xdotool("keydown", "ctrl", "click", button, "keyup", "ctrl")
                    wait_for_day(s, "resize", mark, width=width)
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)


class History(unittest.TestCase):
    def test_back_and_forward_by_keys_and_mouse_buttons(self):
        s, wid = started()
        with s:
            for n in (2, 3):
                s.display.click(wid, *NEXT_LINK)
                wait_for_day(s, "load", n=n)
            s.display.click(wid, *BLANK)
            steps = [
                (["key", "alt+Left"], 2),
                (["key", "XF86Back"], 1),
                (["key", "alt+Right"], 2),
                (["key", "XF86Forward"], 3),
                (["click", "8"], 2),
                (["click", "9"], 3),
            ]
            for gesture, n in steps:
                with self.subTest(gesture=gesture):
                    mark = len(day_beacons(s))
                    s.display.xdotool("mousemove", "--window", wid, *map(str, BLANK), *gesture)
                    shown = wait_for_day(s, "show", mark)
                    self.assertEqual(shown["n"], n)
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)


class Find(unittest.TestCase):
    def test_find_bar(self):
        s, wid = started()
        with s:
            mark = len(day_beacons(s))
            s.display.xdotool("key", "ctrl+f")
            # The engine hands the shortcut to the window only after the
            # page; what is typed before the bar has the keys is the page's,
            # as in the engine's own queue.
            wait_for_day(s, "blur", mark)
            mark = len(day_beacons(s))
            s.display.xdotool("type", "--delay", "80", "Needle")
            wait_for_day(s, "selection", mark, text="needle", occurrence=0)
            for key, occurrence in (
                ("Return", 1),
                ("Return", 2),
                ("Return", 0),  # round to the first again
                ("shift+Return", 2),
            ):
                with self.subTest(key=key, occurrence=occurrence):
                    mark = len(day_beacons(s))
                    s.display.xdotool("key", key)
                    wait_for_day(s, "selection", mark, occurrence=occurrence)
            # What was typed went to the bar, not to the page.
            typed = [b["key"] for b in day_beacons(s) if b["event"] == "keydown"]
            self.assertNotIn("N", typed)
            self.assertNotIn("d", typed)
            # Escape closes it: the page has the keys again.
            s.display.xdotool("key", "Escape")
            mark = len(day_beacons(s))
            s.display.xdotool("key", "q")
            wait_for_day(s, "keydown", mark, key="q")
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)


class Print(unittest.TestCase):
    def test_ctrl_p_opens_the_print_dialog_for_the_window(self):
        s, wid = started()
        with s:
            s.display.xdotool("key", "ctrl+p")
            dialog = s.display.find_window("Print")
            self.assertNotEqual(dialog, wid)
            s.display.xdotool("key", "Escape")
            wait_until(
                lambda: not s.display.xdotool("search", "--name", "^Print$", check=False).split(),
                what="the print dialog to close",
            )
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)


class PageTakesItsKeys(unittest.TestCase):
    def test_a_key_whose_default_the_page_prevents_stays_the_pages(self):
        s, wid = started("/day/take")
        with s:
            keys = ["F5", "ctrl+r", "ctrl+plus", "ctrl+minus", "ctrl+p", "ctrl+f", "z"]
            s.display.xdotool("key", "--delay", "100", *keys)
            # Had Ctrl+F opened the bar, the z would be the bar's.
            wait_for_day(s, "keydown", key="z")
            # A real navigation after the keys: anything they did comes first.
            s.display.click(wid, *NEXT_LINK)
            wait_for_day(s, "load", n=2)
            self.assertEqual(
                [r["path"] for r in entry_gets(s, "/day/take/app")],
                ["/day/take/app?desktop=1", "/day/take/app?desktop=1&n=2"],
            )
            self.assertFalse([b for b in day_beacons(s) if b["event"] == "resize"])
            self.assertFalse(s.display.xdotool("search", "--name", "^Print$", check=False).split())
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
