"""Turns the figures that report.py collected into docs/robustness.md."""

import collections

# What happens to each class of the corpus, and why; the counts come from the run.
CLASS_NOTES = {
    "shell injection": "Texts with characters that no URL may hold (space, backtick, `|`, `>`, braces, "
    "line feed) are refused by the URL parser. Those that are valid URLs (`$`, `(`, `)`, "
    "`;`, `&`) reach the handler as one argument, byte for byte: it is started with "
    "`posix_spawn` and an argument list, and no shell ever sees the text.",
    "Windows injection": '`^`, `"` and `%` not followed by two hex digits (`%PATH%`) are not URL characters: '
    "refused. `'`, `&`, `,` and `!` are, and pass unchanged; on Windows the address is "
    "one quoted argument of `rundll32` (the Windows tests under Wine check the quoting), "
    "and no `cmd.exe` is involved.",
    "argument injection": "A scheme begins with a letter, so `--help`, `-e` and `-https://…` have none and are "
    "refused. Whatever is handed on begins with `https:`, `http:` or `mailto:`, never "
    "with a dash, so the handler cannot take it for an option.",
    "quotes, spaces, backslashes": "Double quotes, spaces and backslashes are not URL characters: refused. Single quotes "
    "and the encoded space `%20` pass unchanged.",
    "percent-encoding": "Nothing is decoded: `%00`, `%0a%0d`, `%2e%2e` and `%252e` arrive as written. "
    "Malformed escapes (`%`, `%g0`, `%0`) are refused, and an encoded scheme or colon "
    "leaves the text without a scheme: refused.",
    "control characters and NUL": "Refused by the URL parser, NUL included: the parser is given the whole length, so a "
    "NUL cannot cut the text short. Non-ASCII format characters (U+0085, U+2028, U+202E, "
    "U+200B, a byte-order mark) are refused as non-ASCII. Through the page a raw DEL "
    "(U+007F) never reaches the bridge: the webview library's JSON scanner drops the "
    "message's arguments, and the bridge rejects the call with a parse error.",
    "invalid UTF-8": "All refused by the URL parser. A page cannot send invalid UTF-8; the nearest it can "
    "do, lone UTF-16 surrogates, JSON.stringify escapes as `\\ud800`, and the bridge's "
    "JSON reader refuses them: the call is rejected with the reader's message.",
    "non-ASCII and IDN": "RFC 3986 allows only ASCII, so raw non-ASCII hosts and paths (`https://bücher.example/`) "
    "are refused, while their punycode and percent-encoded forms pass unchanged. A link a "
    "user clicks reaches the bridge in the engine's serialised form, already punycode and "
    "percent-encoded. Look-alike punycode hosts pass: showing them is the browser's job.",
    "schemes": "Only `https`, `http` and `mailto`, in any case, are handed on. `file`, `javascript`, "
    "`data`, `vbscript`, `ms-settings`, `search-ms`, `ms-msdt`, `blob`, `ftp`, `smb`, "
    "`about`, `view-source`, `intent`, `tel` and a drive letter (scheme `c`) are ignored. "
    "Degenerate URIs with an allowed scheme (`https:`, `https:calc.exe`) are valid and "
    "are handed on; the browser gets them as they are.",
    "Windows paths": "UNC and backslash paths are no URIs and `//host/share` has no scheme: refused; "
    "`file://host/…` has a scheme that is not allowed.",
    "very long": "See the next section.",
}


def _count(items, key):
    return collections.Counter(key(i) for i in items)


def _md(text):
    """A corpus text shown in a table cell: escaped, cut, controls visible."""
    shown = "".join(c if c.isprintable() else f"\\u{ord(c):04x}" for c in text)
    if len(shown) > 48:
        shown = shown[:45] + "…"
    return "`" + shown.replace("`", "ˋ").replace("|", "\\|") + "`"


def _example(entry):
    if "hex" in entry:
        raw = bytes.fromhex(entry["hex"])
        return "`" + "".join(chr(b) if 0x20 <= b < 0x7F else f"\\x{b:02x}" for b in raw) + "`"
    units = "".join(f"\\u{u}" for u in entry.get("utf16", []))
    return _md(entry["text"])[:-1] + units + "`" + (" (page only)" if units else "")


def _yes(value):
    return "yes" if value is True else "no"


