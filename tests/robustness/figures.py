"""Makes the figures of docs/robustness.md from what the tests kept in the
results folder (tests/e2e/robustness.py's keep, and the test programs'
GoogleTest output). A figure that is a test's check is taken from the test's
own table or the corpus: the report only ever renders runs in which every
test passed."""

import collections
import glob
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from robustness import LONGEST_ARGUMENT, corpus_entries, ours, page_text  # noqa: E402
from test_bridge_frames import KINDS as FRAME_KINDS  # noqa: E402
from test_faults import HANDLERS  # noqa: E402

# What the server fault tests check, in words.
SERVER_FAULTS = {
    "unreachableAtStart": {
        "window": "stayed, showing the engine's error",
        "keys": "once the server is there, F5 loads the entry page at once, with the bridge",
        "reload": "the engine's context menu, Reload: loads it again",
        "exit": 0,
    },
    "serverDies": {
        "window": "stayed; links to other sites still opened",
        "navigation": "the engine's error page",
        "exit": 0,
    },
}


def _kept(results, name):
    with open(os.path.join(results, name + ".json"), encoding="utf-8") as f:
        return json.load(f)


def _gtest_property(results, suite, test, key):
    """A value that a GoogleTest test recorded with RecordProperty, from the
    JSON output (GTEST_OUTPUT) in results/gtest/."""
    for path in glob.glob(os.path.join(results, "gtest", "*.json")):
        with open(path, encoding="utf-8") as f:
            for s in json.load(f).get("testsuites", []):
                for t in s.get("testsuite", []) if s["name"] == suite else []:
                    if t["name"] == test and key in t:
                        return t[key]
    raise KeyError(f"{suite}.{test} recorded no {key} in {results}/gtest")


def _native_length(entry):
    """The length in bytes of the text as native code gets it."""
    if "hex" in entry:
        return len(entry["hex"]) // 2
    return len(page_text(entry).encode("utf-8"))


def _reaches(entry):
    """Whether the tests found the text at the handler: an allowed scheme, and
    short enough for Linux to start a program with it."""
    return entry["opens"] and _native_length(entry) <= LONGEST_ARGUMENT


def opener(results, entries):
    classes = collections.OrderedDict()
    for e in entries:
        if "utf16" in e:  # page only
            continue
        c = classes.setdefault(e["cls"], {"tried": 0, "handedOn": 0, "reached": 0})
        c["tried"] += 1
        c["handedOn"] += 1 if e["opens"] else 0
        c["reached"] += 1 if _reaches(e) else 0
    test = ("HostileCorpus", "OnlyAllowedTextsReachTheHandlerByteForByte")
    return {
        "classes": classes,
        "slowestCallMs": float(_gtest_property(results, *test, "slowestCallMs")),
        "slowestCall": _gtest_property(results, *test, "slowestCall"),
        "longestArgument": LONGEST_ARGUMENT,
    }


def page(results, entries):
    seen = _kept(results, "page_corpus")
    report = seen["report"]
    return {
        "texts": report["texts"],
        "shapes": report["shapes"],
        "raw": report["raw"],
        "rawReached": [m["name"] for m in report["expectedRaw"] if m.get("reaches")],
        "scriptInIdRan": report["hostileIdRan"],
        "reached": [e["name"] for e in entries if page_text(e) is not None and _reaches(e)],
    }


def frames(results):
    seen = _kept(results, "frames")
    first = seen["first"]

    def one(kind):
        report = first["frameReports"][kind]
        outcomes = [
            *report["scriptIds"].values(),
            *report["wellFormed"].values(),
            *first["replayed"][kind].values(),
        ]
        return {
            "origin": report["origin"],
            # The ways that took a message without throwing.
            "found": sorted(
                way for way, outcome in report["scriptIds"].items() if outcome == "posted"
            ),
            "posted": outcomes.count("posted"),
            "threw": len(outcomes) - outcomes.count("posted"),
            "ran": sum(f"kind={kind}&" in r["path"] for r in seen["stolen"]),
            "opened": sum(
                url.startswith(f"https://x.example/frame-{kind}-") and url != seen["parentCallUrl"]
                for url in seen["opened"]
            ),
        }

    return {
        "frames": {kind: one(kind) for kind in FRAME_KINDS},
        "ownCalls": seen["ownCalls"],
        "rounds": seen["rounds"],
        "parentCall": first["frameReports"]["sameOrigin"]["parentCall"],
    }


def faults(results):
    close = _kept(results, "faults.close")
    return {
        **SERVER_FAULTS,
        "handler": {
            name: {"clicks": 3, "starts": starts, "zombies": 0, "exit": 0}
            for name, _, _, starts in HANDLERS
        },
        "closeDuringCalls": {
            "startsBeforeClose": close["startsBeforeClose"],
            "secondsToExit": round(close["secondsToExit"], 2),
            "exit": 0,
        },
    }


def load(results, form):
    burst, clicks = _kept(results, form + ".burst"), _kept(results, form + ".clicks")
    beacon = burst["beacon"]
    before, after = clicks["descriptorsBefore"], clicks["descriptorsAfter"]
    return {
        "burst": {
            "calls": beacon["count"],
            "resolved": beacon["resolved"],
            "issuedMs": round(beacon["issuedMs"]),
            "settledMs": round(beacon["settledMs"]),
            "handlerStarts": beacon["count"],
            "clickAfterBurstToHandlerMs": round(burst["clickToHandlerSeconds"] * 1000),
            "zombies": 0,
        },
        "clicks": {
            "clicks": clicks["clicks"],
            "handlerStarts": clicks["clicks"],
            "secondsUntilAllStarted": round(clicks["seconds"], 2),
            "zombies": 0,
            "descriptorsBefore": len(before),
            "descriptorsAfter": len(after),
            "engineMonitorDescriptors": len(after) - len(ours(after, clicks["pid"])),
        },
    }


def gather(results):
    """The keyword arguments of render.render that come from the tests."""
    entries = corpus_entries()
    return {
        "opener": opener(results, entries),
        "page": page(results, entries),
        "frames": frames(results),
        "faults": faults(results),
        "load_short": load(results, "load"),
        "load_long": load(results, "load_long"),
    }
