"""A window kept open all day, in the real shell: signed in again after a
restart, a close that asks the page with unsaved text, one window per
profile on a private session bus, and the window's icon."""

import ctypes
import glob
import os
import signal
import socket
import stat
import subprocess
import tempfile
import threading
import time
import unittest

from harness import Session, Shell, TITLE, wait_until

DAY = "/day"
DRAFT = (200, 140)  # the day page's text area
INSTALLED_ICONS = [
    f"/usr/{prefix}share/icons/hicolor/*/apps/example.zozozo.DesktopShell.*"
    for prefix in ("", "local/")
]


def day_loads(s):
    return [b for b in s.standin.beacons() if b.get("page") == "day" and b["event"] == "load"]


def entry_requests(s):
    return [
        r
        for r in s.standin.requests()
        if r["method"] == "GET" and r["path"] == "/day/app?desktop=1"
    ]


def windows_named(display, name=TITLE):
    return display.xdotool("search", "--name", f"^{name}$", check=False).split()


class Profile(unittest.TestCase):
    def test_signed_in_after_a_restart_and_the_store_the_users_alone(self):
        with Session(base_path=DAY) as s:
            wid = s.display.find_window()
            wait_until(lambda: day_loads(s), what="the day page")
            wait_until(
                lambda: any(r["path"] == "/day/cookies" for r in s.standin.requests()),
                what="the cookies set",
            )
            self.assertIsNone(entry_requests(s)[0]["cookie"])
            # Within the session both cookies go along.
            s.display.click(wid, 900, 600)
            s.display.xdotool("key", "F5")
            wait_until(lambda: len(entry_requests(s)) == 2, what="the reload")
            self.assertEqual(entry_requests(s)[1]["cookie"], "kept=1; session=1")
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)

            data = os.path.join(s.workdir, "home", ".local", "share", "desktop-shell")
            store = os.path.join(data, "cookies.sqlite")
            self.assertEqual(stat.S_IMODE(os.stat(data).st_mode), 0o700)
            for name in os.listdir(data):
                if name.startswith("cookies.sqlite"):
                    with self.subTest(file=name):
                        self.assertEqual(
                            stat.S_IMODE(os.stat(os.path.join(data, name)).st_mode), 0o600
                        )
            self.assertGreater(os.path.getsize(store), 0)

            # A restart with the same HOME: the persistent cookie alone.
            s.shell = s.start_shell()
            wid = s.display.find_window()
            wait_until(lambda: len(entry_requests(s)) == 3, what="the entry after the restart")
            self.assertEqual(entry_requests(s)[2]["cookie"], "kept=1")
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)

    def test_a_store_left_readable_by_others_is_made_the_users_again(self):
        with Session(base_path=DAY, start_shell=False) as s:
            data = os.path.join(s.workdir, "home", ".local", "share", "desktop-shell")
            os.makedirs(data, mode=0o755)
            os.chmod(data, 0o755)
            store = os.path.join(data, "cookies.sqlite")
            with open(store, "w"):
                pass
            os.chmod(store, 0o644)
            s.shell = s.start_shell()
            wid = s.display.find_window()
            wait_until(lambda: day_loads(s), what="the day page")
            self.assertEqual(stat.S_IMODE(os.stat(data).st_mode), 0o700)
            self.assertEqual(stat.S_IMODE(os.stat(store).st_mode), 0o600)
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)


