#pragma once

#include <WebView2.h>
#include <webview.h>
#include <windows.h>

#include <functional>
#include <string>
#include <utility>

// One WebView2 event handler: the engine holds it by reference count.
template <typename Handler, typename Sender, typename Args>
class WebView2EventHandler final : public Handler {
public:
  using Callback = std::function<void(Sender *, Args *)>;
  WebView2EventHandler(const IID &iid, Callback callback)
      : iid(iid), callback(std::move(callback)) {}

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
    if (IsEqualIID(asked, IID_IUnknown) || IsEqualIID(asked, iid)) {
      *object = static_cast<Handler *>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Sender *sender, Args *args) override {
    callback(sender, args);
    return S_OK;
  }

private:
  const IID &iid;
  Callback callback;
  ULONG references = 1;
};

// Takes an engine-allocated string and gives it back as UTF-8.
inline std::string takeWebView2Text(LPWSTR text) {
  std::string utf8;
  if (text != nullptr) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size > 1) {
      utf8.resize(static_cast<std::size_t>(size));
      WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr,
                          nullptr);
      utf8.pop_back();
    }
    CoTaskMemFree(text);
  }
  return utf8;
}

// The window's controller, borrowed; null where the engine did not start.
inline ICoreWebView2Controller *controllerOf(webview_t window) {
  return static_cast<ICoreWebView2Controller *>(webview_get_native_handle(
      window, WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER));
}

// The window's view, with a reference of the caller's own; null where the
// engine did not start.
inline ICoreWebView2 *webViewOf(webview_t window) {
  ICoreWebView2Controller *controller = controllerOf(window);
  ICoreWebView2 *webview = nullptr;
  if (controller == nullptr || FAILED(controller->get_CoreWebView2(&webview))) {
    return nullptr;
  }
  return webview;
}
