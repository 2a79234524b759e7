"""The NSIS installer under Wine, silently as an administrator would script it
(/S). Wine has no WebView2 runtime; where a test needs one, it registers the
runtime's version the way the runtime's own installer does, and nothing more,
since the installer only reads that key."""

import os
import shlex
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
import wine  # noqa: E402

INSTALLER = os.environ["DESKTOP_SHELL_INSTALLER"]
SHELL = os.environ["DESKTOP_SHELL_EXE"]
READER = os.environ["WINDOW_READER_EXE"]
PRODUCT = "VA Dorodu Dedudoz"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\DesktopShell"
CLIENT = r"Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
PER_USER = "HKCU\\Software\\" + CLIENT
PER_MACHINE = "HKLM\\SOFTWARE\\WOW6432Node\\" + CLIENT
# The temporary folder: Windows' place and Wine's.
TEMP = (os.path.join("AppData", "Local", "Temp"), "Temp")
PROGRAM = os.path.join("AppData", "Local", "Programs", PRODUCT, "desktop-shell.exe")
SHORTCUT = os.path.join("AppData", "Roaming", "Microsoft", "Windows", "Start Menu",
                        "Programs", PRODUCT + ".lnk")


class Installer(unittest.TestCase):
    def setUp(self):
        self.display, self.prefix = wine.display_and_prefix(self, "1024x768x24")
        self.home = self.prefix.user_dir()

    def files(self):
        """The user's files, less the temporary folder: NSIS unpacks its
        plug-ins there, and its uninstaller runs from a copy there that
        Windows removes at the next restart."""
        return {f for f in wine.files_under(self.home)
                if f not in TEMP and not f.startswith(tuple(t + os.sep for t in TEMP))}

    def register_runtime(self, key, version):
        self.prefix.run("reg", "add", key, "/v", "pv", "/t", "REG_SZ", "/d", version, "/f")

    def unregister_runtime(self, key):
        self.prefix.run("reg", "delete", key, "/f")

    def install(self):
        return self.prefix.run(INSTALLER, "/S", check=False).returncode

    def registered(self, value):
        result = self.prefix.run("reg", "query", UNINSTALL_KEY, "/v", value, check=False)
        if result.returncode != 0:
            return None
        line = [l for l in result.stdout.decode().splitlines() if value in l][0]
        return line.split("REG_SZ", 1)[1].strip()

    def test_refuses_without_the_runtime(self):
        before = self.files()
        # No key; and the values that Microsoft counts as not installed.
        cases = [(None, None), (PER_USER, ""), (PER_MACHINE, "0.0.0.0")]
        for key, version in cases:
            with self.subTest(key=key, version=version):
                if key:
                    self.register_runtime(key, version)
                self.assertEqual(self.install(), 2)
                self.assertEqual(self.files(), before)
                if key:
                    self.unregister_runtime(key)
        self.assertIsNone(self.registered("DisplayName"))

    def test_tells_the_user_where_to_get_the_runtime(self):
        before = self.files()
        setup = self.prefix.start(INSTALLER)
        self.addCleanup(lambda: setup.poll() is None and setup.kill())
        title = PRODUCT + " Setup"
        self.display.find_window(title, timeout=60)
        fields = harness.wait_until(lambda: self.prefix.read_window(READER, title), 30, 0.2,
                                    "the message")
        texts = [v for k, v in fields if k == "text"]
        self.assertEqual(len(texts), 1)
        self.assertIn("needs the Microsoft Edge WebView2 Runtime", texts[0])
        self.assertIn("https://developer.microsoft.com/microsoft-edge/webview2/", texts[0])
        buttons = {v.split(" ")[0]: v.split(" ")[1:] for k, v in fields if k == "button"}
        self.assertEqual(sorted(buttons), ["&No", "&Yes"])

        # "No": nothing opens, nothing is installed.
        left, top, right, bottom = (int(v) for v in buttons["&No"])
        self.display.xdotool("mousemove", str((left + right) // 2),
                             str((top + bottom) // 2), "click", "1")
        self.assertEqual(setup.wait(60), 2)
        self.assertEqual(self.files(), before)

    def test_installs_with_a_per_machine_runtime(self):
        self.register_runtime(PER_MACHINE, "131.0.2903.112")
        self.assertEqual(self.install(), 0)
        self.assertTrue(os.path.isfile(os.path.join(self.home, PROGRAM)))

    def test_installs_and_uninstalls_leaving_nothing_behind(self):
        self.register_runtime(PER_USER, "131.0.2903.112")
        before = self.files()
        self.assertEqual(self.install(), 0)

        with open(os.path.join(self.home, PROGRAM), "rb") as got, open(SHELL, "rb") as built:
            self.assertEqual(got.read(), built.read())
        with open(os.path.join(self.home, SHORTCUT), "rb") as f:
            self.assertIn("desktop-shell.exe".encode("utf-16-le"), f.read())
        self.assertEqual(self.registered("DisplayName"), PRODUCT)
        folder = os.path.dirname(PROGRAM)
        self.assertEqual(self.files() - before, {
            os.path.dirname(folder), folder, PROGRAM,
            os.path.join(folder, "uninstall.exe"), SHORTCUT} - before)

        # The uninstaller as the system's app list starts it, silently.
        quiet = shlex.split(self.registered("QuietUninstallString"), posix=False)
        self.assertEqual(quiet[1:], ["/S"])
        self.prefix.run(quiet[0].strip('"'), *quiet[1:])
        self.prefix.wait_idle()  # the copy it started ends
        self.assertEqual(self.files(), before)
        self.assertIsNone(self.registered("DisplayName"))


if __name__ == "__main__":
    unittest.main()
