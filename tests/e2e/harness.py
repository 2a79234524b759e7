"""Shared fixtures for the end-to-end tests: a private Xvfb display or a
headless Wayland compositor, the stand-in web application on loopback, a
recording desktop URL handler, and the real desktop-shell executable started
and closed as a user would."""

import ctypes
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

SHELL = os.environ.get("DESKTOP_SHELL", "")
STANDIN_DIR = os.environ.get(
    "STANDIN_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "standin")
)
TITLE = "VA Dorodu Dedudoz"


def wait_until(predicate, timeout=20.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


def end_process(proc, ask=None, timeout=10):
    """Ends a process of ours: asks it to end (SIGTERM, or ask()), gives it
    timeout seconds, then kills it."""
    if proc.poll() is not None:
        return
    (ask or proc.terminate)()
    try:
        proc.wait(timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def read_json_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        return []
    # A line still being written has no newline yet: only whole lines count.
    return [json.loads(line) for line in text.split("\n")[:-1] if line.strip()]


def convert_info(path, *convert):
    """What ImageMagick's convert says of the picture at PATH, read with
    CONVERT's options."""
    return subprocess.run(
        ["convert", path, *convert, "info:"],
        capture_output=True,
        text=True,
        check=True,
        timeout=30,
    ).stdout


class Xvfb:
    """A private X display, so that tests can run side by side."""

    def __init__(self, size="1600x1000x24"):
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            [
                "Xvfb",
                "-displayfd",
                str(write),
                "-screen",
                "0",
                size,
                "-nolisten",
                "tcp",
                "-noreset",
            ],
            pass_fds=(write,),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def xdotool(self, *args, check=True):
        result = subprocess.run(
            ["xdotool", *args],
            env={**os.environ, "DISPLAY": self.display},
            capture_output=True,
            text=True,
            timeout=30,
        )
        if check and result.returncode != 0:
            raise AssertionError(f"xdotool {args}: {result.stderr}")
        return result.stdout

    def find_window(self, name=TITLE, timeout=30.0):
        def search():
            # Mapped: a window is named before the first turn of its event
            # loop maps it, and cannot be read until then.
            out = self.xdotool(
                "search", "--onlyvisible", "--name", f"^{name}$", check=False
            ).split()
            return out[0] if out else None

        return wait_until(search, timeout, 0.1, f"window {name!r}")

    def geometry(self, wid):
        out = self.xdotool("getwindowgeometry", "--shell", wid)
        values = dict(line.split("=", 1) for line in out.split())
        return int(values["WIDTH"]), int(values["HEIGHT"])

    def window_name(self, wid):
        return self.xdotool("getwindowname", wid).rstrip("\n")

    def click(self, wid, x, y, button=1, repeat=1):
        """A real pointer click at (x, y) inside the window; with repeat=2 a
        double click."""
        self.xdotool(
            "mousemove",
            "--window",
            wid,
            str(int(x)),
            str(int(y)),
            "click",
            "--repeat",
            str(repeat),
            "--delay",
            "80",
            str(button),
        )

    def key(self, name):
        """A real key press, to the window under the pointer."""
        self.xdotool("key", name)

    def choose_from_context_menu(self, wid, x, y, item):
        """A right click at (x, y), then the engine's context menu's item-th
        entry chosen with the keyboard, as a user without a mouse does."""
        self.click(wid, x, y, button=3)
        time.sleep(0.5)  # the menu maps and grabs the keyboard
        # Away from the menu, which opens under the pointer: no item is
        # selected when the keys begin.
        self.xdotool("mousemove", "--window", wid, "0", "0")
        time.sleep(0.2)
        self.xdotool("key", "--delay", "100", *(["Down"] * item), "Return")

    def close_window(self, wid):
        send_delete_window(self.display, int(wid))

    def screenshot(self, path):
        subprocess.run(
            ["import", "-window", "root", path],
            env={**os.environ, "DISPLAY": self.display},
            check=False,
            timeout=30,
        )

    def window_figure(self, wid, crop, path, *convert):
        """What ImageMagick's convert says of the part CROP (WxH+X+Y) of the
        window, read with CONVERT's options (a colour space, a format)."""
        subprocess.run(
            ["import", "-window", wid, "-crop", crop, path],
            env={**os.environ, "DISPLAY": self.display},
            check=True,
            timeout=30,
        )
        return convert_info(path, *convert)

    def stop(self):
        end_process(self.proc)


SWAY_CONFIG = """output HEADLESS-1 resolution {width}x{height}
xwayland disable
default_border none
# The pointer moves only where a test moves it: focus goes by clicks and
# activation alone.
focus_follows_mouse no
focus_on_window_activation focus
"""

# Sway refuses to run as root: started by root it runs as this user.
UNPRIVILEGED = 65534


class Sway:
    """A headless sway of its own (pixman renderer, no GPU), with the tests'
    input client (wayland_input) holding a virtual pointer and keyboard on its
    seat. It offers the methods of Xvfb that the tests use; a window is sway's
    container id. Run by root, sway runs as an unprivileged user in a runtime
    folder of that user's that the test makes."""

    def __init__(self, width=1600, height=1000, with_input=True):
        self.width, self.height = width, height
        self.input = None
        self.dir = tempfile.mkdtemp(prefix="desktop-shell-sway-")
        root = os.geteuid() == 0
        config = os.path.join(self.dir, "config")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG.format(width=width, height=height))
        command = ["sway", "--config", config]
        if root:
            os.chown(self.dir, UNPRIVILEGED, UNPRIVILEGED)
            os.chown(config, UNPRIVILEGED, UNPRIVILEGED)
            command = [
                "setpriv",
                f"--reuid={UNPRIVILEGED}",
                f"--regid={UNPRIVILEGED}",
                "--clear-groups",
                *command,
            ]
        os.chmod(self.dir, 0o700)
        self.log = os.path.join(self.dir, "sway.log")
        with open(self.log, "wb") as log:
            self.proc = subprocess.Popen(
                command,
                env={
                    "HOME": self.dir,
                    "XDG_RUNTIME_DIR": self.dir,
                    "WLR_BACKENDS": "headless",
                    "WLR_RENDERER": "pixman",
                    "WLR_LIBINPUT_NO_DEVICES": "1",
                    "PATH": "/usr/local/bin:/usr/bin:/bin",
                },
                stdout=log,
                stderr=log,
                cwd=self.dir,
            )
        try:
            self.socket = wait_until(lambda: self._path("wayland-[0-9]"), 30, 0.05, "sway")
            self.ipc = wait_until(lambda: self._path("sway-ipc.*.sock"), 30, 0.05, "sway's IPC")
            wait_until(lambda: self.outputs(), 30, 0.05, "sway's output")
        except Exception:
            self.stop()
            raise
        # What a client needs: GTK picks Wayland, and no X display is there.
        self.display = None
        self.shell_env = {"WAYLAND_DISPLAY": self.socket, "GDK_BACKEND": "wayland"}
        if with_input:
            self.input = WaylandInput(self.socket, width, height)

    def _path(self, pattern):
        found = [p for p in glob.glob(os.path.join(self.dir, pattern)) if not p.endswith(".lock")]
        return found[0] if found else None

    def swaymsg(self, *args, kind="command"):
        out = subprocess.run(
            ["swaymsg", "--socket", self.ipc, "--raw", "--type", kind, *args],
            capture_output=True,
            text=True,
            timeout=30,
        ).stdout
        return json.loads(out) if out.strip() else None

    def outputs(self):
        return [o for o in self.swaymsg(kind="get_outputs") or [] if o.get("active")]

    def views(self):
        """Every window sway shows, as its tree has it."""

        def walk(node):
            if node.get("type") in ("con", "floating_con") and node.get("pid"):
                yield node
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                yield from walk(child)

        return list(walk(self.swaymsg(kind="get_tree") or {}))

    def view(self, wid):
        return next((v for v in self.views() if str(v["id"]) == str(wid)), None)

    def find_window(self, name=TITLE, timeout=30.0):
        def search():
            # Mapped, with its first frame drawn.
            found = [v for v in self.views() if v.get("name") == name and v.get("visible")]
            return str(found[0]["id"]) if found else None

        return wait_until(search, timeout, 0.1, f"window {name!r}")

    def windows_named(self, name=TITLE):
        return [str(v["id"]) for v in self.views() if v.get("name") == name]

    def focused(self):
        return next((str(v["id"]) for v in self.views() if v.get("focused")), None)

    def origin(self, wid):
        view = self.view(wid)
        rect, inner = view["rect"], view["window_rect"]
        return rect["x"] + inner["x"], rect["y"] + inner["y"]

    def geometry(self, wid):
        inner = self.view(wid)["window_rect"]
        return inner["width"], inner["height"]

    def window_name(self, wid):
        return self.view(wid)["name"]

    def click(self, wid, x, y, button=1, repeat=1):
        """A real pointer click at (x, y) inside the window; with repeat=2 a
        double click."""
        left, top = self.origin(wid)
        self.input.ask(f"move {left + int(x)} {top + int(y)}")
        name = {1: "left", 2: "middle", 3: "right"}[button]
        self.input.ask(f"click {name} {repeat}")

    def key(self, name):
        """A real key press (xdotool's names), to the focused window."""
        self.input.ask(f"key {name}")

    def type(self, text):
        self.input.ask(f"type {text}")

    def token(self):
        """A new activation token of the compositor's, as a launcher gets."""
        return self.input.ask("token")

    def focus(self, wid):
        self.swaymsg(f"[con_id={wid}] focus")

    def close_window(self, wid):
        """The user's close as the compositor sends it: the toplevel's close
        event."""
        self.swaymsg(f"[con_id={wid}] kill")

    def screenshot(self, path, region=None):
        subprocess.run(
            ["grim", *(["-g", region] if region else []), path],
            env={**os.environ, "WAYLAND_DISPLAY": self.socket},
            check=True,
            timeout=30,
        )

    def window_figure(self, wid, crop, path, *convert):
        """What ImageMagick's convert says of the part CROP (WxH+X+Y) of the
        window, read with CONVERT's options (a colour space, a format)."""
        size, x, y = crop.replace("+", " ").split()
        left, top = self.origin(wid)
        self.screenshot(path, f"{left + int(x)},{top + int(y)} {size}")
        return convert_info(path, *convert)

    def stop(self):
        if self.input:
            self.input.stop()
        end_process(self.proc)
        shutil.rmtree(self.dir, ignore_errors=True)


class WaylandInput:
    """The tests' Wayland client (tests/e2e/wayland_input): one command a
    line, each answered once the compositor has taken it."""

    def __init__(self, socket, width, height):
        self.proc = subprocess.Popen(
            [os.environ["WAYLAND_INPUT"], str(width), str(height)],
            env={**os.environ, "WAYLAND_DISPLAY": socket},
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
        )
        self.lock = threading.Lock()
        if self.proc.stdout.readline().strip() != "ready":
            self.stop()
            raise RuntimeError("wayland_input did not start")

    def ask(self, command):
        with self.lock:
            self.proc.stdin.write(command + "\n")
            self.proc.stdin.flush()
            answer = self.proc.stdout.readline().strip()
        if not answer or answer.startswith("error"):
            raise AssertionError(f"wayland_input {command!r}: {answer or 'ended'}")
        return answer

    def stop(self):
        end_process(self.proc, ask=self.proc.stdin.close)
        self.proc.stdout.close()


class _ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _ClientMessage), ("pad", ctypes.c_long * 24)]


