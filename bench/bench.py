#!/usr/bin/env python3
"""Start-up, memory, click-to-handler and size of the shell against the bare
web engine, run by run in turns, printed as a Markdown table.

bench/run.sh builds the programs and runs this; see --help for the knobs.

Clocks: every time is the wall clock (CLOCK_REALTIME). The bench reads
time.time() just before it starts a program; the page stamps its load event and
each click with performance.timeOrigin + performance.now() / event.timeStamp;
the stand-in stamps each beacon it receives with time.time(); the handler
stamps its own start with clock_gettime(CLOCK_REALTIME) first thing.
"""

import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import Shell, Standin, Sway, Xvfb, wait_until  # noqa: E402

BASE_PATH = "/bench"  # entry page: standin/site/bench/app.html
CLICK_AT = (200, 150)  # the middle of the page's external link
CLICK_GAP = 0.6  # seconds between clicks: longer than a double click
EXTERNAL = "https://www.example.org/bench"
MIB = 1024 * 1024

PROGRAMS = ("shell", "baseline", "baseline-same", "baseline-off")
HEADINGS = {
    "shell": "shell",
    "baseline": "baseline",
    "baseline-same": "baseline, shell's rendering",
    "baseline-off": "baseline, compositing off by the environment",
}
# The floor that the targets are judged against: the bare engine told by its
# own variable, as early as it reads it, to draw without GL compositing.
FLOOR = "baseline-off"
COMPOSITING_OFF = {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"}


# --- the process tree -------------------------------------------------------


def _stat(pid):
    """Fields of /proc/PID/stat after the command name (field 3 onwards)."""
    with open(f"/proc/{pid}/stat") as f:
        text = f.read()
    return text[text.rfind(")") + 2 :].split()


def process_tree(root):
    """root and every process below it, by walking parent links."""
    children = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                parent = int(_stat(name)[1])
            except (OSError, IndexError):
                continue
            children.setdefault(parent, []).append(int(name))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def sample_tree(root):
    """PSS, USS (private clean + dirty), anonymous memory, CPU seconds and
    size of the tree. USS counts library pages that no other process has
    touched, so it moves when other programs of the engine start or end;
    anonymous memory does not."""
    tick = os.sysconf("SC_CLK_TCK")
    pss = uss = anon = cpu = 0.0
    names = []
    for pid in process_tree(root):
        try:
            fields = _stat(pid)
            rollup = {}
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    parts = line.split()
                    if len(parts) == 3 and parts[2] == "kB":
                        rollup[parts[0].rstrip(":")] = int(parts[1]) * 1024
            with open(f"/proc/{pid}/comm") as f:
                names.append(f.read().strip())
        except OSError:
            continue  # ended while we looked
        # utime, stime, and the reaped children's cutime, cstime.
        cpu += sum(int(v) for v in fields[11:15]) / tick
        pss += rollup["Pss"]
        uss += rollup["Private_Clean"] + rollup["Private_Dirty"]
        anon += rollup["Anonymous"]
    return {
        "pss": pss / MIB,
        "uss": uss / MIB,
        "anon": anon / MIB,
        "cpu": cpu,
        "processes": len(names),
        "names": names,
    }


# --- one run ----------------------------------------------------------------


class Handler:
    """The recording desktop URL handler: a copy of the stamping program
    named xdg-open in a folder for the front of PATH."""

    def __init__(self, folder, stamp_program):
        os.makedirs(folder, exist_ok=True)
        self.dir = folder
        self.path = os.path.join(folder, "xdg-open")
        shutil.copy(stamp_program, self.path)
        self.log = os.path.join(folder, "stamps.log")

    def stamps(self):
        try:
            with open(self.log) as f:
                return [
                    (float(t), url) for t, url in (line.rstrip("\n").split(" ", 1) for line in f)
                ]
        except FileNotFoundError:
            return []


def page_beacons(standin, mark):
    """Beacons of the bench page among the stand-in's requests after mark."""
    out = []
    for request in standin.requests()[mark:]:
        if request["method"] == "POST" and request["path"] == "/beacon":
            body = json.loads(request["body"] or "{}")
            if body.get("page") == "bench":
                out.append({**body, "received": request["t"]})
    return out


def wait_for_beacon(standin, mark, predicate, timeout):
    return wait_until(
        lambda: next((b for b in page_beacons(standin, mark) if predicate(b)), None),
        timeout,
        0.01,
        "a beacon from the bench page",
    )


def click_link(display, standin, mark, handler, wid, count):
    """Real pointer clicks on the page's external link; for each, the time
    from the page's click event to the handler's start, in ms."""
    latencies = []
    for n in range(1, count + 1):
        before = len(handler.stamps())
        display.click(wid, *CLICK_AT)
        wait_until(
            lambda: len(handler.stamps()) > before, 10, 0.01, f"the handler's start for click {n}"
        )
        stamp, url = handler.stamps()[before]
        if url != EXTERNAL:
            raise AssertionError(f"the handler was given {url!r}")
        click = wait_for_beacon(
            standin, mark, lambda b: b.get("event") == "click" and b.get("n") == n, 10
        )
        latencies.append((stamp - click["t"] / 1000) * 1000)
        time.sleep(CLICK_GAP)
    return latencies


def run_once(ctx, program, clicks, display=None):
    """Starts one program, times its load, samples its tree a fixed time
    after load, clicks if asked, and closes its window as a user would. On
    another display than the X one (the Wayland compositor) it times the
    start-up alone."""
    display = display or ctx.display
    workdir = ctx.workdirs[program]
    mark = len(ctx.standin.requests())
    started = time.time()
    proc = Shell(
        workdir,
        display.display,
        ctx.server,
        [ctx.handlers[program].dir],
        extra_env={**getattr(display, "shell_env", {}), **ctx.envs.get(program, {})},
        command=ctx.commands[program],
    )
    try:
        load = wait_for_beacon(ctx.standin, mark, lambda b: b.get("event") == "load", 60)
        result = {
            "startup_load": (load["t"] / 1000 - started) * 1000,
            "startup_beacon": (load["received"] - started) * 1000,
        }
        wid = display.find_window()
        if display is not ctx.display:
            display.close_window(wid)
            proc.wait(30)
            return {"wayland_" + key: value for key, value in result.items()}
        time.sleep(max(0.0, load["received"] + ctx.settle - time.time()))
        result.update(sample_tree(proc.pid))
        if clicks:
            result["clicks"] = click_link(
                ctx.display, ctx.standin, mark, ctx.handlers[program], wid, clicks
            )
        ctx.display.close_window(wid)
        proc.wait(30)
    finally:
        proc.kill()
    return result


def spawn_floor(ctx, count):
    """The same handler started with posix_spawn from a small process."""
    handler = Handler(os.path.join(ctx.root, "floor-bin"), ctx.args.handler)
    out = subprocess.run(
        [ctx.args.spawn_floor, str(count), "100", handler.path, EXTERNAL],
        capture_output=True,
        text=True,
        check=True,
        timeout=120,
    ).stdout
    starts = [float(line) for line in out.split()]
    stamps = handler.stamps()
    if len(stamps) != len(starts):
        raise AssertionError(f"{len(starts)} starts but {len(stamps)} stamps")
    return [(stamp - start) * 1000 for (stamp, _), start in zip(stamps, starts)]


def stripped_size(executable, scratch, strip="strip"):
    copy = os.path.join(scratch, os.path.basename(executable) + ".stripped")
    subprocess.run([strip, "-o", copy, executable], check=True)
    return os.path.getsize(copy)


WINDOWS_TARGET = 1024 * 1024  # the stripped desktop-shell.exe, at most


def windows_sizes(args, scratch):
    """The stripped sizes of the Windows programs given: the shell's, and the
    webview library's bare minimum built the same way (bench/baseline.cpp)."""
    strip = shutil.which("x86_64-w64-mingw32-strip") or "strip"
    sizes = {}
    if args.windows_exe:
        sizes["shell"] = stripped_size(args.windows_exe, scratch, strip)
    if args.windows_baseline:
        sizes["baseline"] = stripped_size(args.windows_baseline, scratch, strip)
    return sizes


def windows_cells(args, sizes):
    """The Windows size row's label, shell, baseline, ratio and verdict, or
    None without a Windows executable."""
    if "shell" not in sizes:
        return None
    shell, baseline = sizes["shell"], sizes.get("baseline")
    return (
        f"Windows executable, stripped copy of {args.windows_exe}; baseline: "
        f"{args.windows_baseline or 'not given'} (bytes)",
        str(shell),
        str(baseline) if baseline else "not measured",
        f"{shell / baseline:.2f}" if baseline else "–",
        f"≤ 1 MiB: {'met' if shell <= WINDOWS_TARGET else 'missed'}",
    )


# --- the table --------------------------------------------------------------


def spread(values, fmt):
    if not values:
        return "not measured"
    return " / ".join(format(v, fmt) for v in (min(values), statistics.median(values), max(values)))


def ratio(a, b):
    if not a or not b or statistics.median(b) == 0:
        return "–"
    return f"{statistics.median(a) / statistics.median(b):.2f}"


ROWS = [
    # key, label, format
    ("startup_load", "start-up: exec → page's load event (ms)", ".0f"),
    ("startup_beacon", "start-up: exec → load beacon at the stand-in (ms)", ".0f"),
    ("wayland_startup_load", "start-up under Wayland: exec → page's load event (ms)", ".0f"),
    (
        "wayland_startup_beacon",
        "start-up under Wayland: exec → load beacon at the stand-in (ms)",
        ".0f",
    ),
    ("pss", "memory after load + {settle:g} s: PSS of the tree (MiB)", ".1f"),
    ("uss", "memory after load + {settle:g} s: USS of the tree (MiB)", ".1f"),
    ("anon", "memory after load + {settle:g} s: anonymous memory of the tree (MiB)", ".1f"),
    ("processes", "processes in the tree", ".0f"),
    ("cpu", "CPU time of the tree, exec → load + {settle:g} s (s)", ".2f"),
    ("size", "stripped executable (bytes)", ".0f"),
]


def verdicts(figures):
    """The targets, judged against the floor with compositing off by the
    environment, so that the shell's own cost is what is judged, its way of
    choosing how the engine draws included."""

    def med(program, key):
        values = figures[program].get(key)
        return statistics.median(values) if values else None

    out = {}
    for key in ("startup_load", "wayland_startup_load"):
        shell, floor = med("shell", key), med(FLOOR, key)
        if shell is not None and floor:
            out[key] = ("≤ 1.03 × floor", shell <= 1.03 * floor)
    for key in ("uss", "anon"):
        shell, floor = med("shell", key), med(FLOOR, key)
        if shell is not None and floor is not None:
            out[key] = ("≤ floor + 2 MiB", shell <= floor + 2)
    click = med("shell", "clicks")
    if click is not None:
        out["clicks"] = ("≤ 12 ms", click <= 12)
    size = med("shell", "size")
    if size is not None:
        out["size"] = ("≤ 300 KiB", size <= 300 * 1024)
    return out


def table(ctx, figures):
    lines = [
        "| figure | "
        + " | ".join(HEADINGS[p] for p in PROGRAMS)
        + "".join(f" | shell ÷ {HEADINGS[p]}" for p in PROGRAMS[1:])
        + " | target |",
        "|---|" + "---|" * (2 * len(PROGRAMS)),
    ]
    judged = verdicts(figures)

    def target(key):
        if key not in judged:
            return ""
        text, met = judged[key]
        return f"{text}: {'met' if met else 'missed'}"

    for key, label, fmt in ROWS:
        cells = [spread(figures[p].get(key, []), fmt) for p in PROGRAMS]
        cells += [ratio(figures["shell"].get(key), figures[p].get(key)) for p in PROGRAMS[1:]]
        lines.append(
            f"| {label.format(settle=ctx.settle)} | " + " | ".join(cells) + f" | {target(key)} |"
        )

    def row(label, shell, floor="", versus_floor="", verdict=""):
        blanks = [""] * (len(PROGRAMS) - 2)
        cells = [shell, floor, *blanks, versus_floor, *blanks, verdict]
        lines.append(f"| {label} | " + " | ".join(cells) + " |")

    clicks, floor = figures["shell"].get("clicks", []), figures["floor"]
    row(
        "click → handler start (ms): shell; floor: posix_spawn from a small process",
        spread(clicks, ".1f"),
        f"floor: {spread(floor, '.1f')}",
        f"{ratio(clicks, floor)} (÷ floor)",
        target("clicks"),
    )
    windows = windows_cells(ctx.args, figures.get("windows", {}))
    if windows:
        row(*windows)
    return "\n".join(lines)


def header(ctx, figures):
    cpu = next(
        (
            line.split(":", 1)[1].strip()
            for line in open("/proc/cpuinfo")
            if line.startswith("model name")
        ),
        platform.machine(),
    )
    webkit = (
        subprocess.run(
            ["pkg-config", "--modversion", "webkit2gtk-4.1"], capture_output=True, text=True
        ).stdout.strip()
        or "?"
    )
    gpu = (
        "a DRM render node (a GPU)"
        if os.path.isdir("/dev/dri")
        and any(n.startswith("renderD") for n in os.listdir("/dev/dri"))
        else "no GPU"
    )
    runs = len(figures["shell"].get("startup_load", []))
    wayland = (
        " and, for the Wayland rows, a headless sway (pixman renderer), each program's "
        "Wayland run right after its X one"
        if ctx.wayland
        else ""
    )
    clicks = len(figures["shell"].get("clicks", []))
    return "\n".join(
        [
            f"# Benchmark: the shell against the bare web engine ({ctx.args.label})",
            "",
            f"{time.strftime('%Y-%m-%d %H:%M %Z')}; {os.cpu_count()} × {cpu}; "
            f"WebKitGTK {webkit}; Xvfb{wayland}, {gpu}. {runs} runs of each program in turns "
            f"(shell, baseline, baseline with the shell's rendering, baseline with "
            f"compositing off by the environment, …) after one "
            f"uncounted warm-up each; {clicks} clicks spread over the shell's runs.",
            "",
            "- Baseline: bench/baseline.cpp, the webview library's minimum with the same "
            'window, page and build settings. "Shell\'s rendering": the same plus the '
            "shell's choice of how the engine draws (no GL compositing on a software GL). "
            '"Compositing off by the environment": the bare baseline started with '
            "WEBKIT_DISABLE_COMPOSITING_MODE=1, the floor of that choice.",
            "- One clock, the wall clock: the bench reads it just before it starts a "
            "program; the page stamps its load event (performance.timeOrigin + "
            "performance.now()) and each click (performance.timeOrigin + event.timeStamp); "
            "the stand-in stamps each beacon it receives; the handler, a static C program "
            "(bench/handler_stamp.c), stamps its start with clock_gettime(CLOCK_REALTIME).",
            f"- Memory: {ctx.settle:g} s after the load beacon arrived, /proc/PID/smaps_rollup "
            "of the program and every process below it. USS = Private_Clean + Private_Dirty; "
            "it counts library pages no other process has touched, so it moves when other "
            "programs of the engine run on the machine; anonymous memory does not.",
            "- Clicks: xdotool pointer clicks on the page's external link. Floor: the same "
            "handler started with posix_spawn from a small program (bench/spawn_floor.c).",
            "- Each cell: min / median / max. Ratios are of the medians. Targets are judged "
            "against the baseline with compositing off by the environment.",
            "",
            "",
        ]
    )


def kept_by_hand(path):
    """What an earlier results file holds from its first "## " heading on:
    figures measured by hand, which a run carries over."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        return ""
    at = text.find("\n## ")
    return "" if at < 0 else text[at:]


# --- main -------------------------------------------------------------------


class Context:
    def __init__(self, args, root):
        self.args, self.root, self.settle = args, root, args.settle
        self.display = Xvfb()
        self.wayland = Sway(with_input=False) if args.wayland else None
        self.standin = Standin(root)
        self.server = self.standin.origin + BASE_PATH
        entry = self.server + "/app?desktop=1"
        self.commands = {
            "shell": [args.shell],
            "baseline": [args.baseline, entry],
            "baseline-same": [args.baseline, "--shell-rendering", entry],
            "baseline-off": [args.baseline, entry],
        }
        self.envs = {"baseline-off": COMPOSITING_OFF}
        self.workdirs, self.handlers = {}, {}
        for program in PROGRAMS:
            self.workdirs[program] = os.path.join(root, program)
            self.handlers[program] = Handler(
                os.path.join(root, program, "handler-bin"), args.handler
            )

    def close(self):
        self.standin.stop()
        self.display.stop()
        if self.wayland:
            self.wayland.stop()


def measure(ctx):
    args = ctx.args
    figures = {p: {} for p in PROGRAMS}
    per_run = -(-args.clicks // args.pairs) if args.clicks else 0
    for program in PROGRAMS:
        run_once(ctx, program, 0)  # warm-up: a first start fills the profile
        if ctx.wayland:
            run_once(ctx, program, 0, ctx.wayland)
    clicks_left = args.clicks
    for i in range(args.pairs):
        for program in PROGRAMS:
            count = min(per_run, clicks_left) if program == "shell" else 0
            result = run_once(ctx, program, count)
            if ctx.wayland:
                result.update(run_once(ctx, program, 0, ctx.wayland))
            if program == "shell":
                clicks_left -= count
            for key, value in result.items():
                if key == "clicks":
                    figures[program].setdefault(key, []).extend(value)
                elif key != "names":
                    figures[program].setdefault(key, []).append(value)
            figures[program]["names"] = result["names"]
            print(
                f"run {i + 1}/{args.pairs} {program}: load "
                f"{result['startup_load']:.0f} ms, USS {result['uss']:.1f} MiB, "
                f"CPU {result['cpu']:.2f} s, {result['processes']} processes"
                + (
                    f", Wayland load {result['wayland_startup_load']:.0f} ms"
                    if "wayland_startup_load" in result
                    else ""
                )
                + (
                    f", clicks {' '.join(f'{c:.1f}' for c in result.get('clicks', []))}"
                    if count
                    else ""
                ),
                file=sys.stderr,
                flush=True,
            )
    figures["floor"] = spawn_floor(ctx, max(args.clicks, 1))
    figures["shell"]["size"] = [stripped_size(args.shell, ctx.root)]
    figures["baseline"]["size"] = [stripped_size(args.baseline, ctx.root)]
    figures["windows"] = windows_sizes(args, ctx.root)
    return figures


def missing_windows(figures, args):
    sizes = figures.get("windows", {})
    return [
        f"windows: {program}"
        for program, given in (("shell", args.windows_exe), ("baseline", args.windows_baseline))
        if given and program not in sizes
    ]


def missing(figures, args):
    """Every figure that was not measured, for --check."""
    gaps = missing_windows(figures, args)
    for program in PROGRAMS:
        for key, _, _ in ROWS:
            if key == "size" and program in ("baseline-same", "baseline-off"):
                continue
            if key.startswith("wayland_") and not args.wayland:
                continue
            if len(figures[program].get(key, [])) < (1 if key == "size" else args.pairs):
                gaps.append(f"{program}: {key}")
    if len(figures["shell"].get("clicks", [])) < args.clicks:
        gaps.append("shell: clicks")
    if len(figures["floor"]) < max(args.clicks, 1):
        gaps.append("floor")
    return gaps


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--shell", help="the desktop-shell executable")
    parser.add_argument("--baseline", help="bench_baseline")
    parser.add_argument("--handler", help="bench_handler_stamp")
    parser.add_argument("--spawn-floor", help="bench_spawn_floor")
    parser.add_argument(
        "--pairs", type=int, default=10, help="runs of each program, in turns (default 10)"
    )
    parser.add_argument(
        "--clicks",
        type=int,
        default=30,
        help="clicks in all, spread over the shell's runs (default 30)",
    )
    parser.add_argument(
        "--settle",
        type=float,
        default=3.0,
        help="seconds after load before memory is read (default 3)",
    )
    parser.add_argument("--out", help="also write the table here")
    parser.add_argument("--json", help="write every measured value here")
    parser.add_argument("--windows-exe", help="add a row for this Windows executable's size")
    parser.add_argument(
        "--windows-baseline", help="the Windows build of bench/baseline.cpp, for that row"
    )
    parser.add_argument(
        "--windows-only",
        action="store_true",
        help="measure only the Windows sizes (no display, no runs)",
    )
    parser.add_argument("--label", default="release build")
    parser.add_argument(
        "--no-wayland",
        dest="wayland",
        action="store_false",
        help="leave out the start-up under Wayland (a headless sway)",
    )
    parser.add_argument(
        "--check",
        action="store_true",
        help="fail unless every figure was measured (never judges a figure)",
    )
    args = parser.parse_args()
    if args.windows_only:
        return windows_only(args)
    for name in ("shell", "baseline", "handler", "spawn_floor"):
        if getattr(args, name) is None:
            parser.error(f"--{name.replace('_', '-')} is needed")
    if args.pairs < 1 or args.clicks < 0:
        parser.error("--pairs must be at least 1 and --clicks at least 0")
    for name in ("shell", "baseline", "handler", "spawn_floor"):
        setattr(args, name, os.path.abspath(getattr(args, name)))

    root = tempfile.mkdtemp(prefix="desktop-shell-bench-")
    ctx = Context(args, root)
    try:
        figures = measure(ctx)
    except BaseException:
        print(f"kept {root} for a look", file=sys.stderr)
        raise
    finally:
        ctx.close()
    report = header(ctx, figures) + table(ctx, figures) + "\n"
    print(report)
    if args.out:
        kept = kept_by_hand(args.out)
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(report + kept)
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(figures, f, indent=1)
    shutil.rmtree(root, ignore_errors=True)
    if args.check:
        gaps = missing(figures, args)
        if gaps:
            print("not measured: " + ", ".join(gaps), file=sys.stderr)
            return 1
    return 0


def windows_only(args):
    """The Windows size row alone, as a table of its own."""
    root = tempfile.mkdtemp(prefix="desktop-shell-bench-")
    try:
        figures = {"windows": windows_sizes(args, root)}
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print("| figure | shell | baseline | shell ÷ baseline | target |")
    print("|---|---|---|---|---|")
    cells = windows_cells(args, figures["windows"])
    if cells:
        print("| " + " | ".join(cells) + " |")
    gaps = missing_windows(figures, args) if args.windows_exe else ["windows: shell"]
    if args.check and gaps:
        print("not measured: " + ", ".join(gaps), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
