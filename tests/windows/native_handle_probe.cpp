// A program of the webview library that reaches WebView2 through
// webview_get_native_handle, as the program's own Windows code does, and
// attaches the handlers the library does not:
//   NavigationStarting   cancels navigations the user started;
//   NewWindowRequested   handles (drops) requests the user started, and
//                        any for an address with "deferred" in it, later,
//                        through a deferral;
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

// Adds the handler, whose reference the engine then holds alone.
template <class Handler, class Add> void attachHandler(Add add, Handler *h) {
  EventRegistrationToken token{};
  add(h, &token);
  h->Release();
}

// Takes an out-parameter's reference, released at the end of the scope.
template <class T> struct Owned {
  T *object = nullptr;
  ~Owned() {
    if (object != nullptr) {
      object->Release();
    }
  }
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

webview_t probeWindow = nullptr;

bool isDeferred(LPWSTR uri) {
  return uri != nullptr &&
         std::wstring(uri).find(L"deferred") != std::wstring::npos;
}

// Takes a deferral and handles the request later, from the message loop:
// what counts is the arguments when the deferral completes.
void deferHandled(ICoreWebView2NewWindowRequestedEventArgs *args) {
  struct Pending {
    ICoreWebView2NewWindowRequestedEventArgs *args;
    ICoreWebView2Deferral *deferral;
  };
  ICoreWebView2Deferral *deferral = nullptr;
  if (FAILED(args->GetDeferral(&deferral))) {
    return;
  }
  args->AddRef();
  webview_dispatch(
      probeWindow,
      [](webview_t, void *data) {
        auto *pending = static_cast<Pending *>(data);
        pending->args->put_Handled(TRUE);
        pending->deferral->Complete();
        pending->deferral->Release();
        pending->args->Release();
        delete pending;
      },
      new Pending{args, deferral});
}

void attach(ICoreWebView2 *core, ICoreWebView2_4 *core4,
            ICoreWebView2_11 *core11) {
  attachHandler(
      [core](auto *h, auto *token) { core->add_NavigationStarting(h, token); },
      new Handler<ICoreWebView2NavigationStartingEventHandler,
                  ICoreWebView2NavigationStartingEventArgs>([](auto *args) {
        LPWSTR uri = nullptr;
        BOOL user = FALSE;
        args->get_Uri(&uri);
        args->get_IsUserInitiated(&user);
        if (isOther(uri) && user) {
          args->put_Cancel(TRUE);
        }
      }));
  attachHandler(
      [core](auto *h, auto *token) { core->add_NewWindowRequested(h, token); },
      new Handler<ICoreWebView2NewWindowRequestedEventHandler,
                  ICoreWebView2NewWindowRequestedEventArgs>([](auto *args) {
        LPWSTR uri = nullptr;
        BOOL user = FALSE;
        args->get_Uri(&uri);
        args->get_IsUserInitiated(&user);
        if (isDeferred(uri)) {
          deferHandled(args);
        } else if (isOther(uri) && user) {
          args->put_Handled(TRUE);
        }
      }));
  attachHandler(
      [core4](auto *h, auto *token) { core4->add_DownloadStarting(h, token); },
      new Handler<ICoreWebView2DownloadStartingEventHandler,
                  ICoreWebView2DownloadStartingEventArgs>([](auto *args) {
        Owned<ICoreWebView2DownloadOperation> download;
        args->get_DownloadOperation(&download.object);
        LPWSTR uri = nullptr;
        download.object->get_Uri(&uri);
        if (isOther(uri)) {
          args->put_Cancel(TRUE);
        }
      }));
  attachHandler(
      [core11](auto *h, auto *token) {
        core11->add_ContextMenuRequested(h, token);
      },
      new Handler<ICoreWebView2ContextMenuRequestedEventHandler,
                  ICoreWebView2ContextMenuRequestedEventArgs>([](auto *args) {
        Owned<ICoreWebView2ContextMenuTarget> target;
        args->get_ContextMenuTarget(&target.object);
        LPWSTR uri = nullptr;
        target.object->get_LinkUri(&uri);
        if (!isOther(uri)) {
          return;
        }
        Owned<ICoreWebView2ContextMenuItemCollection> items;
        args->get_MenuItems(&items.object);
        UINT32 count = 0;
        items.object->get_Count(&count);
        for (UINT32 i = count; i-- > 0;) {
          Owned<ICoreWebView2ContextMenuItem> item;
          items.object->GetValueAtIndex(i, &item.object);
          if (opensLink(item.object)) {
            items.object->RemoveValueAtIndex(i);
          }
        }
      }));
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  webview_t window = webview_create_window(0, "native handle probe", 800, 600);
  if (window == nullptr) {
    return 1;
  }
  probeWindow = window;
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
  core11->Release();
  core4->Release();
  core->Release();
  webview_navigate(window, "https://probe.example/");
  webview_run(window);
  webview_destroy(window);
  return 0;
}
