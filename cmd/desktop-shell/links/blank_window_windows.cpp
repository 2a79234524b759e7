#include "links/blank_window_windows.hpp"

#include "links/link_rules.hpp"
#include "windows/webview2_event_handler.hpp"

#include <windows.h>

#include <utility>

using SendOut = std::function<void(const std::string &)>;

// Owns the window that is never shown, the view the runtime makes on it, and
// the page's request until that view is its window.
struct BlankWindow {
  HWND window = nullptr;
  std::weak_ptr<BlankWindows> owner;
  ComPointer<ICoreWebView2NewWindowRequestedEventArgs> request;
  ComPointer<ICoreWebView2Deferral> deferral;
  ComPointer<ICoreWebView2Controller> controller;
  SendOut sendOut;
  bool sent = false;
  ~BlankWindow();
};

BlankWindow::~BlankWindow() {
  // The page's script waits for the request until it completes.
  if (deferral) {
    deferral->Complete();
  }
  if (controller) {
    controller->Close();
  }
  // A view still being made is given up as its window goes.
  if (window != nullptr) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
}

namespace {

constexpr const wchar_t *windowClass = L"desktop-shell-blank-window";

void dropBlankWindow(BlankWindow *blank) {
  if (auto owner = blank->owner.lock()) {
    std::erase_if(owner->open,
                  [blank](const auto &kept) { return kept.get() == blank; });
  }
}

// Closed outside the runtime's events: posted, then dropped from its owner.
LRESULT CALLBACK blankWindowProc(HWND window, UINT message, WPARAM wp,
                                 LPARAM lp) {
  auto *blank =
      reinterpret_cast<BlankWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_CLOSE && blank != nullptr) {
    dropBlankWindow(blank);
    return 0;
  }
  return DefWindowProcW(window, message, wp, lp);
}

HWND hiddenWindow() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = blankWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = windowClass;
  // Registered by the first blank window; the others' registration fails.
  RegisterClassW(&wc);
  return CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, windowClass, L"",
                         WS_POPUP, 0, 0, 640, 480, nullptr, nullptr,
                         wc.hInstance, nullptr);
}

void closeLater(const BlankWindow &blank) {
  PostMessageW(blank.window, WM_CLOSE, 0, 0);
}

void closeAllLater(const BlankWindows &windows) {
  for (const auto &blank : windows.open) {
    closeLater(*blank);
  }
}

// "ContentLoading does not trigger if a same page navigation occurs": only a
// new document of the opener ends the old one's script.
void closeOnOpenersNewDocument(ICoreWebView2 *opener,
                               const std::shared_ptr<BlankWindows> &windows) {
  if (windows->watchingOpener) {
    return;
  }
  windows->watchingOpener = true;
  std::weak_ptr<BlankWindows> weak = windows;
  auto *loading = viewEventHandler<ICoreWebView2ContentLoadingEventHandler,
                                   ICoreWebView2ContentLoadingEventArgs>(
      IID_ICoreWebView2ContentLoadingEventHandler,
      [weak](ICoreWebView2 *, auto *) {
        if (auto kept = weak.lock()) {
          closeAllLater(*kept);
        }
      });
  EventRegistrationToken token{};
  opener->add_ContentLoading(loading, &token);
  loading->Release();
}

// Only a blank page loads in it; the first other address goes out.
void onBlankNavigation(ICoreWebView2NavigationStartingEventArgs *args,
                       const std::weak_ptr<BlankWindow> &weak) {
  const std::string address =
      textOf(args, &ICoreWebView2NavigationStartingEventArgs::get_Uri);
  if (isBlankAddress(address)) {
    return;
  }
  args->put_Cancel(TRUE);
  auto blank = weak.lock();
  if (blank == nullptr || blank->sent) {
    return;
  }
  blank->sent = true;
  blank->sendOut(address);
  closeLater(*blank);
}

