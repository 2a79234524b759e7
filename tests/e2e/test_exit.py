"""At its end the real shell leaves no web process of its own running: a
page spinning for ever in script does not keep its process busy after the
window has closed."""

import time
import unittest

from harness import Session, wait_until
from test_recovery import web_processes

DAY = "/day"


def running(pid):
    """Whether the process exists and is not a zombie."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return False
    return stat[stat.rfind(")") + 2] != "Z"


def close_until_it_ends(s, wid, timeout=30):
    """A user's close, again each second until the shell has ended, as a
    user does with a window that does not go."""
    deadline = time.monotonic() + timeout
    while s.shell.proc.poll() is None and time.monotonic() < deadline:
        s.display.close_window(wid)
        try:
            s.shell.wait(1)
        except Exception:
            pass
    return s.shell.wait(1)


class WebProcessesAtExit(unittest.TestCase):
    def test_a_spinning_page_ends_with_the_shell(self):
        with Session(base_path=DAY) as s:
            wid = s.display.find_window()
            wait_until(
                lambda: any(b.get("page") == "day" for b in s.standin.beacons()),
                what="the day page",
            )
            pages = wait_until(lambda: web_processes(s.shell.pid), what="the page's process")
            s.display.click(wid, 900, 600)
            s.display.xdotool("key", "shift+h")  # the page spins for ever
            wait_until(lambda: any(b.get("key") == "H" for b in s.standin.beacons()), what="H")
            self.assertEqual(close_until_it_ends(s, wid), 0)
            self.assertEqual([p for p in pages if running(p)], [])

    def test_a_quiet_page_ends_with_the_shell(self):
        with Session(base_path=DAY) as s:
            wid = s.display.find_window()
            wait_until(
                lambda: any(b.get("page") == "day" for b in s.standin.beacons()),
                what="the day page",
            )
            pages = wait_until(lambda: web_processes(s.shell.pid), what="the page's process")
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)
            self.assertEqual([p for p in pages if running(p)], [])


if __name__ == "__main__":
    unittest.main()
