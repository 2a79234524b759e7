"""The real desktop-shell.exe under Wine on Xvfb. Wine has no WebView2
runtime, so the program must take its one failure path: a message box with
the right words, and after it is answered, exit status 1 and nothing else."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import harness  # noqa: E402
import wine  # noqa: E402

SHELL = os.environ["DESKTOP_SHELL_EXE"]
READER = os.environ["WINDOW_READER_EXE"]
TITLE = "VA Dorodu Dedudoz"


class NoEngine(unittest.TestCase):
    def setUp(self):
        self.display, self.prefix = wine.display_and_prefix(self, "1280x1024x24")

    def test_message_box_then_exit_status_1(self):
        before = wine.files_under(self.prefix.user_dir())
        shell = self.prefix.start(SHELL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: shell.poll() is None and shell.kill())

        wid = self.display.find_window(TITLE, timeout=60)
        self.assertEqual(self.display.window_name(wid), TITLE)
        fields = harness.wait_until(
            lambda: self.prefix.read_window(READER, TITLE), 30, 0.2, "the message box"
        )
        wine.answer_no_window_box(self, self.display, fields, shell)
        self.prefix.wait_idle()
        self.assertEqual(
            wine.files_under(self.prefix.user_dir()) - before, set(), "leaves no files behind"
        )


if __name__ == "__main__":
    unittest.main()
