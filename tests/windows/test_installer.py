"""The NSIS installer and its uninstaller under Wine, silently as an
administrator's script would run them (/S) and as a user would, clicking.

Wine has no WebView2 runtime. Where a test needs one, it registers the
runtime's folder where the runtime's own installer does, and nothing more:
the program's loader (the webview header's) and the installer read only that
before the runtime would start. Where a test needs the program running, the
holder program stands in for it under the same name, from the same folder."""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
import wine  # noqa: E402

INSTALLER = os.environ["DESKTOP_SHELL_INSTALLER"]
SHELL = os.environ["DESKTOP_SHELL_EXE"]
READER = os.environ["WINDOW_READER_EXE"]
LOOKUP = os.environ["WEBVIEW2_LOOKUP_EXE"]
HOLDER = os.environ["HOLDER_EXE"]
PRODUCT = "VA Dorodu Dedudoz"
SETUP_TITLE = PRODUCT + " Setup"
# The installer's own window: its pages add a blank to the title.
PAGES_TITLE = SETUP_TITLE + " "

# The installer's exit statuses, as docs/windows.md lists them.
DONE, NO_RUNTIME, IN_USE, WRITE_FAILED = 0, 3, 4, 5

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\DesktopShell"
STABLE = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
# Where the runtime's installer registers the runtime's folder, whose name is
# its version; and the key with its version alone, which the program's loader
# does not read.
CLIENT_STATE = r"SOFTWARE\Microsoft\EdgeUpdate\ClientState" + "\\" + STABLE
CLIENTS = r"SOFTWARE\Microsoft\EdgeUpdate\Clients" + "\\" + STABLE
RUNTIME_HOME = r"C:\Program Files (x86)\Microsoft\EdgeWebView\Application"
RUNTIME = RUNTIME_HOME + r"\131.0.2903.112"

# The temporary folder: Windows' place and Wine's.
TEMP = (os.path.join("AppData", "Local", "Temp"), "Temp")
FOLDER = os.path.join("AppData", "Local", "Programs", PRODUCT)
PROGRAM = os.path.join(FOLDER, "desktop-shell.exe")
UNINSTALLER = os.path.join(FOLDER, "uninstall.exe")
SHORTCUT = os.path.join(
    "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs", PRODUCT + ".lnk"
)


def machine(folder, view="32"):
    """The runtime's folder registered for every user, as its installer does
    (a 32-bit program, so in the 32-bit view of the registry)."""
    return ("HKLM", CLIENT_STATE, "EBWebView", folder, view)


def user(folder):
    return ("HKCU", CLIENT_STATE, "EBWebView", folder, "32")


def version(text):
    return RUNTIME_HOME + "\\" + text


# Registry states, and whether the program's loader finds a runtime there
# (read off webview.h: the third number of the version must be at least 1150,
# per machine first).
RUNTIME_STATES = [
    ("nothing registered", [], False),
    ("per machine", [machine(RUNTIME)], True),
    ("per user", [user(RUNTIME)], True),
    ("per machine, a build below the minimum", [machine(version("99.0.1149.0"))], False),
    ("per machine, the minimum build", [machine(version("99.0.1150.0"))], True),
    ("per user, a build below the minimum", [user(version("99.0.1149.0"))], False),
    (
        "per machine too old, per user new enough",
        [machine(version("99.0.1149.0")), user(RUNTIME)],
        True,
    ),
    (
        "per machine new enough, per user too old",
        [machine(RUNTIME), user(version("99.0.1149.0"))],
        True,
    ),
    (
        "the version alone, in the key the loader does not read",
        [
            ("HKLM", CLIENTS, "pv", "131.0.2903.112", "32"),
            ("HKCU", CLIENTS, "pv", "131.0.2903.112", "32"),
        ],
        False,
    ),
    ("per machine in the 64-bit view only", [machine(RUNTIME, view="64")], False),
    ("an empty folder name", [user("")], False),
    ("the version counted as no runtime", [machine(version("0.0.0.0"))], False),
    ("a version without its folder", [machine("131.0.2903.112")], False),
    ("a folder ending in a backslash", [machine(RUNTIME + "\\")], False),
    ("a folder with forward slashes", [machine(RUNTIME.replace("\\", "/"))], False),
    ("two numbers only", [machine(version("131.0"))], False),
    ("leading zeros in the build", [machine(version("131.0.01150.0"))], True),
    (
        "a build past 32 bits that a 32-bit sum wraps to the minimum",
        [machine(version("131.0.4294968446.0"))],
        False,
    ),
    ("the largest build a long holds", [machine(version("131.0.2147483647.0"))], True),
    ("a build followed by letters", [machine(version("131.0.2903b.1"))], True),
    ("a negative build", [machine(version("131.0.-2903.1"))], False),
]


