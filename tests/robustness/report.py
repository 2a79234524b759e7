#!/usr/bin/env python3
"""Measures how the shell holds up under load, faults and hostile input, and
writes the figures to docs/robustness.md.

Runs, against build/ after scripts/setup.sh has brought it up to date (or
against the build given with --build, as it is):
the hostile corpus through openExternal and through the page bridge, the
fault tests, the load tests in their short and long forms, the unit tests
under ASan and UBSan, and every fuzz target for --fuzz-seconds each (several
at once, one per core). The tests keep what they saw in the results folder
and figures.py makes the page's figures of it. Any failure stops the report;
the page is only rewritten from a complete run.
"""

import argparse
import datetime
import json
import os
import re
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
FUZZ_TARGETS = ("opener", "bridge", "page_message", "parser_agreement", "link_rules")


def run(cmd, env=None, what=None):
    result = subprocess.run(
        cmd, cwd=ROOT, env={**os.environ, **(env or {})}, capture_output=True, text=True
    )
    if result.returncode != 0:
        sys.stderr.write(result.stdout[-4000:] + result.stderr[-4000:])
        sys.exit(f"report: {what or cmd[0]} failed")
    return result.stdout + result.stderr


def ctest(build, regex, results, extra_env=None):
    return run(
        ["ctest", "--test-dir", build, "-R", regex, "--output-on-failure", "-V"],
        {"ROBUSTNESS_RESULTS": results, **(extra_env or {})},
        f"ctest -R {regex}",
    )


def fuzz(build, target, seconds):
    # The sanitizer tree holds the fuzz targets; the sanitizers.unit run built it.
    program = os.path.join(build, "tests", "sanitizers", "tests", "fuzz", f"fuzz_{target}")
    run_dir = os.path.join(build, "tests", "fuzz-report", target)
    out = run(
        [
            "bash",
            "tests/fuzz/run.sh",
            program,
            os.path.join(ROOT, "tests", "fuzz", target),
            run_dir,
        ],
        {"FUZZ_SECONDS": str(seconds)},
        f"fuzz {target}",
    )
    stats = dict(re.findall(r"^stat::(\w+):\s+(\d+)", out, re.M))
    corpus = os.path.join(run_dir, "corpus")
    seeds = len(os.listdir(os.path.join(ROOT, "tests", "fuzz", f"{target}_corpus")))
    return {
        "seconds": seconds,
        "runs": int(stats["number_of_executed_units"]),
        "perSecond": int(stats["average_exec_per_sec"]),
        "peakRssMb": int(stats["peak_rss_mb"]),
        "seeds": seeds,
        "corpusAfter": len(os.listdir(corpus)),
    }


def machine():
    def first(cmd):
        try:
            return subprocess.run(cmd, capture_output=True, text=True).stdout.split("\n")[0]
        except OSError:
            return "?"

    webkit = first(["dpkg-query", "-W", "-f=${Version}", "libwebkit2gtk-4.1-0"])
    return (
        f"{os.cpu_count()} cores, Linux {os.uname().release}, WebKitGTK {webkit}, "
        f"{first(['clang++-14', '--version'])}"
    )


def load(results, name):
    with open(os.path.join(results, name + ".json"), encoding="utf-8") as f:
        return json.load(f)


def measure(build, results, fuzz_seconds):
    started = time.monotonic()
    ctest(
        build,
        r"^HostileCorpus\.",
        results,
        {"GTEST_OUTPUT": "json:" + os.path.join(results, "gtest") + os.sep},
    )
    ctest(build, r"^e2e\.(hostile_input|bridge_frames|faults|load)$", results)
    ctest(build, r"^e2e\.load$", results, {"ROBUSTNESS_LONG": "1"})
    out = ctest(build, r"^sanitizers\.unit$", results)
    # The inner run's line comes first; the outer ctest's own follows.
    failed, total = re.findall(r"tests passed, (\d+) tests failed out of (\d+)", out)[0]
    save(results, "sanitizers", {"failed": int(failed), "tests": int(total)})
    workers = max(1, min(len(FUZZ_TARGETS), os.cpu_count() or 1))
    with ThreadPoolExecutor(max_workers=workers) as pool:
        runs = pool.map(lambda t: fuzz(build, t, fuzz_seconds), FUZZ_TARGETS)
        save(results, "fuzzing", dict(zip(FUZZ_TARGETS, runs)))
    save(
        results,
        "machine",
        {
            "machine": machine(),
            "date": datetime.date.today().isoformat(),
            "minutes": round((time.monotonic() - started) / 60),
        },
    )


def save(results, name, figures):
    with open(os.path.join(results, name + ".json"), "w", encoding="utf-8") as f:
        json.dump(figures, f, indent=1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--fuzz-seconds", type=int, default=300)
    parser.add_argument("--out", default=os.path.join(ROOT, "docs", "robustness.md"))
    parser.add_argument("--results", help="keep the figures in this folder")
    parser.add_argument(
        "--render-only",
        action="store_true",
        help="write the page from the figures in --results without measuring",
    )
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    results = args.results or tempfile.mkdtemp(prefix="robustness-")
    os.makedirs(results, exist_ok=True)

    if not args.render_only:
        if build == os.path.join(ROOT, "build"):
            run(["bash", "scripts/setup.sh", "test"], what="scripts/setup.sh test")
        measure(build, results, args.fuzz_seconds)

    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from figures import gather
    from render import render

    with open(
        os.path.join(ROOT, "standin", "site", "hostile", "corpus.json"), encoding="utf-8"
    ) as f:
        corpus = json.load(f)
    page = render(
        corpus=corpus,
        **gather(results),
        sanitizers=load(results, "sanitizers"),
        fuzzing=load(results, "fuzzing"),
        **load(results, "machine"),
    )
    os.makedirs(os.path.dirname(args.out), exist_ok=True)
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(page)
    print(f"wrote {os.path.relpath(args.out, ROOT)}")


if __name__ == "__main__":
    main()
