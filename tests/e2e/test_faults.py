"""Faults around the real shell: a server that is not there yet or goes away,
a desktop URL handler that is missing, broken or never ends, and a close in
the middle of a stream of bridge calls. The window stays, stays usable, and
closes with status 0."""

import os
import signal
import time
import unittest

from harness import Recorder, Session, wait_until
from robustness import (
    COUNTING_RECORDER,
    LateStandin,
    counted_starts,
    dark_text_at_top_left,
    free_port,
    keep,
    start_with_counting_handler,
    zombies,
)

EXTERNAL = (190, 140)  # the external link of /load/app
FLOOD = (190, 300)
SAME = (530, 300)

FAILING = """#!/bin/sh
printf '%s\\n' "$1" >> {dir!r}/starts
exit 3
"""
CRASHING = """#!/bin/sh
printf '%s\\n' "$1" >> {dir!r}/starts
kill -SEGV $$
"""
HANGING = """#!/bin/sh
echo $$ >> {dir!r}/pids
printf '%s\\n' "$1" >> {dir!r}/starts
exec /bin/sleep 600
"""

# The only xdg-open on PATH: (name, script, file mode, starts for three
# clicks); without a script there is none.
HANDLERS = [
    ("missing", None, 0o755, 0),
    ("not executable", COUNTING_RECORDER, 0o644, 0),
    ("exits with 3 at once", FAILING, 0o755, 3),
    ("killed by SIGSEGV at once", CRASHING, 0o755, 3),
    ("never ends", HANGING, 0o755, 3),
]


class ServerFaults(unittest.TestCase):
    def test_unreachable_at_start_then_reloaded_by_f5_and_from_the_context_menu(self):
        port = free_port()
        with Session(start_shell=False, server=f"http://127.0.0.1:{port}") as s:
            s.shell = s.start_shell()
            wid = s.display.find_window()
            # The engine's own error page is all there is; no retry, no exit.
            wait_until(
                lambda: dark_text_at_top_left(s.display, wid, os.path.join(s.workdir, "error.png")),
                20,
                0.5,
                "the engine's error message",
            )
            time.sleep(2)
            self.assertIsNone(s.shell.proc.poll())
            late = LateStandin(s.workdir, port)
            try:
                # Real keys, sent after a click has given the focus: F5
                # tries at once.
                s.display.click(wid, 400, 300)
                s.display.xdotool("key", "F5")
                beacon = late.wait_for_beacon(lambda b: b.get("page") == "app")
                self.assertEqual(beacon["firstScript"], {"desktopFlag": True, "hasOpen": True})
                # The context menu's Reload, its last item, too.
                loads = len(late.beacons())
                s.display.xdotool("mousemove", "--window", wid, "400", "300", "click", "3")
                time.sleep(0.5)
                s.display.xdotool("key", "Up", "Return")
                wait_until(lambda: len(late.beacons()) > loads, what="the page reloaded")
                self.assertEqual(
                    late.beacons()[-1]["firstScript"], {"desktopFlag": True, "hasOpen": True}
                )
            finally:
                late.stop()
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)

    def test_server_dies_mid_session(self):
        with Session(base_path="/load", start_shell=False) as s:
            records = start_with_counting_handler(s)
            wid = s.display.find_window()
            s.standin.stop()
            # The page in the window still works without its server.
            s.display.click(wid, *EXTERNAL)
            wait_until(
                lambda: counted_starts(records) == ["https://x.example/click"],
                what="the handler start",
            )
            s.display.click(wid, *SAME)  # a navigation that now fails
            wait_until(
                lambda: dark_text_at_top_left(s.display, wid, os.path.join(s.workdir, "error.png")),
                20,
                0.5,
                "the engine's error message",
            )
            self.assertIsNone(s.shell.proc.poll())
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)


class HandlerFaults(unittest.TestCase):
    def clicks_with_handler(self, script, mode):
        """Clicks the external link three times with the given handler as the
        only xdg-open; returns what the handler recorded and the page saw."""
        with Session(base_path="/load", start_shell=False) as s:
            handler = Recorder(s.workdir, script, "broken", mode)
            # Nothing else on PATH: the system's xdg-open must not stand in.
            s.extra_env = {**s.extra_env, "PATH": handler.dir}
            s.shell = s.start_shell()
            s.standin.wait_for_beacon(lambda b: b.get("event") == "load")
            wid = s.display.find_window()
            for n in (1, 2, 3):
                # Apart from each other: in quick succession on one spot they
                # would be one triple click, one action.
                s.display.click(wid, EXTERNAL[0] + 40 * (n - 2), EXTERNAL[1])
                # The page got the click and the window is still responsive.
                s.standin.wait_for_beacon(lambda b: b.get("event") == "click" and b["n"] == n)
            time.sleep(1)
            left = zombies(s.shell.pid)
            pids = []
            if os.path.exists(os.path.join(handler.records, "pids")):
                with open(os.path.join(handler.records, "pids")) as f:
                    pids = [int(p) for p in f.read().split()]
            s.display.close_window(wid)
            status = s.shell.wait(30)
            for pid in pids:  # the hanging handlers outlive the shell
                os.kill(pid, signal.SIGKILL)
            return counted_starts(handler.records), left, status

    def test_missing_broken_or_hanging_handler(self):
        for name, script, mode, starts in HANDLERS:
            with self.subTest(handler=name):
                got, left, status = self.clicks_with_handler(script, mode)
                self.assertEqual(got, ["https://x.example/click"] * starts)
                self.assertEqual(left, [], "zombies")
                self.assertEqual(status, 0)


class CloseDuringCalls(unittest.TestCase):
    def test_close_while_the_page_calls_without_end(self):
        with Session(base_path="/load", start_shell=False) as s:
            records = start_with_counting_handler(s)
            wid = s.display.find_window()
            s.display.click(wid, *FLOOD)
            wait_until(
                lambda: len(counted_starts(records)) >= 20,
                30,
                0.05,
                "handler starts from the stream of calls",
            )
            started = time.monotonic()
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)
            seconds = time.monotonic() - started
            self.assertEqual(s.shell.output()[0], b"")
            keep(
                "faults.close",
                startsBeforeClose=len(counted_starts(records)),
                secondsToExit=seconds,
            )


if __name__ == "__main__":
    unittest.main()