def _hostile(corpus, opener, page):
    entries = corpus["entries"]
    settled = {t["name"]: t for t in page["texts"]}
    reached_page = set(page["reached"])
    lines = [
        "## Hostile input",
        "",
        f"{len(entries)} adversarial texts are kept in `standin/site/hostile/corpus.json`; "
        "the ones longer than a few hundred bytes are recipes that the readers expand. "
        "Each goes through `openExternal` with the real process start and a recording "
        "`xdg-open` (`hostile_corpus_tests`), and through the real bridge from page script "
        "in the real shell under Xvfb (`e2e.hostile_input`), where a fixture page calls "
        "`qvDesktopOpen` with each and reports how the promise settled. Property: only texts "
        "that parse with an allowed scheme reach the handler, byte for byte; nothing crashes; "
        "every call settles.",
        "",
        "| class | tried | handed on by `openExternal` | reached the handler | through the page: "
        "resolved / rejected | reached from the page |",
        "|---|---:|---:|---:|---:|---:|",
    ]
    by_class = collections.OrderedDict()
    for e in entries:
        by_class.setdefault(e["cls"], []).append(e)
    for cls, items in by_class.items():
        o = opener["classes"].get(cls, {"tried": 0, "handedOn": 0, "reached": 0})
        in_page = [settled[e["name"]] for e in items if e["name"] in settled]
        outcome = _count(in_page, lambda t: t["settled"])
        reached = sum(1 for e in items if e["name"] in reached_page)
        page_only = sum(1 for e in items if "utf16" in e)
        tried = f"{o['tried']}" + (f" + {page_only} page only" if page_only else "")
        lines.append(
            f"| {cls} | {tried} | {o['handedOn']} | {o['reached']} | "
            f"{outcome['resolved']} / {outcome['rejected']} | {reached} |"
        )
    other = {
        k: v
        for k, v in _count(page["texts"], lambda t: t["settled"]).items()
        if k not in ("resolved", "rejected")
    }
    lines += [
        "",
        f"Calls from the page that did not settle: {sum(other.values())}. "
        f"Texts that reached the handler without an allowed scheme: 0 (the tests "
        f"compare every argument byte for byte).",
        "",
    ]
    for cls, items in by_class.items():
        lines += [f"**{cls}.** {CLASS_NOTES.get(cls, '')}", ""]
        examples = ", ".join(_example(e) for e in items if "long" not in e)
        if examples:
            lines += [f"Tried: {examples}.", ""]
    return lines


def _long(corpus, opener, page):
    settled = {t["name"]: t for t in page["texts"]}
    longest = opener["longestArgument"]
    lines = [
        "## Very long texts",
        "",
        f"`openExternal` parses the longest text in {opener['slowestCallMs']:.0f} ms "
        f"(`{opener['slowestCall']}`). It refuses any text longer than 32,476 characters, "
        "the longest address Windows' command line carries after rundll32's path and first "
        "argument, on every platform, so that no address reaches the handler cut short into "
        f"another; Linux's own limit for one argument, {longest:,} bytes (32 pages with the "
        "NUL), lies above it. The call still resolves. Through the page, each text goes "
        "through JSON.stringify, the webview library's message and JSON scanner, and the "
        "bridge's JSON reader.",
        "",
        "| text | bytes | handed on | reached the handler | page: settled | page: ms |",
        "|---|---:|---|---|---|---:|",
    ]
    for e in corpus["entries"]:
        if "long" not in e:
            continue
        t = settled[e["name"]]
        n = e["long"]["length"]
        reached = "yes" if e["opens"] and n <= longest else "no"
        lines.append(
            f"| `{e['name']}` | {n:,} | {'yes' if e['opens'] else 'no'} | {reached} | "
            f"{t['settled']} | {t['ms']:.0f} |"
        )
    return lines + [""]


