"""The real shell in a real X display: what it loads, how its window looks,
how it ends."""

import os
import time
import unittest

from harness import Session, Shell, TITLE, wait_until

NO_WINDOW_LINE = (b"desktop-shell: the window could not be created; a display and "
                  b"the web engine are needed.\n")


class EntryRequest(unittest.TestCase):
    def test_entry_address_reaches_the_server(self):
        cases = [("", "/app?desktop=1"),
                 ("/", "/app?desktop=1"),
                 ("/base", "/base/app?desktop=1"),
                 ("/base///", "/base/app?desktop=1")]
        for base, expected in cases:
            with self.subTest(base=base), Session(base_path=base) as s:
                wait_until(lambda: expected in s.standin.paths(), what=expected)
                self.assertEqual(s.standin.paths()[0], expected)
                # The page really loaded inside the window.
                beacon = s.standin.wait_for_beacon(lambda b: b.get("page") == "app")
                self.assertTrue(beacon["href"].endswith(expected))


class Window(unittest.TestCase):
    def test_title_size_and_a_users_close(self):
        with Session() as s:
            wid = s.display.find_window()
            self.assertEqual(s.display.window_name(wid), TITLE)
            self.assertEqual(s.display.geometry(wid), (1360, 860))
            s.standin.wait_for_beacon(lambda b: b.get("page") == "app")
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)
            out, _ = s.shell.output()
            self.assertEqual(out, b"")

    def test_close_while_the_first_page_is_loading(self):
        with Session(slow=30) as s:
            wid = s.display.find_window()
            wait_until(lambda: "/app?desktop=1" in s.standin.paths(), what="entry request")
            started = time.monotonic()
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(20), 0)
            self.assertLess(time.monotonic() - started, 20)
            self.assertEqual(s.shell.output()[0], b"")


class NoDisplay(unittest.TestCase):
    def test_ends_with_status_1_and_one_line(self):
        with Session(start_shell=False) as s:
            shell = Shell(s.workdir, None, s.server)
            self.assertEqual(shell.wait(20), 1)
            out, err = shell.output()
            self.assertEqual(out, b"")
            self.assertEqual(err, NO_WINDOW_LINE)
            self.assertEqual(s.standin.paths(), [])


if __name__ == "__main__":
    unittest.main()