class CloseAsksThePage(unittest.TestCase):
    def test_unsaved_text_asks_and_the_page_lets_it_close(self):
        with Session(base_path=DAY) as s:
            wid = s.display.find_window()
            wait_until(lambda: day_loads(s), what="the day page")
            s.display.click(wid, *DRAFT)
            s.display.xdotool("type", "--delay", "50", "unsaved")
            wait_until(
                lambda: any(b.get("key") == "d" for b in s.standin.beacons()), what="the typing"
            )
            # The engine's confirmation: Escape stays on the page.
            s.display.close_window(wid)
            confirmation = os.path.join(s.workdir, "confirm.png")
            wait_until(lambda: shows_dialog(s.display, wid, confirmation), 20, 0.3, "the question")
            s.display.xdotool("key", "Escape")
            wait_until(
                lambda: not shows_dialog(s.display, wid, confirmation), 20, 0.3, "no question"
            )
            self.assertIsNone(s.shell.proc.poll())
            self.assertEqual(windows_named(s.display), [wid])
            # Asked again, Enter leaves the page.
            s.display.close_window(wid)
            wait_until(lambda: shows_dialog(s.display, wid, confirmation), 20, 0.3, "the question")
            s.display.xdotool("key", "Return")
            self.assertEqual(s.shell.wait(30), 0)
            self.assertEqual(s.shell.output()[0], b"")

    def test_a_second_close_while_the_question_is_up_does_nothing(self):
        with Session(base_path=DAY) as s:
            wid = s.display.find_window()
            wait_until(lambda: day_loads(s), what="the day page")
            type_unsaved(s, wid)
            confirmation = os.path.join(s.workdir, "confirm.png")
            s.display.close_window(wid)
            wait_until(lambda: shows_dialog(s.display, wid, confirmation), 20, 0.3, "the question")
            # The engine gives up on a page that has not answered a close
            # within 50 ms; the question holds the page's answer far longer.
            s.display.close_window(wid)
            time.sleep(1)
            self.assertIsNone(s.shell.proc.poll())
            self.assertTrue(shows_dialog(s.display, wid, confirmation))
            s.display.xdotool("key", "Escape")
            wait_until(
                lambda: not shows_dialog(s.display, wid, confirmation), 20, 0.3, "no question"
            )
            # The text is still there: the next close asks again.
            s.display.close_window(wid)
            wait_until(lambda: shows_dialog(s.display, wid, confirmation), 20, 0.3, "the question")
            s.display.xdotool("key", "Return")
            self.assertEqual(s.shell.wait(30), 0)

    def test_a_page_of_another_origin_is_asked_like_the_applications(self):
        with Session(start_shell=False, other_origin=True) as s:
            # The application's entry redirects the window to the other
            # origin's day page.
            other_day = f"{s.standin.other_origin}/day/app%3Fdesktop%3D1"
            s.server = f"{s.standin.origin}/day/start?redirect={other_day}&"
            for unsaved in (False, True):
                with self.subTest(unsaved=unsaved):
                    other_loads = lambda: [
                        b for b in day_loads(s) if b["href"].startswith(s.standin.other_origin)
                    ]
                    before = len(other_loads())
                    s.shell = s.start_shell()
                    wid = s.display.find_window()
                    wait_until(
                        lambda: len(other_loads()) > before, what="the other origin's day page"
                    )
                    if unsaved:
                        type_unsaved(s, wid)
                        confirmation = os.path.join(s.workdir, "confirm.png")
                        s.display.close_window(wid)
                        wait_until(
                            lambda: shows_dialog(s.display, wid, confirmation),
                            20,
                            0.3,
                            "the question",
                        )
                        s.display.xdotool("key", "Return")
                    else:
                        s.display.close_window(wid)
                    self.assertEqual(s.shell.wait(30), 0)

    def test_a_busy_page_is_asked_and_not_closed_unanswered(self):
        with Session(base_path=DAY) as s:
            wid = s.display.find_window()
            wait_until(lambda: day_loads(s), what="the day page")
            type_unsaved(s, wid)
            s.display.xdotool("key", "shift+b")  # the page is busy for 1.5 s
            wait_until(lambda: any(b.get("key") == "B" for b in s.standin.beacons()), what="B")
            confirmation = os.path.join(s.workdir, "confirm.png")
            # The engine gives up on a page that has not answered a close
            # within 50 ms; this one answers later, with its question.
            s.display.close_window(wid)
            wait_until(
                lambda: still_running(s) and shows_dialog(s.display, wid, confirmation),
                20,
                0.3,
                "the question",
            )
            s.display.xdotool("key", "Escape")
            wait_until(
                lambda: not shows_dialog(s.display, wid, confirmation), 20, 0.3, "no question"
            )
            self.assertIsNone(s.shell.proc.poll())
            s.display.close_window(wid)
            wait_until(lambda: shows_dialog(s.display, wid, confirmation), 20, 0.3, "the question")
            s.display.xdotool("key", "Return")
            self.assertEqual(s.shell.wait(30), 0)

    def test_a_page_that_does_not_answer_in_a_few_seconds_is_closed_by_the_next_close(self):
        with Session(base_path=DAY) as s:
            wid = s.display.find_window()
            wait_until(lambda: day_loads(s), what="the day page")
            s.display.click(wid, *DRAFT)
            s.display.xdotool("type", "unsaved")
            s.display.xdotool("key", "shift+h")  # the page spins for ever
            wait_until(lambda: any(b.get("key") == "H" for b in s.standin.beacons()), what="H")
            s.display.close_window(wid)
            # A second close at once, as an impatient user's: the page still
            # has its few seconds to answer.
            s.display.close_window(wid)
            time.sleep(1)
            self.assertIsNone(s.shell.proc.poll())
            # Past them (3 s from the first close), the next close ends it.
            time.sleep(2.5)
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)


def still_running(s):
    """The shell has not ended: a window that closed without asking fails at
    once."""
    if s.shell.proc.poll() is not None:
        raise AssertionError("the window closed without asking")
    return True


