#include "links/navigation_guard.hpp"

#include "links/application_origin.hpp"
#include "links/blank_window_windows.hpp"
#include "links/link_rules.hpp"
#include "links/opener.hpp"
#include "links/user_action.hpp"
#include "windows/webview2_event_handler.hpp"

#include <WebView2.h>
#include <windows.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace {

// What the guard remembers between events of the one window.
struct GuardState {
  // The application's origin.
  std::string application;
  // The address the window was last asked to load, for the download it may
  // turn into.
  std::string windowNavigation;
  // The method its request was made with, once the runtime has shown it.
  std::string windowMethod;
  // Whether the user started it; a redirect continues the navigation.
  bool windowNavigationIsUsers = false;
  UserAction action;
  // The windows the user opened blank, which go with the guard.
  std::shared_ptr<BlankWindows> blankWindows = std::make_shared<BlankWindows>();
  // The window that carries the state for the bridge; none once freed.
  HWND window = nullptr;
  ~GuardState();
};

// Where the window keeps the guard's state for the bridge.
constexpr const wchar_t *stateProperty = L"desktop-shell-guard-state";

GuardState::~GuardState() {
  if (window != nullptr) {
    RemovePropW(window, stateProperty);
  }
}

UserAction::Clock::time_point now() { return UserAction::Clock::now(); }

// Once for the user's action under way, whoever asks.
void sendOut(GuardState &state, const std::string &address) {
  openOnce(state.action, rfc3986Address(address), now(), openExternal);
}

// The runtime reports no presses of the user's: a request it counts as the
// user's, or the page script's call, stands for one. Requests within the
// double-click time of the last are one action, as the clicks of a double
// click are.
void noteRequestForUser(GuardState &state, UserAction::Clock::time_point at) {
  const bool continues =
      state.action.seen && at >= state.action.at &&
      at - state.action.at < std::chrono::milliseconds(GetDoubleClickTime());
  noteUserAction(state.action, at, true, continues);
}

// The same address again within the action is the same request.
void sendForUser(GuardState &state, const std::string &sent) {
  const auto at = now();
  if (wentOut(state.action, sent, at)) {
    return;
  }
  noteRequestForUser(state, at);
  openOnce(state.action, sent, at, openExternal);
}

// A navigation of the window to the address that just went out for the
// user: the browser has it, the window stays.
bool wentOutForUser(const GuardState &state, const std::string &address) {
  return wentOut(state.action, rfc3986Address(address), now());
}

// A scheme the runtime does not show is never followed, and never handed
// to the system's own handler for it; mail the user asked for goes to the
// mail client.
bool judgeScheme(GuardState &state, const std::string &address,
                 BOOL userInitiated) {
  const std::string_view scheme = schemeOf(address);
  if (engineShowsScheme(scheme)) {
    return false;
  }
  if (scheme == "mailto" && userInitiated) {
    sendForUser(state, rfc3986Address(address));
  }
  return true;
}

// What the window was last asked to load, for the download it may turn
// into; a redirect's hop keeps whose the navigation is.
void noteWindowNavigation(GuardState &state, const std::string &address,
                          BOOL userInitiated, BOOL redirected) {
  state.windowNavigation = address;
  state.windowMethod.clear();
  if (!redirected) {
    state.windowNavigationIsUsers = userInitiated != FALSE;
  }
}

// A reload (F5, the recovery's after a page process failure) and a step
// back or forward show again what the window already showed: they are the
// window's own, whatever the page's origin.
bool isReloadOrHistoryStep(ICoreWebView2NavigationStartingEventArgs *args) {
  ICoreWebView2NavigationStartingEventArgs3 *args3 = nullptr;
  if (FAILED(args->QueryInterface(IID_ICoreWebView2NavigationStartingEventArgs3,
                                  reinterpret_cast<void **>(&args3))) ||
      args3 == nullptr) {
    return false;
  }
  ComPointer<ICoreWebView2NavigationStartingEventArgs3> owned(args3);
  COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
  return SUCCEEDED(args3->get_NavigationKind(&kind)) &&
         kind != COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
}

