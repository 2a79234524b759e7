"""The link cases in headless Chromium, the engine family of the Windows web
view: the shell's own interceptor script, after a stand-in for the bridge,
on the same stand-in pages as in the shell."""

import json
import os
import shutil
import tempfile
import unittest

import link_cases
from chromium import Chromium
from harness import Standin, wait_until

INTERCEPTOR = os.path.join(
    os.path.dirname(os.path.abspath(__file__)),
    "..",
    "..",
    "cmd",
    "desktop-shell",
    "links",
    "link_interceptor.js",
)

# Stands in for the webview library's binding stub and the shell's native side:
# records each call's arguments out of the page and resolves with null.
BRIDGE_STUB = """
window.qvDesktopOpen = function () {
  standinRecordOpen(JSON.stringify(Array.prototype.slice.call(arguments)));
  return Promise.resolve(null);
};
"""


class ChromiumEngine:
    def __init__(self, browser):
        self.browser = browser
        self.session = browser.page()
        send = lambda method, params=None: browser.send(method, params, self.session)
        send("Page.enable")
        send("Runtime.enable")
        send("Runtime.addBinding", {"name": "standinRecordOpen"})
        # In the shell's order: the bridge first, the interceptor second.
        # The shell passes in the application's origin; here every page is
        # taken for the application.
        with open(INTERCEPTOR, encoding="utf-8") as f:
            interceptor = f.read() + "(location.origin);"
        for source in (BRIDGE_STUB, interceptor):
            send("Page.addScriptToEvaluateOnNewDocument", {"source": source})
        browser.send("Browser.setDownloadBehavior", {"behavior": "deny", "eventsEnabled": True})
        self.send = send

    def start(self, url):
        self.send("Page.navigate", {"url": url})

    def click(self, x, y, how):
        button = "middle" if how == "middle" else "left"
        self.send("Input.dispatchMouseEvent", {"type": "mouseMoved", "x": x, "y": y})
        for count in (1, 2) if how == "double" else (1,):
            for kind in ("mousePressed", "mouseReleased"):
                self.send(
                    "Input.dispatchMouseEvent",
                    {"type": kind, "x": x, "y": y, "button": button, "clickCount": count},
                )

    def opened(self):
        return [
            json.loads(e["params"]["payload"])
            for e in self.browser.events_of("Runtime.bindingCalled")
            if e.get("sessionId") == self.session
        ]

    def reaches(self, case):
        return True

    def runs(self, case):
        # What only the shell's native guard catches or decides, and the
        # engine's own context menu, need the shell.
        return (
            case["expect"] not in ("guard", "download", "stay")
            and not case.get("shell")
            and case["click"] in ("script", "pointer", "middle", "double")
        )


class LinkRoutingInChromium(unittest.TestCase):
    def setUp(self):
        self.workdir = tempfile.mkdtemp(prefix="desktop-shell-chromium-")
        self.addCleanup(shutil.rmtree, self.workdir, ignore_errors=True)
        self.standin = Standin(self.workdir, other_origin=True)
        self.addCleanup(self.standin.stop)
        self.browser = Chromium(self.workdir)
        self.addCleanup(self.browser.stop)

    def test_link_cases(self):
        engine = ChromiumEngine(self.browser)
        walk = link_cases.Walk(self, engine, self.standin, "links")
        walk.run()
        walk.check()
        link_cases.check_opaque_page(self, engine)
        # A download that was not cancelled would have shown up here.
        self.assertEqual(self.browser.events_of("Browser.downloadWillBegin"), [])


if __name__ == "__main__":
    unittest.main()