void watchBlankView(ICoreWebView2 *view,
                    const std::weak_ptr<BlankWindow> &weak) {
  EventRegistrationToken token{};
  auto *navigation =
      viewEventHandler<ICoreWebView2NavigationStartingEventHandler,
                       ICoreWebView2NavigationStartingEventArgs>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [weak](ICoreWebView2 *, auto *args) {
            onBlankNavigation(args, weak);
          });
  view->add_NavigationStarting(navigation, &token);
  navigation->Release();
  // What the opener writes into it loads no frame either.
  auto *frame = viewEventHandler<ICoreWebView2NavigationStartingEventHandler,
                                 ICoreWebView2NavigationStartingEventArgs>(
      IID_ICoreWebView2NavigationStartingEventHandler,
      [](ICoreWebView2 *, auto *args) {
        if (!isBlankAddress(textOf(
                args, &ICoreWebView2NavigationStartingEventArgs::get_Uri))) {
          args->put_Cancel(TRUE);
        }
      });
  view->add_FrameNavigationStarting(frame, &token);
  frame->Release();
  // Unhandled, the runtime would show a window of its own.
  auto *newWindow =
      viewEventHandler<ICoreWebView2NewWindowRequestedEventHandler,
                       ICoreWebView2NewWindowRequestedEventArgs>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [](ICoreWebView2 *, auto *args) { args->put_Handled(TRUE); });
  view->add_NewWindowRequested(newWindow, &token);
  newWindow->Release();
  // The page's close of the window it opened.
  auto *close =
      viewEventHandler<ICoreWebView2WindowCloseRequestedEventHandler, IUnknown>(
          IID_ICoreWebView2WindowCloseRequestedEventHandler,
          [weak](ICoreWebView2 *, IUnknown *) {
            if (auto blank = weak.lock()) {
              closeLater(*blank);
            }
          });
  view->add_WindowCloseRequested(close, &token);
  close->Release();
}

// No script of its own runs in it: set before the view becomes the window,
// as settings must be.
void runNoScripts(ICoreWebView2 *view) {
  ICoreWebView2Settings *settings = nullptr;
  if (SUCCEEDED(view->get_Settings(&settings)) && settings != nullptr) {
    settings->put_IsScriptEnabled(FALSE);
    settings->Release();
  }
}

// The view becomes the page's window, unseen; without one the page's window
// loads nothing, and the hidden window goes.
bool becomeWindow(BlankWindow &blank, ICoreWebView2Controller *controller,
                  const std::weak_ptr<BlankWindow> &weak) {
  ICoreWebView2 *view = nullptr;
  if (FAILED(controller->get_CoreWebView2(&view)) || view == nullptr) {
    return false;
  }
  ComPointer<ICoreWebView2> owned(view);
  controller->put_IsVisible(FALSE);
  runNoScripts(view);
  watchBlankView(view, weak);
  return SUCCEEDED(blank.request->put_NewWindow(view));
}

void onViewMade(const std::weak_ptr<BlankWindow> &weak, HRESULT result,
                ICoreWebView2Controller *controller) {
  auto blank = weak.lock();
  if (blank == nullptr) {
    // Given up meanwhile.
    if (controller != nullptr) {
      controller->Close();
    }
    return;
  }
  if (controller != nullptr) {
    controller->AddRef();
    blank->controller.reset(controller);
  }
  const bool made = SUCCEEDED(result) && controller != nullptr &&
                    becomeWindow(*blank, controller, weak);
  if (blank->deferral) {
    blank->deferral->Complete();
  }
  blank->deferral.reset();
  blank->request.reset();
  if (!made) {
    closeLater(*blank);
  }
}

ComPointer<ICoreWebView2Environment> environmentOf(ICoreWebView2 *view) {
  void *newer = nullptr;
  if (FAILED(view->QueryInterface(IID_ICoreWebView2_2, &newer)) ||
      newer == nullptr) {
    return nullptr;
  }
  ComPointer<ICoreWebView2_2> view2(static_cast<ICoreWebView2_2 *>(newer));
  ICoreWebView2Environment *environment = nullptr;
  view2->get_Environment(&environment);
  return ComPointer<ICoreWebView2Environment>(environment);
}

} // namespace

bool isBlankAddress(const std::string &address) {
  return address.empty() || schemeOf(address) == "about";
}

void openBlankWindow(const std::shared_ptr<BlankWindows> &windows,
                     ICoreWebView2 *opener,
                     ICoreWebView2NewWindowRequestedEventArgs *request,
                     SendOut sendOut) {
  auto environment = environmentOf(opener);
  if (environment == nullptr) {
    return;
  }
  closeOnOpenersNewDocument(opener, windows);
  closeAllLater(*windows);
  auto blank = std::make_shared<BlankWindow>();
  blank->window = hiddenWindow();
  ICoreWebView2Deferral *deferral = nullptr;
  if (blank->window == nullptr || FAILED(request->GetDeferral(&deferral)) ||
      deferral == nullptr) {
    return;
  }
  SetWindowLongPtrW(blank->window, GWLP_USERDATA,
                    reinterpret_cast<LONG_PTR>(blank.get()));
  blank->deferral.reset(deferral);
  request->AddRef();
  blank->request.reset(request);
  blank->owner = windows;
  blank->sendOut = std::move(sendOut);
  windows->open.push_back(blank);
  std::weak_ptr<BlankWindow> weak = blank;
  auto *made = new WebView2Callback<
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
      ICoreWebView2Controller *>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [weak](HRESULT result, ICoreWebView2Controller *controller) {
        onViewMade(weak, result, controller);
      });
  if (FAILED(environment->CreateCoreWebView2Controller(blank->window, made))) {
    dropBlankWindow(blank.get());
  }
  made->Release();
}
