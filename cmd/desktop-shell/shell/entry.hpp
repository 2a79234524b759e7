#pragma once

// The shell from start to end: the window until the user closes it. Returns
// the exit status. The platform's entry point calls it on the process's
// initial thread, the thread the webview library wants the window created,
// used and destroyed on.
int runShell();