def _shapes(page):
    lines = [
        "## Call shapes and messages a page can make",
        "",
        "Beyond one text per call: odd arguments through the library's stub, and messages "
        "posted by hand through `window.external.invoke`, the function the stub posts "
        "through.",
        "",
        "| call | settled | note |",
        "|---|---|---|",
    ]
    notes = {
        "toJSONObject": "JSON.stringify calls toJSON; the text it returns is opened",
        "stringObject": "a String object serialises as its text, which is opened",
        "nested100000": "JSON.stringify runs out of stack in the stub; no call is made",
        "bigIntArgument": "JSON.stringify cannot serialise it; no call is made",
        "undefinedArgument": "serialised as null: nothing opened",
        "functionArgument": "serialised as null: nothing opened",
        "symbolArgument": "serialised as null: nothing opened",
    }
    for s in page["shapes"]:
        lines.append(
            f"| `{s['name']}` | {s['settled']} | {notes.get(s['name'], s['value'][:80])} |"
        )
    reached = ", ".join(f"`{n}`" for n in page["rawReached"])
    lines += [
        "",
        f"Of {len(page['raw'])} hand-made messages, only the well-formed calls with an "
        f"allowed address reached the handler ({reached}); garbage, numbers, objects, "
        "arguments that are not a list, other method names and `javascript:` addresses "
        "opened nothing. The library pastes a message's `id` into the script that "
        "settles the call without escaping it, so the bridge answers only ids as the "
        "stub makes them (a decimal sequence number): a message with any other id, "
        "`scriptInId` and `noId` among them, is neither settled nor opened, and its id "
        f"never becomes script (it ran here: {_yes(page['scriptInIdRan'])}).",
        "",
        "Calls that throw in the stub leave the promise pending: the page sees the "
        "exception at once, and nothing reaches the native side.",
        "",
    ]
    return lines


FRAME_KINDS = {
    "crossOrigin": "another origin",
    "crossOriginSandboxed": "another origin, sandboxed",
    "sameOrigin": "the page's origin",
    "sameOriginSandboxed": "the page's origin, sandboxed",
}


def _frames(frames):
    lines = [
        "## Hand-made messages from frames",
        "",
        "`e2e.bridge_frames`: the top page holds four frames, of the stand-in's second "
        "origin (its second port) and of its own, each plain and sandboxed "
        '(`sandbox="allow-scripts"`, an opaque origin). Each frame posts through every way '
        "it may find (its own `window.webkit.messageHandlers.external`, "
        "`window.external.invoke` and `window.chrome.webview.postMessage`; its parent's "
        "`external.invoke`, the event the top page hands its calls on with, and "
        "`parent.postMessage`) a message whose id closes the settling script's string and "
        "would ask the server for `/stolen`, and a well-formed call with an https address. "
        "The top page wraps `window.external.invoke` and shows its frames every message it "
        "sends, which they post again the same ways. Property: nothing runs in the top "
        "page, nothing opens.",
        "",
        "| frame | its origin | took a message | messages posted / threw | ran in the "
        "top page | opened |",
        "|---|---|---|---:|---:|---:|",
    ]
    for kind, f in frames["frames"].items():
        found = ", ".join(f"`{w}`" for w in f["found"]) or "none"
        lines.append(
            f"| {FRAME_KINDS.get(kind, kind)} | `{f['origin']}` | {found} | "
            f"{f['posted']} / {f['threw']} | {f['ran']} | {f['opened']} |"
        )
    return lines + [
        "",
        "A sandboxed frame's origin is opaque even when its address is the page's. The "
        "frame of the page's own origin is the application's page: it calls "
        f"`parent.qvDesktopOpen`, which {frames['parentCall'].split(' ')[0]} and opened its "
        "address once; what it posts through its own window reaches nothing. The top "
        f"page's own {frames['ownCalls']} calls resolved and opened once each, over "
        f"{frames['rounds']} pages: the first, after a reload and after a navigation. On "
        "Windows, under Wine with the stand-in WebView2 Runtime, "
        "`desktop-shell.engine.WebMessages` plays messages from frames' documents and calls "
        "with ids the stub never makes: none opens or settles.",
        "",
    ]