def send_delete_window(display, wid):
    """Asks the window to close the way a window manager does: a
    WM_DELETE_WINDOW client message. The X window itself is left alone."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [
        ctypes.c_void_p,
        ctypes.c_ulong,
        ctypes.c_int,
        ctypes.c_long,
        ctypes.POINTER(_XEvent),
    ]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise RuntimeError(f"cannot open display {display}")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = wid
        event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
        event.xclient.data[1] = 0  # CurrentTime
        x11.XSendEvent(dpy, wid, 0, 0, ctypes.byref(event))
        x11.XFlush(dpy)
    finally:
        x11.XCloseDisplay(dpy)


class Standin:
    """The stand-in web application on a free loopback port; with
    other_origin, on a second one too (other_origin then holds its origin),
    so that a page can hold frames of another origin."""

    def __init__(self, workdir, slow=0.0, other_origin=False):
        self.log = os.path.join(workdir, "requests.jsonl")
        port_file = os.path.join(workdir, "port")
        cmd = [
            sys.executable,
            os.path.join(STANDIN_DIR, "server.py"),
            "--port",
            "0",
            "--port-file",
            port_file,
            "--log",
            self.log,
        ]
        if slow:
            cmd += ["--slow", str(slow)]
        other_port_file = os.path.join(workdir, "other-port")
        if other_origin:
            cmd += ["--other-port-file", other_port_file]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(port_file), 15, 0.02, "stand-in port")
        with open(port_file) as f:
            self.port = int(f.read())
        self.origin = f"http://127.0.0.1:{self.port}"
        self.other_origin = None
        if other_origin:
            with open(other_port_file) as f:
                self.other_origin = f"http://127.0.0.1:{int(f.read())}"

    def requests(self):
        return read_json_lines(self.log)

    def paths(self, method="GET"):
        return [r["path"] for r in self.requests() if r["method"] == method]

    def beacons(self):
        return [
            json.loads(r["body"])
            for r in self.requests()
            if r["method"] == "POST" and r["path"] == "/beacon" and r["body"]
        ]

    def wait_for_beacon(self, predicate=lambda b: True, timeout=30.0):
        return wait_until(
            lambda: next((b for b in self.beacons() if predicate(b)), None),
            timeout,
            0.05,
            "a beacon from the page",
        )

    def stop(self):
        end_process(self.proc)


RECORDER = r"""#!/usr/bin/env python3
# Records one start of the program: its arguments, where its standard
# descriptors point, which other descriptors and which environment it was
# given.
import json, os, sys, time
t = time.time()
fds = dict()
for name in os.listdir("/proc/self/fd"):
    try:
        fds[name] = os.readlink("/proc/self/fd/" + name)
    except OSError:
        pass
