"""The Debian package as a user gets it: built by CPack from this build tree,
unpacked into a scratch root, checked with Debian's own tools, and started
from its launcher entry on Xvfb."""

import configparser
import ctypes
import glob
import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import harness

BUILD_DIR = os.environ.get("DESKTOP_SHELL_BUILD_DIR", "")
CPACK = os.environ.get("CPACK", "cpack")
VERSION = os.environ.get("DESKTOP_SHELL_VERSION", "")

# Each of these must be among the package's dependencies: the libraries the
# program links and the URL handler it starts.
EXPECTED_DEPENDS = ["libgtk-3-0", "libwebkit2gtk-4.1-0", "liburiparser1", "xdg-utils"]
ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512]


def run(cmd, **kwargs):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=240, **kwargs)


def parse_depends(field):
    """ "a (>= 1), b | c" -> [[("a", ">=", "1")], [("b", None, None), ("c", None, None)]]"""
    groups = []
    for group in field.split(","):
        alternatives = []
        for alt in group.split("|"):
            name, _, rest = alt.strip().partition(" ")
            op, _, version = rest.strip(" ()").partition(" ")
            alternatives.append((name, op or None, version or None))
        groups.append(alternatives)
    return groups


def installed_here(name, op, version):
    """Whether this machine has the package at a version the relation allows,
    that is whether dpkg -i would accept the dependency."""
    result = run(["dpkg-query", "-W", "-f", "${db:Status-Status} ${Version}\n", name])
    for line in result.stdout.splitlines():
        status, _, have = line.partition(" ")
        if status == "installed" and (
            op is None or run(["dpkg", "--compare-versions", have, op, version]).returncode == 0
        ):
            return True
    return False


def become_subreaper():
    """The launcher starts the program and exits; as subreaper this test
    becomes the program's parent, so it can wait for it and read its status."""
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_CHILD_SUBREAPER = 36
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def wait_for_exit(pid, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.05)
    raise AssertionError(f"process {pid} still runs after {timeout}s")


