"""Debian's headless Chromium, driven over the DevTools protocol on a pipe
(--remote-debugging-pipe: no port to find, no websocket to speak), with the
standard library alone."""

import fcntl
import json
import os
import subprocess
import threading

from harness import end_process

CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")


class ProtocolError(AssertionError):
    pass


class Chromium:
    """One browser process with a private profile. Messages are JSON texts,
    each ended by a NUL byte: commands go in on the child's fd 3, answers and
    events come back on its fd 4."""

    def __init__(self, workdir, size=(1360, 860)):
        to_child, from_child = os.pipe(), os.pipe()
        # Out of the way of 3 and 4, so that the child's dup2 cannot clobber
        # one with the other.
        child_in = fcntl.fcntl(to_child[0], fcntl.F_DUPFD_CLOEXEC, 10)
        child_out = fcntl.fcntl(from_child[1], fcntl.F_DUPFD_CLOEXEC, 10)
        for fd in (to_child[0], from_child[1]):
            os.close(fd)

        def give_pipes():
            os.dup2(child_in, 3)
            os.dup2(child_out, 4)

        args = [
            CHROMIUM,
            "--headless",
            "--disable-gpu",
            "--no-first-run",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--user-data-dir=" + os.path.join(workdir, "chromium"),
            "--window-size=%d,%d" % size,
            "--remote-debugging-pipe",
            "about:blank",
        ]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # its sandbox refuses to run as root
        self.log = os.path.join(workdir, "chromium.log")
        with open(self.log, "wb") as log:
            # close_fds=False keeps the dup2'd 3 and 4; everything else of ours
            # is close-on-exec already.
            self.proc = subprocess.Popen(
                args,
                stdin=subprocess.DEVNULL,
                stdout=log,
                stderr=log,
                close_fds=False,
                preexec_fn=give_pipes,
            )
        os.close(child_in)
        os.close(child_out)
        self.commands = os.fdopen(to_child[1], "wb")
        self.replies = os.fdopen(from_child[0], "rb")
        self.next_id = 0
        self.answers = {}
        self.events = []
        self.lock = threading.Condition()
        self.reader = threading.Thread(target=self.read, daemon=True)
        self.reader.start()

    def read(self):
        buffer = b""
        while chunk := self.replies.read1(65536):
            buffer += chunk
            *messages, buffer = buffer.split(b"\0")
            with self.lock:
                for text in messages:
                    message = json.loads(text)
                    if "id" in message:
                        self.answers[message["id"]] = message
                    else:
                        self.events.append(message)
                self.lock.notify_all()
        with self.lock:
            self.closed = True
            self.lock.notify_all()

    def send(self, method, params=None, session=None, timeout=30):
        with self.lock:
            self.next_id += 1
            number = self.next_id
        message = {"id": number, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self.commands.write(json.dumps(message).encode() + b"\0")
        self.commands.flush()
        with self.lock:
            if not self.lock.wait_for(
                lambda: number in self.answers or getattr(self, "closed", False), timeout
            ):
                raise ProtocolError(f"{method}: no answer in {timeout}s")
            answer = self.answers.pop(number, None)
        if answer is None:
            raise ProtocolError(f"{method}: the browser went away")
        if "error" in answer:
            raise ProtocolError(f"{method}: {answer['error']}")
        return answer["result"]

    def events_of(self, method):
        with self.lock:
            return [e for e in self.events if e["method"] == method]

    def ask_to_close(self):
        try:
            self.send("Browser.close", timeout=10)
        except ProtocolError:
            pass

    def page(self, url="about:blank"):
        """A new page target; returns the flat session that talks to it."""
        target = self.send("Target.createTarget", {"url": url})["targetId"]
        return self.send("Target.attachToTarget", {"targetId": target, "flatten": True})[
            "sessionId"
        ]

    def stop(self):
        end_process(self.proc, ask=self.ask_to_close)
        self.commands.close()
        self.reader.join(10)
        self.replies.close()
