"""The real shell as a Wayland client, in one headless sway for the module
(pixman renderer, no GPU, no X display): real pointer and key input through
the tests' virtual devices (wayland_input), screenshots by grim, the user's
close as the compositor sends it. What the X11 tests show with xdotool, and
what only Wayland has: the window's app_id, and raising it with the
compositor's activation tokens."""

import os
import subprocess
import tempfile
import unittest

from desktop_fixtures import SYSTEM_PYTHON, NotificationService, SessionBus
from harness import Session, Shell, Sway, TITLE, end_process, wait_until
from test_keys import BLANK, NEXT_LINK, day_beacons, entry_gets, wait_for_day
from test_window_life import DRAFT, same_profile, shows_dialog

APP_ID = "example.zozozo.DesktopShell"
BENCH_LINK = (200, 150)  # the bench page's link to another site
BENCH_URL = "https://www.example.org/bench"

sway = None


def setUpModule():
    global sway
    sway = Sway()


def tearDownModule():
    sway.stop()


def started(base="/day", **options):
    s = Session(base_path=base, compositor=sway, **options)
    wid = sway.find_window()
    if base.startswith("/day"):
        wait_for_day(s, "load")
    return s, wid


def closed(test, s, wid):
    """The user's close; the shell ends well and says nothing."""
    sway.close_window(wid)
    test.assertEqual(s.shell.wait(30), 0)
    test.assertEqual(s.shell.output(), (b"", b""))
    wait_until(lambda: not sway.windows_named(), what="the window gone")


OTHER_PROGRAM = """
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
window = Gtk.Window(title="Other program")
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
"""


class OtherWindow:
    """Another program's window beside the shell's, which takes the focus
    from it by a real click."""

    def __init__(self, workdir):
        self.proc = subprocess.Popen(
            [SYSTEM_PYTHON, "-c", OTHER_PROGRAM],
            env={
                **os.environ,
                **sway.shell_env,
                "XDG_RUNTIME_DIR": workdir,
                "NO_AT_BRIDGE": "1",
            },
        )
        self.wid = sway.find_window("Other program")

    def take_focus(self):
        sway.click(self.wid, 100, 100)
        wait_until(lambda: sway.focused() == self.wid, what="the other window focused")

    def stop(self):
        end_process(self.proc)


class StartAndLoad(unittest.TestCase):
    def test_the_launchers_window_loads_and_shows_the_page(self):
        s, wid = started("")
        with s:
            self.assertEqual(sway.view(wid)["app_id"], APP_ID)
            self.assertEqual(sway.window_name(wid), TITLE)
            s.standin.wait_for_beacon(lambda b: b.get("page") == "app")
            # What the compositor shows is the page, not an empty surface:
            # its background (the stand-in's style) is light.
            shot = os.path.join(s.workdir, "window.png")
            mean = sway.window_figure(
                wid, "200x200+600+400", shot, "-colorspace", "Gray", "-format", "%[fx:mean]"
            )
            self.assertGreater(float(mean), 0.8)
            # The engine was told before its web process started.
            self.assertEqual(web_process_setting(s.shell.pid), "1")
            closed(self, s, wid)


def web_process_setting(pid):
    """WEBKIT_DISABLE_COMPOSITING_MODE as the shell's web process was started
    with it."""

    def web_process():
        for child in os.listdir("/proc"):
            try:
                with open(f"/proc/{child}/stat") as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                with open(f"/proc/{child}/cmdline", "rb") as f:
                    program = f.read().split(b"\0")[0]
            except (OSError, ValueError, IndexError):
                continue
            if ppid == pid and program.endswith(b"WebKitWebProcess"):
                return child
        return None

    child = wait_until(web_process, what="the web process")
    with open(f"/proc/{child}/environ", "rb") as f:
        env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
    value = env.get(b"WEBKIT_DISABLE_COMPOSITING_MODE")
    return value.decode() if value is not None else None


