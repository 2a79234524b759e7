#include "shell/recovery.hpp"

#include <WebView2.h>
#include <windows.h>

namespace {

// A render process that ends again within this time of the last one is not
// started again: the runtime's error page, which says why, stays.
constexpr ULONGLONG soonAfter = 30 * 1000;

// WebView2 holds the handler by reference count; the last release ends it.
class ProcessFailedHandler final
    : public ICoreWebView2ProcessFailedEventHandler {
public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references;
    if (left == 0) {
      delete this;
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID asked,
                                           void **object) override {
    if (object == nullptr) {
      return E_POINTER;
    }
    if (IsEqualIID(asked, IID_IUnknown) ||
        IsEqualIID(asked, IID_ICoreWebView2ProcessFailedEventHandler)) {
      *object = static_cast<ICoreWebView2ProcessFailedEventHandler *>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The main frame's render process ended: the runtime shows its error page
  // in a new one, and the page it showed is loaded again. The other kinds
  // the runtime mends itself; after the browser process's end the view is
  // closed, and only a user's close is left to do.
  HRESULT STDMETHODCALLTYPE
  Invoke(ICoreWebView2 *webview,
         ICoreWebView2ProcessFailedEventArgs *args) override {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (webview == nullptr || args == nullptr ||
        FAILED(args->get_ProcessFailedKind(&kind)) ||
        kind != COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
      return S_OK;
    }
    const ULONGLONG now = GetTickCount64();
    const bool again = lastEnd != 0 && now - lastEnd < soonAfter;
    lastEnd = now;
    if (!again) {
      webview->Reload();
    }
    return S_OK;
  }

private:
  ULONG references = 1;
  ULONGLONG lastEnd = 0;
};

} // namespace

void installRecovery(webview_t window) {
  auto *controller =
      static_cast<ICoreWebView2Controller *>(webview_get_native_handle(
          window, WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER));
  ICoreWebView2 *webview = nullptr;
  if (controller == nullptr || FAILED(controller->get_CoreWebView2(&webview)) ||
      webview == nullptr) {
    return;
  }
  auto *handler = new ProcessFailedHandler();
  EventRegistrationToken token{};
  webview->add_ProcessFailed(handler, &token);
  handler->Release();
  webview->Release();
}