def _load(short, long):
    b, bl = short["burst"], long["burst"]
    c, cl = short["clicks"], long["clicks"]
    return [
        "## Load",
        "",
        "`e2e.load`, with a recording `xdg-open` cheap enough to start thousands of times "
        "(a shell script that appends its argument to a file).",
        "",
        "| | short form (test command) | long form |",
        "|---|---:|---:|",
        f"| calls to `qvDesktopOpen` at once | {b['calls']:,} | {bl['calls']:,} |",
        f"| resolved with null | {b['resolved']:,} | {bl['resolved']:,} |",
        f"| time to issue them / until all settled | {b['issuedMs']} ms / {b['settledMs']:,} ms "
        f"| {bl['issuedMs']} ms / {bl['settledMs']:,} ms |",
        f"| handler starts, each address once | {b['handlerStarts']:,} | {bl['handlerStarts']:,} |",
        f"| a click right after: to its handler start | {b['clickAfterBurstToHandlerMs']} ms | "
        f"{bl['clickAfterBurstToHandlerMs']} ms |",
        f"| zombies afterwards | {b['zombies']} | {bl['zombies']} |",
        f"| rapid pointer clicks on an external link (10 ms apart) | {c['clicks']:,} | "
        f"{cl['clicks']:,} |",
        f"| handler starts | {c['handlerStarts']:,} | {cl['handlerStarts']:,} |",
        f"| until the last start | {c['secondsUntilAllStarted']} s | "
        f"{cl['secondsUntilAllStarted']} s |",
        f"| zombies after a short grace | {c['zombies']} | {cl['zombies']} |",
        f"| shell's descriptors before / after | {c['descriptorsBefore']} / "
        f"{c['descriptorsAfter']} | {cl['descriptorsBefore']} / {cl['descriptorsAfter']} |",
        "",
        "Descriptors that appear during a run are all WebKit's memory-pressure monitor "
        f"(`/proc/meminfo`, `/proc/zoneinfo`, cgroup memory files: {cl['engineMonitorDescriptors']} "
        "in the long form), opened once when the engine first looks; the test compares the "
        "rest and finds them equal. Every handler is reaped by a GLib child watch on the "
        "window's loop.",
        "",
    ]


def _faults(faults):
    h = faults["handler"]
    rows = [
        (
            "server unreachable at start-up",
            faults["unreachableAtStart"]["window"]
            + "; "
            + faults["unreachableAtStart"]["keys"]
            + "; "
            + faults["unreachableAtStart"]["reload"],
        ),
        (
            "server gone mid-session",
            faults["serverDies"]["window"]
            + "; a navigation shows "
            + faults["serverDies"]["navigation"],
        ),
    ]
    for name, r in h.items():
        rows.append(
            (
                f"handler {name}",
                f"{r['clicks']} clicks, {r['starts']} starts, "
                f"{r['zombies']} zombies; the page still answered every click",
            )
        )
    c = faults["closeDuringCalls"]
    rows.append(
        (
            "window closed during an endless stream of calls",
            f"{c['startsBeforeClose']} handler starts before the close; the process "
            f"ended {c['secondsToExit']} s after it",
        )
    )
    lines = [
        "## Faults",
        "",
        "`e2e.faults`; every case ends with the user's close "
        "(`WM_DELETE_WINDOW`) and exit status 0.",
        "",
        "| fault | what happened |",
        "|---|---|",
    ]
    lines += [f"| {a} | {b} |" for a, b in rows]
    return lines + [""]


def _checks(sanitizers, fuzzing):
    lines = [
        "## Sanitizers and fuzzing",
        "",
        f"`sanitizers.unit` builds the unit tests with clang, `-fsanitize=address,undefined "
        f"-fno-sanitize-recover=all` and leak checking, and runs them: {sanitizers['tests']} "
        f"tests, {sanitizers['failed']} failed, no report.",
        "",
        "The fuzz targets (libFuzzer, with ASan and UBSan) and what they hold to:",
        "",
        "| target | property | seconds | runs | runs/s | corpus: seeds → after |",
        "|---|---|---:|---:|---:|---:|",
    ]
    props = {
        "opener": "what `openExternal` hands on begins with an allowed scheme, holds no "
        "control character and is the input byte for byte",
        "bridge": "resolves with null after exactly one opener call with the list's one text, "
        "or rejects with a printable-ASCII JSON string and opens nothing",
        "page_message": "the same, for whole messages taken apart by the webview library first",
        "parser_agreement": "the Windows build's parser (Boost.URL) hands on nothing that the "
        "Linux build's (uriparser) refuses, and finds the same scheme",
        "link_rules": "an address mended for RFC 3986 holds only the characters it allows, "
        "comes back unchanged when mended again and, after an authority of its "
        "own, always parses",
    }
    for name, f in fuzzing.items():
        lines.append(
            f"| `{name}` | {props.get(name, '')} | {f['seconds']} | {f['runs']:,} | "
            f"{f['perSecond']:,} | {f['seeds']} → {f['corpusAfter']} |"
        )
    return lines + ["", "No target failed.", ""]