// A link the user activated in the window that leaves the application is
// not followed. Frames navigate themselves unseen here: this event is the
// window's alone.
void onNavigationStarting(ICoreWebView2 *webview,
                          ICoreWebView2NavigationStartingEventArgs *args,
                          GuardState &state) {
  const std::string address =
      textOf(args, &ICoreWebView2NavigationStartingEventArgs::get_Uri);
  BOOL userInitiated = FALSE;
  BOOL redirected = FALSE;
  args->get_IsUserInitiated(&userInitiated);
  args->get_IsRedirected(&redirected);
  noteWindowNavigation(state, address, userInitiated, redirected);
  if (isReloadOrHistoryStep(args)) {
    return;
  }
  if (judgeScheme(state, address, userInitiated) ||
      wentOutForUser(state, address)) {
    args->put_Cancel(TRUE);
    return;
  }
  const std::string page = textOf(webview, &ICoreWebView2::get_Source);
  // The program's own first navigation counts as the user's: until a page
  // of the application is shown there is nothing to leave.
  if (!userInitiated || redirected || page.rfind("http", 0) != 0 ||
      !leavesApplication(state.application, address)) {
    return;
  }
  args->put_Cancel(TRUE);
  sendForUser(state, rfc3986Address(address));
}

// A frame's navigation to a scheme the runtime does not show, which the
// window's NavigationStarting never sees: the system's handler never starts.
void onLaunchingExternalUriScheme(
    ICoreWebView2LaunchingExternalUriSchemeEventArgs *args, GuardState &state) {
  args->put_Cancel(TRUE);
  BOOL userInitiated = FALSE;
  args->get_IsUserInitiated(&userInitiated);
  judgeScheme(
      state,
      textOf(args, &ICoreWebView2LaunchingExternalUriSchemeEventArgs::get_Uri),
      userInitiated);
}

// There is no second window: what the user asked to open in one goes to the
// browser once, and one the user opened blank gets a view that is never
// shown, for the address the page sends it; every other request is dropped.
void onNewWindowRequested(ICoreWebView2 *opener,
                          ICoreWebView2NewWindowRequestedEventArgs *args,
                          const std::shared_ptr<GuardState> &state) {
  args->put_Handled(TRUE);
  BOOL userInitiated = FALSE;
  args->get_IsUserInitiated(&userInitiated);
  if (!userInitiated) {
    return;
  }
  const std::string address =
      textOf(args, &ICoreWebView2NewWindowRequestedEventArgs::get_Uri);
  if (!isBlankAddress(address)) {
    sendForUser(*state, rfc3986Address(address));
    return;
  }
  noteRequestForUser(*state, now());
  std::weak_ptr<GuardState> weak = state;
  openBlankWindow(state->blankWindows, opener, args,
                  [weak](const std::string &sent) {
                    if (auto kept = weak.lock()) {
                      sendOut(*kept, sent);
                    }
                  });
}

// The address without its fragment, which no request carries, its scheme
// and host in lower case and an empty path as "/": the forms in which
// WebView2.idl says the runtime normalises a request's address (a hand-made
// comparison, since this build's URL parser reports no normal form).
std::string documentAddress(std::string_view address) {
  address = address.substr(0, address.find('#'));
  std::string normal(address);
  const std::size_t authority = normal.find("://");
  if (authority == std::string::npos) {
    return normal;
  }
  const std::size_t path = normal.find_first_of("/?", authority + 3);
  const std::size_t end = path == std::string::npos ? normal.size() : path;
  for (std::size_t i = 0; i < end; ++i) {
    normal[i] =
        static_cast<char>(std::tolower(static_cast<unsigned char>(normal[i])));
  }
  if (path == std::string::npos || normal[path] != '/') {
    normal.insert(end, "/");
  }
  return normal;
}

bool sameDocumentAddress(std::string_view a, std::string_view b) {
  return !a.empty() && documentAddress(a) == documentAddress(b);
}

// NavigationStarting does not say how the document is requested; the
// request itself, raised for the window's documents, does. It comes after
// the navigation's start, perhaps among a same-origin frame's requests, and
// in the runtime's normal form, not as the navigation named it.
void onDocumentRequested(ICoreWebView2WebResourceRequestedEventArgs *args,
                         GuardState &state) {
  ICoreWebView2WebResourceRequest *request = nullptr;
  if (FAILED(args->get_Request(&request)) || request == nullptr) {
    return;
  }
  ComPointer<ICoreWebView2WebResourceRequest> owned(request);
  if (sameDocumentAddress(
          textOf(request, &ICoreWebView2WebResourceRequest::get_Uri),
          state.windowNavigation)) {
    state.windowMethod =
        textOf(request, &ICoreWebView2WebResourceRequest::get_Method);
  }
}

