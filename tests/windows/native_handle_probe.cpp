// A program of the webview library that reaches WebView2 through
// webview_get_native_handle, as the program's own Windows code does, and
// attaches the handlers the library does not:
//   NavigationStarting   cancels navigations the user started;
//   NewWindowRequested   handles (drops) requests the user started;
//   DownloadStarting     cancels every download;
//   ContextMenuRequested removes the items that open or save a link.
// Each only when the event's address starts with https://other.example/, so
// that the address is seen to arrive. The test (test_engine.NativeHandle)
// plays the events through the stand-in runtime and reads what was done.

#include <webview.h>

#include <WebView2.h>

#include <functional>
#include <string>

namespace {

// One COM handler: Invoke(sender, args) calls fn(args).
template <class Interface, class Args, class Sender = ICoreWebView2>
class Handler final : public Interface {
public:
  explicit Handler(std::function<void(Args *)> fn) : fn_(std::move(fn)) {}
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      delete this;
    }
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
    if (IsEqualIID(iid, IID_IUnknown)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Sender *, Args *args) override {
    fn_(args);
    return S_OK;
  }

private:
  std::function<void(Args *)> fn_;
  ULONG refs_ = 1;
};

bool isOther(LPWSTR uri) {
  const bool other = uri != nullptr &&
                     std::wstring(uri).rfind(L"https://other.example/", 0) == 0;
  CoTaskMemFree(uri);
  return other;
}

bool opensLink(ICoreWebView2ContextMenuItem *item) {
  LPWSTR name = nullptr;
  item->get_Name(&name);
  const std::wstring text = name != nullptr ? name : L"";
  CoTaskMemFree(name);
  return text.rfind(L"openLink", 0) == 0 || text.rfind(L"saveLink", 0) == 0;
}

void attach(ICoreWebView2 *core, ICoreWebView2_4 *core4,
            ICoreWebView2_11 *core11) {
  EventRegistrationToken token{};
  core->add_NavigationStarting(
      new Handler<ICoreWebView2NavigationStartingEventHandler,
                  ICoreWebView2NavigationStartingEventArgs>([](auto *args) {
        LPWSTR uri = nullptr;
        BOOL user = FALSE;
        args->get_Uri(&uri);
        args->get_IsUserInitiated(&user);
        if (isOther(uri) && user) {
          args->put_Cancel(TRUE);
        }
      }),
      &token);
  core->add_NewWindowRequested(
      new Handler<ICoreWebView2NewWindowRequestedEventHandler,
                  ICoreWebView2NewWindowRequestedEventArgs>([](auto *args) {
        LPWSTR uri = nullptr;
        BOOL user = FALSE;
        args->get_Uri(&uri);
        args->get_IsUserInitiated(&user);
        if (isOther(uri) && user) {
          args->put_Handled(TRUE);
        }
      }),
      &token);
  core4->add_DownloadStarting(
      new Handler<ICoreWebView2DownloadStartingEventHandler,
                  ICoreWebView2DownloadStartingEventArgs>([](auto *args) {
        ICoreWebView2DownloadOperation *download = nullptr;
        args->get_DownloadOperation(&download);
        LPWSTR uri = nullptr;
        download->get_Uri(&uri);
        if (isOther(uri)) {
          args->put_Cancel(TRUE);
        }
      }),
      &token);
  core11->add_ContextMenuRequested(
      new Handler<ICoreWebView2ContextMenuRequestedEventHandler,
                  ICoreWebView2ContextMenuRequestedEventArgs>([](auto *args) {
        ICoreWebView2ContextMenuTarget *target = nullptr;
        args->get_ContextMenuTarget(&target);
        LPWSTR uri = nullptr;
        target->get_LinkUri(&uri);
        if (!isOther(uri)) {
          return;
        }
        ICoreWebView2ContextMenuItemCollection *items = nullptr;
        args->get_MenuItems(&items);
        UINT32 count = 0;
        items->get_Count(&count);
        for (UINT32 i = count; i-- > 0;) {
          ICoreWebView2ContextMenuItem *item = nullptr;
          items->GetValueAtIndex(i, &item);
          if (opensLink(item)) {
            items->RemoveValueAtIndex(i);
          }
        }
      }),
      &token);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  webview_t window = webview_create_window(0, "native handle probe", 800, 600);
  if (window == nullptr) {
    return 1;
  }
  auto *controller =
      static_cast<ICoreWebView2Controller *>(webview_get_native_handle(
          window, WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER));
  ICoreWebView2 *core = nullptr;
  ICoreWebView2_4 *core4 = nullptr;
  ICoreWebView2_11 *core11 = nullptr;
  if (controller == nullptr || FAILED(controller->get_CoreWebView2(&core)) ||
      FAILED(core->QueryInterface(IID_ICoreWebView2_4,
                                  reinterpret_cast<void **>(&core4))) ||
      FAILED(core->QueryInterface(IID_ICoreWebView2_11,
                                  reinterpret_cast<void **>(&core11)))) {
    webview_destroy(window);
    return 2;
  }
  attach(core, core4, core11);
  webview_navigate(window, "https://probe.example/");
  webview_run(window);
  webview_destroy(window);
  return 0;
}
