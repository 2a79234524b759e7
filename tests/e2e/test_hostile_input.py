"""The hostile corpus through the real bridge: a page in the real shell calls
qvDesktopOpen with every text, with odd call shapes, and posts hand-made
messages through the function the webview library's stub posts through; a
frame of another origin tries the same (e2e.bridge_frames tries frames in
earnest). Only texts with an allowed scheme reach the desktop URL handler,
byte for byte, and only in calls whose id the stub could have made; every
call settles; the shell survives and closes with 0."""

import collections
import time
import unittest

from harness import Recorder, Session, wait_until
from robustness import (
    EXACT_RECORDER,
    LONGEST_ARGUMENT,
    corpus_entries,
    exact_arrivals,
    keep,
    page_text,
)

FRAME_URL = "https://x.example/from-frame"


class HostileInputThroughThePage(unittest.TestCase):
    def test_corpus_call_shapes_and_raw_messages(self):
        entries = corpus_entries()
        with Session(base_path="/hostile", start_shell=False) as s:
            handler = Recorder(s.workdir, EXACT_RECORDER, "exact")
            s.path_dirs = [handler.dir]
            s.shell = s.start_shell()
            report = s.standin.wait_for_beacon(lambda b: b.get("page") == "hostile", 240)
            self.assertNotIn("error", report)
            try:  # the frame's origin is the stand-in under the name "localhost"
                frame = s.standin.wait_for_beacon(lambda b: b.get("page") == "hostile-frame", 15)
            except AssertionError:
                frame = {"posted": "the frame did not load"}

            settled = {r["name"]: r for r in report["texts"]}
            expected = collections.Counter()
            for entry in entries:
                text = page_text(entry)
                if text is None:
                    continue
                with self.subTest(entry=entry["name"]):
                    self.assertEqual(
                        settled[entry["name"]]["settled"], entry.get("page", "resolved")
                    )
                if entry["opens"] and len(text.encode("utf-8")) <= LONGEST_ARGUMENT:
                    expected[text.encode("utf-8")] += 1
            for shape in report["expectedShapes"]:
                got = next(r for r in report["shapes"] if r["name"] == shape["name"])
                with self.subTest(shape=shape["name"]):
                    self.assertEqual(got["settled"], shape["settled"])
                if shape.get("reaches"):
                    expected[shape["reaches"].encode()] += 1
            for message in report["expectedRaw"]:
                if message.get("reaches"):
                    expected[message["reaches"].encode()] += 1
            self.assertEqual(report["after"]["settled"], "resolved")
            # The id of a hand-made message never becomes script.
            self.assertFalse(report["hostileIdRan"])
            expected[b"https://x.example/after-raw"] += 1

            # What the frame managed is no failure: the report tells it.
            total = sum(expected.values()) + (1 if frame["posted"] is True else 0)
            wait_until(
                lambda: len(exact_arrivals(handler.records)) >= total,
                30,
                0.1,
                "every expected handler start",
            )
            time.sleep(0.5)  # room for a start nobody expected
            arrivals = exact_arrivals(handler.records)
            for args in arrivals:
                self.assertEqual(len(args), 1, args)
            got = collections.Counter(args[0] for args in arrivals)
            frame_reached = got.pop(FRAME_URL.encode(), 0) > 0
            self.assertEqual(got, expected)

            wid = s.display.find_window()
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)
            self.assertEqual(s.shell.output()[0], b"")

        keep("page_corpus", report=report, frame=frame, frameReached=frame_reached)


if __name__ == "__main__":
    unittest.main()
