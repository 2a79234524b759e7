"""The link cases and the bridge calls in the real shell (WebKitGTK): clicks
by the real pointer and by page script, outcomes read from the recording
desktop URL handler and from the stand-in's request log."""

import os
import time
import unittest

import link_cases
from harness import Session


class ShellEngine:
    """The real shell. The window cannot be steered from outside, so showing
    another page means a new shell with ZUV_SERVER pointing at it: the entry
    suffix then lands in its query or fragment, and the first page is that
    page itself."""

    # A page of an opaque origin is no application's: the bridge does not
    # answer it even as the entry page.
    opaque_application = False

    def __init__(self, session):
        self.session = session
        self.wid = None
        # How many windows each shell showed at its end.
        self.windows = []

    def start(self, url):
        s = self.session
        if s.shell is not None:
            self.windows.append(
                len(
                    s.display.xdotool(
                        "search", "--onlyvisible", "--pid", str(s.shell.pid), check=False
                    ).split()
                )
            )
            s.display.close_window(self.wid)
            assert s.shell.wait(30) == 0
        if "#" not in url:  # else the suffix lands in the fragment
            url += "&" if "?" in url else "?"
        s.server = url
        s.shell = s.start_shell()
        self.wid = s.display.find_window()

    def click(self, x, y, how):
        display = self.session.display
        if how.startswith("context-"):
            display.choose_from_context_menu(self.wid, x, y, int(how.split("-")[1]))
        elif how == "double":
            display.click(self.wid, x, y, repeat=2)
        else:
            display.click(self.wid, x, y, 2 if how == "middle" else 1)
        if how == "key":
            # Long enough after the click that what the page then opens is
            # the key's doing, not the click's.
            time.sleep(1.5)
            display.key("Return")

    def opened(self):
        return self.session.handler.urls()

    def reaches(self, case):
        # The opener refuses every scheme but https, http and mailto.
        return case["handler"]

    def runs(self, case):
        return True


class LinkRouting(unittest.TestCase):
    def test_link_cases_and_bridge_calls(self):
        with Session(start_shell=False, other_origin=True) as s:
            walk = link_cases.Walk(self, ShellEngine(s), s.standin, "all")
            walk.run()
            walk.check(bridge=True)
            walk.check_bridge()
            link_cases.check_opaque_page(self, walk.engine)
            self.check_nothing_saved(os.path.join(s.workdir, "home"))
            # No request for a new window made a second one.
            self.assertEqual(walk.engine.windows, [1] * len(walk.engine.windows))

    def check_nothing_saved(self, home):
        """The shell's HOME holds the engine's profile and nothing else: no
        download of the walk's attachments, links to files and context menu
        downloads, whole or in part."""
        files = [
            os.path.relpath(os.path.join(folder, name), home)
            for folder, _, names in os.walk(home)
            for name in names
        ]
        profile = (".cache/", ".local/share/", ".config/")
        self.assertEqual([f for f in files if not f.startswith(profile)], [])
        served = {"report.txt", "statement.txt", "links.html", "second.html"}
        self.assertEqual(
            [
                f
                for f in files
                if os.path.basename(f).split(".wkdownload")[0] in served
                or f.endswith(".wkdownload")
            ],
            [],
        )


if __name__ == "__main__":
    unittest.main()
