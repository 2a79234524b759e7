"""Only requests the browser can repeat go to it. In the real shell: a form
sent with POST and answered with an attachment opens nothing and writes
nothing, and the window stays on its page; the same form sent with GET still
goes to the browser, as every download the window's own page asked for."""

import os
import unittest

from harness import Session, wait_until


def files_named(top, name):
    return [os.path.join(d, name) for d, _, files in os.walk(top) if name in files]


class FormDownloads(unittest.TestCase):
    def test_post_answer_goes_nowhere_and_get_goes_to_the_browser(self):
        with Session(base_path="/form-download") as s:
            loaded = s.standin.wait_for_beacon(lambda b: b.get("page") == "form-download", 60)
            wid = s.display.find_window()
            post, get = loaded["places"]["post"], loaded["places"]["get"]

            s.display.click(wid, post["x"], post["y"])
            wait_until(
                lambda: "/form-download" in s.standin.paths("POST"), 20, 0.1, "the form's POST"
            )
            # The GET form after it: once its address reaches the handler, the
            # POST's answer would have too.
            s.display.click(wid, get["x"], get["y"])
            get_address = s.standin.origin + "/second.html?disposition=attachment"
            wait_until(lambda: s.handler.urls(), 20, 0.1, "the GET form at the handler")

            self.assertEqual(s.handler.urls(), [[get_address]])
            self.assertNotIn("/form-download", s.standin.paths("GET"))
            bodies = [r["body"] for r in s.standin.requests() if r["path"] == "/form-download"]
            self.assertEqual(bodies, ["report=quarter"])
            self.assertEqual(files_named(s.workdir, "form-answer.csv"), [])
            # Still the page the forms are on: it loaded once.
            pages = [b for b in s.standin.beacons() if b.get("page") == "form-download"]
            self.assertEqual(len(pages), 1)

            s.display.close_window(wid)
            self.assertEqual(s.shell.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