// The browser repeats an address with a GET of its own: only what the window
// asked for with one may go there. A form's POST answered with an attachment
// would lose its data, or do something else entirely. And only what the user
// asked for: a page's script cannot start the browser by a download.
bool browserCanRepeat(const GuardState &state, const std::string &address) {
  return !address.empty() && state.windowNavigationIsUsers &&
         sameDocumentAddress(address, state.windowNavigation) &&
         state.windowMethod == "GET";
}

// Nothing is written into the user's folders; a response the window was
// asked to show and would save goes to the browser instead.
void onDownloadStarting(ICoreWebView2DownloadStartingEventArgs *args,
                        GuardState &state) {
  args->put_Cancel(TRUE);
  ICoreWebView2DownloadOperation *operation = nullptr;
  if (FAILED(args->get_DownloadOperation(&operation)) || operation == nullptr) {
    return;
  }
  ComPointer<ICoreWebView2DownloadOperation> owned(operation);
  const std::string address =
      textOf(operation, &ICoreWebView2DownloadOperation::get_Uri);
  if (browserCanRepeat(state, address)) {
    sendOut(state, address);
  }
  state.windowNavigation.clear();
}

// The menu's items that save a link, an image, media or the page have
// nowhere to go and are removed; opening a link in a new window is a
// new-window request like any other.
bool savesSomething(const std::string &name) {
  return name == "saveLinkAs" || name == "saveImageAs" ||
         name == "saveMediaAs" || name == "saveAs" || name == "saveFrameAs";
}

void onContextMenuRequested(ICoreWebView2ContextMenuRequestedEventArgs *args) {
  ICoreWebView2ContextMenuItemCollection *items = nullptr;
  if (FAILED(args->get_MenuItems(&items)) || items == nullptr) {
    return;
  }
  ComPointer<ICoreWebView2ContextMenuItemCollection> owned(items);
  UINT32 count = 0;
  items->get_Count(&count);
  for (UINT32 i = count; i-- > 0;) {
    ICoreWebView2ContextMenuItem *item = nullptr;
    if (FAILED(items->GetValueAtIndex(i, &item)) || item == nullptr) {
      continue;
    }
    ComPointer<ICoreWebView2ContextMenuItem> ownedItem(item);
    if (savesSomething(textOf(item, &ICoreWebView2ContextMenuItem::get_Name))) {
      items->RemoveValueAtIndex(i);
    }
  }
}

// A password is asked only for the application's origin; any other site's
// challenge is cancelled, and the runtime shows its 401. A proxy's challenge
// names the proxy, which is not the application either.
void onBasicAuthenticationRequested(
    ICoreWebView2BasicAuthenticationRequestedEventArgs *args,
    const GuardState &state) {
  const std::string address = textOf(
      args, &ICoreWebView2BasicAuthenticationRequestedEventArgs::get_Uri);
  if (!isApplicationOrigin(state.application, address)) {
    args->put_Cancel(TRUE);
  }
}

template <typename Interface>
ComPointer<Interface> newer(ICoreWebView2 *webview, const IID &iid) {
  void *object = nullptr;
  webview->QueryInterface(iid, &object);
  return ComPointer<Interface>(static_cast<Interface *>(object));
}

