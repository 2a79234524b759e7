"""The real shell in a real X display: what it loads, how its window looks,
how it ends."""

import os
import subprocess
import time
import unittest

from harness import Session, Shell, TITLE, wait_until

NO_WINDOW_LINE = (
    b"desktop-shell: the window could not be created; a display and "
    b"the web engine are needed.\n"
)

# The stand-in's bench page: one big external link at a fixed place.
LINK_PAGE = "/bench"
LINK_AT = (200, 150)
LINK_URL = "https://www.example.org/bench"


def click_the_link(s):
    """Waits for the link page, clicks its link with the real pointer and
    returns the handler's record of that start."""
    wid = s.display.find_window()
    s.standin.wait_for_beacon(lambda b: b.get("page") == "bench" and b.get("event") == "load")
    s.display.click(wid, *LINK_AT)
    call = wait_until(lambda: next(iter(s.handler.calls()), None), what="the handler's start")
    assert call["argv"] == [LINK_URL], call["argv"]
    return wid, call


class EntryRequest(unittest.TestCase):
    def test_entry_address_reaches_the_server(self):
        cases = [
            ("", "/app?desktop=1"),
            ("/", "/app?desktop=1"),
            ("/base", "/base/app?desktop=1"),
            ("/base///", "/base/app?desktop=1"),
        ]
        for base, expected in cases:
            with self.subTest(base=base), Session(base_path=base) as s:
                wait_until(lambda: expected in s.standin.paths(), what=expected)
                self.assertEqual(s.standin.paths()[0], expected)
                # The page really loaded inside the window.
                beacon = s.standin.wait_for_beacon(lambda b: b.get("page") == "app")
                self.assertTrue(beacon["href"].endswith(expected))


def wm_class(display, wid):
    out = subprocess.run(
        ["xprop", "-display", display.display, "-id", wid, "WM_CLASS"],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    return out.split("=", 1)[1].strip()


class Window(unittest.TestCase):
    def test_title_size_and_a_users_close(self):
        with Session() as s:
            wid = s.display.find_window()
            self.assertEqual(s.display.window_name(wid), TITLE)
            self.assertEqual(s.display.geometry(wid), (1360, 860))
            # Instance and class name the launcher entry.
            self.assertEqual(
                wm_class(s.display, wid),
                '"example.zozozo.DesktopShell", "example.zozozo.DesktopShell"',
            )
            s.standin.wait_for_beacon(lambda b: b.get("page") == "app")
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)
            out, _ = s.shell.output()
            self.assertEqual(out, b"")

    def test_a_window_that_would_not_fit_the_screen_is_made_to_fit(self):
        # Without a window manager the work area is the whole screen.
        cases = [("1280x720", (1280, 720)), ("1024x1000", (1024, 860)), ("1600x800", (1360, 800))]
        for screen, size in cases:
            with self.subTest(screen=screen), Session(screen=screen) as s:
                wid = s.display.find_window()
                s.standin.wait_for_beacon(lambda b: b.get("page") == "app")
                self.assertEqual(s.display.geometry(wid), size)

    def test_close_while_the_first_page_is_loading(self):
        with Session(slow=30) as s:
            wid = s.display.find_window()
            wait_until(lambda: "/app?desktop=1" in s.standin.paths(), what="entry request")
            started = time.monotonic()
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(20), 0)
            self.assertLess(time.monotonic() - started, 20)
            self.assertEqual(s.shell.output()[0], b"")


class StandardDescriptors(unittest.TestCase):
    def test_started_with_0_1_2_closed(self):
        """Without its fix the engine's socket, an eventfd and /dev/urandom
        take the numbers, and standard error writes into the engine's
        connection."""
        with Session(base_path=LINK_PAGE, closed_standard_fds=True) as s:
            wid, call = click_the_link(s)
            shell_fds = [os.readlink(f"/proc/{s.shell.pid}/fd/{fd}") for fd in (0, 1, 2)]
            self.assertEqual(shell_fds, ["/dev/null"] * 3)
            self.assertEqual([call["fds"][str(fd)] for fd in (0, 1, 2)], ["/dev/null"] * 3)
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)


class HandlerEnvironment(unittest.TestCase):
    def test_the_environment_the_shell_was_started_with(self):
        """What the shell sets for the web engine alone never reaches the
        handler, nor a user's own setting of it changed."""
        for value in (None, "0", "1"):
            extra = {} if value is None else {"WEBKIT_DISABLE_COMPOSITING_MODE": value}
            with self.subTest(WEBKIT_DISABLE_COMPOSITING_MODE=value), Session(
                base_path=LINK_PAGE, extra_env=extra
            ) as s:
                wid, call = click_the_link(s)
                self.assertEqual(call["env"], s.shell.env)
                s.display.close_window(wid)
                self.assertEqual(s.shell.wait(30), 0)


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
