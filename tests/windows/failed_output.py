"""Prints, for each test that did not pass in a CTest LastTest.log, its
name and the part of its output that says why: unittest's report of the
failure where there is one, else the output's last lines."""

import re
import sys

LINES = 60


def failures(log):
    blocks = re.findall(
        r"^\d+/\d+ Test: (.+?)\n.*?^Output:\n-+\n(.*?)<end of output>\nTest time[^\n]*\n-+\n([^\n]*)",
        log,
        re.S | re.M,
    )
    return [(name, output, status) for name, output, status in blocks if status != "Test Passed."]


def why(output):
    lines = output.splitlines()
    report = next((n for n, line in enumerate(lines) if line.startswith("=" * 20)), None)
    return lines[report : report + LINES] if report is not None else lines[-LINES // 2 :]


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8", errors="replace") as f:
        text = f.read()
    for name, output, status in failures(text):
        print(f"--- {name}: {status}")
        print("\n".join(why(output)))