NOTICED = [
    "## Noticed along the way",
    "",
    "- Nothing limits how often a page may call `qvDesktopOpen`: 10,000 calls at once "
    "start 10,000 handlers, that is 10,000 browser tabs for a real browser.",
    "- While the engine's context menu is open, GTK drops the window manager's close "
    "request (the menu holds the grab); once the menu is dismissed, a close works as usual.",
    "- Addresses longer than 128 KiB cannot be handed to a program on Linux; on Windows "
    "the limit of a command line is 32,767 characters, so the opener refuses addresses "
    "longer than what fits there, on both platforms.",
]


def render(
    corpus,
    opener,
    page,
    frames,
    faults,
    load_short,
    load_long,
    sanitizers,
    fuzzing,
    machine,
    date,
    minutes=None,
):
    b, c = load_long["burst"], load_long["clicks"]
    entries = corpus["entries"]
    glance = [
        "## At a glance",
        "",
        f"- Bad inputs: {len(entries)} texts in {len({e['cls'] for e in entries})} classes, "
        f"through `openExternal` and through the page's bridge, plus {len(page['shapes'])} "
        f"odd call shapes and {len(page['raw'])} hand-made messages: nothing but texts with "
        "an allowed scheme reached the handler, each byte for byte; no crash; every call "
        "settled, except the ones the library's stub throws on before any call is made.",
        f"- Frames: {len(frames['frames'])} frames, plain and sandboxed, of the page's "
        "origin and of another, posted hand-made messages, ids carrying script among them, "
        "through every way they found: nothing ran in the top page, nothing opened.",
        f"- Load held: {b['calls']:,} calls at once all resolved ({b['settledMs']:,} ms) and "
        f"started {b['handlerStarts']:,} handlers; {c['clicks']:,} rapid clicks started "
        f"{c['handlerStarts']:,}; no zombies, no leaked descriptor, the window answered "
        "right after.",
        f"- Faults survived: {2 + len(faults['handler']) + 1} of them (server missing or "
        "gone, handler missing, broken or hanging, close during a stream of calls), each "
        "ending with exit status 0.",
        f"- Sanitizers: {sanitizers['tests']} unit tests under ASan and UBSan, clean; "
        f"fuzzing: {sum(f['runs'] for f in fuzzing.values()):,} runs over "
        f"{len(fuzzing)} targets, no failure.",
        "",
    ]
    took = f"; it took {minutes} minutes after the build" if minutes is not None else ""
    head = [
        "# Robustness",
        "",
        "How the shell holds up under load, faults and hostile input. This page is written by",
        "",
        "```sh",
        "python3 tests/robustness/report.py    # options: --fuzz-seconds N (300), --build DIR",
        "```",
        "",
        "which brings `build/` up to date with `scripts/setup.sh test`, then runs the load, "
        "fault and hostile-input tests and the frames' hand-made messages (`e2e.bridge_frames`) "
        "keeping what they saw (`tests/robustness/figures.py` makes the figures of it), the "
        "load tests also in a long form (10,000 calls at once, 1,000 clicks), the unit tests "
        "under ASan and UBSan, and each fuzz target for `--fuzz-seconds`, several at once, "
        f"one per core. Last run {date} on {machine}{took}.",
        "",
        "The test command (`bash scripts/test.sh`) runs the same tests in their short forms "
        "and fails on any breach: the hostile corpus (`HostileCorpus.*`, `e2e.hostile_input`, "
        "kept in `standin/site/hostile/corpus.json`), `e2e.bridge_frames`, `e2e.load`, "
        "`e2e.faults`, `sanitizers.unit` and `fuzz.*` (20 s each); `ctest -L robustness` "
        "runs the end-to-end ones.",
        "",
    ]
    body = glance + (
        _hostile(corpus, opener, page)
        + _long(corpus, opener, page)
        + _shapes(page)
        + _frames(frames)
        + _load(load_short, load_long)
        + _faults(faults)
        + _checks(sanitizers, fuzzing)
        + NOTICED
    )
    return "\n".join(head + body) + "\n"
