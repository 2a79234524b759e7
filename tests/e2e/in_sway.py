"""Runs one program as a Wayland client in a headless sway of its own (the
e2e harness's), without an X display, and ends with its status.
  in_sway.py PROGRAM [ARGS...]"""

import os
import shutil
import subprocess
import sys
import tempfile

from harness import Sway


def main():
    sway = Sway(with_input=False)
    # GDK connects to Wayland only with a runtime folder.
    runtime = tempfile.mkdtemp(prefix="desktop-shell-runtime-")
    try:
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env.update(sway.shell_env, XDG_RUNTIME_DIR=runtime)
        return subprocess.run(sys.argv[1:], env=env, check=False).returncode
    finally:
        sway.stop()
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