// Each handler holds the state, the last of them frees it; the window
// carries it for the bridge meanwhile.
void attach(ICoreWebView2 *webview, const std::string &application,
            HWND window) {
  auto state = std::make_shared<GuardState>();
  state->application = application;
  if (window != nullptr && SetPropW(window, stateProperty, state.get())) {
    state->window = window;
  }
  EventRegistrationToken token{};
  auto *navigation =
      viewEventHandler<ICoreWebView2NavigationStartingEventHandler,
                       ICoreWebView2NavigationStartingEventArgs>(
          IID_ICoreWebView2NavigationStartingEventHandler,
          [state](ICoreWebView2 *sender, auto *args) {
            onNavigationStarting(sender, args, *state);
          });
  webview->add_NavigationStarting(navigation, &token);
  navigation->Release();
  auto *newWindow =
      viewEventHandler<ICoreWebView2NewWindowRequestedEventHandler,
                       ICoreWebView2NewWindowRequestedEventArgs>(
          IID_ICoreWebView2NewWindowRequestedEventHandler,
          [state](ICoreWebView2 *sender, auto *args) {
            onNewWindowRequested(sender, args, state);
          });
  webview->add_NewWindowRequested(newWindow, &token);
  newWindow->Release();
  auto *request =
      viewEventHandler<ICoreWebView2WebResourceRequestedEventHandler,
                       ICoreWebView2WebResourceRequestedEventArgs>(
          IID_ICoreWebView2WebResourceRequestedEventHandler,
          [state](ICoreWebView2 *, auto *args) {
            onDocumentRequested(args, *state);
          });
  webview->add_WebResourceRequested(request, &token);
  request->Release();
  // The older filter: raised for the top document and same-origin frames'
  // alone, which is all the guard needs.
  webview->AddWebResourceRequestedFilter(
      L"*", COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
  if (auto webview4 = newer<ICoreWebView2_4>(webview, IID_ICoreWebView2_4)) {
    auto *download = viewEventHandler<ICoreWebView2DownloadStartingEventHandler,
                                      ICoreWebView2DownloadStartingEventArgs>(
        IID_ICoreWebView2DownloadStartingEventHandler,
        [state](ICoreWebView2 *, auto *args) {
          onDownloadStarting(args, *state);
        });
    webview4->add_DownloadStarting(download, &token);
    download->Release();
  }
  if (auto webview18 = newer<ICoreWebView2_18>(webview, IID_ICoreWebView2_18)) {
    auto *launching =
        viewEventHandler<ICoreWebView2LaunchingExternalUriSchemeEventHandler,
                         ICoreWebView2LaunchingExternalUriSchemeEventArgs>(
            IID_ICoreWebView2LaunchingExternalUriSchemeEventHandler,
            [state](ICoreWebView2 *, auto *args) {
              onLaunchingExternalUriScheme(args, *state);
            });
    webview18->add_LaunchingExternalUriScheme(launching, &token);
    launching->Release();
  }
  if (auto webview10 = newer<ICoreWebView2_10>(webview, IID_ICoreWebView2_10)) {
    auto *authentication =
        viewEventHandler<ICoreWebView2BasicAuthenticationRequestedEventHandler,
                         ICoreWebView2BasicAuthenticationRequestedEventArgs>(
            IID_ICoreWebView2BasicAuthenticationRequestedEventHandler,
            [state](ICoreWebView2 *, auto *args) {
              onBasicAuthenticationRequested(args, *state);
            });
    webview10->add_BasicAuthenticationRequested(authentication, &token);
    authentication->Release();
  }
  if (auto webview11 = newer<ICoreWebView2_11>(webview, IID_ICoreWebView2_11)) {
    auto *menu = viewEventHandler<ICoreWebView2ContextMenuRequestedEventHandler,
                                  ICoreWebView2ContextMenuRequestedEventArgs>(
        IID_ICoreWebView2ContextMenuRequestedEventHandler,
        [](ICoreWebView2 *, auto *args) { onContextMenuRequested(args); });
    webview11->add_ContextMenuRequested(menu, &token);
    menu->Release();
  }
}

} // namespace

void installNavigationGuard(webview_t window, const std::string &application) {
  ICoreWebView2 *webview = webViewOf(window);
  if (webview == nullptr) {
    return;
  }
  attach(webview, application, static_cast<HWND>(webview_get_window(window)));
  webview->Release();
  // Nothing dragged in from another program is dropped on a page: the
  // runtime would navigate the window to what a page does not take, and
  // says nothing finer (page drop zones get no external drops either).
  void *controller4 = nullptr;
  if (SUCCEEDED(controllerOf(window)->QueryInterface(
          IID_ICoreWebView2Controller4, &controller4)) &&
      controller4 != nullptr) {
    ComPointer<ICoreWebView2Controller4> owned(
        static_cast<ICoreWebView2Controller4 *>(controller4));
    owned->put_AllowExternalDrop(FALSE);
  }
}

// The link script calls from the user's click: the call stands for the
// user's action, and the runtime's own requests for the same address then
// start nothing more.
void openForPage(webview_t window, std::string_view address) {
  auto *state = static_cast<GuardState *>(
      GetPropW(static_cast<HWND>(webview_get_window(window)), stateProperty));
  if (state == nullptr) {
    openExternal(address);
    return;
  }
  sendForUser(*state, std::string(address));
}
