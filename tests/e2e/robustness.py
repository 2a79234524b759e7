"""Helpers of the load, fault and hostile-input tests: desktop URL handlers
that record exactly what they were given, a look at the shell's children and
descriptors, the hostile corpus, and what the tests saw, kept for
tests/robustness/report.py to make its figures from."""

import json
import os
import socket
import subprocess
import sys

from harness import STANDIN_DIR, Recorder, Standin

CORPUS = os.path.join(STANDIN_DIR, "site", "hostile", "corpus.json")

# Linux caps one argument at 32 pages, its NUL included; the start of a
# handler with a longer address fails.
LONGEST_ARGUMENT = 32 * 4096 - 1

# One file per start, named by its pid, holding the arguments as hex, so that
# no byte is lost and concurrent starts cannot interleave.
EXACT_RECORDER = """#!/usr/bin/python3
import json, os, sys
path = os.path.join({dir!r}, str(os.getpid()))
with open(path + ".tmp", "w") as f:
    json.dump([os.fsencode(a).hex() for a in sys.argv[1:]], f)
os.rename(path + ".tmp", path + ".json")
"""

# Cheap enough to be started a thousand times: one line per start.
COUNTING_RECORDER = """#!/bin/sh
printf '%s\\n' "$1" >> {dir!r}/starts
"""


def start_with_counting_handler(session):
    """Starts the session's shell on the load page with a counting xdg-open
    first on PATH, once the page has loaded; returns where it records."""
    handler = Recorder(session.workdir, COUNTING_RECORDER, "counting")
    session.path_dirs = [handler.dir]
    session.shell = session.start_shell()
    session.standin.wait_for_beacon(lambda b: b.get("event") == "load")
    return handler.records


def exact_arrivals(record_dir):
    """The argument lists the exact recorder was started with, as bytes."""
    arrivals = []
    for name in os.listdir(record_dir):
        if name.endswith(".json"):
            with open(os.path.join(record_dir, name)) as f:
                arrivals.append([bytes.fromhex(a) for a in json.load(f)])
    return arrivals


def counted_starts(record_dir):
    try:
        with open(os.path.join(record_dir, "starts"), encoding="utf-8") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def children(pid):
    """(pid, state) of every child process of pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        # "pid (comm) state ppid ...": comm may hold spaces and parentheses.
        fields = stat[stat.rfind(")") + 2 :].split()
        if int(fields[1]) == pid:
            found.append((int(entry), fields[0]))
    return found


def zombies(pid):
    return [child for child, state in children(pid) if state == "Z"]


# WebKit's memory-pressure monitor opens these once, whenever it first looks.
MEMORY_MONITOR = ("/proc/meminfo", "/proc/zoneinfo", "/sys/fs/cgroup/")


def ours(fds, pid):
    """The descriptors that are not the engine's memory monitor."""
    return {
        fd: target
        for fd, target in fds.items()
        if not target.startswith(MEMORY_MONITOR) and target != f"/proc/{pid}/cgroup"
    }


def descriptors(pid):
    """fd number -> what it points at, for an open process."""
    result = {}
    base = f"/proc/{pid}/fd"
    for name in os.listdir(base):
        try:
            result[int(name)] = os.readlink(os.path.join(base, name))
        except OSError:
            pass
    return result


def corpus_entries():
    with open(CORPUS, encoding="utf-8") as f:
        return json.load(f)["entries"]


def page_text(entry):
    """The text as the page sends it (a str that may hold lone surrogates),
    or None for bytes that a page cannot send."""
    if "hex" in entry:
        return None
    if "long" in entry:
        recipe = entry["long"]
        body = recipe["length"] - len(recipe["prefix"]) - len(recipe["suffix"])
        fill = (recipe["fill"] * (body // len(recipe["fill"]) + 1))[:body]
        return recipe["prefix"] + fill + recipe["suffix"]
    return entry["text"] + "".join(chr(int(u, 16)) for u in entry.get("utf16", []))


def keep(name, **seen):
    """With ROBUSTNESS_RESULTS set, leaves what a test saw there as name.json,
    for the report's figures; a test's checks need none of it."""
    folder = os.environ.get("ROBUSTNESS_RESULTS")
    if folder:
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".json"), "w", encoding="utf-8") as f:
            json.dump(seen, f, indent=1, ensure_ascii=False)


def free_port():
    """A loopback port that nothing listens on right now."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class LateStandin(Standin):
    """The stand-in on a port chosen beforehand, for a server that comes up
    after the shell; started through PREFIX (a command that runs it
    elsewhere, such as in another network namespace) where one is given."""

    def __init__(self, workdir, port, prefix=()):
        self.log = os.path.join(workdir, f"requests-{port}.jsonl")
        self.proc = subprocess.Popen(
            [
                *prefix,
                sys.executable,
                os.path.join(STANDIN_DIR, "server.py"),
                "--port",
                str(port),
                "--log",
                self.log,
            ],
            stdout=subprocess.PIPE,
        )
        self.proc.stdout.readline()  # its first line comes once it listens
        self.port = port
        self.origin = f"http://127.0.0.1:{port}"

    def stop(self):
        super().stop()
        self.proc.stdout.close()


def dark_text_at_top_left(display, wid, path):
    """True when the window's top left corner holds something dark, such as
    the engine's error message on a white page."""
    darkest = display.window_figure(
        wid, "600x40+0+0", path, "-colorspace", "Gray", "-format", "%[fx:minima]"
    )
    return float(darkest) < 0.3