class Links(unittest.TestCase):
    def test_a_link_to_another_site_goes_out_and_one_of_the_application_is_followed(self):
        s, wid = started("/bench")
        with s:
            s.standin.wait_for_beacon(lambda b: b.get("page") == "bench")
            sway.click(wid, *BENCH_LINK)
            wait_until(lambda: s.handler.urls(), what="the handler's start")
            self.assertEqual(s.handler.urls(), [[BENCH_URL]])
            self.assertEqual(sway.windows_named(), [wid])
            closed(self, s, wid)

        s, wid = started()
        with s:
            sway.click(wid, *NEXT_LINK)
            wait_for_day(s, "load", n=2)
            self.assertEqual(s.handler.urls(), [])
            closed(self, s, wid)


class Keys(unittest.TestCase):
    def test_reload_zoom_history_and_find(self):
        s, wid = started()
        with s:
            width = wait_for_day(s, "load")["width"]
            sway.click(wid, *BLANK)
            for key in ("F5", "ctrl+r"):
                with self.subTest(key=key):
                    before = len(entry_gets(s, "/day/app"))
                    mark = len(day_beacons(s))
                    sway.key(key)
                    wait_until(lambda: len(entry_gets(s, "/day/app")) > before, what=key)
                    wait_for_day(s, "load", mark)
            # The page's width in CSS pixels shows the zoom.
            zooms = [
                ("ctrl+plus", lambda w: w < width),
                ("ctrl+0", lambda w: w == width),
                ("ctrl+minus", lambda w: w > width),
                ("ctrl+0", lambda w: w == width),
            ]
            for key, fits in zooms:
                with self.subTest(key=key):
                    mark = len(day_beacons(s))
                    sway.key(key)
                    wait_until(
                        lambda: [
                            b
                            for b in day_beacons(s)[mark:]
                            if b["event"] == "resize" and fits(b["width"])
                        ],
                        what=f"the zoom of {key}",
                    )
            sway.click(wid, *NEXT_LINK)
            wait_for_day(s, "load", n=2)
            sway.click(wid, *BLANK)
            for key, n in (("alt+Left", 1), ("alt+Right", 2)):
                with self.subTest(key=key):
                    mark = len(day_beacons(s))
                    sway.key(key)
                    self.assertEqual(wait_for_day(s, "show", mark).get("n"), n)
            # The bar shows over the page's top right corner; the keys are
            # its once it is there.
            corner = f"320x60+{sway.geometry(wid)[0] - 330}+0"
            shot = os.path.join(s.workdir, "corner.png")
            page = sway.window_figure(wid, corner, shot, "-format", "%#")
            sway.key("ctrl+f")
            wait_until(
                lambda: sway.window_figure(wid, corner, shot, "-format", "%#") != page,
                20,
                0.1,
                "the find bar",
            )
            mark = len(day_beacons(s))
            sway.type("Needle")
            wait_for_day(s, "selection", mark, text="needle", occurrence=0)
            sway.key("Return")
            wait_for_day(s, "selection", mark, occurrence=1)
            typed = [b["key"] for b in day_beacons(s) if b["event"] == "keydown"]
            self.assertNotIn("N", typed)
            sway.key("Escape")
            closed(self, s, wid)

    def test_the_find_bar_at_rest_takes_the_first_character_cleanly(self):
        # The bar is a surface of its own under Wayland; typed into once its
        # opening has ended, it paints the clear icon it gains without a
        # layout of the window in between.
        s, wid = started()
        with s:
            sway.click(wid, *BLANK)
            corner = f"320x60+{sway.geometry(wid)[0] - 330}+0"
            shot = os.path.join(s.workdir, "corner.png")
            page = sway.window_figure(wid, corner, shot, "-format", "%#")
            sway.key("ctrl+f")
            figures = [page]

            def at_rest():
                figures.append(sway.window_figure(wid, corner, shot, "-format", "%#"))
                return figures[-1] == figures[-2] != page

            wait_until(at_rest, 20, 0.1, "the find bar at rest")
            mark = len(day_beacons(s))
            sway.type("Needle")
            wait_for_day(s, "selection", mark, text="needle", occurrence=0)
            sway.key("Escape")
            closed(self, s, wid)