def type_unsaved(s, wid):
    """Text typed into the day page's draft, which it then asks to keep."""
    typed = len([b for b in s.standin.beacons() if b.get("key") == "d"])
    s.display.click(wid, *DRAFT)
    s.display.xdotool("type", "--delay", "50", "unsaved")
    wait_until(
        lambda: len([b for b in s.standin.beacons() if b.get("key") == "d"]) > typed,
        what="the typing",
    )


def shows_dialog(display, wid, path):
    """The engine's question darkens the page around it: the window's
    bottom left corner, white on the day page, turns grey."""
    mean = display.window_figure(
        wid, "40x40+0+800", path, "-colorspace", "Gray", "-format", "%[fx:mean]"
    )
    return float(mean) < 0.8


class SessionBus:
    """A private session bus, never the machine's."""

    def __init__(self, workdir):
        self.address = "unix:path=" + os.path.join(workdir, "bus")
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--address", self.address, "--print-address"],
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
        )
        self.proc.stdout.readline()  # printed once it listens

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()


class SilentBus:
    """A socket where a session bus would be: it takes every connection and
    never says a word."""

    def __init__(self, path):
        self.path = path
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(path)
        self.server.listen(16)
        self.connections = []
        self.thread = threading.Thread(target=self.accept, daemon=True)
        self.thread.start()

    @property
    def accepted(self):
        return len(self.connections)

    def accept(self):
        while True:
            try:
                connection, _ = self.server.accept()
            except OSError:
                return
            self.connections.append(connection)

    def stop(self):
        self.server.shutdown(socket.SHUT_RDWR)
        self.server.close()
        for connection in self.connections:
            connection.close()


class Cover:
    """A plain X window over the whole screen, above the shell's."""

    def __init__(self, display):
        self.x11 = x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        x11.XCreateSimpleWindow.argtypes = (
            [ctypes.c_void_p, ctypes.c_ulong]
            + [ctypes.c_int] * 2
            + [ctypes.c_uint] * 3
            + [ctypes.c_ulong] * 2
        )
        x11.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XQueryTree.argtypes = [
            ctypes.c_void_p,
            ctypes.c_ulong,
            ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
            ctypes.POINTER(ctypes.c_uint),
        ]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = x11.XOpenDisplay(display.encode())
        self.root = x11.XDefaultRootWindow(self.dpy)
        self.window = x11.XCreateSimpleWindow(self.dpy, self.root, 0, 0, 1600, 1000, 0, 0, 0)
        x11.XMapRaised(self.dpy, self.window)
        x11.XSync(self.dpy, 0)

    def stacking(self):
        """The screen's top-level windows, bottom first."""
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        self.x11.XSync(self.dpy, 0)
        self.x11.XQueryTree(
            self.dpy,
            self.root,
            ctypes.byref(root),
            ctypes.byref(parent),
            ctypes.byref(children),
            ctypes.byref(count),
        )
        order = [children[i] for i in range(count.value)]
        self.x11.XFree(children)
        return order

    def above(self, wid):
        order = self.stacking()
        return order.index(int(wid)) > order.index(self.window)

    def close(self):
        self.x11.XCloseDisplay(self.dpy)


def same_profile(shell):
    """The variables that place a shell's profile, as another shell has them."""
    names = ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME")
    return {name: shell.env[name] for name in names}


