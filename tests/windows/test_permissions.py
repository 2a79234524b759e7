"""What pages may ask of the desktop, in the real desktop-shell.exe under
Wine against the stand-in for the WebView2 Runtime (webview2_standin.cpp):
the runtime's permission requests, played one at a time, and the state each
was left in: notifications allowed for the application's origin and denied
for any other; clipboard reading denied to another origin and, for the
application, left to the runtime's prompt like every other permission."""

import unittest

from test_engine import ENTRY, SERVER, ShellTest

from standin_engine import permission  # after test_engine, which finds its harness

OTHER = "https://www.example.org/"

# A request, and the state the program left it in.
CASES = [
    (permission("notifications", SERVER + "/", True), "allow"),
    (permission("notifications", ENTRY, False), "allow"),
    (permission("notifications", OTHER, True), "deny"),
    (permission("notifications", "http://127.0.0.1:10/", True), "deny"),
    (permission("clipboard-read", OTHER, True), "deny"),
    (permission("clipboard-read", ENTRY, True), "default"),
    (permission("geolocation", ENTRY, True), "default"),
    (permission("camera", OTHER, True), "default"),
    (permission("microphone", ENTRY, True), "default"),
]


class Permissions(ShellTest):
    def test_requests_judged_by_the_application_origin(self):
        self.start()
        self.ready()
        for n, (event, _) in enumerate(CASES, 1):
            self.engine.send(event)
            self.engine.wait_for_event("permission", n)
        records = self.engine.events("permission")
        for (event, state), record in zip(CASES, records):
            with self.subTest(kind=event["kind"], uri=event["uri"]):
                self.assertEqual(record["handlers"], 1)
                self.assertEqual(record["state"], state)
                self.assertEqual(record["prompt"], state == "default")
                # What the program decides, it decides at each start.
                self.assertEqual(record["saves_in_profile"], state == "default")
        self.assertEqual(self.engine.unimplemented(), [])
        self.close_window()


if __name__ == "__main__":
    unittest.main()
