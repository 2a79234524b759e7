"""Wine for the Windows tests: a private copy of the build's Wine prefix per
test (its own wineserver, so a test's display and registry stay its own), and
programs run in it. harness (tests/e2e) must be importable."""

import os
import re
import shutil
import subprocess
import tempfile
import time

import harness

WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
BASE_PREFIX = os.environ.get("WINE_PREFIX", "")
# No Mono or Gecko (nothing needs them; asking for them would stall), and no
# menu builder (it would copy shortcuts into the Linux desktop's menus).
OVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d"
# Wine's own words when a process could not be started at all: the Linux
# side of the process already holds the address where Windows keeps its
# shared user data (the address layout is random on each start, so now and
# then it collides). Nothing of the program has run then, so it is started
# again; the error channel that says so stays on for that.
WINEDEBUG = "-all,err+virtual"
NOT_STARTED = b"wine: failed to map the shared user data"
START_TRIES = 3
# What desktop-shell.exe's message box says when it cannot show its window.
NO_WINDOW_MESSAGE = (
    "VA Dorodu Dedudoz could not open its window. It needs the Microsoft "
    "Edge WebView2 Runtime, which is missing on this computer or could not "
    "start.\r\n\r\nMicrosoft offers the runtime at "
    "https://developer.microsoft.com/microsoft-edge/webview2/"
)


class Prefix:
    def __init__(self, display=None):
        self.root = tempfile.mkdtemp(prefix="wine-", dir=os.environ.get("TEST_TMPDIR"))
        self.path = os.path.join(self.root, "prefix")
        shutil.copytree(BASE_PREFIX, self.path, symlinks=True, ignore=_user_temp_files)
        self.env = {
            **os.environ,
            "WINEPREFIX": self.path,
            "WINEDEBUG": WINEDEBUG,
            "WINEARCH": "win64",
            "WINEDLLOVERRIDES": OVERRIDES,
        }
        self.env.pop("WAYLAND_DISPLAY", None)
        if display:
            self.env["DISPLAY"] = display
        else:
            self.env.pop("DISPLAY", None)

    def user_dir(self):
        return os.path.join(self.path, "drive_c", "users", os.environ.get("USER", "root"))

    def start(self, *args, **kwargs):
        return subprocess.Popen([WINE, *args], env=self.env, **kwargs)

    def run(self, *args, timeout=120, check=True):
        for attempt in range(START_TRIES):
            result = subprocess.run(
                [WINE, *args], env=self.env, capture_output=True, timeout=timeout
            )
            if NOT_STARTED not in result.stderr:
                break
        if check and result.returncode != 0:
            raise AssertionError(
                f"{args}: exit {result.returncode}: " f"{result.stdout!r} {result.stderr!r}"
            )
        return result

    def reg(self, *args):
        """Runs reg.exe with these arguments, for changes that may be made
        twice (add or delete with /f). Under load Wine's reg.exe now and then
        exits 1 without a word; that case is tried again."""
        for attempt in range(3):
            result = self.run("reg", *args, check=False)
            if result.returncode == 0 or result.stdout or result.stderr:
                break
            time.sleep(1)
        if result.returncode != 0:
            raise AssertionError(
                f"reg {args}: exit {result.returncode}: {result.stdout!r} {result.stderr!r}"
            )
        return result

    def read_window(self, reader, title):
        """The fields that window_reader.exe prints for the window with this
        title, as (name, value) pairs; None while there is no such window."""
        result = self.run(reader, title, check=False, timeout=30)
        if result.returncode != 0:
            return None
        unescape = {"r": "\r", "n": "\n", "\\": "\\"}
        return [
            tuple(re.sub(r"\\(.)", lambda m: unescape[m.group(1)], line).split("=", 1))
            for line in result.stdout.decode("utf-8").splitlines()
        ]

    def wait_idle(self, timeout=120):
        """Waits until every Windows process of this prefix has ended."""
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=timeout, check=True)

    def close(self):
        self.wait_idle()
        shutil.rmtree(self.root, ignore_errors=True)


def _user_temp_files(directory, names):
    """What the copy leaves out: the users' temporary files, other tests'
    scratch in the base prefix, which may go while it is being copied."""
    users = os.path.dirname(os.path.dirname(directory))
    in_temp = os.path.basename(directory) == "Temp" and os.path.basename(users) == "users"
    return names if in_temp else []


def display_and_prefix(test, size):
    """A private Xvfb and a prefix that shows its windows there, both ended
    when the test is."""
    display = harness.Xvfb(size)
    test.addCleanup(display.stop)
    prefix = Prefix(display.display)
    test.addCleanup(prefix.close)
    return display, prefix


def files_under(path):
    found = set()
    for dirpath, dirnames, filenames in os.walk(path):
        for name in dirnames + filenames:
            found.add(os.path.relpath(os.path.join(dirpath, name), path))
    return found


def answer_no_window_box(test, display, fields, shell):
    """Checks desktop-shell.exe's message box (fields as window_reader read
    them), answers it as a user would, with a click on OK, and expects exit
    status 1 with nothing written."""
    test.assertEqual(fields[0], ("class", "#32770"), "a dialog box")
    test.assertEqual(dict(fields)["windows"], "1", "the message box and nothing else")
    # With no window of the program's left to own it, it keeps itself in front.
    test.assertEqual((dict(fields)["topmost"], dict(fields)["foreground"]), ("1", "1"), "in front")
    test.assertEqual([v for k, v in fields if k == "text"], [NO_WINDOW_MESSAGE])
    buttons = [v.split(" ") for k, v in fields if k == "button"]
    test.assertEqual([b[0] for b in buttons], ["OK"])
    left, top, right, bottom = (int(v) for v in buttons[0][1:])
    display.xdotool("mousemove", str((left + right) // 2), str((top + bottom) // 2), "click", "1")
    out, err = shell.communicate(timeout=60)
    test.assertEqual(shell.returncode, 1)
    test.assertEqual((out, err), (b"", b""), "writes nothing")
