"""Recovery in the real shell: the web content process killed (SIGKILL) and
the page back, then the window saying why when it ends again soon after;
a start before the network is up, in a network namespace of its own, then
the server coming up: F5 loads it at once, and so does the network coming
back, which GLib's own network monitor (netlink) sees as the kernel's
routing table gains a default route."""

import os
import shutil
import signal
import subprocess
import unittest

from harness import SHELL, Session, wait_until
from robustness import LateStandin, children, dark_text_at_top_left

DAY = "/day"
BLANK = (900, 600)
IP = shutil.which("ip", path="/usr/sbin:/sbin:/usr/bin:/bin")
PORT = 8080  # any: nothing else listens in the shell's own network namespace


def web_processes(pid):
    """The shell's web content processes, its live children by that name."""
    found = []
    for child, state in children(pid):
        try:
            with open(f"/proc/{child}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue
        if name.startswith("WebKitWebProces") and state != "Z":
            found.append(child)
    return found


def day_loads(standin):
    return [b for b in standin.beacons() if b.get("page") == "day" and b["event"] == "load"]


def entry_gets(standin):
    return [
        r for r in standin.requests() if r["method"] == "GET" and r["path"] == "/day/app?desktop=1"
    ]


def pixel(display, wid, x, y, path):
    return display.window_figure(
        wid,
        f"1x1+{x}+{y}",
        path,
        "-format",
        "%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]",
    )


def shows_a_message(s, wid):
    """A message page, the engine's error or the shell's own: dark text at
    the top left on white, where the day page has its blue header and a
    window not yet drawn is black."""
    path = os.path.join(s.workdir, "message.png")
    return pixel(s.display, wid, 1200, 20, path) == "255,255,255" and dark_text_at_top_left(
        s.display, wid, path
    )


class WebProcessEnds(unittest.TestCase):
    def test_reloaded_once_then_the_window_says_why_and_f5_still_works(self):
        with Session(base_path=DAY) as s:
            wid = s.display.find_window()
            wait_until(lambda: day_loads(s.standin), what="the day page")
            (first,) = web_processes(s.shell.pid)
            os.kill(first, signal.SIGKILL)
            wait_until(lambda: len(day_loads(s.standin)) == 2, what="the page loaded again")
            self.assertEqual(len(entry_gets(s.standin)), 2)

            # It ends again soon after: the window says why and loads nothing.
            second = wait_until(lambda: [p for p in web_processes(s.shell.pid) if p != first])[0]
            os.kill(second, signal.SIGKILL)
            wait_until(lambda: shows_a_message(s, wid), 30, 0.3, "the shell's message")
            self.assertEqual(len(entry_gets(s.standin)), 2)

            # The keys still work.
            s.display.click(wid, *BLANK)
            s.display.xdotool("key", "F5")
            wait_until(lambda: len(day_loads(s.standin)) == 3, what="the page after F5")

            # The count starts again at the user's reload: the next end, soon
            # as it is after the last, gets the page one more try, and only
            # the end after that the message.
            ended = {first, second}
            for loads in (4, None):
                process = wait_until(
                    lambda: [p for p in web_processes(s.shell.pid) if p not in ended]
                )[0]
                ended.add(process)
                os.kill(process, signal.SIGKILL)
                if loads:
                    wait_until(lambda: len(day_loads(s.standin)) == loads, what="one more try")
            wait_until(lambda: shows_a_message(s, wid), 30, 0.3, "the shell's message")
            self.assertEqual(len(entry_gets(s.standin)), 4)
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)


def namespaced_standin(workdir, pid):
    """The stand-in inside the shell's network namespace, on PORT."""
    return LateStandin(workdir, PORT, prefix=enter(pid, keep_credentials=True))


def enter(pid, keep_credentials=False):
    return ["nsenter", "-t", str(pid), "-U", "-n"] + (
        ["--preserve-credentials"] if keep_credentials else []
    )


def can_make_network_namespaces():
    return (
        IP is not None
        and shutil.which("unshare")
        and shutil.which("nsenter")
        and subprocess.run(["unshare", "-rn", "true"], capture_output=True).returncode == 0
    )


@unittest.skipUnless(can_make_network_namespaces(), "no network namespace can be made here")
class NetworkComesBack(unittest.TestCase):
    def start_before_the_network(self, s):
        """The shell alone in a network namespace with loopback up and no
        route: GLib's monitor says there is no network."""
        s.command = ["unshare", "-rn", "sh", "-c", f'{IP} link set lo up && exec "$0"', SHELL]
        s.extra_env["GIO_USE_NETWORK_MONITOR"] = "netlink"
        s.shell = s.start_shell()
        wid = s.display.find_window()
        wait_until(lambda: shows_a_message(s, wid), 30, 0.3, "the engine's error message")
        return wid

    def test_f5_loads_the_page_once_the_server_is_there(self):
        with Session(start_shell=False, server=f"http://127.0.0.1:{PORT}{DAY}") as s:
            wid = self.start_before_the_network(s)
            late = namespaced_standin(s.workdir, s.shell.pid)
            try:
                s.display.click(wid, *BLANK)
                s.display.xdotool("key", "F5")
                wait_until(lambda: day_loads(late), what="the page after F5")
            finally:
                late.stop()
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)

    def test_the_page_is_loaded_again_when_the_network_comes_back(self):
        with Session(start_shell=False, server=f"http://127.0.0.1:{PORT}{DAY}") as s:
            wid = self.start_before_the_network(s)
            late = namespaced_standin(s.workdir, s.shell.pid)
            try:
                self.assertEqual(late.requests(), [])
                subprocess.run(
                    [*enter(s.shell.pid), IP, "route", "add", "default", "dev", "lo"], check=True
                )
                wait_until(lambda: day_loads(late), what="the page once the network is back")
                self.assertEqual(len(entry_gets(late)), 1)
            finally:
                late.stop()
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
