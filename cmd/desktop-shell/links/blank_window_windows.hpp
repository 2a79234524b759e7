#pragma once

#include <WebView2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct BlankWindow;

// The windows opened blank that are still there, each owned here: when the
// list goes, so do they, and so does every view the runtime is still making
// for one of them. At most one stays: a newer one closes the older, and all
// close once the opener shows a new document, whose script could never send
// them anywhere.
struct BlankWindows {
  std::vector<std::shared_ptr<BlankWindow>> open;
  // The opener's new documents are watched from the first one on.
  bool watchingOpener = false;
};

// A blank page: what a window opened without an address, or with
// about:blank, shows.
bool isBlankAddress(const std::string &address);

// A window the user opened blank with a page's script, for the opener's
// NewWindowRequested: the runtime makes it a view of its own on a window that
// is never shown, so that the page's script finds the window it opened, and
// the request waits for it. The first address that view is sent to other
// than a blank page, at once or later by the page's script, goes to sendOut,
// and the window then closes; nothing else ever loads in it.
void openBlankWindow(const std::shared_ptr<BlankWindows> &windows,
                     ICoreWebView2 *opener,
                     ICoreWebView2NewWindowRequestedEventArgs *request,
                     std::function<void(const std::string &address)> sendOut);
