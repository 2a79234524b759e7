"""Fixtures for what pages may use of the desktop: a private session bus, the
recording notification service on it, and another program on the display
that holds the clipboard and a window of its own. Each is ended by its PID."""

import json
import os
import subprocess
import threading
import queue

from harness import end_process, read_json_lines, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
# GObject introspection comes with the system's Python (python3-gi).
SYSTEM_PYTHON = "/usr/bin/python3"

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class SessionBus:
    """A private session bus: the session configuration without service
    folders, so that nothing is started on demand behind the test's back."""

    def __init__(self, workdir):
        config = os.path.join(workdir, "session-bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(dir=workdir))
        self.proc = subprocess.Popen(
            ["dbus-daemon", "--config-file", config, "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL,
            text=True,
        )
        self.address = self.proc.stdout.readline().strip()
        if not self.address:
            self.stop()
            raise RuntimeError("dbus-daemon did not start")
        self.env = {**os.environ, "DBUS_SESSION_BUS_ADDRESS": self.address}

    def stop(self):
        end_process(self.proc)
        self.proc.stdout.close()


class NotificationService:
    """notification_service.py on the bus, recording into workdir."""

    def __init__(self, workdir, bus, options=()):
        self.bus = bus
        self.record = os.path.join(workdir, "notifications.jsonl")
        self.proc = subprocess.Popen(
            [SYSTEM_PYTHON, os.path.join(HERE, "notification_service.py"), *options, self.record],
            env=bus.env,
        )
        wait_until(
            lambda: any(e["event"] == "ready" for e in self.events()), 20, 0.05, "the service"
        )

    def events(self, kind=None):
        return [e for e in read_json_lines(self.record) if kind is None or e["event"] == kind]

    def click(self, nid, token=""):
        """The user's click on the notification, as the daemon gets it; with
        the compositor's activation token the daemon hands over."""
        subprocess.run(
            [
                "gdbus",
                "call",
                "--session",
                "--dest",
                "org.freedesktop.Notifications",
                "--object-path",
                "/org/freedesktop/Notifications",
                "--method",
                "org.example.NotificationServiceControl.Click",
                str(nid),
                f'"{token}"',
            ],
            env=self.bus.env,
            check=True,
            capture_output=True,
            timeout=30,
        )

    def stop(self):
        end_process(self.proc)


class OtherProgram:
    """desktop_helper.py on the display."""

    def __init__(self, display):
        self.proc = subprocess.Popen(
            [SYSTEM_PYTHON, os.path.join(HERE, "desktop_helper.py")],
            env={**os.environ, "DISPLAY": display, "NO_AT_BRIDGE": "1"},
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
        )
        self.answers = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        self._next()  # ready

    def _read(self):
        for line in self.proc.stdout:
            self.answers.put(json.loads(line))

    def _next(self):
        return self.answers.get(timeout=30)

    def ask(self, **request):
        self.proc.stdin.write(json.dumps(request) + "\n")
        self.proc.stdin.flush()
        return self._next()

    def own_clipboard(self, text):
        self.ask(own=text)

    def clipboard(self):
        return self.ask(read=True)["text"]

    def to_front(self):
        return self.ask(front=True)["window"]

    def stop(self):
        end_process(self.proc, ask=self.proc.stdin.close)
        self.proc.stdout.close()


class Microphone:
    """A PulseAudio server of the test's own with one microphone: a null
    source, which records silence. The shell finds it through PULSE_SERVER."""

    def __init__(self, workdir):
        home = os.path.join(workdir, "pulse")
        os.makedirs(home, exist_ok=True)
        socket = os.path.join(home, "native")
        self.env = {"PULSE_SERVER": "unix:" + socket}
        env = {**os.environ, "HOME": home, "XDG_RUNTIME_DIR": home, **self.env}
        self.proc = subprocess.Popen(
            [
                "pulseaudio",
                "--daemonize=no",
                "-n",
                "--exit-idle-time=-1",
                "--use-pid-file=no",
                "--log-target=stderr",
                "-L",
                "module-native-protocol-unix socket=" + socket,
                "-L",
                "module-null-source source_name=test_microphone",
            ],
            env=env,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )

        def ready():
            result = subprocess.run(
                ["pactl", "list", "short", "sources"],
                env=env,
                capture_output=True,
                text=True,
                timeout=10,
            )
            return result.returncode == 0 and "test_microphone" in result.stdout

        wait_until(ready, 20, 0.1, "the microphone")

    def stop(self):
        end_process(self.proc)
