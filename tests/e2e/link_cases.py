"""The link cases of the stand-in's link-cases.json, walked through in one web
engine and checked the same way whichever engine it is.

An engine is an object with:
  start(url)    show url in the window, as a fresh page;
  click(x, y, how)  a real pointer click at viewport pixels (x, y): how is
                the case's click, "pointer", "middle", "double" (a double
                click), "key" (a click, then Enter) or "context-N" (the
                context menu's Nth item);
  opened()      the address lists that reached the desktop's side so far,
                one list per call;
  reaches(case) whether a diverted case's address should be among them;
  runs(case)    whether the engine takes part in the case at all (a case
                that needs the shell's native guard needs the shell).
"""

import json
import os
import time
import urllib.parse

from harness import STANDIN_DIR, wait_until

with open(os.path.join(STANDIN_DIR, "site", "link-cases.json"), encoding="utf-8") as f:
    TABLE = json.load(f)
# The address table joins the link cases: links clicked by script, each
# diverted with the address as RFC 3986 allows it.
LINKS = TABLE["links"] + [
    {
        "id": a["id"],
        "label": a["serialised"],
        "href": a["serialised"],
        "click": "script",
        "expect": "divert",
        "handler": True,
        "url": a["url"],
        "serialised": a["serialised"],
    }
    for a in TABLE["addresses"]
]
BRIDGE = TABLE["bridge"]
# Cases where the shell sends the address out.
SENT = ("divert", "guard", "download")
MISMATCH = "function arguments mismatch"


def fill(text, origin):
    """The table's placeholders, as links.js fills them in."""
    parts = urllib.parse.urlsplit(origin)
    return (
        text.replace("{origin}", origin)
        .replace("{hostname}", parts.hostname)
        .replace("{port}", str(parts.port))
        .replace("{nextport}", str(parts.port + 1))
    )


def case_of(path):
    """The case a request belongs to, from its case= query parameter."""
    query = urllib.parse.parse_qs(urllib.parse.urlsplit(path).query)
    return query.get("case", [None])[0]