class Installer(unittest.TestCase):
    def setUp(self):
        self.display, self.prefix = wine.display_and_prefix(self, "1024x768x24")
        self.home = self.prefix.user_dir()
        self.windows_home = "C:\\users\\" + os.path.basename(self.home)
        self.runtime_keys = set()  # the keys register() wrote

    # --- the machine -----------------------------------------------------

    def files(self):
        """The user's files, less the temporary folder: NSIS unpacks its
        plug-ins there, and its uninstaller runs from a copy there that
        Windows removes at the next restart."""
        return {
            f
            for f in wine.files_under(self.home)
            if f not in TEMP and not f.startswith(tuple(t + os.sep for t in TEMP))
        }

    def snapshot(self):
        """Every file of the user's with its content, and the uninstall
        entry: what "nothing changed" compares."""
        contents = {}
        for name in self.files():
            path = os.path.join(self.home, name)
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    contents[name] = hashlib.sha256(f.read()).hexdigest()
            else:
                contents[name] = "folder"
        entry = self.prefix.run("reg", "query", UNINSTALL_KEY, check=False).stdout
        return contents, entry

    def register(self, *registrations):
        """Sets the runtime's registration to these alone, each in its
        registry view."""
        for root, key, view in self.runtime_keys:
            self.prefix.reg("delete", root + "\\" + key, "/f", "/reg:" + view)
        self.runtime_keys = set()
        for root, key, name, data, view in registrations:
            self.prefix.reg(
                "add",
                root + "\\" + key,
                "/v",
                name,
                "/t",
                "REG_SZ",
                "/d",
                data,
                "/f",
                "/reg:" + view,
            )
            self.runtime_keys.add((root, key, view))

    def windows_path(self, name):
        return self.windows_home + "\\" + name.replace(os.sep, "\\")

    def registered(self, value):
        result = self.prefix.run("reg", "query", UNINSTALL_KEY, "/v", value, check=False)
        if result.returncode != 0:
            return None
        line = [l for l in result.stdout.decode().splitlines() if value in l][0]
        return line.split("REG_SZ", 1)[1].strip()

    # --- the programs ----------------------------------------------------

    def install(self):
        return self.prefix.run(INSTALLER, "/S", check=False).returncode

    def quiet_uninstall(self):
        """The registered silent uninstall, run as Windows runs a command
        line: the program, then the rest of the line as it stands."""
        command = re.fullmatch(r'"([^"]+)" (.*)', self.registered("QuietUninstallString"))
        return self.prefix.run(
            command.group(1), *command.group(2).split(" "), check=False
        ).returncode

    def hold(self, *args):
        """Starts the holder (or the installed copy of it) and waits until it
        holds; ended when the test ends, or by release()."""
        for attempt in range(wine.START_TRIES):
            holder = self.prefix.start(
                *args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE
            )
            self.addCleanup(self.release, holder)
            said = holder.stdout.readline()
            # Ended before a word: Wine may have failed to start it (see wine.py).
            if said or wine.NOT_STARTED not in holder.communicate()[1]:
                break
        self.assertEqual(said, b"ready\n")
        return holder

    def release(self, holder):
        if holder.poll() is None:
            holder.stdin.close()
            self.assertEqual(holder.wait(60), 0)
        holder.stdout.close()
        holder.stderr.close()

    def install_holder_as_program(self):
        """An install whose program is the holder: so that "the program runs"
        can be had without the WebView2 runtime."""
        self.register(user(RUNTIME))
        self.assertEqual(self.install(), DONE)
        shutil.copyfile(HOLDER, os.path.join(self.home, PROGRAM))

    def busy_ways(self, uninstaller=True):
        """The ways the installed files can be busy, each as the holder's
        command line: the program running, or a file of it held open by
        another program."""
        ways = [
            ("the program runs", (self.windows_path(PROGRAM),)),
            ("another program holds the program's file", (HOLDER, self.windows_path(PROGRAM))),
        ]
        if uninstaller:
            ways.append(
                (
                    "another program holds the uninstaller's file",
                    (HOLDER, self.windows_path(UNINSTALLER)),
                )
            )
        return ways

    def message(self, title):
        fields = harness.wait_until(
            lambda: self.prefix.read_window(READER, title), 60, 0.2, "the message"
        )
        texts = [v for k, v in fields if k == "text"]
        buttons = {
            v.rsplit(" ", 4)[0]: [int(n) for n in v.rsplit(" ", 4)[1:]]
            for k, v in fields
            if k == "button"
        }
        return texts, buttons

    def button(self, title, text):
        """Where the button with this text is, once the window has it."""
        return harness.wait_until(
            lambda: self.message(title)[1].get(text), 60, 0.2, f"the button {text}"
        )

    def click(self, rect):
        left, top, right, bottom = rect
        self.display.xdotool(
            "mousemove", str((left + right) // 2), str((top + bottom) // 2), "click", "1"
        )

    # --- the tests -------------------------------------------------------

    def test_runtime_check_agrees_with_the_program(self):
        # Any program left running keeps Wine's server up between the many
        # short runs below, which would each start it again.
        self.hold(HOLDER)
        for name, registrations, found in RUNTIME_STATES:
            with self.subTest(name):
                self.register(*registrations)
                before = self.snapshot()
                lookup = self.prefix.run(LOOKUP, check=False)
                self.assertEqual(
                    lookup.stdout.decode().split(),
                    ["found" if found else "none"],
                    "the program's loader",
                )
                status = self.install()
                self.assertEqual(status, DONE if found else NO_RUNTIME, "the installer")
                if found:
                    with open(os.path.join(self.home, PROGRAM), "rb") as got, open(
                        SHELL, "rb"
                    ) as built:
                        self.assertEqual(got.read(), built.read())
                else:
                    self.assertEqual(self.snapshot(), before)

    def test_tells_the_user_where_to_get_the_runtime(self):
        before = self.files()
        setup = self.prefix.start(INSTALLER)
        self.addCleanup(lambda: setup.poll() is None and setup.kill())
        self.display.find_window(SETUP_TITLE, timeout=60)
        texts, buttons = self.message(SETUP_TITLE)
        self.assertEqual(len(texts), 1)
        self.assertIn("needs the Microsoft Edge WebView2 Runtime", texts[0])
        self.assertIn("https://developer.microsoft.com/microsoft-edge/webview2/", texts[0])
        self.assertEqual(sorted(buttons), ["&No", "&Yes"])

        # "No": nothing opens, nothing is installed.
        self.click(buttons["&No"])
        self.assertEqual(setup.wait(60), NO_RUNTIME)
        self.assertEqual(self.files(), before)

    def test_installs_and_uninstalls_leaving_nothing_behind(self):
        self.register(user(RUNTIME))
        before = self.files()
        self.assertEqual(self.install(), DONE)

        with open(os.path.join(self.home, PROGRAM), "rb") as got, open(SHELL, "rb") as built:
            self.assertEqual(got.read(), built.read())
        with open(os.path.join(self.home, SHORTCUT), "rb") as f:
            self.assertIn("desktop-shell.exe".encode("utf-16-le"), f.read())
        self.assertEqual(self.registered("DisplayName"), PRODUCT)
        self.assertEqual(
            self.files() - before,
            {os.path.dirname(FOLDER), FOLDER, PROGRAM, UNINSTALLER, SHORTCUT} - before,
        )

        # The uninstaller as the system's app list starts it, silently: in
        # place, so that its status reaches the caller.
        self.assertEqual(
            self.registered("QuietUninstallString"),
            '"{}" /S _?={}'.format(self.windows_path(UNINSTALLER), self.windows_path(FOLDER)),
        )
        self.assertEqual(self.quiet_uninstall(), DONE)
        self.assertIsNone(self.registered("DisplayName"))
        self.assertFalse(os.path.exists(os.path.join(self.home, PROGRAM)))
        self.prefix.wait_idle()  # the copy that removes the uninstaller ends
        self.assertEqual(self.files(), before)

    def test_upgrade_waits_for_a_running_copy(self):
        self.install_holder_as_program()
        for way, holder in self.busy_ways():
            with self.subTest(way):
                held = self.hold(*holder)
                before = self.snapshot()
                self.assertEqual(self.install(), IN_USE)
                self.assertEqual(self.snapshot(), before, "nothing changed")
                self.release(held)

        # Once free, every file is the new one, and nothing else is there.
        folder = set(os.listdir(os.path.join(self.home, FOLDER)))
        self.assertEqual(self.install(), DONE)
        self.assertEqual(set(os.listdir(os.path.join(self.home, FOLDER))), folder)
        with open(os.path.join(self.home, PROGRAM), "rb") as got, open(SHELL, "rb") as built:
            self.assertEqual(got.read(), built.read())

    def test_keeps_the_old_install_when_a_file_cannot_be_written(self):
        # The names the installer writes and moves the files under, taken by
        # something that is not the install's: a folder, or a leftover file
        # that another program holds open.
        self.install_holder_as_program()
        folder = os.path.join(self.home, FOLDER)
        for name in (
            "desktop-shell.exe.new",
            "uninstall.exe.new",
            "desktop-shell.exe.old",
            "uninstall.exe.old",
        ):
            with self.subTest(f"a folder named {name}"):
                os.mkdir(os.path.join(folder, name))
                before = self.snapshot()
                self.assertEqual(self.install(), WRITE_FAILED)
                self.assertEqual(self.snapshot(), before, "nothing changed")
                os.rmdir(os.path.join(folder, name))
            with self.subTest(f"{name} held open"):
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(b"left over")
                held = self.hold(HOLDER, self.windows_path(os.path.join(FOLDER, name)))
                before = self.snapshot()
                self.assertEqual(self.install(), WRITE_FAILED)
                self.assertEqual(self.snapshot(), before, "nothing changed")
                self.release(held)
                os.remove(os.path.join(folder, name))

    def test_asks_the_user_to_close_the_program(self):
        self.install_holder_as_program()
        held = self.hold(self.windows_path(PROGRAM))
        before = self.snapshot()

        # "Cancel": nothing changes.
        setup = self.prefix.start(INSTALLER)
        self.addCleanup(lambda: setup.poll() is None and setup.kill())
        texts, buttons = self.message(SETUP_TITLE)
        self.assertEqual(len(texts), 1)
        self.assertIn(PRODUCT + " is running", texts[0])
        self.assertIn(self.windows_path(PROGRAM), texts[0])
        self.assertEqual(sorted(buttons), ["&Retry", "Cancel"])
        self.click(buttons["Cancel"])
        self.assertEqual(setup.wait(60), IN_USE)
        self.assertEqual(self.snapshot(), before)

        # The user closes the program and retries: the installer goes on to
        # its pages and installs.
        setup = self.prefix.start(INSTALLER)
        texts, buttons = self.message(SETUP_TITLE)
        self.release(held)
        self.click(buttons["&Retry"])
        self.click(self.button(PAGES_TITLE, "&Install"))
        self.click(self.button(PAGES_TITLE, "&Close"))
        self.assertEqual(setup.wait(60), DONE)
        with open(os.path.join(self.home, PROGRAM), "rb") as got, open(SHELL, "rb") as built:
            self.assertEqual(got.read(), built.read())
        self.assertEqual(self.registered("DisplayName"), PRODUCT)

    def test_uninstall_waits_for_a_running_copy(self):
        before_install = self.files()
        self.install_holder_as_program()
        # The uninstaller's own file is the one it runs from.
        for way, holder in self.busy_ways(uninstaller=False):
            with self.subTest(way):
                held = self.hold(*holder)
                before = self.snapshot()
                self.assertEqual(self.quiet_uninstall(), IN_USE)
                self.assertEqual(self.snapshot(), before, "nothing changed")
                self.release(held)

        self.assertEqual(self.quiet_uninstall(), DONE)
        self.prefix.wait_idle()
        self.assertEqual(self.files(), before_install)
        self.assertIsNone(self.registered("DisplayName"))


if __name__ == "__main__":
    unittest.main()
