#include "shell/recovery.hpp"

#include "windows/webview2_event_handler.hpp"

#include <WebView2.h>
#include <windows.h>

namespace {

// A render process that ends again within this time of the last one is not
// started again: the runtime's error page, which says why, stays.
constexpr ULONGLONG soonAfter = 30 * 1000;

// The status after the browser process's end, as docs/behaviour.md gives it.
constexpr int engineEndedStatus = 1;

using ProcessFailedHandler =
    WebView2EventHandler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2,
                         ICoreWebView2ProcessFailedEventArgs>;

struct EngineEnded {
  std::shared_ptr<int> status;
};

// Outside the runtime's event: the box runs a message loop of its own. Owned
// by the window, so it stays in front of it and the window takes no input
// meanwhile; this program's own start lets it take the foreground.
void tellEngineEnded(webview_t window, void *context) {
  std::unique_ptr<EngineEnded> ended(static_cast<EngineEnded *>(context));
  auto *toplevel = static_cast<HWND>(webview_get_window(window));
  MessageBoxA(toplevel,
              "VA Dorodu Dedudoz's web engine (the Microsoft Edge WebView2 "
              "Runtime) stopped, and the window cannot show the page any "
              "more.\r\n\r\nStart VA Dorodu Dedudoz again to go on.",
              "VA Dorodu Dedudoz", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  *ended->status = engineEndedStatus;
  // As after a user's close, with no page left to ask.
  DestroyWindow(toplevel);
}

} // namespace

// The main frame's render process ended: the runtime shows its error page in
// a new one, and the page it showed is loaded again. The browser process's
// end closes the view for good, and a new one would need a new environment
// and every handler of the program again, which the library's view does not
// offer: the user is told, and the program ends. The other kinds the runtime
// mends itself.
std::shared_ptr<const int> installRecovery(webview_t window) {
  auto status = std::make_shared<int>(0);
  ICoreWebView2 *webview = webViewOf(window);
  if (webview == nullptr) {
    return status;
  }
  ULONGLONG lastEnd = 0;
  auto *handler = new ProcessFailedHandler(
      IID_ICoreWebView2ProcessFailedEventHandler,
      [window, status,
       lastEnd](ICoreWebView2 *view,
                ICoreWebView2ProcessFailedEventArgs *args) mutable {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (view == nullptr || args == nullptr ||
            FAILED(args->get_ProcessFailedKind(&kind))) {
          return;
        }
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
          webview_dispatch(window, tellEngineEnded, new EngineEnded{status});
        } else if (kind ==
                   COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
          const ULONGLONG now = GetTickCount64();
          const bool again = lastEnd != 0 && now - lastEnd < soonAfter;
          lastEnd = now;
          if (!again) {
            view->Reload();
          }
        }
      });
  EventRegistrationToken token{};
  webview->add_ProcessFailed(handler, &token);
  handler->Release();
  webview->Release();
  return status;
}
