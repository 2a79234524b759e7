"""Only the window's top-level page speaks to the bridge. In the real shell,
frames of the stand-in's second origin and of its own, plain and sandboxed,
post hand-made messages through every way they find: ids carrying script
that would ask the server for /stolen, and well-formed calls with https
addresses; the top page wraps the function the stub posts through and shows
its frames every message it sends, which they send again. Nothing of it may
run in the top page or reach the desktop URL handler, while the page's own
calls, and a same-origin frame's call of its parent's qvDesktopOpen, resolve
and open, after a reload and a navigation too."""

import time
import unittest

from harness import Session, wait_until
from robustness import keep

KINDS = ("crossOrigin", "crossOriginSandboxed", "sameOrigin", "sameOriginSandboxed")
OWN_CALLS = [
    "https://x.example/top-own-call",
    "https://x.example/top-after-frames",
    "https://x.example/top-round-1",
    "https://x.example/top-round-2",
    "https://x.example/top-round-3",
]
PARENT_CALL = "https://x.example/frame-sameOrigin-parent-function"


class BridgeAnswersTheTopPageOnly(unittest.TestCase):
    def test_frames_reach_nothing_and_the_page_works(self):
        with Session(base_path="/frames", other_origin=True) as s:
            rounds = [
                s.standin.wait_for_beacon(
                    lambda b, n=n: b.get("page") == "frames" and b.get("round") == n, 90
                )
                for n in (1, 2, 3)
            ]
            self.assertFalse([b for b in s.standin.beacons() if "error" in b])
            first = rounds[0]
            wait_until(
                lambda: len(s.handler.urls()) >= len(OWN_CALLS) + 1,
                20,
                0.1,
                "the page's own calls at the handler",
            )
            time.sleep(1.0)  # room for a start nobody expected

            # Every frame loaded and tried; the cross-origin ones from the
            # second origin.
            self.assertEqual(sorted(first["frameReports"]), sorted(KINDS))
            self.assertEqual(sorted(first["replayed"]), sorted(KINDS))
            origins = {kind: r["origin"] for kind, r in first["frameReports"].items()}
            self.assertEqual(
                origins,
                {
                    "crossOrigin": first["other"],
                    "crossOriginSandboxed": "null",
                    "sameOrigin": s.standin.origin,
                    "sameOriginSandboxed": "null",
                },
            )
            self.assertEqual(first["frameReports"]["sameOrigin"]["parentCall"], "resolved null")
            self.assertTrue(first["sent"], "the page saw none of its own messages")

            # Nothing ran in the top page: no script asked for /stolen, on
            # either origin.
            stolen = [r for r in s.standin.requests() if r["path"].startswith("/stolen")]
            self.assertEqual(stolen, [])

            # Nothing of the frames reached the handler; the page's own calls
            # and the same-origin frame's call of its parent did, once each.
            opened = sorted(args[0] for args in s.handler.urls())
            self.assertEqual(opened, sorted(OWN_CALLS + [PARENT_CALL]))

            for report in rounds:
                with self.subTest(round=report["round"]):
                    self.assertTrue(report["desktopFlag"])
                    self.assertTrue(report["hasOpen"])
                    self.assertEqual(report["firstScript"], {"desktopFlag": True, "hasOpen": True})
                    self.assertEqual(report["call"], "resolved null")
            self.assertEqual(first["ownCall"], "resolved null")
            self.assertEqual(first["afterFrames"], "resolved null")
            self.assertTrue(rounds[2]["href"].endswith("navigated=1"))

            wid = s.display.find_window()
            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)

        keep(
            "frames",
            first=first,
            stolen=stolen,
            opened=opened,
            rounds=len(rounds),
            ownCalls=len(OWN_CALLS),
            parentCallUrl=PARENT_CALL,
        )


if __name__ == "__main__":
    unittest.main()
