"""Load on the real shell: a page that calls qvDesktopOpen a thousand times at
once, and a hundred rapid pointer clicks on an external link. Every call
settles, every click starts one handler, the window stays responsive, and no
zombie or descriptor is left behind.

ROBUSTNESS_LONG=1 runs the long form: 10,000 calls and 1,000 clicks."""

import os
import time
import unittest

from harness import Session, wait_until
from robustness import (
    children,
    counted_starts,
    descriptors,
    keep,
    ours,
    start_with_counting_handler,
    zombies,
)

LONG = os.environ.get("ROBUSTNESS_LONG") == "1"
FORM = "load_long" if LONG else "load"
BURST = 10000 if LONG else 1000
CLICKS = 1000 if LONG else 100

EXTERNAL = (190, 140)  # the targets of /load/app
BURST_BUTTON = (870, 140) if LONG else (530, 140)
CLICK_URL = "https://x.example/click"


class Load(unittest.TestCase):
    def session(self):
        s = Session(base_path="/load", start_shell=False)
        self.records = start_with_counting_handler(s)
        return s

    def settle_children(self, s):
        """Waits until only the engine's own processes are left as children."""
        wait_until(
            lambda: all(state != "Z" for _, state in children(s.shell.pid))
            and len(children(s.shell.pid)) <= self.engine_children,
            30,
            0.1,
            "every handler to end and be reaped",
        )

    def test_a_burst_of_calls(self):
        with self.session() as s:
            wid = s.display.find_window()
            self.engine_children = len(children(s.shell.pid))
            s.display.click(wid, *BURST_BUTTON)
            burst = s.standin.wait_for_beacon(lambda b: b.get("event") == "burst", 120)
            self.assertEqual((burst["count"], burst["resolved"]), (BURST, BURST))
            wait_until(
                lambda: len(counted_starts(self.records)) >= BURST, 120, 0.1, "every handler start"
            )
            # Still responsive: a click right after reaches the page and the handler.
            clicked = time.monotonic()
            s.display.click(wid, *EXTERNAL)
            s.standin.wait_for_beacon(lambda b: b.get("event") == "click")
            wait_until(
                lambda: CLICK_URL in counted_starts(self.records),
                30,
                0.02,
                "the handler start of the click",
            )
            click_seconds = time.monotonic() - clicked
            self.settle_children(s)
            time.sleep(1)
            starts = counted_starts(self.records)
            self.assertEqual(
                sorted(starts),
                sorted([f"https://x.example/burst/{i}" for i in range(BURST)] + [CLICK_URL]),
            )
            self.assertEqual(zombies(s.shell.pid), [])
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)
        keep(FORM + ".burst", beacon=burst, clickToHandlerSeconds=click_seconds)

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
            # Each a little apart from the one before: clicks in quick
            # succession on one spot are one double click, one action.
            spots = [(EXTERNAL[0] + (40 if n % 2 else -40), EXTERNAL[1]) for n in range(CLICKS)]
            commands = []
            for x, y in spots:
                # xdotool waits --delay (100 ms unless told) after every click.
                commands += ["mousemove", "--window", wid, str(x), str(y)]
                commands += ["click", "--delay", "0", "1"]
                commands += ["sleep", "0.01"]
            s.display.xdotool(*commands)
            wait_until(
                lambda: len(counted_starts(self.records)) >= CLICKS + 1,
                120,
                0.05,
                "a handler start for every click",
            )
            seconds = time.monotonic() - started
            self.settle_children(s)
            time.sleep(1)
            after = descriptors(s.shell.pid)
            self.assertEqual(counted_starts(self.records), [CLICK_URL] * (CLICKS + 1))
            self.assertEqual(zombies(s.shell.pid), [])
            self.assertEqual(ours(after, s.shell.pid), ours(before, s.shell.pid))
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)
        keep(
            FORM + ".clicks",
            clicks=CLICKS,
            seconds=seconds,
            pid=s.shell.pid,
            descriptorsBefore=before,
            descriptorsAfter=after,
        )


if __name__ == "__main__":
    unittest.main()
