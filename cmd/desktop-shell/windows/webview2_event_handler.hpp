#pragma once

#include <WebView2.h>
#include <webview.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

// Owns one reference to a COM object.
template <typename T> struct Released {
  void operator()(T *object) const { object->Release(); }
};
template <typename T> using ComPointer = std::unique_ptr<T, Released<T>>;

// One WebView2 handler, of an event or of a completion, whose Invoke takes
// Params: the engine holds it by reference count.
template <typename Handler, typename... Params>
class WebView2Callback final : public Handler {
public:
  using Callback = std::function<void(Params...)>;
  WebView2Callback(const IID &iid, Callback callback)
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
  HRESULT STDMETHODCALLTYPE Invoke(Params... params) override {
    callback(params...);
    return S_OK;
  }

private:
  const IID &iid;
  Callback callback;
  ULONG references = 1;
};

template <typename Handler, typename Sender, typename Args>
using WebView2EventHandler = WebView2Callback<Handler, Sender *, Args *>;

// A view's event handler, with the one reference its adder releases.
template <typename Handler, typename Args>
Handler *viewEventHandler(const IID &iid,
                          std::function<void(ICoreWebView2 *, Args *)> f) {
  return new WebView2EventHandler<Handler, ICoreWebView2, Args>(iid,
                                                                std::move(f));
}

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

// A text property of a WebView2 object; empty where it has none.
template <typename T>
std::string textOf(T *object, HRESULT (T::*get)(LPWSTR *)) {
  LPWSTR text = nullptr;
  return SUCCEEDED((object->*get)(&text)) ? takeWebView2Text(text)
                                          : std::string();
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