def end_if_running(pid):
    try:
        if os.waitpid(pid, os.WNOHANG)[0] == 0:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
    except ChildProcessError:
        pass


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not BUILD_DIR:
            raise unittest.SkipTest("DESKTOP_SHELL_BUILD_DIR is not set")
        cls.scratch = tempfile.mkdtemp(prefix="desktop-shell-deb-")
        # -B: CPack's staging and the .deb go to a folder of this test's own,
        # so nothing is written into the shared build tree.
        built = run(
            [
                CPACK,
                "-G",
                "DEB",
                "--config",
                os.path.join(BUILD_DIR, "CPackConfig.cmake"),
                "-B",
                cls.scratch,
            ]
        )
        if built.returncode != 0:
            shutil.rmtree(cls.scratch, ignore_errors=True)
            raise AssertionError(f"cpack failed:\n{built.stdout}\n{built.stderr}")
        (cls.deb,) = glob.glob(os.path.join(cls.scratch, "*.deb"))
        cls.root = os.path.join(cls.scratch, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True, timeout=60)
        (cls.entry_path,) = glob.glob(os.path.join(cls.root, "usr/share/applications/*.desktop"))
        entry = configparser.ConfigParser(interpolation=None, strict=True)
        entry.optionxform = str
        entry.read(cls.entry_path, encoding="utf-8")
        cls.entry = entry["Desktop Entry"]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.strip()

    def test_control_fields(self):
        self.assertEqual(self.field("Package"), "desktop-shell")
        self.assertEqual(self.field("Version"), VERSION)
        self.assertRegex(self.field("Maintainer"), r"^[^<>]+ <[^<>@\s]+@[^<>@\s]+>$")
        summary, _, extended = self.field("Description").partition("\n")
        self.assertTrue(summary.strip() and extended.strip())

        depends = parse_depends(self.field("Depends"))
        names = {name for group in depends for name, _, _ in group}
        for expected in EXPECTED_DEPENDS:
            with self.subTest(depends=expected):
                self.assertIn(expected, names)
        for group in depends:
            with self.subTest(satisfiable=group):
                self.assertTrue(
                    any(installed_here(*alt) for alt in group),
                    f"dpkg -i would refuse the package: {group} is not installed",
                )

    def test_a_dictionary_recommended(self):
        """Spell checking needs one; any of Debian's hunspell dictionaries
        will do, the American English one where there is none."""
        recommends = parse_depends(self.field("Recommends"))
        alternatives = [name for group in recommends for name, _, _ in group]
        self.assertIn("hunspell-dictionary", alternatives)
        self.assertIn("hunspell-en-us", alternatives)

    def test_lintian_reports_no_errors(self):
        result = run(["lintian", "--fail-on", "error", self.deb])
        errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], result.stdout)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_installed_files(self):
        result = run(["desktop-file-validate", self.entry_path])
        self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))
        self.assertEqual(self.entry["Name"], harness.TITLE)
        self.assertEqual(self.entry["Categories"], "Network;")

        icon = self.entry["Icon"]
        hicolor = os.path.join(self.root, "usr/share/icons/hicolor")
        expected = [f"scalable/apps/{icon}.svg"] + [f"{n}x{n}/apps/{icon}.png" for n in ICON_SIZES]
        for path in expected:
            with self.subTest(icon=path):
                self.assertTrue(os.path.isfile(os.path.join(hicolor, path)))
        for n in ICON_SIZES:
            with self.subTest(size=n):
                with open(os.path.join(hicolor, f"{n}x{n}/apps/{icon}.png"), "rb") as f:
                    header = f.read(24)
                self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
                self.assertEqual(
                    (int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")),
                    (n, n),
                )

        program = shlex.split(self.entry["Exec"])[0]
        self.assertEqual(
            shutil.which(program, path=os.path.join(self.root, "usr/bin")),
            os.path.join(self.root, "usr/bin/desktop-shell"),
        )
        for doc in ["copyright", "changelog.gz"]:
            with self.subTest(doc=doc):
                self.assertTrue(
                    os.path.isfile(os.path.join(self.root, "usr/share/doc/desktop-shell", doc))
                )

    def test_launcher_entry_starts_the_installed_program(self):
        become_subreaper()
        installed = os.path.join(self.root, "usr/bin/desktop-shell")
        with harness.Session(start_shell=False) as s:
            # The launcher finds Exec on PATH, where the unpacked root's
            # usr/bin comes first, as /usr/bin would after dpkg -i.
            s.path_dirs = [s.handler.dir, os.path.dirname(installed)]
            s.command = ["gio", "launch", self.entry_path]
            s.shell = s.start_shell()
            self.assertEqual(s.shell.wait(), 0, s.shell.output())

            wid = s.display.find_window()
            xprop = run(
                ["xprop", "-id", wid, "WM_CLASS", "_NET_WM_PID"],
                env={**os.environ, "DISPLAY": s.display.display},
            ).stdout
            props = dict(line.split(" = ", 1) for line in xprop.splitlines())
            pid = int(props["_NET_WM_PID(CARDINAL)"])
            try:
                self.assertEqual(os.path.realpath(f"/proc/{pid}/exe"), os.path.realpath(installed))
                instance, window_class = shlex.split(props["WM_CLASS(STRING)"].replace(",", " "))
                # GNOME matches StartupWMClass against the instance name first
                # (and on Wayland against the app id, the same name); KDE
                # against the class, ignoring case.
                self.assertEqual(self.entry["StartupWMClass"], instance)
                self.assertEqual(self.entry["StartupWMClass"].lower(), window_class.lower())
                self.assertEqual(s.display.window_name(wid), harness.TITLE)

                s.display.close_window(wid)
                self.assertEqual(wait_for_exit(pid), 0)
            finally:
                end_if_running(pid)


if __name__ == "__main__":
    unittest.main()