class Walk:
    """One run of the whole table in one engine, against one stand-in."""

    def __init__(self, test, engine, standin, plan):
        self.test = test
        self.engine = engine
        self.standin = standin
        self.plan = plan
        self.fixture = standin.origin + "/links.html"
        self.cases = [c for c in LINKS if engine.runs(c)]

    def beacons(self, key):
        return [b for b in self.standin.beacons() if b.get("page") == "links" and key in b]

    def latest_load(self, after=0):
        loads = wait_until(lambda: self.beacons("load")[after:], 30, 0.05, "links.html to load")
        return loads[-1]

    def click_case(self, case):
        load = self.latest_load()
        width, height, _ = load["viewport"]
        x, y = load["points"][case["id"]]
        self.test.assertTrue(
            0 <= x < width and 0 <= y < height, f"{case['id']} is outside the window at {x},{y}"
        )
        loads = len(self.beacons("load"))
        if case.get("first") == "page":
            clicks = len(self.beacons("pageClick"))
            self.engine.click(*load["points"]["page"], "pointer")
            wait_until(
                lambda: len(self.beacons("pageClick")) > clicks, 30, 0.05, "the click on the page"
            )
        self.engine.click(x, y, case["click"])
        self.wait_for_click(case)
        if "script" in case:
            # Its script runs on, and may take a few seconds; the next click
            # would be a new action.
            wait_until(
                lambda: any(b["settled"] == case["id"] for b in self.beacons("settled")),
                30,
                0.05,
                f"the script of {case['id']}",
            )
        if case["expect"] == "follow":
            self.wait_for_get(case)
            if not case.get("leaves"):
                self.latest_load(after=loads)

    def wait_for_click(self, case):
        wait_until(
            lambda: any(b["click"] == case["id"] for b in self.beacons("click")),
            30,
            0.05,
            f"the page to see the click on {case['id']}",
        )

    def wait_for_get(self, case):
        path = fill(case["path"], self.standin.origin)
        wait_until(lambda: path in self.standin.paths(), 30, 0.05, f"GET {path}")

    def run(self):
        self.engine.start(f"{self.fixture}?walk={self.plan}")
        wait_until(
            lambda: any(b["walkDone"] == self.plan for b in self.beacons("walkDone")),
            120,
            0.1,
            "the page's walk through the scripted cases",
        )
        for case in self.cases:
            if case["click"] != "script" and not case.get("leaves"):
                self.click_case(case)
        # Each of these takes the window away from links.html for good.
        for n, case in enumerate(c for c in self.cases if c.get("leaves")):
            if case["click"] == "script":
                self.engine.start(f"{self.fixture}?walk={case['id']}")
                self.wait_for_click(case)
                if case["expect"] == "follow":
                    self.wait_for_get(case)
                continue
            if n > 0:
                loads = len(self.beacons("load"))
                self.engine.start(self.fixture)
                self.latest_load(after=loads)
            self.click_case(case)

    def expected_opened(self, clicks, bridge=False):
        expected = []
        for case in self.cases:
            if case["expect"] in SENT and self.engine.reaches(case):
                url = fill(case["url"], self.standin.origin)
                expected.append(clicks[case["id"]]["href"] if url == "{href}" else url)
        if bridge:
            expected += [b["args"][0] for b in BRIDGE if b.get("handler")]
        return sorted(expected)

    def check(self, bridge=False):
        """Everything the walk left behind, case by case."""
        t = self.test
        clicks = {}
        for b in self.beacons("click"):
            t.assertNotIn(b["click"], clicks, f"{b['click']} clicked twice")
            clicks[b["click"]] = b
        for case in self.cases:
            with t.subTest(case=case["id"]):
                click = clicks.get(case["id"])
                t.assertIsNotNone(click, "never clicked")
                if click.get("seen") == "frame-load":
                    continue  # no handler of the page could run
                # The page's own handler ran, after the shell's.
                t.assertEqual(click["defaultPrevented"], case["expect"] == "divert")
                t.assertEqual(click["target"], case.get("inner", "a"))
                if case["click"] != "script":
                    t.assertTrue(click["trusted"])
                if "serialised" in case:
                    # The address table holds what the engine made of the link.
                    t.assertEqual(click["href"], case["serialised"])

        expected = self.expected_opened(clicks, bridge)
        try:
            wait_until(
                lambda: len(self.engine.opened()) >= len(expected),
                30,
                0.05,
                f"{len(expected)} addresses sent out",
            )
        except AssertionError:
            pass  # the comparison below says which
        time.sleep(1)  # room for one too many
        opened = self.engine.opened()
        t.maxDiff = None
        t.assertTrue(all(len(args) == 1 for args in opened), opened)
        t.assertEqual(sorted(args[0] for args in opened), expected)

        requests = [r["path"] for r in self.standin.requests()]
        for case in self.cases:
            with t.subTest(case=case["id"]):
                if case["expect"] in ("follow", "frame"):
                    t.assertIn(fill(case["path"], self.standin.origin), requests)
                elif case["expect"] in ("divert", "guard", "stay"):
                    t.assertNotIn(case["id"], [case_of(p) for p in requests])
        # Nothing but a link followed took the window away from links.html:
        # no page of an address sent out, no engine's page for an address it
        # cannot show.
        kept = {c["id"] for c in self.cases if c["expect"] != "follow" and not c.get("leaves")}
        left = [b["after"] for b in self.beacons("left")]
        t.assertEqual([after for after in left if after in kept], [])
        t.assertNotIn("/beacon/javascript-ran", requests)
        self.check_pages()

    def check_pages(self):
        """The flag and the function were there before the page's first
        inline script, on the first page, after a reload and after a
        same-origin navigation."""
        t = self.test
        loads = self.beacons("load")
        for load in loads:
            with t.subTest(load=load["load"], navigation=load["navigation"]):
                t.assertEqual(load["firstScript"], {"desktopFlag": True, "hasOpen": True})
                t.assertTrue(load["desktopFlag"])
                t.assertTrue(load["hasOpen"])
                # The guard's channel lives in a script world of its own.
                t.assertFalse(load["guardChannel"])
        t.assertEqual(loads[0]["navigation"], "navigate")
        t.assertIn("reload", [load["navigation"] for load in loads])
        t.assertIn("same-origin", [case_of(load["load"]) for load in loads])

    def check_bridge(self):
        """The bridge calls of walk "all", each settled as the table says."""
        t = self.test
        settled = {b["bridge"]: b for b in self.beacons("bridge")}
        for call in BRIDGE:
            with t.subTest(bridge=call["id"]):
                got = settled.get(call["id"])
                t.assertIsNotNone(got, "never settled")
                if call["expect"] == "resolve":
                    t.assertEqual((got["settled"], got.get("value", "absent")), ("resolved", None))
                    continue
                t.assertEqual((got["settled"], got["type"]), ("rejected", "string"))
                if "message" in call:
                    t.assertEqual(got["value"], call["message"])
                else:
                    t.assertNotIn(got["value"], ("", MISMATCH))


OPAQUE_MAILTO = "mailto:support@zozozo.example?subject=case%20opaque-page"


def check_opaque_page(test, engine):
    """A page whose own origin is opaque: its origin and a link's both
    serialise as "null", and the link must still count as another origin."""
    html = (
        "<!doctype html><title>opaque</title>"
        f'<a id="m" href="{OPAQUE_MAILTO}">mail</a><a id="f" href="#case=opaque-page">here</a>'
        '<script>document.getElementById("m").click();'
        'document.getElementById("f").click();</script>'
    )
    before = len(engine.opened())
    engine.start("data:text/html," + urllib.parse.quote(html) + "#")
    if not getattr(engine, "opaque_application", True):
        # Where such a page is the entry, there is no application: nothing
        # of the page is answered.
        time.sleep(2)
        test.assertEqual(engine.opened()[before:], [])
        return
    mailto, fragment = ({"handler": True}, {"handler": False})
    want = [engine.reaches(mailto), engine.reaches(fragment)].count(True)
    wait_until(
        lambda: len(engine.opened()) >= before + want,
        30,
        0.05,
        "the opaque page's links to be sent out",
    )
    time.sleep(1)
    opened = [args[0] for args in engine.opened()[before:]]
    test.assertEqual(len(opened), want, opened)
    test.assertEqual(opened[0], OPAQUE_MAILTO)
    if want == 2:
        test.assertTrue(opened[1].startswith("data:text/html,"), opened[1])
        test.assertTrue(opened[1].endswith("#case=opaque-page"), opened[1])