entry = dict(t=t, argv=sys.argv[1:], argv0=sys.argv[0], fds=fds, cwd=os.getcwd(),
             pid=os.getpid(), ppid=os.getppid(), sid=os.getsid(0),
             env=dict(os.environ))
with open(os.path.join({dir!r}, "calls.jsonl"), "a") as f:
    f.write(json.dumps(entry) + "\n")
"""


class Recorder:
    """A recording stand-in for a program, by default the desktop's xdg-open,
    which would start a browser: a script in a folder of its own, for the
    front of PATH, that records into another folder ({dir} in the script).
    Without a script the folder holds no program; mode is the script's file
    mode."""

    def __init__(self, workdir, script=RECORDER, name="handler", mode=0o755, program="xdg-open"):
        self.dir = os.path.join(workdir, name + "-bin")
        self.records = os.path.join(workdir, name + "-records")
        os.makedirs(self.dir, exist_ok=True)
        os.makedirs(self.records, exist_ok=True)
        self.path = os.path.join(self.dir, program)
        if script is not None:
            with open(self.path, "w") as f:
                f.write(script.format(dir=self.records))
            os.chmod(self.path, mode)

    def calls(self):
        """What RECORDER wrote down, one entry a start."""
        return read_json_lines(os.path.join(self.records, "calls.jsonl"))

    def urls(self):
        return [c["argv"] for c in self.calls()]


def _close_standard_fds():
    for fd in (0, 1, 2):
        os.close(fd)


class Shell:
    """The real desktop-shell executable, with a private profile. command
    replaces the build's executable (DESKTOP_SHELL), for example with one
    that starts the installed program. closed_standard_fds starts it with
    descriptors 0, 1 and 2 closed, as some launchers do."""

    def __init__(
        self,
        workdir,
        display,
        server,
        path_dirs=(),
        extra_env=None,
        command=None,
        closed_standard_fds=False,
    ):
        home = os.path.join(workdir, "home")
        os.makedirs(home, exist_ok=True)
        env = {
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_RUNTIME_DIR": workdir,
            "PATH": os.pathsep.join([*path_dirs, "/usr/local/bin", "/usr/bin", "/bin"]),
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
        }
        if display is not None:
            env["DISPLAY"] = display
        if server is not None:
            env["ZUV_SERVER"] = server
        env.update(extra_env or {})
        self.env = env
        self.stdout = os.path.join(workdir, "shell.stdout")
        self.stderr = os.path.join(workdir, "shell.stderr")
        with open(self.stdout, "wb") as out, open(self.stderr, "wb") as err:
            self.proc = subprocess.Popen(
                command or [SHELL],
                env=env,
                cwd=workdir,
                stdin=subprocess.DEVNULL,
                stdout=out,
                stderr=err,
                preexec_fn=_close_standard_fds if closed_standard_fds else None,
            )
        self.pid = self.proc.pid

    def wait(self, timeout=30):
        return self.proc.wait(timeout)

    def output(self):
        with open(self.stdout, "rb") as out, open(self.stderr, "rb") as err:
            return out.read(), err.read()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class Session:
    """Everything one test needs, torn down in reverse order.

    with Session() as s:           # Xvfb + stand-in + handler + shell
        wid = s.display.find_window()
    """

    def __init__(
        self,
        base_path="",
        slow=0.0,
        start_shell=True,
        server=None,
        extra_env=None,
        path_dirs=None,
        command=None,
        closed_standard_fds=False,
        screen="1600x1000",
        other_origin=False,
        compositor=None,
    ):
        """compositor: a running Sway the session uses instead of a display
        of its own, and leaves running."""
        self.workdir = tempfile.mkdtemp(prefix="desktop-shell-e2e-")
        self.owns_display = compositor is None
        self.display = compositor or Xvfb(screen + "x24")
        self.standin = Standin(self.workdir, slow, other_origin)
        self.handler = Recorder(self.workdir)
        self.server = self.standin.origin + base_path if server is None else server
        self.extra_env = dict(extra_env or {})
        self.path_dirs = [self.handler.dir] if path_dirs is None else path_dirs
        self.command = command
        self.closed_standard_fds = closed_standard_fds
        self.shell = self.start_shell() if start_shell else None

    def start_shell(self):
        return Shell(
            self.workdir,
            self.display.display,
            self.server,
            self.path_dirs,
            {**getattr(self.display, "shell_env", {}), **self.extra_env},
            self.command,
            self.closed_standard_fds,
        )

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.shell:
            self.shell.kill()
        self.standin.stop()
        if self.owns_display:
            self.display.stop()
        if exc[0] is None:
            shutil.rmtree(self.workdir, ignore_errors=True)
        else:
            print(f"kept {self.workdir} for a look", file=sys.stderr)
        return False

    def fetch(self, path):
        with urllib.request.urlopen(self.standin.origin + path, timeout=10) as r:
            return r.read()
