"""The README's scripts as a user meets them: scripts/run.sh with the real
shell and stand-in, and when the stand-in cannot start; which packages
scripts/setup.sh would install; the Windows test without dotnet."""

import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import unittest
import urllib.request

import harness

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
RUN = os.path.join(ROOT, "scripts", "run.sh")
SETUP = os.path.join(ROOT, "scripts", "setup.sh")
WINE_TESTS = os.path.join(ROOT, "tests", "windows", "run-wine-tests")
WEBVIEW_INCLUDE_DIR = os.environ.get("WEBVIEW_INCLUDE_DIR", "")
WINDOWS_TESTS = os.environ.get("DESKTOP_SHELL_WINDOWS_TESTS", "") == "ON"


def path_without(workdir, *names):
    """A PATH holding every program of this one but the named ones, so a
    script sees a machine that lacks them."""
    farm = os.path.join(workdir, "path-without-" + "-".join(names))
    os.makedirs(farm)
    for folder in os.environ["PATH"].split(os.pathsep):
        if not os.path.isdir(folder):
            continue
        for entry in os.listdir(folder):
            link = os.path.join(farm, entry)
            if entry not in names and not os.path.lexists(link):
                os.symlink(os.path.join(folder, entry), link)
    return farm


def private_env(workdir, **extra):
    home = os.path.join(workdir, "home")
    os.makedirs(home, exist_ok=True)
    env = {
        "HOME": home,
        "XDG_RUNTIME_DIR": workdir,
        "PATH": os.environ["PATH"],
        "LANG": "C.UTF-8",
        "NO_AT_BRIDGE": "1",
        "PYTHONDONTWRITEBYTECODE": "1",
    }
    env.update(extra)
    return env


class Scratch(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="desktop-shell-scripts-")
        self.addCleanup(shutil.rmtree, self.workdir, ignore_errors=True)


class RunScript(Scratch):
    def test_stops_with_a_message_when_the_standin_cannot_listen(self):
        taken = socket.socket()
        taken.bind(("127.0.0.1", 0))
        taken.listen()
        self.addCleanup(taken.close)
        port = taken.getsockname()[1]
        # Stands in for the shell, which must not be started at all.
        shell = harness.Recorder(self.workdir, name="shell", program="desktop-shell")
        env = private_env(self.workdir, STANDIN_PORT=str(port), DESKTOP_SHELL=shell.path)
        result = subprocess.run(
            ["bash", RUN],
            env=env,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=60,
        )
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("run.sh: the stand-in web application did not start", result.stderr)
        self.assertIn(f"is port {port} taken?", result.stderr)
        self.assertEqual(shell.calls(), [])

    def test_opens_the_shell_on_the_standin_and_stops_it_with_the_window(self):
        display = harness.Xvfb()
        self.addCleanup(display.stop)
        out_path = os.path.join(self.workdir, "run.out")
        env = private_env(self.workdir, DISPLAY=display.display, DESKTOP_SHELL=harness.SHELL)
        with open(out_path, "w") as out:
            run = subprocess.Popen(
                ["bash", RUN],
                env=env,
                stdin=subprocess.DEVNULL,
                stdout=out,
                stderr=subprocess.STDOUT,
                start_new_session=True,
            )
        self.addCleanup(self.stop_group, run)

        def announced_port():
            with open(out_path) as f:
                found = re.search(r"stand-in application on http://127\.0\.0\.1:(\d+)/", f.read())
            return found and int(found.group(1))

        port = harness.wait_until(announced_port, 30, 0.05, "the stand-in's address")
        wid = display.find_window()
        shell_pid = display.xdotool("getwindowpid", wid).strip()
        with open(f"/proc/{shell_pid}/environ", "rb") as f:
            shell_env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
        self.assertEqual(shell_env[b"ZUV_SERVER"], f"http://127.0.0.1:{port}".encode())
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/app?desktop=1", timeout=10) as r:
            self.assertEqual(r.status, 200)

        display.close_window(wid)
        status = run.wait(30)
        with open(out_path) as f:
            self.assertEqual(status, 0, f.read())
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", port), timeout=5).close()

    @staticmethod
    def stop_group(proc):
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(30)


class SetupScript(Scratch):
    def layer(self, name, path):
        result = subprocess.run(
            ["bash", SETUP, "--dry-run", name],
            env={"PATH": path},
            capture_output=True,
            text=True,
            timeout=60,
        )
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = dict(line.split(":", 1) for line in result.stdout.splitlines())
        return lines[f"{name} layer"].split()

    def test_debian_npm_only_where_no_npm_is_on_path(self):
        bare = path_without(self.workdir, "npm")
        # Stands in for the npm that a Node.js from elsewhere brings.
        own_npm = os.path.join(self.workdir, "node-bin")
        os.makedirs(own_npm)
        with open(os.path.join(own_npm, "npm"), "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(os.path.join(own_npm, "npm"), 0o755)
        for name, path, wants_npm in [
            ("no npm", bare, True),
            ("Node's npm", own_npm + os.pathsep + bare, False),
        ]:
            for layer in ["build", "test"]:
                with self.subTest(name, layer=layer):
                    self.assertEqual("npm" in self.layer(layer, path), wants_npm)


class WindowsTest(Scratch):
    @unittest.skipUnless(WINDOWS_TESTS, "this build does not test the Windows build")
    def test_skipped_with_the_remedy_without_dotnet(self):
        env = private_env(self.workdir, PATH=path_without(self.workdir, "dotnet"))
        header = [f"-DWEBVIEW_INCLUDE_DIR={WEBVIEW_INCLUDE_DIR}"] if WEBVIEW_INCLUDE_DIR else []
        result = subprocess.run(
            ["bash", WINE_TESTS, ROOT, os.path.join(self.workdir, "windows"), *header],
            env=env,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=240,
        )
        self.assertEqual(result.returncode, 77, result.stdout + result.stderr)
        skipped = [line for line in result.stdout.splitlines() if line.startswith("skipped: ")]
        self.assertEqual(len(skipped), 1, result.stdout)
        self.assertIn("no dotnet", skipped[0])
        self.assertIn("Install the .NET SDK", skipped[0])
        self.assertIn("WEBVIEW2_SDK_DIR", skipped[0])


if __name__ == "__main__":
    unittest.main()
