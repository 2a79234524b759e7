#pragma once

#include <webview.h>

#include <memory>

// Brings the window back after what would leave it dead or stale: the web
// content process that ended is started again with the page it showed (once;
// if it ends again soon after, the window says why instead; the user's
// reload gives it one more try), and a page that
// failed to load for a network reason is loaded again when the system says
// the network has come back. A certificate error is never retried. A page
// the engine keeps reporting unresponsive is offered a reload, in a box the
// window owns (the Windows engine reports it; WebKitGTK's is not read). Call
// before the first navigation. Where the engine cannot be brought back the
// user is told and the window ends; the status the program then ends with is
// read after the window's loop.
std::shared_ptr<const int> installRecovery(webview_t window);