class Close(unittest.TestCase):
    def test_unsaved_text_asks_and_the_page_lets_it_close(self):
        s, wid = started()
        with s:
            sway.click(wid, *DRAFT)
            sway.type("unsaved")
            wait_until(lambda: any(b.get("key") == "d" for b in s.standin.beacons()), what="typing")
            shot = os.path.join(s.workdir, "confirm.png")
            sway.close_window(wid)
            wait_until(lambda: shows_dialog(sway, wid, shot), 20, 0.3, "the question")
            sway.key("Escape")
            wait_until(lambda: not shows_dialog(sway, wid, shot), 20, 0.3, "no question")
            self.assertIsNone(s.shell.proc.poll())
            self.assertEqual(sway.windows_named(), [wid])
            sway.close_window(wid)
            wait_until(lambda: shows_dialog(sway, wid, shot), 20, 0.3, "the question")
            sway.key("Return")
            self.assertEqual(s.shell.wait(30), 0)
            self.assertEqual(s.shell.output(), (b"", b""))


class Raised(unittest.TestCase):
    """The compositor raises a window only with a token of its own: a later
    start brings one (its launcher's, or one it asks for), and so does a
    click on a notification (the service's, or one the shell asks for)."""

    def test_a_second_start_with_and_without_a_launchers_token(self):
        with Session(base_path="/day", compositor=sway, start_shell=False) as s:
            bus = SessionBus(s.workdir)
            other = None
            try:
                s.extra_env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
                s.shell = s.start_shell()
                wid = sway.find_window()
                wait_for_day(s, "load")
                other = OtherWindow(s.workdir)
                for token in (None, sway.token()):
                    with self.subTest(token=token is not None):
                        other.take_focus()
                        env = {**s.extra_env, **sway.shell_env, **same_profile(s.shell)}
                        if token:
                            env["XDG_ACTIVATION_TOKEN"] = token
                        home = tempfile.mkdtemp(dir=s.workdir)
                        second = Shell(home, None, s.server, s.path_dirs, env)
                        self.assertEqual(second.wait(30), 0)
                        self.assertEqual(second.output(), (b"", b""))
                        wait_until(lambda: sway.focused() == wid, what="the shell's window")
                self.assertEqual(sway.windows_named(), [wid])
                self.assertEqual(len([b for b in day_beacons(s) if b["event"] == "load"]), 1)
                closed(self, s, wid)
            finally:
                if other:
                    other.stop()
                bus.stop()

    def test_a_click_on_a_notification_with_and_without_the_services_token(self):
        s = Session(
            base_path="/notifications", compositor=sway, start_shell=False, other_origin=True
        )
        with s:
            bus = SessionBus(s.workdir)
            service = other = None
            try:
                service = NotificationService(s.workdir, bus)
                s.extra_env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
                s.shell = s.start_shell()
                wid = sway.find_window()
                page = s.standin.wait_for_beacon(
                    lambda b: b.get("page") == "notifications" and "frame" in b, 60
                )
                note = wait_until(lambda: service.events("notify"), what="the notification")[0]
                other = OtherWindow(s.workdir)
                # The first with the service's token; the second, shown after
                # a click in the page, from a service that hands over none.
                for round, token in enumerate((sway.token(), "")):
                    with self.subTest(token=bool(token)):
                        if round:
                            box = page["frame"]
                            # Below the frame: the window shares the screen.
                            x, y = box["x"] + 10, box["y"] + box["height"] + 30
                            sway.click(wid, x, y)
                            note = wait_until(
                                lambda: service.events("notify")[1:], what="the second one"
                            )[0]
                        other.take_focus()
                        mark = len(s.standin.beacons())
                        service.click(note["id"], token)
                        wait_until(lambda: sway.focused() == wid, what="the shell's window")
                        wait_until(
                            lambda: any(
                                b.get("clicked") == note["summary"]
                                for b in s.standin.beacons()[mark:]
                            ),
                            what="the page's click event",
                        )
                closed(self, s, wid)
            finally:
                for part in (other, service, bus):
                    if part:
                        part.stop()


if __name__ == "__main__":
    unittest.main()
