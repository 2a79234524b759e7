"""The engine's profile in the real shell: a cookie store the engine cannot
open is moved aside, kept for the user alone, and a new one made, so that the
next sign-in lasts; a store it can open is left as it is, and nothing else of
the profile is touched. Whatever the umask, every folder and file the shell
and the engine make is the user's alone, while the browser started for a
link gets the user's own umask."""

import glob
import os
import random
import sqlite3
import stat
import unittest

from harness import SHELL, Recorder, Session, wait_until
from robustness import keep

DAY = "/day"


def data_folder(s):
    return os.path.join(s.workdir, "home", ".local", "share", "desktop-shell")


def entry_requests(s):
    return [
        r
        for r in s.standin.requests()
        if r["method"] == "GET" and r["path"] == "/day/app?desktop=1"
    ]


def database(path, rows=1, schema="moz_cookies"):
    with sqlite3.connect(path) as db:
        db.execute(f"CREATE TABLE {schema} (id INTEGER PRIMARY KEY, name TEXT, value TEXT)")
        db.executemany(
            f"INSERT INTO {schema} (name, value) VALUES (?, ?)",
            [(f"n{i}", "v" * 200) for i in range(rows)],
        )
    db.close()
    with open(path, "rb") as f:
        return f.read()


def corrupt_stores(workdir):
    """Name, the store's bytes, and whether the engine can open it."""
    scratch = os.path.join(workdir, "scratch.sqlite")
    real = database(scratch, rows=200)
    os.remove(scratch)
    other = database(scratch, schema="notes")
    os.remove(scratch)
    damaged = bytearray(real)
    damaged[4096 : 4096 + 512] = random.Random(2).randbytes(512)
    return [
        ("random bytes", random.Random(1).randbytes(8192), False),
        ("zeros", bytes(4096), False),
        ("a text file", b"not a database\n", False),
        ("a header alone", real[:100], False),
        ("cut short", real[: len(real) // 2], False),
        ("a page overwritten", bytes(damaged), False),
        ("another program's database", other, True),
    ]


class CookieStore(unittest.TestCase):
    def test_a_store_the_engine_cannot_open_is_moved_aside(self):
        with Session(base_path=DAY, start_shell=False) as s:
            cases = corrupt_stores(s.workdir)
        seen = []
        for name, content, opens in cases:
            with self.subTest(name), Session(base_path=DAY, start_shell=False) as s:
                data = data_folder(s)
                os.makedirs(os.path.join(data, "localstorage"), mode=0o700)
                store = os.path.join(data, "cookies.sqlite")
                with open(store, "wb") as f:
                    f.write(content)
                os.chmod(store, 0o600)
                marker = os.path.join(data, "localstorage", "marker")
                with open(marker, "w") as f:
                    f.write("kept")
                s.shell = s.start_shell()
                wid = s.display.find_window()
                wait_until(
                    lambda: any(r["path"] == "/day/cookies" for r in s.standin.requests()),
                    what="the cookies set",
                )
                s.display.close_window(wid)
                self.assertEqual(s.shell.wait(30), 0)
                _, err = s.shell.output()
                self.assertNotIn(b"not a database", err)
                self.assertNotIn(b"malformed", err)

                aside = glob.glob(store + ".unreadable-*")
                if opens:
                    self.assertEqual(aside, [])
                else:
                    self.assertEqual(len(aside), 1, os.listdir(data))
                    with open(aside[0], "rb") as f:
                        self.assertEqual(f.read(), content)
                    self.assertEqual(stat.S_IMODE(os.stat(aside[0]).st_mode), 0o600)
                with open(marker) as f:
                    self.assertEqual(f.read(), "kept")
                # The next start: the sign-in lasted.
                s.shell = s.start_shell()
                wid = s.display.find_window()
                wait_until(lambda: len(entry_requests(s)) == 2, what="the entry after the restart")
                self.assertEqual(entry_requests(s)[1]["cookie"], "kept=1")
                s.display.close_window(wid)
                self.assertEqual(s.shell.wait(30), 0)
                self.assertEqual(glob.glob(store + ".unreadable-*"), aside)
                seen.append(
                    dict(store=name, bytes=len(content), movedAside=bool(aside), signedIn=True)
                )
        keep("profile.stores", stores=seen)


if __name__ == "__main__":
    unittest.main()


UMASK_RECORDER = r"""#!/usr/bin/env python3
import os
with open("/proc/self/status") as f:
    umask = next(line.split()[1] for line in f if line.startswith("Umask:"))
with open(os.path.join({dir!r}, "umask"), "a") as f:
    f.write(umask + "\n")
"""


def made_by_the_run(home):
    """Every folder and file under HOME with its mode, HOME itself left out."""
    found = {}
    for top, folders, files in os.walk(home):
        for name in folders + files:
            path = os.path.join(top, name)
            found[os.path.relpath(path, home)] = os.lstat(path).st_mode
    return found


class Modes(unittest.TestCase):
    def test_the_profile_is_the_users_alone_whatever_the_umask(self):
        for mask in ("0000", "0022", "0027"):
            with self.subTest(umask=mask), Session(start_shell=False) as s:
                handler = Recorder(s.workdir, UMASK_RECORDER, "umask")
                s.path_dirs = [handler.dir]
                s.command = ["sh", "-c", f'umask {mask} && exec "$0"', SHELL]
                # A day's use: cookies, storage and the cache.
                s.server = s.standin.origin + DAY
                s.shell = s.start_shell()
                wid = s.display.find_window()
                wait_until(
                    lambda: any(r["path"] == "/day/cookies" for r in s.standin.requests()),
                    what="the cookies set",
                )
                s.display.close_window(wid)
                self.assertEqual(s.shell.wait(30), 0)
                # A link to another site: the browser is started with the
                # user's own umask.
                s.server = s.standin.origin + "/bench"
                s.shell = s.start_shell()
                wid = s.display.find_window()
                s.standin.wait_for_beacon(
                    lambda b: b.get("page") == "bench" and b.get("event") == "load"
                )
                s.display.click(wid, 200, 150)
                umasks = os.path.join(handler.records, "umask")
                wait_until(lambda: os.path.exists(umasks), what="the handler's start")
                s.display.close_window(wid)
                self.assertEqual(s.shell.wait(30), 0)
                with open(umasks) as f:
                    self.assertEqual(f.read().split(), [mask])

                home = os.path.join(s.workdir, "home")
                made = made_by_the_run(home)
                for part in (
                    ".local",
                    ".local/share",
                    ".local/share/desktop-shell",
                    ".cache/desktop-shell",
                ):
                    self.assertIn(part, made)
                self.assertTrue(any("WebKitCache" in p for p in made), sorted(made))
                loose = {
                    p: oct(stat.S_IMODE(m))
                    for p, m in made.items()
                    if not stat.S_ISLNK(m)
                    and stat.S_IMODE(m) != (0o700 if stat.S_ISDIR(m) else 0o600)
                }
                self.assertEqual(loose, {})


class LinkedFolders(unittest.TestCase):
    def test_a_linked_profile_or_cache_folder_is_not_followed(self):
        for folder in (".local/share/desktop-shell", ".cache/desktop-shell"):
            with self.subTest(folder=folder), Session(base_path=DAY, start_shell=False) as s:
                home = os.path.join(s.workdir, "home")
                target = os.path.join(s.workdir, "elsewhere")
                os.makedirs(target)
                os.chmod(target, 0o755)
                with open(os.path.join(target, "kept"), "w") as f:
                    f.write("kept")
                link = os.path.join(home, folder)
                os.makedirs(os.path.dirname(link), exist_ok=True)
                os.symlink(target, link)
                for start in (1, 2):
                    s.shell = s.start_shell()
                    wid = s.display.find_window()
                    wait_until(lambda: len(entry_requests(s)) == start, what="the entry page")
                    wait_until(
                        lambda: [r for r in s.standin.requests() if r["path"] == "/day/cookies"][
                            start - 1 :
                        ],
                        what="the cookies set",
                    )
                    s.display.close_window(wid)
                    self.assertEqual(s.shell.wait(30), 0)
                # Cookies were kept in memory: the next start has none.
                self.assertEqual([r["cookie"] for r in entry_requests(s)], [None, None])
                self.assertTrue(os.path.islink(link))
                self.assertEqual(os.listdir(target), ["kept"])
                self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o755)