class OneWindowPerProfile(unittest.TestCase):
    def test_a_second_start_brings_the_running_window_to_the_front(self):
        with Session(base_path=DAY, start_shell=False) as s:
            bus = SessionBus(s.workdir)
            s.extra_env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
            try:
                s.shell = s.start_shell()
                wid = s.display.find_window()
                wait_until(lambda: day_loads(s), what="the day page")
                cover = Cover(s.display.display)
                try:
                    self.assertFalse(cover.above(wid))
                    second = Shell(
                        tempfile.mkdtemp(dir=s.workdir),
                        s.display.display,
                        s.server,
                        s.path_dirs,
                        {**s.extra_env, **same_profile(s.shell)},
                    )
                    self.assertEqual(second.wait(30), 0)
                    self.assertEqual(second.output(), (b"", b""))
                    wait_until(lambda: cover.above(wid), what="the window above the cover")
                finally:
                    cover.close()
                self.assertEqual(windows_named(s.display), [wid])
                self.assertEqual(len(day_loads(s)), 1)
                s.display.close_window(wid)
                self.assertEqual(s.shell.wait(30), 0)
            finally:
                bus.stop()

    def test_a_stopped_first_start_is_said_and_never_given_a_second_window(self):
        with Session(base_path=DAY, start_shell=False) as s:
            bus = SessionBus(s.workdir)
            s.extra_env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
            s.shell = s.start_shell()
            try:
                wid = s.display.find_window()
                wait_until(lambda: day_loads(s), what="the day page")
                os.kill(s.shell.pid, signal.SIGSTOP)
                try:
                    second = Shell(
                        tempfile.mkdtemp(dir=s.workdir),
                        s.display.display,
                        s.server,
                        s.path_dirs,
                        {**s.extra_env, **same_profile(s.shell)},
                    )
                    try:
                        message = wait_until(
                            lambda: s.display.xdotool(
                                "search", "--onlyvisible", "--pid", str(second.pid), check=False
                            ).split(),
                            40,
                            what="the second start's message",
                        )[0]
                        self.assertIn(b"already running but not answering", second.output()[1])
                        s.display.close_window(message)
                        self.assertNotEqual(second.wait(30), 0)
                    finally:
                        second.kill()
                finally:
                    os.kill(s.shell.pid, signal.SIGCONT)
                self.assertEqual(windows_named(s.display), [wid])
                self.assertEqual(len(day_loads(s)), 1)
                s.display.close_window(wid)
                self.assertEqual(s.shell.wait(30), 0)
            finally:
                bus.stop()

    def test_a_session_bus_that_never_answers_is_no_bus(self):
        with Session(base_path=DAY, start_shell=False) as s:
            silent = SilentBus(os.path.join(s.workdir, "silent-bus"))
            s.extra_env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + silent.path
            try:
                # As without a bus, each start runs.
                s.shell = s.start_shell()
                second = Shell(
                    tempfile.mkdtemp(dir=s.workdir),
                    s.display.display,
                    s.server,
                    s.path_dirs,
                    s.extra_env,
                )
                try:
                    # Each waits a few seconds for the bus first.
                    wait_until(lambda: len(windows_named(s.display)) == 2, 40, what="two windows")
                    wait_until(lambda: len(day_loads(s)) == 2, what="two pages")
                    self.assertGreater(silent.accepted, 0)
                    for wid in windows_named(s.display):
                        s.display.close_window(wid)
                    self.assertEqual(s.shell.wait(30), 0)
                    self.assertEqual(second.wait(30), 0)
                finally:
                    second.kill()
            finally:
                silent.stop()

    def test_without_a_session_bus_each_start_runs(self):
        with Session(base_path=DAY) as s:
            first = s.display.find_window()
            second = Shell(
                tempfile.mkdtemp(dir=s.workdir), s.display.display, s.server, s.path_dirs
            )
            try:
                wait_until(lambda: len(windows_named(s.display)) == 2, what="two windows")
                wait_until(lambda: len(day_loads(s)) == 2, what="two pages")
                for wid in windows_named(s.display):
                    s.display.close_window(wid)
                self.assertEqual(s.shell.wait(30), 0)
                self.assertEqual(second.wait(30), 0)
            finally:
                second.kill()
            del first


def window_icon(display, wid):
    """_NET_WM_ICON as X holds it: (width, height, first pixel) of each
    image."""
    out = subprocess.run(
        [
            "xprop",
            "-display",
            display.display,
            "-id",
            wid,
            "-notype",
            "-f",
            "_NET_WM_ICON",
            "32c",
            "=$0+",
            "_NET_WM_ICON",
        ],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    if "=" not in out:
        return []
    values = [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()]
    images = []
    while values:
        width, height = values[0], values[1]
        pixels = values[2 : 2 + width * height]
        images.append((width, height, pixels[(height // 2) * width + width // 2] & 0xFFFFFFFF))
        values = values[2 + width * height :]
    return images


class WindowIcon(unittest.TestCase):
    def test_the_installed_icon_by_name_else_the_built_in_one(self):
        with Session(base_path=DAY, start_shell=False) as s:
            share = os.path.join(s.workdir, "share")
            icons = os.path.join(share, "icons", "hicolor", "48x48", "apps")
            os.makedirs(icons)
            subprocess.run(
                [
                    "convert",
                    "-size",
                    "48x48",
                    "xc:#ff0000",
                    os.path.join(icons, "example.zozozo.DesktopShell.png"),
                ],
                check=True,
            )
            system = "/usr/local/share:/usr/share"  # GSettings' schemas are needed
            for data_dirs, expect_red in ((f"{share}:{system}", True), (system, False)):
                with self.subTest(installed=expect_red):
                    if not expect_red and any(glob.glob(p) for p in INSTALLED_ICONS):
                        self.skipTest("this machine has the package's icon installed")
                    s.extra_env["XDG_DATA_DIRS"] = data_dirs
                    s.shell = s.start_shell()
                    wid = s.display.find_window()
                    images = wait_until(lambda: window_icon(s.display, wid), what="_NET_WM_ICON")
                    centres = {pixel for _, _, pixel in images}
                    if expect_red:
                        self.assertEqual(centres, {0xFFFF0000})
                    else:
                        self.assertNotIn(0xFFFF0000, centres)
                        self.assertIn((64, 64), [(w, h) for w, h, _ in images])
                    s.display.close_window(wid)
                    self.assertEqual(s.shell.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
