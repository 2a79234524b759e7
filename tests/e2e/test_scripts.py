"""The README's scripts as a user meets them: scripts/run.sh with the real
shell and stand-in, and when the stand-in cannot start; which packages
scripts/setup.sh would install; the fetches of configure without dotnet, and
a failed fetch or tool showing the tool's own words."""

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


def closed_port():
    """A loopback port where nothing listens."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Fetches(Scratch):
    """What configure fetches, and what the user reads when a fetch fails."""

    def configure(self, *args, windows=False, **env):
        build = os.path.join(self.workdir, "build")
        toolchain = ["--toolchain", os.path.join(ROOT, "cmake", "mingw-w64-x86_64.cmake")]
        result = subprocess.run(
            ["cmake", "-S", ROOT, "-B", build, "-DDESKTOP_SHELL_TESTS=OFF"]
            + (toolchain if windows else [])
            + list(args),
            env=private_env(self.workdir, **env),
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=240,
        )
        return result, build

    @unittest.skipUnless(WINDOWS_TESTS, "this build does not test the Windows build")
    def test_the_windows_sdk_without_dotnet_and_by_hand(self):
        header = [f"-DWEBVIEW_INCLUDE_DIR={WEBVIEW_INCLUDE_DIR}"] if WEBVIEW_INCLUDE_DIR else []
        no_dotnet = path_without(self.workdir, "dotnet")
        result, build = self.configure(*header, windows=True, PATH=no_dotnet)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        sdk = os.path.join(build, "_deps", "webview2-sdk", "microsoft.web.webview2.1.0.4314.35")
        self.assertTrue(
            os.path.isfile(os.path.join(sdk, "build", "native", "include", "WebView2.h"))
        )

        # A copy given by hand wins: the feed, out of reach, is never asked.
        given = os.path.join(self.workdir, "given-sdk")
        shutil.move(sdk, given)
        shutil.rmtree(build)
        result, build = self.configure(
            *header,
            f"-DWEBVIEW2_SDK_DIR={given}",
            f"-DWEBVIEW2_SDK_FEED=http://127.0.0.1:{closed_port()}",
            windows=True,
            PATH=no_dotnet,
        )
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertFalse(os.path.exists(os.path.join(build, "_deps", "webview2-sdk")))

    def test_a_failed_fetch_shows_the_tools_own_words(self):
        port = closed_port()
        header = [f"-DWEBVIEW_INCLUDE_DIR={WEBVIEW_INCLUDE_DIR}"] if WEBVIEW_INCLUDE_DIR else []
        cases = [
            (
                "npm",
                {
                    "args": [],
                    "env": {
                        "npm_config_registry": f"http://127.0.0.1:{port}/",
                        "npm_config_fetch_retries": "0",
                    },
                },
                ["npm pack libwebview-nodejs@0.1.0 failed", "npm said", "ECONNREFUSED"],
            ),
        ]
        if WINDOWS_TESTS:
            cases.append(
                (
                    "the WebView2 SDK",
                    {
                        "args": header + [f"-DWEBVIEW2_SDK_FEED=http://127.0.0.1:{port}"],
                        "windows": True,
                        "env": {},
                    },
                    ["Couldn't connect to server", "Connection refused", "WEBVIEW2_SDK_DIR"],
                )
            )
        for name, how, words in cases:
            with self.subTest(name):
                shutil.rmtree(os.path.join(self.workdir, "build"), ignore_errors=True)
                result, _ = self.configure(
                    *how["args"], windows=how.get("windows", False), **how["env"]
                )
                self.assertNotEqual(result.returncode, 0)
                for word in words:
                    self.assertIn(word, result.stderr)

    def test_a_failed_tool_in_the_setup_shows_its_words_and_the_step(self):
        stub = os.path.join(self.workdir, "stub")
        os.makedirs(stub)
        with open(os.path.join(stub, "cmake"), "w") as f:
            f.write('#!/bin/sh\necho "stand-in cmake: no space left on device" >&2\nexit 3\n')
        os.chmod(os.path.join(stub, "cmake"), 0o755)
        path = stub + os.pathsep + path_without(self.workdir, "cmake")
        result = subprocess.run(
            ["bash", SETUP, "build"],
            env=private_env(self.workdir, PATH=path),
            stdin=subprocess.DEVNULL,
            capture_output=True,
            text=True,
            timeout=60,
        )
        self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
        self.assertIn("stand-in cmake: no space left on device", result.stderr)
        self.assertRegex(result.stderr, r'setup\.sh: "cmake -S .*" failed with status 3')


if __name__ == "__main__":
    unittest.main()
