"""Load on the real shell: a page that calls qvDesktopOpen a thousand times at
once, and a hundred rapid pointer clicks on an external link. Every call
settles, every click starts one handler, the window stays responsive, and no
zombie or descriptor is left behind.

ROBUSTNESS_LONG=1 runs the long form: 10,000 calls and 1,000 clicks."""

import os
import time
import unittest

from harness import Session, wait_until
from robustness import (children, counted_starts, descriptors,
                        start_with_counting_handler, write_figures, zombies)

LONG = os.environ.get("ROBUSTNESS_LONG") == "1"
BURST = 10000 if LONG else 1000
CLICKS = 1000 if LONG else 100

EXTERNAL = (190, 140)  # the targets of /load/app
BURST_BUTTON = (870, 140) if LONG else (530, 140)
CLICK_URL = "https://x.example/click"

# WebKit's memory-pressure monitor opens these once, whenever it first looks.
MEMORY_MONITOR = ("/proc/meminfo", "/proc/zoneinfo", "/sys/fs/cgroup/")

figures = {}


def tearDownModule():
    write_figures("load_long" if LONG else "load", figures)


def ours(fds, pid):
    """The descriptors that are not the engine's memory monitor."""
    return {fd: target for fd, target in fds.items()
            if not target.startswith(MEMORY_MONITOR) and target != f"/proc/{pid}/cgroup"}


class Load(unittest.TestCase):
    def session(self):
        s = Session(base_path="/load", start_shell=False)
        self.records = start_with_counting_handler(s)
        return s

    def settle_children(self, s):
        """Waits until only the engine's own processes are left as children."""
        wait_until(lambda: all(state != "Z" for _, state in children(s.shell.pid))
                   and len(children(s.shell.pid)) <= self.engine_children, 30, 0.1,
                   "every handler to end and be reaped")

    def test_a_burst_of_calls(self):
        with self.session() as s:
            wid = s.display.find_window()
            self.engine_children = len(children(s.shell.pid))
            started = time.monotonic()
            s.display.click(wid, *BURST_BUTTON)
            burst = s.standin.wait_for_beacon(lambda b: b.get("event") == "burst", 120)
            self.assertEqual((burst["count"], burst["resolved"]), (BURST, BURST))
            wait_until(lambda: len(counted_starts(self.records)) >= BURST, 120, 0.1,
                       "every handler start")
            burst_seconds = time.monotonic() - started
            # Still responsive: a click right after reaches the page and the handler.
            clicked = time.monotonic()
            s.display.click(wid, *EXTERNAL)
            s.standin.wait_for_beacon(lambda b: b.get("event") == "click")
            wait_until(lambda: CLICK_URL in counted_starts(self.records), 30, 0.02,
                       "the handler start of the click")
            click_ms = (time.monotonic() - clicked) * 1000
            self.settle_children(s)
            time.sleep(1)
            starts = counted_starts(self.records)
            self.assertEqual(sorted(starts), sorted(
                [f"https://x.example/burst/{i}" for i in range(BURST)] + [CLICK_URL]))
            self.assertEqual(zombies(s.shell.pid), [])
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)
        figures["burst"] = {
            "calls": BURST, "resolved": burst["resolved"],
            "issuedMs": round(burst["issuedMs"]), "settledMs": round(burst["settledMs"]),
            "handlerStarts": len(starts) - 1, "secondsUntilAllStarted": round(burst_seconds, 2),
            "clickAfterBurstToHandlerMs": round(click_ms), "zombies": 0}

    def test_rapid_clicks_on_an_external_link(self):
        with self.session() as s:
            wid = s.display.find_window()
            self.engine_children = len(children(s.shell.pid))
            # One click first, so that whatever the engine opens lazily for a
            # click is open before the count.
            s.display.click(wid, *EXTERNAL)
            wait_until(lambda: counted_starts(self.records) == [CLICK_URL], what="first start")
            self.settle_children(s)
            time.sleep(1)
            before = descriptors(s.shell.pid)
            started = time.monotonic()
            s.display.xdotool("mousemove", "--window", wid, *map(str, EXTERNAL),
                              "click", "--repeat", str(CLICKS), "--delay", "10", "1")
            wait_until(lambda: len(counted_starts(self.records)) >= CLICKS + 1, 120, 0.05,
                       "a handler start for every click")
            seconds = time.monotonic() - started
            self.settle_children(s)
            time.sleep(1)
            after = descriptors(s.shell.pid)
            self.assertEqual(counted_starts(self.records), [CLICK_URL] * (CLICKS + 1))
            self.assertEqual(zombies(s.shell.pid), [])
            self.assertEqual(ours(after, s.shell.pid), ours(before, s.shell.pid))
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)
        figures["clicks"] = {
            "clicks": CLICKS, "handlerStarts": CLICKS, "secondsUntilAllStarted": round(seconds, 2),
            "zombies": 0, "descriptorsBefore": len(before), "descriptorsAfter": len(after),
            "engineMonitorDescriptors": len(after) - len(ours(after, s.shell.pid))}


if __name__ == "__main__":
    unittest.main()
