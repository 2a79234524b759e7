// Stands for the Microsoft Edge WebView2 Runtime in the Windows tests: the
// real runtime cannot run under Wine. Built as EmbeddedBrowserWebView.dll and
// registered where the webview library's loader looks for the runtime, it
// implements the COM interfaces the library and the program call, records
// every call and plays scripted events. It draws nothing and runs no script.
// Where the program depends on how the runtime behaves, it behaves as
// WebView2.idl (in the SDK's NuGet package) documents; each such place cites
// the remark it follows.
//
// The test drives it through the folder in WEBVIEW2_STANDIN_DIR:
//   script.json   read when the runtime is asked for an environment: how
//                 start-up goes ("start": the result of each step, "create",
//                 "environment", "create_controller", "controller",
//                 "core_webview", "settings"; "no_controller"; "hold" for the
//                 step that waits for the test's {"type": "complete"}) and
//                 the events to play once the engine is ready ("events");
//   inbox.jsonl   polled: one event per line, appended by the test while the
//                 program runs; played in order, once the engine is ready;
//   record.jsonl  written: one JSON object per call ({"call": ...}), per
//                 event played ({"event": ..., with what the handlers did}),
//                 per fault of the program's ({"fault": ...}), and one at the
//                 process's end ({"event": "exit"}: what was never freed).
// The events (see playEvent; standin_engine.py builds them) are the
// runtime's own: web messages of the page and of its frames, navigations
// (with LaunchingExternalUriScheme for a scheme the runtime does not show,
// and the document's request as WebResourceRequested where a filter matches),
// new-window, download, context-menu, permission and authentication
// requests, a page's notifications and their close by the page, accelerator
// keys, process failures; and a DPI change, which
// Windows sends. A handler may defer the requests that offer a deferral:
// the runtime acts on them when it completes. A controller the program asks
// for once the window's is there is a popup's, for a request's NewWindow;
// events with a "view" number go to that popup. A call of a method the stand-in
// does not implement is recorded as
// {"call": "unimplemented", "interface": ..., "slot": <vtable index>} and
// answered with E_NOTIMPL.
//
// Reference counts are real: an object is freed at its last Release, and
// frees what it holds. Its memory stays, so that a call on it afterwards, or
// a Release too many, is recorded as a fault instead of crashing somewhere
// else.

#define CINTERFACE
#include <windows.h>

#include "WebView2.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;

// Strings ---------------------------------------------------------------

std::string utf8(const wchar_t *text) {
  if (text == nullptr) {
    return {};
  }
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), length, nullptr,
                      nullptr);
  bytes.resize(bytes.size() - 1);
  return bytes;
}

std::wstring utf16(const std::string &text) {
  std::wstring wide(text.size(), L'\0');
  wide.resize(static_cast<std::size_t>(MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
      static_cast<int>(wide.size()))));
  return wide;
}

// A copy the caller frees with CoTaskMemFree, as the runtime hands out.
LPWSTR taskString(const std::wstring &text) {
  auto *copy =
      static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy != nullptr) {
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = L'\0';
  }
  return copy;
}

std::string hresultText(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX",
                static_cast<unsigned long>(result));
  return text;
}

// "S_OK", "E_FAIL", ..., "0x8007139F" or a number.
HRESULT hresultOf(const json &value) {
  static const std::map<std::string, HRESULT> names = {
      {"S_OK", S_OK},
      {"E_FAIL", E_FAIL},
      {"E_ABORT", E_ABORT},
      {"E_ACCESSDENIED", E_ACCESSDENIED},
      {"E_INVALIDARG", E_INVALIDARG},
      {"E_OUTOFMEMORY", E_OUTOFMEMORY},
      {"E_UNEXPECTED", E_UNEXPECTED},
      {"ERROR_INVALID_STATE", HRESULT_FROM_WIN32(ERROR_INVALID_STATE)},
      {"ERROR_FILE_NOT_FOUND", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}};
  if (value.is_number()) {
    return static_cast<HRESULT>(value.get<long long>());
  }
  const std::string text = value.get<std::string>();
  const auto found = names.find(text);
  return found != names.end()
             ? found->second
             : static_cast<HRESULT>(std::stoul(text, nullptr, 16));
}

// The test's folder -------------------------------------------------------

std::wstring standinFile(const wchar_t *name) {
  wchar_t dir[MAX_PATH];
  const DWORD length =
      GetEnvironmentVariableW(L"WEBVIEW2_STANDIN_DIR", dir, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return {};
  }
  return std::wstring(dir, length) + L"\\" + name;
}

std::string readFile(const std::wstring &path) {
  std::string bytes;
  if (FILE *file = _wfopen(path.c_str(), L"rb")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
      bytes.append(buffer, got);
    }
    std::fclose(file);
  }
  return bytes;
}

void record(const json &entry) {
  static const std::wstring path = standinFile(L"record.jsonl");
  if (FILE *file = _wfopen(path.c_str(), L"ab")) {
    const std::string line =
        entry.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
  }
}

// What the program did against COM's rules or the runtime's documentation.
void fault(const std::string &what, json details = json::object()) {
  details["fault"] = what;
  record(details);
}

json windowState(HWND window) {
  wchar_t title[512];
  RECT frame{}, client{};
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  return {
      {"title",
       utf8(std::wstring(title, GetWindowTextW(window, title, 512)).c_str())},
      {"visible", IsWindowVisible(window) != FALSE},
      {"frame", {frame.left, frame.top, frame.right, frame.bottom}},
      {"client", {client.right, client.bottom}}};
}

// COM objects ---------------------------------------------------------------
//
// Each object is a struct whose first member is the vtable pointer of the
// latest version of its interface; the C form of WebView2.h (CINTERFACE)
// gives every vtable as a struct of typed slots. Every slot starts as a stub
// that records its index, then the implemented ones are set.

using Slot = void (*)();

// Any COM object, the stand-in's or the program's, through IUnknown.
IUnknown *unknown(const void *object) {
  return static_cast<IUnknown *>(const_cast<void *>(object));
}
void addRef(const void *object) {
  if (object != nullptr) {
    unknown(object)->lpVtbl->AddRef(unknown(object));
  }
}
void release(const void *object) {
  if (object != nullptr) {
    unknown(object)->lpVtbl->Release(unknown(object));
  }
}

// The stand-in's objects that are alive: their interface's name and count.
struct Life {
  const char *name;
  long references;
};
std::map<const void *, Life> &lives() {
  static std::map<const void *, Life> objects;
  return objects;
}

// A slot's stub: a method the stand-in lacks, or any call on a freed object
// (AddRef and Release among them).
template <class T, bool Freed, std::size_t I> HRESULT STDMETHODCALLTYPE stub() {
  if constexpr (Freed) {
    fault("call on a freed object", {{"interface", T::name}, {"slot", I}});
    return E_UNEXPECTED;
  } else {
    record({{"call", "unimplemented"}, {"interface", T::name}, {"slot", I}});
    return E_NOTIMPL;
  }
}

template <class T, bool Freed, std::size_t... I>
void fillStubs(Slot *slots, std::index_sequence<I...>) {
  ((slots[I] = reinterpret_cast<Slot>(&stub<T, Freed, I>)), ...);
}

template <class T, bool Freed> typename T::Vtbl stubs() {
  typename T::Vtbl v{};
  fillStubs<T, Freed>(reinterpret_cast<Slot *>(&v),
                      std::make_index_sequence<sizeof v / sizeof(Slot)>());
  return v;
}

template <class T> bool answers(REFIID iid) {
  if (IsEqualIID(iid, IID_IUnknown)) {
    return true;
  }
  for (const IID *known : T::iids()) {
    if (IsEqualIID(iid, *known)) {
      return true;
    }
  }
  return false;
}

template <class T> const typename T::Vtbl *freedVtableOf() {
  static const typename T::Vtbl table = stubs<T, true>();
  return &table;
}

// The last Release frees the object: what it holds is released (T::freed),
// and its vtable becomes one whose every slot records a fault.
template <class T> ULONG releaseObject(void *object) {
  auto found = lives().find(object);
  if (found == lives().end()) {
    return 0;
  }
  const long left = --found->second.references;
  if (left > 0) {
    return static_cast<ULONG>(left);
  }
  lives().erase(found);
  *static_cast<const void **>(object) = freedVtableOf<T>();
  if constexpr (requires(T * t) { T::freed(*t); }) {
    T::freed(*static_cast<T *>(object));
  }
  return 0;
}

// The vtable of T: T::Vtbl with stubs, IUnknown, then T::implement's slots.
// QueryInterface gives a reference, as COM requires of it.
template <class T> const typename T::Vtbl *vtableOf() {
  static const typename T::Vtbl table = [] {
    typename T::Vtbl v = stubs<T, false>();
    v.QueryInterface = [](auto *self, REFIID iid, void **out) -> HRESULT {
      if (out == nullptr) {
        return E_POINTER;
      }
      *out = answers<T>(iid) ? self : nullptr;
      if (*out == nullptr) {
        return E_NOINTERFACE;
      }
      addRef(self);
      return S_OK;
    };
    v.AddRef = [](auto *self) -> ULONG {
      return static_cast<ULONG>(++lives().at(self).references);
    };
    v.Release = [](auto *self) -> ULONG { return releaseObject<T>(self); };
    T::implement(v);
    return v;
  }();
  return &table;
}

template <class T> T &self(void *object) { return *static_cast<T *>(object); }

// A new object with one reference, its creator's. The fields after those
// given keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
template <class T, class... Args> T *make(Args &&...args) {
  T *object = new T{vtableOf<T>(), std::forward<Args>(args)...};
  lives().emplace(object, Life{T::name, 1});
  return object;
}
#pragma GCC diagnostic pop

// An out-parameter: "[out] parameters are AddRef'd" is COM's rule the
// runtime follows; the caller releases what it is given.
template <class Interface, class T> HRESULT give(T *object, Interface **out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  addRef(object);
  *out = reinterpret_cast<Interface *>(object);
  return S_OK;
}

// COM requires every object to answer QueryInterface for IUnknown; the
// handlers the program gives are checked when they are given.
void checkUnknown(void *handler, const char *given) {
  if (handler == nullptr) {
    return;
  }
  void *identity = nullptr;
  if (FAILED(unknown(handler)->lpVtbl->QueryInterface(
          unknown(handler), IID_IUnknown, &identity)) ||
      identity == nullptr) {
    fault("no IUnknown", {{"given", given}});
    return;
  }
  release(identity);
}

// The handlers the library and the program give: Invoke is the first slot
// after IUnknown's, with (sender, args) for events and (result, object) for
// completions.
struct EventHandlerVtbl {
  void *queryInterface, *addRef, *release;
  HRESULT(STDMETHODCALLTYPE *Invoke)(void *self, void *sender, void *args);
};
struct EventHandler {
  const EventHandlerVtbl *lpVtbl;
};
struct CompletedHandlerVtbl {
  void *queryInterface, *addRef, *release;
  HRESULT(STDMETHODCALLTYPE *Invoke)
  (void *self, HRESULT result, const void *object);
};
struct CompletedHandler {
  const CompletedHandlerVtbl *lpVtbl;
};

void complete(void *handler, HRESULT result, const void *object) {
  if (handler != nullptr) {
    auto *h = static_cast<CompletedHandler *>(handler);
    h->lpVtbl->Invoke(h, result, object);
  }
}

// A completion the caller waits for: the handler is held until it is
// invoked, once.
std::function<void(HRESULT, const void *)> completion(void *handler,
                                                      const char *given) {
  checkUnknown(handler, given);
  addRef(handler);
  auto owned = std::shared_ptr<void>(handler, release);
  return [owned](HRESULT result, const void *object) {
    complete(owned.get(), result, object);
  };
}

} // namespace

namespace {

// The runtime's state --------------------------------------------------------

struct Environment;
struct Controller;
struct WebView;
struct Frame;
struct Deferral;
struct Notification;

// A view made for a window the page opened (NewWindowRequested's NewWindow),
// on a window of the program's; numbered from 1 in the order of their
// creation, and driven by the test's events with that "view".
struct Popup {
  HWND parent = nullptr;
  // Its controller's creation until it is answered, whichever way.
  std::function<void(HRESULT)> pending;
  // Borrowed, as the window's own.
  Controller *controller = nullptr;
  WebView *webview = nullptr;
};

struct Runtime {
  bool scriptRead = false;
  json start = json::object();
  std::deque<json> events;
  HWND parent = nullptr;
  HWND clock = nullptr;
  // Events and their handlers, each held until it is removed or the view
  // closes. Frames' events under "<frame name>:<event>".
  std::map<std::string, std::vector<std::pair<INT64, IUnknown *>>> handlers;
  INT64 nextToken = 1;
  bool ready = false;
  std::size_t inboxRead = 0;
  // The environment's answer while a held start-up waits for the test.
  std::function<void(HRESULT)> heldEnvironment;
  // The controller's creation until it is answered, whichever way.
  std::function<void(HRESULT)> pendingController;
  std::wstring source = L"about:blank";
  UINT64 navigationId = 0;
  // Borrowed: each lives as long as its references say.
  Controller *controller = nullptr;
  WebView *webview = nullptr;
  std::map<std::string, Frame *> frames;
  // The events whose handlers took a deferral not yet completed, by their
  // arguments.
  std::map<const void *, Deferral *> deferrals;
  // AddWebResourceRequestedFilter's filters, once per call.
  std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>>
      resourceFilters;
  // The page's notifications the runtime still holds, by tag.
  std::map<std::string, Notification *> notifications;
  int notificationSerial = 0;
  std::map<int, Popup> popups;
  // How the next popup's controller creation goes: its result, or "hold"
  // until its window goes; from the new-window event that leads to it.
  json nextPopupController;
};

Runtime &runtime() {
  static Runtime state;
  return state;
}

constexpr UINT_PTR inboxTimer = 1;
constexpr UINT postedCall = WM_APP + 1;

void pollInbox();

LRESULT CALLBACK clockProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  if (message == postedCall) {
    std::unique_ptr<std::function<void()>> call(
        reinterpret_cast<std::function<void()> *>(lp));
    (*call)();
    return 0;
  }
  if (message == WM_TIMER && wp == inboxTimer) {
    pollInbox();
    return 0;
  }
  return DefWindowProcW(window, message, wp, lp);
}

// Runs fn from the UI thread's message loop, never inside the call that asked
// for it: "the WebView2 environment and all other WebView2 objects are single
// threaded" (the remarks of CreateCoreWebView2EnvironmentWithOptions), in a
// single-threaded apartment, whose calls arrive as messages posted to it.
void post(std::function<void()> fn) {
  PostMessageW(
      runtime().clock, postedCall, 0,
      reinterpret_cast<LPARAM>(new std::function<void()>(std::move(fn))));
}

void startClock() {
  Runtime &r = runtime();
  if (r.clock != nullptr) {
    return;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = clockProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"webview2_standin_clock";
  RegisterClassW(&wc);
  r.clock = CreateWindowExW(0, wc.lpszClassName, nullptr, 0, 0, 0, 0, 0,
                            HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  // The test's inbox, read as it is written.
  SetTimer(r.clock, inboxTimer, 50, nullptr);
}

HRESULT stepResult(const char *step) {
  const json &start = runtime().start;
  return start.contains(step) ? hresultOf(start[step]) : S_OK;
}

// Whether the start-up step waits for the test (or for its window's end).
bool held(const char *step) {
  return runtime().start.value("hold", "") == step;
}

// Event handlers ----------------------------------------------------------

HRESULT addHandler(const std::string &event, void *handler,
                   EventRegistrationToken *token) {
  Runtime &r = runtime();
  record({{"call", "add_" + event}});
  if (handler == nullptr || token == nullptr) {
    return E_INVALIDARG;
  }
  checkUnknown(handler, ("add_" + event).c_str());
  token->value = r.nextToken++;
  // The runtime keeps a reference to each handler until the handler is
  // removed or the view is closed (the Close remarks): a caller may release
  // its own right after adding.
  addRef(handler);
  r.handlers[event].emplace_back(token->value, unknown(handler));
  return S_OK;
}

HRESULT removeHandler(const std::string &event, EventRegistrationToken token) {
  record({{"call", "remove_" + event}});
  auto &list = runtime().handlers[event];
  std::erase_if(list, [&](const auto &entry) {
    if (entry.first != token.value) {
      return false;
    }
    release(entry.second);
    return true;
  });
  return S_OK;
}

// A popup's events and its controller's are kept under "#<number>/<event>";
// the window's own, and its frames', under names without that mark.
std::string popupEventKey(int popup, const char *event) {
  if (popup == 0) {
    return event;
  }
  std::string key = std::to_string(popup);
  key.insert(key.begin(), '#');
  key.push_back('/');
  return key.append(event);
}

// "After running Close, most methods will fail and event handlers stop
// running. Specifically, the WebView releases the associated references to
// any associated event handlers when Close is run." The handlers are taken
// out first: their release may close another view.
void releaseHandlers(int popup) {
  const std::string mark = popupEventKey(popup, "");
  std::vector<IUnknown *> released;
  auto &handlers = runtime().handlers;
  for (auto it = handlers.begin(); it != handlers.end();) {
    const bool owned = popup == 0 ? it->first.rfind("#", 0) != 0
                                  : it->first.rfind(mark, 0) == 0;
    if (!owned) {
      ++it;
      continue;
    }
    for (auto &entry : it->second) {
      released.push_back(entry.second);
    }
    it = handlers.erase(it);
  }
  for (IUnknown *handler : released) {
    release(handler);
  }
}

// Calls each handler of the event in the order they were added, each held
// for its call; how many.
int raise(const std::string &event, void *sender, void *args) {
  const auto list = runtime().handlers[event];
  for (const auto &entry : list) {
    addRef(entry.second);
  }
  for (const auto &entry : list) {
    auto *h = reinterpret_cast<EventHandler *>(entry.second);
    h->lpVtbl->Invoke(h, sender, args);
    release(entry.second);
  }
  return static_cast<int>(list.size());
}

} // namespace

namespace {

// Small objects -------------------------------------------------------------

// An event put "into a deferred state" by its handler (each GetDeferral
// remark): the runtime acts on the event's arguments once Complete runs,
// not when the handler returns; the arguments live until then.
struct Deferral {
  using Vtbl = ICoreWebView2DeferralVtbl;
  static constexpr const char *name = "ICoreWebView2Deferral";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2Deferral};
  }
  const Vtbl *lpVtbl;
  std::string event;
  const void *args = nullptr;
  bool completed = false;
  // What the runtime does with the arguments, once they are final.
  std::function<void()> finish;

  static void implement(Vtbl &v) {
    v.Complete = [](auto *me) -> HRESULT {
      Deferral &d = self<Deferral>(me);
      record({{"call", "Deferral.Complete"}, {"event", d.event}});
      if (d.completed) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      }
      d.completed = true;
      runtime().deferrals.erase(d.args);
      post([finish = std::move(d.finish), args = d.args] {
        if (finish) {
          finish();
        }
        release(args);
      });
      return S_OK;
    };
  }
};

// The window's view closed: "most methods will fail", and the runtime lets
// go of the events still deferred.
void dropDeferrals() {
  auto deferrals = std::move(runtime().deferrals);
  runtime().deferrals.clear();
  for (auto &[args, deferral] : deferrals) {
    deferral->completed = true;
    deferral->finish = nullptr;
    release(args);
  }
}

HRESULT giveDeferral(const std::string &event, const void *args,
                     ICoreWebView2Deferral **out) {
  record({{"call", "GetDeferral"}, {"event", event}});
  if (out == nullptr) {
    return E_POINTER;
  }
  auto *deferral = make<Deferral>(event, args);
  addRef(args);
  runtime().deferrals[args] = deferral;
  *out = reinterpret_cast<ICoreWebView2Deferral *>(deferral);
  return S_OK;
}

// Raises the event with args, the stand-in's own reference to them released
// afterwards: a handler that keeps them takes a reference of its own. then
// is what the runtime does with the final arguments: at once, or when a
// deferral taken by a handler completes.
template <class Args, class Then>
int raiseWith(const std::string &event, void *sender, Args *args, Then then) {
  const int handlers = raise(event, sender, args);
  const auto deferred = runtime().deferrals.find(args);
  if (deferred != runtime().deferrals.end()) {
    deferred->second->finish = [then, args, handlers] {
      then(*args, handlers);
    };
  } else {
    then(*args, handlers);
  }
  release(args);
  return handlers;
}

HRESULT giveString(const std::wstring &text, LPWSTR *out) {
  if (out == nullptr) {
    return E_POINTER;
  }
  *out = taskString(text);
  return S_OK;
}

// The settings: every boolean is kept and recorded when set.
struct Settings {
  using Vtbl = ICoreWebView2Settings9Vtbl;
  static constexpr const char *name = "ICoreWebView2Settings9";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2Settings,  &IID_ICoreWebView2Settings2,
            &IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4,
            &IID_ICoreWebView2Settings5, &IID_ICoreWebView2Settings6,
            &IID_ICoreWebView2Settings7, &IID_ICoreWebView2Settings8,
            &IID_ICoreWebView2Settings9};
  }
  const Vtbl *lpVtbl;
  std::map<std::string, bool> values;

  static HRESULT get(void *me, const char *key, bool initial, BOOL *out) {
    auto &values = self<Settings>(me).values;
    *out = values.contains(key) ? values[key] : initial;
    return S_OK;
  }
  static HRESULT put(void *me, const char *key, BOOL value) {
    record({{"call", std::string("Settings.put_") + key},
            {"value", value != FALSE}});
    self<Settings>(me).values[key] = value != FALSE;
    return S_OK;
  }

#define STANDIN_SETTING(Name, initial)                                         \
  v.get_##Name = [](auto *me, BOOL *out) -> HRESULT {                          \
    return get(me, #Name, initial, out);                                       \
  };                                                                           \
  v.put_##Name = [](auto *me, BOOL value) -> HRESULT {                         \
    return put(me, #Name, value);                                              \
  }

  static void implement(Vtbl &v) {
    STANDIN_SETTING(IsScriptEnabled, true);
    STANDIN_SETTING(IsWebMessageEnabled, true);
    STANDIN_SETTING(AreDefaultScriptDialogsEnabled, true);
    STANDIN_SETTING(IsStatusBarEnabled, true);
    STANDIN_SETTING(AreDevToolsEnabled, true);
    STANDIN_SETTING(AreDefaultContextMenusEnabled, true);
    STANDIN_SETTING(AreHostObjectsAllowed, true);
    STANDIN_SETTING(IsZoomControlEnabled, true);
    STANDIN_SETTING(IsBuiltInErrorPageEnabled, true);
    STANDIN_SETTING(AreBrowserAcceleratorKeysEnabled, true);
    STANDIN_SETTING(IsPasswordAutosaveEnabled, false);
    STANDIN_SETTING(IsGeneralAutofillEnabled, true);
    STANDIN_SETTING(IsPinchZoomEnabled, true);
    STANDIN_SETTING(IsSwipeNavigationEnabled, true);
  }
#undef STANDIN_SETTING
};

} // namespace

namespace {

// Event arguments -------------------------------------------------------------

struct WebMessageArgs {
  using Vtbl = ICoreWebView2WebMessageReceivedEventArgs2Vtbl;
  static constexpr const char *name =
      "ICoreWebView2WebMessageReceivedEventArgs2";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2WebMessageReceivedEventArgs,
            &IID_ICoreWebView2WebMessageReceivedEventArgs2};
  }
  const Vtbl *lpVtbl;
  std::wstring source, asJson;
  std::optional<std::wstring> asString;

  static void implement(Vtbl &v) {
    v.get_Source = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<WebMessageArgs>(me).source, out);
    };
    v.get_WebMessageAsJson = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<WebMessageArgs>(me).asJson, out);
    };
    // What the runtime documents for a message that is not a string.
    v.TryGetWebMessageAsString = [](auto *me, LPWSTR *out) -> HRESULT {
      const auto &text = self<WebMessageArgs>(me).asString;
      if (!text) {
        *out = nullptr;
        return E_INVALIDARG;
      }
      return giveString(*text, out);
    };
  }
};

struct NavigationArgs {
  using Vtbl = ICoreWebView2NavigationStartingEventArgs3Vtbl;
  static constexpr const char *name =
      "ICoreWebView2NavigationStartingEventArgs3";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2NavigationStartingEventArgs,
            &IID_ICoreWebView2NavigationStartingEventArgs2,
            &IID_ICoreWebView2NavigationStartingEventArgs3};
  }
  const Vtbl *lpVtbl;
  std::wstring uri;
  bool userInitiated = false, redirected = false, cancel = false;
  UINT64 id = 0;
  COREWEBVIEW2_NAVIGATION_KIND kind = COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;

  static void implement(Vtbl &v) {
    v.get_Uri = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<NavigationArgs>(me).uri, out);
    };
    v.get_IsUserInitiated = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<NavigationArgs>(me).userInitiated;
      return S_OK;
    };
    v.get_IsRedirected = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<NavigationArgs>(me).redirected;
      return S_OK;
    };
    v.get_Cancel = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<NavigationArgs>(me).cancel;
      return S_OK;
    };
    v.put_Cancel = [](auto *me, BOOL value) -> HRESULT {
      self<NavigationArgs>(me).cancel = value != FALSE;
      return S_OK;
    };
    v.get_NavigationId = [](auto *me, UINT64 *out) -> HRESULT {
      *out = self<NavigationArgs>(me).id;
      return S_OK;
    };
    v.get_NavigationKind = [](auto *me,
                              COREWEBVIEW2_NAVIGATION_KIND *out) -> HRESULT {
      *out = self<NavigationArgs>(me).kind;
      return S_OK;
    };
  }
};

// The request of a window's document, as WebResourceRequested gives it; it
// carries no body here: "`Null` means no content data".
struct ResourceRequest {
  using Vtbl = ICoreWebView2WebResourceRequestVtbl;
  static constexpr const char *name = "ICoreWebView2WebResourceRequest";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2WebResourceRequest};
  }
  const Vtbl *lpVtbl;
  std::wstring uri, method;

  static void implement(Vtbl &v) {
    v.get_Uri = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<ResourceRequest>(me).uri, out);
    };
    v.get_Method = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<ResourceRequest>(me).method, out);
    };
    v.get_Content = [](auto *, IStream **out) -> HRESULT {
      *out = nullptr;
      return S_OK;
    };
  }
};

struct ResourceRequestedArgs {
  using Vtbl = ICoreWebView2WebResourceRequestedEventArgsVtbl;
  static constexpr const char *name =
      "ICoreWebView2WebResourceRequestedEventArgs";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2WebResourceRequestedEventArgs};
  }
  const Vtbl *lpVtbl;
  ResourceRequest *request = nullptr;
  COREWEBVIEW2_WEB_RESOURCE_CONTEXT context =
      COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;

  static void freed(ResourceRequestedArgs &args) { release(args.request); }

  static void implement(Vtbl &v) {
    v.get_Request = [](auto *me,
                       ICoreWebView2WebResourceRequest **out) -> HRESULT {
      return give(self<ResourceRequestedArgs>(me).request, out);
    };
    v.get_ResourceContext =
        [](auto *me, COREWEBVIEW2_WEB_RESOURCE_CONTEXT *out) -> HRESULT {
      *out = self<ResourceRequestedArgs>(me).context;
      return S_OK;
    };
    v.GetDeferral = [](auto *me, ICoreWebView2Deferral **out) -> HRESULT {
      return giveDeferral("web-resource-requested", me, out);
    };
  }
};

struct NewWindowArgs;
HRESULT putNewWindow(NewWindowArgs &args, ICoreWebView2 *window);

struct NewWindowArgs {
  using Vtbl = ICoreWebView2NewWindowRequestedEventArgs3Vtbl;
  static constexpr const char *name =
      "ICoreWebView2NewWindowRequestedEventArgs3";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2NewWindowRequestedEventArgs,
            &IID_ICoreWebView2NewWindowRequestedEventArgs2,
            &IID_ICoreWebView2NewWindowRequestedEventArgs3};
  }
  const Vtbl *lpVtbl;
  std::wstring uri, windowName;
  bool userInitiated = false, handled = false, newWindowGiven = false;
  // The opener's, borrowed: the new window must be on it.
  const Environment *environment = nullptr;
  // Held once set.
  WebView *newWindow = nullptr;
  // Once the runtime acted on the request.
  bool finished = false;

  static void freed(NewWindowArgs &args) { release(args.newWindow); }

  static void implement(Vtbl &v) {
    v.get_Uri = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<NewWindowArgs>(me).uri, out);
    };
    v.get_Name = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<NewWindowArgs>(me).windowName, out);
    };
    v.get_IsUserInitiated = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<NewWindowArgs>(me).userInitiated;
      return S_OK;
    };
    v.put_Handled = [](auto *me, BOOL value) -> HRESULT {
      self<NewWindowArgs>(me).handled = value != FALSE;
      return S_OK;
    };
    v.get_Handled = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<NewWindowArgs>(me).handled;
      return S_OK;
    };
    v.put_NewWindow = [](auto *me, ICoreWebView2 *window) -> HRESULT {
      return putNewWindow(self<NewWindowArgs>(me), window);
    };
    v.get_NewWindow = [](auto *me, ICoreWebView2 **out) -> HRESULT {
      return give(self<NewWindowArgs>(me).newWindow, out);
    };
    v.GetDeferral = [](auto *me, ICoreWebView2Deferral **out) -> HRESULT {
      return giveDeferral("new-window", me, out);
    };
  }
};

struct PermissionArgs {
  using Vtbl = ICoreWebView2PermissionRequestedEventArgs3Vtbl;
  static constexpr const char *name =
      "ICoreWebView2PermissionRequestedEventArgs3";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2PermissionRequestedEventArgs,
            &IID_ICoreWebView2PermissionRequestedEventArgs2,
            &IID_ICoreWebView2PermissionRequestedEventArgs3};
  }
  const Vtbl *lpVtbl;
  std::wstring uri;
  COREWEBVIEW2_PERMISSION_KIND kind =
      COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  bool userInitiated = false, handled = false;
  // "The permission state set from the PermissionRequested event is saved in
  // the profile by default."
  bool savesInProfile = true;
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

  static void implement(Vtbl &v) {
    v.get_Uri = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<PermissionArgs>(me).uri, out);
    };
    v.get_PermissionKind = [](auto *me,
                              COREWEBVIEW2_PERMISSION_KIND *out) -> HRESULT {
      *out = self<PermissionArgs>(me).kind;
      return S_OK;
    };
    v.get_IsUserInitiated = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<PermissionArgs>(me).userInitiated;
      return S_OK;
    };
    v.get_State = [](auto *me, COREWEBVIEW2_PERMISSION_STATE *out) -> HRESULT {
      *out = self<PermissionArgs>(me).state;
      return S_OK;
    };
    v.put_State = [](auto *me, COREWEBVIEW2_PERMISSION_STATE value) -> HRESULT {
      self<PermissionArgs>(me).state = value;
      return S_OK;
    };
    v.get_Handled = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<PermissionArgs>(me).handled;
      return S_OK;
    };
    v.put_Handled = [](auto *me, BOOL value) -> HRESULT {
      self<PermissionArgs>(me).handled = value != FALSE;
      return S_OK;
    };
    v.GetDeferral = [](auto *me, ICoreWebView2Deferral **out) -> HRESULT {
      return giveDeferral("permission", me, out);
    };
    v.get_SavesInProfile = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<PermissionArgs>(me).savesInProfile;
      return S_OK;
    };
    v.put_SavesInProfile = [](auto *me, BOOL value) -> HRESULT {
      self<PermissionArgs>(me).savesInProfile = value != FALSE;
      return S_OK;
    };
  }
};

// The profile's permissions ---------------------------------------------------

// What the profile keeps of the permissions, by kind and origin: "The
// permission state set from the PermissionRequested event is saved in the
// profile by default; it persists across sessions and becomes the new
// default behavior for future PermissionRequested events"; a change by
// SetPermissionState "persists across sessions". Kept in a file of the user
// data folder, where the runtime keeps the profile, so that a later start of
// the program finds it; "saved_permissions" in the script's "start" adds
// what an earlier session left.
struct PermissionStore {
  std::wstring file;
  std::map<std::pair<int, std::wstring>, COREWEBVIEW2_PERMISSION_STATE> states;
};

PermissionStore &permissionStore() {
  static PermissionStore store;
  return store;
}

const std::map<std::string, COREWEBVIEW2_PERMISSION_KIND> &permissionKinds() {
  static const std::map<std::string, COREWEBVIEW2_PERMISSION_KIND> kinds = {
      {"microphone", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE},
      {"camera", COREWEBVIEW2_PERMISSION_KIND_CAMERA},
      {"geolocation", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION},
      {"notifications", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS},
      {"other-sensors", COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS},
      {"clipboard-read", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ},
      {"local-fonts", COREWEBVIEW2_PERMISSION_KIND_LOCAL_FONTS}};
  return kinds;
}

std::string permissionKindName(int kind) {
  for (const auto &[name, value] : permissionKinds()) {
    if (value == kind) {
      return name;
    }
  }
  return std::to_string(kind);
}

const char *permissionStateName(COREWEBVIEW2_PERMISSION_STATE state) {
  static const char *names[] = {"default", "allow", "deny"};
  return state >= 0 && state <= 2 ? names[state] : "invalid";
}

COREWEBVIEW2_PERMISSION_STATE permissionStateNamed(const std::string &name) {
  return name == "allow"  ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
         : name == "deny" ? COREWEBVIEW2_PERMISSION_STATE_DENY
                          : COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
}

// An origin as the profile keys it: it "should have a valid scheme and host
// (e.g. "https://www.example.com")", and "Additional URI parts like path and
// fragment are ignored" (SetPermissionState). Empty where there is none.
std::wstring profileOrigin(const std::wstring &uri) {
  const std::size_t authority = uri.find(L"://");
  if (authority == std::wstring::npos || authority == 0) {
    return {};
  }
  std::wstring origin = uri.substr(0, uri.find_first_of(L"/?#", authority + 3));
  if (origin.size() == authority + 3) {
    return {};
  }
  std::transform(origin.begin(), origin.end(), origin.begin(), towlower);
  return origin;
}

COREWEBVIEW2_PERMISSION_STATE savedPermission(int kind,
                                              const std::wstring &origin) {
  const auto &states = permissionStore().states;
  const auto found = states.find({kind, origin});
  return found == states.end() ? COREWEBVIEW2_PERMISSION_STATE_DEFAULT
                               : found->second;
}

void writePermissionStore() {
  const PermissionStore &store = permissionStore();
  if (store.file.empty()) {
    return;
  }
  json saved = json::array();
  for (const auto &[key, state] : store.states) {
    saved.push_back({{"kind", permissionKindName(key.first)},
                     {"origin", utf8(key.second.c_str())},
                     {"state", permissionStateName(state)}});
  }
  FILE *file = _wfopen(store.file.c_str(), L"wb");
  if (file != nullptr) {
    const std::string text = saved.dump();
    fwrite(text.data(), 1, text.size(), file);
    fclose(file);
  }
}

// "Setting the state to COREWEBVIEW2_PERMISSION_STATE_DEFAULT will erase any
// state saved in the profile and restore the default behavior."
void keepPermission(int kind, const std::wstring &origin,
                    COREWEBVIEW2_PERMISSION_STATE state) {
  auto &states = permissionStore().states;
  if (state == COREWEBVIEW2_PERMISSION_STATE_DEFAULT) {
    states.erase({kind, origin});
  } else {
    states[{kind, origin}] = state;
  }
  record({{"event", "profile-permission"},
          {"kind", permissionKindName(kind)},
          {"origin", utf8(origin.c_str())},
          {"state", permissionStateName(state)}});
  writePermissionStore();
}

void addSavedPermissions(const json &saved) {
  auto &states = permissionStore().states;
  for (const auto &entry : saved) {
    const auto kind = permissionKinds().find(entry.value("kind", ""));
    const std::wstring origin =
        profileOrigin(utf16(entry.value("origin", std::string())));
    const auto state = permissionStateNamed(entry.value("state", ""));
    if (kind != permissionKinds().end() && !origin.empty() &&
        state != COREWEBVIEW2_PERMISSION_STATE_DEFAULT) {
      states[{kind->second, origin}] = state;
    }
  }
}

// The profile as the user data folder holds it, and what the script says an
// earlier session left.
void loadPermissionStore(const wchar_t *userDataFolder) {
  PermissionStore &store = permissionStore();
  const json script =
      json::parse(readFile(standinFile(L"script.json")), nullptr, false);
  if (userDataFolder != nullptr && *userDataFolder != L'\0') {
    CreateDirectoryW(userDataFolder, nullptr);
    store.file = std::wstring(userDataFolder) + L"\\standin-permissions.json";
    const std::string text = readFile(store.file);
    const json saved = json::parse(text, nullptr, false);
    if (saved.is_array()) {
      addSavedPermissions(saved);
    }
  }
  if (script.is_object()) {
    addSavedPermissions(script.value("start", json::object())
                            .value("saved_permissions", json::array()));
  }
  for (const auto &[key, state] : store.states) {
    record({{"event", "profile-permission"},
            {"kind", permissionKindName(key.first)},
            {"origin", utf8(key.second.c_str())},
            {"state", permissionStateName(state)},
            {"loaded", true}});
  }
  writePermissionStore();
}

// What a page of the origin reads of its notification permission: the
// profile's state alone, for both APIs; a state given to one request and
// not saved is not there ("not persist the state beyond the current
// request").
json permissionReadings(const std::wstring &origin) {
  const auto state =
      savedPermission(COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, origin);
  const bool granted = state == COREWEBVIEW2_PERMISSION_STATE_ALLOW;
  const bool denied = state == COREWEBVIEW2_PERMISSION_STATE_DENY;
  return {{"notification_permission",
           granted ? "granted" : (denied ? "denied" : "default")},
          {"permissions_query",
           granted ? "granted" : (denied ? "denied" : "prompt")}};
}

struct PermissionSetting {
  using Vtbl = ICoreWebView2PermissionSettingVtbl;
  static constexpr const char *name = "ICoreWebView2PermissionSetting";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2PermissionSetting};
  }
  const Vtbl *lpVtbl;
  COREWEBVIEW2_PERMISSION_KIND kind;
  std::wstring origin;
  COREWEBVIEW2_PERMISSION_STATE state;

  static void implement(Vtbl &v) {
    v.get_PermissionKind = [](auto *me,
                              COREWEBVIEW2_PERMISSION_KIND *out) -> HRESULT {
      *out = self<PermissionSetting>(me).kind;
      return S_OK;
    };
    v.get_PermissionOrigin = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<PermissionSetting>(me).origin, out);
    };
    v.get_PermissionState = [](auto *me,
                               COREWEBVIEW2_PERMISSION_STATE *out) -> HRESULT {
      *out = self<PermissionSetting>(me).state;
      return S_OK;
    };
  }
};

struct PermissionSettings {
  using Vtbl = ICoreWebView2PermissionSettingCollectionViewVtbl;
  static constexpr const char *name =
      "ICoreWebView2PermissionSettingCollectionView";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2PermissionSettingCollectionView};
  }
  const Vtbl *lpVtbl;
  std::vector<PermissionSetting *> settings;

  static void freed(PermissionSettings &collection) {
    for (PermissionSetting *setting : collection.settings) {
      release(setting);
    }
  }

  static void implement(Vtbl &v) {
    v.get_Count = [](auto *me, UINT32 *out) -> HRESULT {
      *out = static_cast<UINT32>(self<PermissionSettings>(me).settings.size());
      return S_OK;
    };
    v.GetValueAtIndex = [](auto *me, UINT32 index,
                           ICoreWebView2PermissionSetting **out) -> HRESULT {
      const auto &settings = self<PermissionSettings>(me).settings;
      if (index >= settings.size()) {
        *out = nullptr;
        return E_INVALIDARG;
      }
      return give(settings[index], out);
    };
  }
};

// The view's profile (ICoreWebView2_13's Profile): its permission
// management (ICoreWebView2Profile4), answered asynchronously, the change
// made when its completion runs.
struct Profile {
  using Vtbl = ICoreWebView2Profile9Vtbl;
  static constexpr const char *name = "ICoreWebView2Profile9";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2Profile,  &IID_ICoreWebView2Profile2,
            &IID_ICoreWebView2Profile3, &IID_ICoreWebView2Profile4,
            &IID_ICoreWebView2Profile5, &IID_ICoreWebView2Profile6,
            &IID_ICoreWebView2Profile7, &IID_ICoreWebView2Profile8,
            &IID_ICoreWebView2Profile9};
  }
  const Vtbl *lpVtbl;

  static void implement(Vtbl &v) {
    v.SetPermissionState =
        [](auto *, COREWEBVIEW2_PERMISSION_KIND kind, LPCWSTR origin,
           COREWEBVIEW2_PERMISSION_STATE state, auto *handler) -> HRESULT {
      record({{"call", "Profile.SetPermissionState"},
              {"kind", permissionKindName(kind)},
              {"origin", utf8(origin)},
              {"state", permissionStateName(state)}});
      const std::wstring key = profileOrigin(origin != nullptr ? origin : L"");
      if (key.empty()) {
        return E_INVALIDARG;
      }
      auto done = completion(handler, "SetPermissionState");
      post([done, kind, key, state] {
        keepPermission(kind, key, state);
        done(S_OK, nullptr);
      });
      return S_OK;
    };
    v.GetNonDefaultPermissionSettings = [](auto *, auto *handler) -> HRESULT {
      record({{"call", "Profile.GetNonDefaultPermissionSettings"}});
      auto done = completion(handler, "GetNonDefaultPermissionSettings");
      post([done] {
        auto *collection = make<PermissionSettings>();
        for (const auto &[key, state] : permissionStore().states) {
          collection->settings.push_back(make<PermissionSetting>(
              static_cast<COREWEBVIEW2_PERMISSION_KIND>(key.first), key.second,
              state));
        }
        done(S_OK, collection);
        release(collection);
      });
      return S_OK;
    };
  }
};

// The frame that asked for something, as the runtime describes it.
struct FrameInfo {
  using Vtbl = ICoreWebView2FrameInfoVtbl;
  static constexpr const char *name = "ICoreWebView2FrameInfo";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2FrameInfo};
  }
  const Vtbl *lpVtbl;
  std::wstring source, frameName;

  static void implement(Vtbl &v) {
    v.get_Source = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<FrameInfo>(me).source, out);
    };
    v.get_Name = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<FrameInfo>(me).frameName, out);
    };
  }
};

// A page's getDisplayMedia(): "If canceled, the screen capture UI is not
// displayed regardless of the Handled property. On the script side, it will
// return with a NotAllowedError"; otherwise the runtime shows its own UI,
// where the user picks what to share.
struct ScreenCaptureArgs {
  using Vtbl = ICoreWebView2ScreenCaptureStartingEventArgsVtbl;
  static constexpr const char *name =
      "ICoreWebView2ScreenCaptureStartingEventArgs";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2ScreenCaptureStartingEventArgs};
  }
  const Vtbl *lpVtbl;
  FrameInfo *frame = nullptr;
  bool cancel = false, handled = false;

  static void freed(ScreenCaptureArgs &args) { release(args.frame); }

  static void implement(Vtbl &v) {
    v.get_Cancel = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<ScreenCaptureArgs>(me).cancel;
      return S_OK;
    };
    v.put_Cancel = [](auto *me, BOOL value) -> HRESULT {
      self<ScreenCaptureArgs>(me).cancel = value != FALSE;
      return S_OK;
    };
    v.get_Handled = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<ScreenCaptureArgs>(me).handled;
      return S_OK;
    };
    v.put_Handled = [](auto *me, BOOL value) -> HRESULT {
      self<ScreenCaptureArgs>(me).handled = value != FALSE;
      return S_OK;
    };
    v.get_OriginalSourceFrameInfo =
        [](auto *me, ICoreWebView2FrameInfo **out) -> HRESULT {
      return give(self<ScreenCaptureArgs>(me).frame, out);
    };
    v.GetDeferral = [](auto *me, ICoreWebView2Deferral **out) -> HRESULT {
      return giveDeferral("screen-capture", me, out);
    };
  }
};

HRESULT giveProfile(ICoreWebView2Profile **out) {
  record({{"call", "get_Profile"}});
  auto *profile = make<Profile>();
  const HRESULT result = give(profile, out);
  release(profile);
  return result;
}

// A page's notification (new Notification(...)) as the runtime hands it to
// the host: "You must set `Handled` to `TRUE` before you call `ReportShown`,
// `ReportClicked`, `ReportClickedWithActionIndex` and `ReportClosed`,
// otherwise they will fail with `HRESULT_FROM_WIN32(ERROR_INVALID_STATE)`";
// ReportClicked and ReportClosed also fail when "`ReportShown` has not been
// run". Each report is recorded with its result.
struct Notification {
  using Vtbl = ICoreWebView2NotificationVtbl;
  static constexpr const char *name = "ICoreWebView2Notification";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2Notification};
  }
  const Vtbl *lpVtbl;
  // Its CloseRequested handlers are kept under "notification-<serial>".
  int serial = 0;
  std::wstring title, body, tag, language, iconUri, badgeUri, bodyImageUri;
  bool handled = false, shown = false;

  static std::string event(void *me) {
    return "notification-" + std::to_string(self<Notification>(me).serial) +
           ":CloseRequested";
  }
  static HRESULT report(void *me, const char *what, bool needsShown) {
    Notification &n = self<Notification>(me);
    const HRESULT result = !n.handled || (needsShown && !n.shown)
                               ? HRESULT_FROM_WIN32(ERROR_INVALID_STATE)
                               : S_OK;
    if (SUCCEEDED(result) && !needsShown) {
      n.shown = true;
    }
    record({{"event", "notification-report"},
            {"tag", utf8(n.tag.c_str())},
            {"report", what},
            {"result", hresultText(result)}});
    return result;
  }

#define STANDIN_NOTIFICATION_TEXT(Name, field)                                 \
  v.get_##Name = [](auto *me, LPWSTR *out) -> HRESULT {                        \
    return giveString(self<Notification>(me).field, out);                      \
  }

  static void implement(Vtbl &v) {
    v.add_CloseRequested = [](auto *me, auto *handler,
                              EventRegistrationToken *token) -> HRESULT {
      return addHandler(event(me), handler, token);
    };
    v.remove_CloseRequested = [](auto *me,
                                 EventRegistrationToken token) -> HRESULT {
      return removeHandler(event(me), token);
    };
    v.ReportShown = [](auto *me) -> HRESULT {
      return report(me, "shown", false);
    };
    v.ReportClicked = [](auto *me) -> HRESULT {
      return report(me, "clicked", true);
    };
    v.ReportClosed = [](auto *me) -> HRESULT {
      return report(me, "closed", true);
    };
    STANDIN_NOTIFICATION_TEXT(Title, title);
    STANDIN_NOTIFICATION_TEXT(Body, body);
    STANDIN_NOTIFICATION_TEXT(Tag, tag);
    STANDIN_NOTIFICATION_TEXT(Language, language);
    STANDIN_NOTIFICATION_TEXT(IconUri, iconUri);
    STANDIN_NOTIFICATION_TEXT(BadgeUri, badgeUri);
    STANDIN_NOTIFICATION_TEXT(BodyImageUri, bodyImageUri);
    v.get_Direction = [](auto *,
                         COREWEBVIEW2_TEXT_DIRECTION_KIND *out) -> HRESULT {
      *out = COREWEBVIEW2_TEXT_DIRECTION_KIND_DEFAULT;
      return S_OK;
    };
    v.get_ShouldRenotify = [](auto *, BOOL *out) -> HRESULT {
      *out = FALSE;
      return S_OK;
    };
    v.get_RequiresInteraction = [](auto *, BOOL *out) -> HRESULT {
      *out = FALSE;
      return S_OK;
    };
    v.get_IsSilent = [](auto *, BOOL *out) -> HRESULT {
      *out = FALSE;
      return S_OK;
    };
  }
#undef STANDIN_NOTIFICATION_TEXT
};

// "If after the event handler or deferral completes `Handled` is set to
// FALSE then WebView will display the default notification UI. Note that you
// cannot un-handle this event once you have set `Handled` to be `TRUE`."
struct NotificationArgs {
  using Vtbl = ICoreWebView2NotificationReceivedEventArgsVtbl;
  static constexpr const char *name =
      "ICoreWebView2NotificationReceivedEventArgs";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2NotificationReceivedEventArgs};
  }
  const Vtbl *lpVtbl;
  std::wstring senderOrigin;
  Notification *notification = nullptr;

  static void freed(NotificationArgs &args) { release(args.notification); }

  static void implement(Vtbl &v) {
    v.get_SenderOrigin = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<NotificationArgs>(me).senderOrigin, out);
    };
    v.get_Notification = [](auto *me,
                            ICoreWebView2Notification **out) -> HRESULT {
      return give(self<NotificationArgs>(me).notification, out);
    };
    v.put_Handled = [](auto *me, BOOL value) -> HRESULT {
      self<NotificationArgs>(me).notification->handled |= value != FALSE;
      return S_OK;
    };
    v.get_Handled = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<NotificationArgs>(me).notification->handled;
      return S_OK;
    };
    v.GetDeferral = [](auto *me, ICoreWebView2Deferral **out) -> HRESULT {
      return giveDeferral("notification", me, out);
    };
  }
};

struct DownloadOperation {
  using Vtbl = ICoreWebView2DownloadOperationVtbl;
  static constexpr const char *name = "ICoreWebView2DownloadOperation";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2DownloadOperation};
  }
  const Vtbl *lpVtbl;
  std::wstring uri, contentDisposition, mimeType;
  bool cancelled = false;

  static void implement(Vtbl &v) {
    v.get_Uri = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<DownloadOperation>(me).uri, out);
    };
    v.get_ContentDisposition = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<DownloadOperation>(me).contentDisposition, out);
    };
    v.get_MimeType = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<DownloadOperation>(me).mimeType, out);
    };
    v.Cancel = [](auto *me) -> HRESULT {
      self<DownloadOperation>(me).cancelled = true;
      return S_OK;
    };
  }
};

struct DownloadArgs {
  using Vtbl = ICoreWebView2DownloadStartingEventArgsVtbl;
  static constexpr const char *name = "ICoreWebView2DownloadStartingEventArgs";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2DownloadStartingEventArgs};
  }
  const Vtbl *lpVtbl;
  DownloadOperation *operation = nullptr;
  std::wstring resultPath;
  bool cancel = false, handled = false;

  static void freed(DownloadArgs &args) { release(args.operation); }

  static void implement(Vtbl &v) {
    v.get_DownloadOperation =
        [](auto *me, ICoreWebView2DownloadOperation **out) -> HRESULT {
      return give(self<DownloadArgs>(me).operation, out);
    };
    v.get_Cancel = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<DownloadArgs>(me).cancel;
      return S_OK;
    };
    v.put_Cancel = [](auto *me, BOOL value) -> HRESULT {
      self<DownloadArgs>(me).cancel = value != FALSE;
      return S_OK;
    };
    v.get_ResultFilePath = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<DownloadArgs>(me).resultPath, out);
    };
    v.put_ResultFilePath = [](auto *me, LPCWSTR path) -> HRESULT {
      self<DownloadArgs>(me).resultPath = path != nullptr ? path : L"";
      return S_OK;
    };
    v.get_Handled = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<DownloadArgs>(me).handled;
      return S_OK;
    };
    v.put_Handled = [](auto *me, BOOL value) -> HRESULT {
      self<DownloadArgs>(me).handled = value != FALSE;
      return S_OK;
    };
    v.GetDeferral = [](auto *me, ICoreWebView2Deferral **out) -> HRESULT {
      return giveDeferral("download", me, out);
    };
  }
};

// Credentials for a server's challenge: "If the host sets the Cancel property
// to false but does not provide either UserName or Password properties on the
// Response property, then WebView2 will show the default authentication
// challenge dialog prompt to the user."
struct AuthenticationResponse {
  using Vtbl = ICoreWebView2BasicAuthenticationResponseVtbl;
  static constexpr const char *name =
      "ICoreWebView2BasicAuthenticationResponse";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2BasicAuthenticationResponse};
  }
  const Vtbl *lpVtbl;
  std::optional<std::wstring> userName, password;

  static void implement(Vtbl &v) {
    v.get_UserName = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<AuthenticationResponse>(me).userName.value_or(L""),
                        out);
    };
    v.put_UserName = [](auto *me, LPCWSTR value) -> HRESULT {
      self<AuthenticationResponse>(me).userName = value ? value : L"";
      return S_OK;
    };
    v.get_Password = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<AuthenticationResponse>(me).password.value_or(L""),
                        out);
    };
    v.put_Password = [](auto *me, LPCWSTR value) -> HRESULT {
      self<AuthenticationResponse>(me).password = value ? value : L"";
      return S_OK;
    };
  }
};

struct AuthenticationArgs {
  using Vtbl = ICoreWebView2BasicAuthenticationRequestedEventArgsVtbl;
  static constexpr const char *name =
      "ICoreWebView2BasicAuthenticationRequestedEventArgs";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2BasicAuthenticationRequestedEventArgs};
  }
  const Vtbl *lpVtbl;
  std::wstring uri, challenge;
  AuthenticationResponse *response = make<AuthenticationResponse>();
  bool cancel = false;

  static void freed(AuthenticationArgs &args) { release(args.response); }
  static void implement(Vtbl &v) {
    v.get_Uri = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<AuthenticationArgs>(me).uri, out);
    };
    v.get_Challenge = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<AuthenticationArgs>(me).challenge, out);
    };
    v.get_Response =
        [](auto *me,
           ICoreWebView2BasicAuthenticationResponse **out) -> HRESULT {
      return give(self<AuthenticationArgs>(me).response, out);
    };
    v.get_Cancel = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<AuthenticationArgs>(me).cancel;
      return S_OK;
    };
    v.put_Cancel = [](auto *me, BOOL value) -> HRESULT {
      self<AuthenticationArgs>(me).cancel = value != FALSE;
      return S_OK;
    };
    v.GetDeferral = [](auto *me, ICoreWebView2Deferral **out) -> HRESULT {
      return giveDeferral("basic-authentication", me, out);
    };
  }
};

// A key pressed while the view has the focus that the runtime counts as an
// accelerator ("Ctrl or Alt is currently being held", or "the pressed key
// does not map to a character"; Escape always). "In windowed mode, the event
// handler is run synchronously"; unhandled, the browser acts on it where its
// own accelerator keys are enabled (IsBrowserAcceleratorKeyEnabled, from
// AreBrowserAcceleratorKeysEnabled).
struct AcceleratorKeyArgs {
  using Vtbl = ICoreWebView2AcceleratorKeyPressedEventArgs2Vtbl;
  static constexpr const char *name =
      "ICoreWebView2AcceleratorKeyPressedEventArgs2";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2AcceleratorKeyPressedEventArgs,
            &IID_ICoreWebView2AcceleratorKeyPressedEventArgs2};
  }
  const Vtbl *lpVtbl;
  COREWEBVIEW2_KEY_EVENT_KIND kind;
  UINT key;
  INT lParam;
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status;
  bool browserKeys = true;
  bool handled = false;

  static void implement(Vtbl &v) {
    v.get_KeyEventKind = [](auto *me,
                            COREWEBVIEW2_KEY_EVENT_KIND *out) -> HRESULT {
      *out = self<AcceleratorKeyArgs>(me).kind;
      return S_OK;
    };
    v.get_VirtualKey = [](auto *me, UINT *out) -> HRESULT {
      *out = self<AcceleratorKeyArgs>(me).key;
      return S_OK;
    };
    v.get_KeyEventLParam = [](auto *me, INT *out) -> HRESULT {
      *out = self<AcceleratorKeyArgs>(me).lParam;
      return S_OK;
    };
    v.get_PhysicalKeyStatus =
        [](auto *me, COREWEBVIEW2_PHYSICAL_KEY_STATUS *out) -> HRESULT {
      *out = self<AcceleratorKeyArgs>(me).status;
      return S_OK;
    };
    v.get_Handled = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<AcceleratorKeyArgs>(me).handled;
      return S_OK;
    };
    v.put_Handled = [](auto *me, BOOL value) -> HRESULT {
      self<AcceleratorKeyArgs>(me).handled = value != FALSE;
      return S_OK;
    };
    v.get_IsBrowserAcceleratorKeyEnabled = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<AcceleratorKeyArgs>(me).browserKeys;
      return S_OK;
    };
    v.put_IsBrowserAcceleratorKeyEnabled = [](auto *me, BOOL value) -> HRESULT {
      self<AcceleratorKeyArgs>(me).browserKeys = value != FALSE;
      return S_OK;
    };
  }
};

// A navigation to a scheme the runtime hands to the system: "raised after the
// NavigationStarting event and before the NavigationCompleted event", which
// comes "with the IsSuccess property set to FALSE and the WebErrorStatus
// property set to ConnectionAborted regardless" of Cancel; "SourceChanged,
// ContentLoading, and HistoryChanged events will not be raised".
struct ExternalSchemeArgs {
  using Vtbl = ICoreWebView2LaunchingExternalUriSchemeEventArgsVtbl;
  static constexpr const char *name =
      "ICoreWebView2LaunchingExternalUriSchemeEventArgs";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2LaunchingExternalUriSchemeEventArgs};
  }
  const Vtbl *lpVtbl;
  std::wstring uri, initiatingOrigin;
  bool userInitiated = false, cancel = false;

  static void implement(Vtbl &v) {
    v.get_Uri = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<ExternalSchemeArgs>(me).uri, out);
    };
    v.get_InitiatingOrigin = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<ExternalSchemeArgs>(me).initiatingOrigin, out);
    };
    v.get_IsUserInitiated = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<ExternalSchemeArgs>(me).userInitiated;
      return S_OK;
    };
    v.get_Cancel = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<ExternalSchemeArgs>(me).cancel;
      return S_OK;
    };
    v.put_Cancel = [](auto *me, BOOL value) -> HRESULT {
      self<ExternalSchemeArgs>(me).cancel = value != FALSE;
      return S_OK;
    };
    v.GetDeferral = [](auto *me, ICoreWebView2Deferral **out) -> HRESULT {
      return giveDeferral("launching-external-uri-scheme", me, out);
    };
  }
};

// A navigation's later events: the view's Source changes at SourceChanged,
// then the new document's content loads and the navigation completes.
struct SourceChangedArgs {
  using Vtbl = ICoreWebView2SourceChangedEventArgsVtbl;
  static constexpr const char *name = "ICoreWebView2SourceChangedEventArgs";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2SourceChangedEventArgs};
  }
  const Vtbl *lpVtbl;
  bool newDocument = true;

  static void implement(Vtbl &v) {
    v.get_IsNewDocument = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<SourceChangedArgs>(me).newDocument;
      return S_OK;
    };
  }
};

struct ContentLoadingArgs {
  using Vtbl = ICoreWebView2ContentLoadingEventArgsVtbl;
  static constexpr const char *name = "ICoreWebView2ContentLoadingEventArgs";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2ContentLoadingEventArgs};
  }
  const Vtbl *lpVtbl;
  UINT64 id = 0;
  bool errorPage = false;

  static void implement(Vtbl &v) {
    v.get_IsErrorPage = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<ContentLoadingArgs>(me).errorPage;
      return S_OK;
    };
    v.get_NavigationId = [](auto *me, UINT64 *out) -> HRESULT {
      *out = self<ContentLoadingArgs>(me).id;
      return S_OK;
    };
  }
};

struct NavigationCompletedArgs {
  using Vtbl = ICoreWebView2NavigationCompletedEventArgs2Vtbl;
  static constexpr const char *name =
      "ICoreWebView2NavigationCompletedEventArgs2";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2NavigationCompletedEventArgs,
            &IID_ICoreWebView2NavigationCompletedEventArgs2};
  }
  const Vtbl *lpVtbl;
  UINT64 id = 0;
  bool success = true;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  int httpStatus = 200;

  static void implement(Vtbl &v) {
    v.get_IsSuccess = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<NavigationCompletedArgs>(me).success;
      return S_OK;
    };
    v.get_WebErrorStatus = [](auto *me,
                              COREWEBVIEW2_WEB_ERROR_STATUS *out) -> HRESULT {
      *out = self<NavigationCompletedArgs>(me).status;
      return S_OK;
    };
    v.get_NavigationId = [](auto *me, UINT64 *out) -> HRESULT {
      *out = self<NavigationCompletedArgs>(me).id;
      return S_OK;
    };
    v.get_HttpStatusCode = [](auto *me, int *out) -> HRESULT {
      *out = self<NavigationCompletedArgs>(me).httpStatus;
      return S_OK;
    };
  }
};

struct ProcessFailedArgs {
  using Vtbl = ICoreWebView2ProcessFailedEventArgs3Vtbl;
  static constexpr const char *name = "ICoreWebView2ProcessFailedEventArgs3";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2ProcessFailedEventArgs,
            &IID_ICoreWebView2ProcessFailedEventArgs2,
            &IID_ICoreWebView2ProcessFailedEventArgs3};
  }
  const Vtbl *lpVtbl;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
  COREWEBVIEW2_PROCESS_FAILED_REASON reason;
  int exitCode = 0;
  std::wstring description;

  static void implement(Vtbl &v) {
    v.get_ProcessFailedKind =
        [](auto *me, COREWEBVIEW2_PROCESS_FAILED_KIND *out) -> HRESULT {
      *out = self<ProcessFailedArgs>(me).kind;
      return S_OK;
    };
    v.get_Reason = [](auto *me,
                      COREWEBVIEW2_PROCESS_FAILED_REASON *out) -> HRESULT {
      *out = self<ProcessFailedArgs>(me).reason;
      return S_OK;
    };
    v.get_ExitCode = [](auto *me, int *out) -> HRESULT {
      *out = self<ProcessFailedArgs>(me).exitCode;
      return S_OK;
    };
    v.get_ProcessDescription = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<ProcessFailedArgs>(me).description, out);
    };
    v.get_FailureSourceModulePath = [](auto *, LPWSTR *out) -> HRESULT {
      return giveString(L"", out);
    };
  }
};

// Frames ----------------------------------------------------------------------

// An iframe of the page: "Handle [FrameCreated] to get access to
// ICoreWebView2Frame objects"; a frame's postMessage raises the frame's own
// WebMessageReceived (ICoreWebView2Frame2), never the view's.
struct Frame {
  using Vtbl = ICoreWebView2Frame2Vtbl;
  static constexpr const char *name = "ICoreWebView2Frame2";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2Frame, &IID_ICoreWebView2Frame2};
  }
  const Vtbl *lpVtbl;
  std::string frameName;

  static std::string event(void *me, const char *name) {
    return self<Frame>(me).frameName + ":" + name;
  }

  static void implement(Vtbl &v) {
    v.get_Name = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(utf16(self<Frame>(me).frameName), out);
    };
    v.IsDestroyed = [](auto *, BOOL *out) -> HRESULT {
      *out = FALSE;
      return S_OK;
    };
    v.add_WebMessageReceived = [](auto *me, auto *handler,
                                  EventRegistrationToken *token) -> HRESULT {
      return addHandler(event(me, "WebMessageReceived"), handler, token);
    };
    v.remove_WebMessageReceived = [](auto *me,
                                     EventRegistrationToken token) -> HRESULT {
      return removeHandler(event(me, "WebMessageReceived"), token);
    };
    v.add_Destroyed = [](auto *me, auto *handler,
                         EventRegistrationToken *token) -> HRESULT {
      return addHandler(event(me, "Destroyed"), handler, token);
    };
    v.remove_Destroyed = [](auto *me, EventRegistrationToken token) -> HRESULT {
      return removeHandler(event(me, "Destroyed"), token);
    };
  }
};

struct FrameCreatedArgs {
  using Vtbl = ICoreWebView2FrameCreatedEventArgsVtbl;
  static constexpr const char *name = "ICoreWebView2FrameCreatedEventArgs";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2FrameCreatedEventArgs};
  }
  const Vtbl *lpVtbl;
  Frame *frame = nullptr;

  static void freed(FrameCreatedArgs &args) { release(args.frame); }
  static void implement(Vtbl &v) {
    v.get_Frame = [](auto *me, ICoreWebView2Frame **out) -> HRESULT {
      return give(self<FrameCreatedArgs>(me).frame, out);
    };
  }
};

} // namespace

namespace {

// The context menu ------------------------------------------------------------

struct MenuItem {
  using Vtbl = ICoreWebView2ContextMenuItemVtbl;
  static constexpr const char *name = "ICoreWebView2ContextMenuItem";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2ContextMenuItem};
  }
  const Vtbl *lpVtbl;
  std::wstring itemName;
  INT32 commandId = 0;
  bool enabled = true;

  static void implement(Vtbl &v) {
    v.get_Name = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<MenuItem>(me).itemName, out);
    };
    v.get_Label = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<MenuItem>(me).itemName, out);
    };
    v.get_CommandId = [](auto *me, INT32 *out) -> HRESULT {
      *out = self<MenuItem>(me).commandId;
      return S_OK;
    };
    v.get_Kind = [](auto *,
                    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND *out) -> HRESULT {
      *out = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
      return S_OK;
    };
    v.get_IsEnabled = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<MenuItem>(me).enabled;
      return S_OK;
    };
    v.put_IsEnabled = [](auto *me, BOOL value) -> HRESULT {
      self<MenuItem>(me).enabled = value != FALSE;
      return S_OK;
    };
  }
};

struct MenuItems {
  using Vtbl = ICoreWebView2ContextMenuItemCollectionVtbl;
  static constexpr const char *name = "ICoreWebView2ContextMenuItemCollection";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2ContextMenuItemCollection};
  }
  const Vtbl *lpVtbl;
  std::vector<MenuItem *> items;

  static void freed(MenuItems &menu) {
    for (MenuItem *item : menu.items) {
      release(item);
    }
  }

  static void implement(Vtbl &v) {
    v.get_Count = [](auto *me, UINT32 *out) -> HRESULT {
      *out = static_cast<UINT32>(self<MenuItems>(me).items.size());
      return S_OK;
    };
    v.GetValueAtIndex = [](auto *me, UINT32 index,
                           ICoreWebView2ContextMenuItem **out) -> HRESULT {
      auto &items = self<MenuItems>(me).items;
      if (index >= items.size()) {
        return E_INVALIDARG;
      }
      return give(items[index], out);
    };
    v.RemoveValueAtIndex = [](auto *me, UINT32 index) -> HRESULT {
      auto &items = self<MenuItems>(me).items;
      if (index >= items.size()) {
        return E_INVALIDARG;
      }
      release(items[index]);
      items.erase(items.begin() + index);
      return S_OK;
    };
  }
};

struct MenuTarget {
  using Vtbl = ICoreWebView2ContextMenuTargetVtbl;
  static constexpr const char *name = "ICoreWebView2ContextMenuTarget";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2ContextMenuTarget};
  }
  const Vtbl *lpVtbl;
  json target;

  static std::wstring text(void *me, const char *key) {
    return utf16(self<MenuTarget>(me).target.value(key, ""));
  }
  static HRESULT has(void *me, const char *key, BOOL *out) {
    *out = self<MenuTarget>(me).target.contains(key);
    return S_OK;
  }

  static void implement(Vtbl &v) {
    v.get_Kind = [](auto *me,
                    COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND *out) -> HRESULT {
      static const std::map<std::string, COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND>
          kinds = {{"page", COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_PAGE},
                   {"image", COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_IMAGE},
                   {"selected-text",
                    COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_SELECTED_TEXT},
                   {"audio", COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_AUDIO},
                   {"video", COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_VIDEO}};
      *out = kinds.at(self<MenuTarget>(me).target.value("kind", "page"));
      return S_OK;
    };
    v.get_IsEditable = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<MenuTarget>(me).target.value("editable", false);
      return S_OK;
    };
    v.get_IsRequestedForMainFrame = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<MenuTarget>(me).target.value("main_frame", true);
      return S_OK;
    };
    v.get_PageUri = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(text(me, "page_uri"), out);
    };
    v.get_FrameUri = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(text(me, "frame_uri"), out);
    };
    v.get_HasLinkUri = [](auto *me, BOOL *out) -> HRESULT {
      return has(me, "link_uri", out);
    };
    v.get_LinkUri = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(text(me, "link_uri"), out);
    };
    v.get_HasLinkText = [](auto *me, BOOL *out) -> HRESULT {
      return has(me, "link_text", out);
    };
    v.get_LinkText = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(text(me, "link_text"), out);
    };
    v.get_HasSourceUri = [](auto *me, BOOL *out) -> HRESULT {
      return has(me, "source_uri", out);
    };
    v.get_SourceUri = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(text(me, "source_uri"), out);
    };
    v.get_HasSelection = [](auto *me, BOOL *out) -> HRESULT {
      return has(me, "selection", out);
    };
    v.get_SelectionText = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(text(me, "selection"), out);
    };
  }
};

struct MenuArgs {
  using Vtbl = ICoreWebView2ContextMenuRequestedEventArgsVtbl;
  static constexpr const char *name =
      "ICoreWebView2ContextMenuRequestedEventArgs";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2ContextMenuRequestedEventArgs};
  }
  const Vtbl *lpVtbl;
  MenuItems *items = nullptr;
  MenuTarget *target = nullptr;
  POINT location{};
  INT32 selected = -1;
  bool handled = false;

  static void freed(MenuArgs &args) {
    release(args.items);
    release(args.target);
  }

  static void implement(Vtbl &v) {
    v.get_MenuItems =
        [](auto *me, ICoreWebView2ContextMenuItemCollection **out) -> HRESULT {
      return give(self<MenuArgs>(me).items, out);
    };
    v.get_ContextMenuTarget =
        [](auto *me, ICoreWebView2ContextMenuTarget **out) -> HRESULT {
      return give(self<MenuArgs>(me).target, out);
    };
    v.get_Location = [](auto *me, POINT *out) -> HRESULT {
      *out = self<MenuArgs>(me).location;
      return S_OK;
    };
    v.put_SelectedCommandId = [](auto *me, INT32 value) -> HRESULT {
      self<MenuArgs>(me).selected = value;
      return S_OK;
    };
    v.get_SelectedCommandId = [](auto *me, INT32 *out) -> HRESULT {
      *out = self<MenuArgs>(me).selected;
      return S_OK;
    };
    v.put_Handled = [](auto *me, BOOL value) -> HRESULT {
      self<MenuArgs>(me).handled = value != FALSE;
      return S_OK;
    };
    v.get_Handled = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<MenuArgs>(me).handled;
      return S_OK;
    };
    v.GetDeferral = [](auto *me, ICoreWebView2Deferral **out) -> HRESULT {
      return giveDeferral("context-menu", me, out);
    };
  }
};

} // namespace

namespace {

// The browser ---------------------------------------------------------------

#define STANDIN_EVENT(Name)                                                    \
  v.add_##Name = [](auto *me, auto *handler,                                   \
                    EventRegistrationToken *token) -> HRESULT {                \
    return addHandler(eventKey(me, #Name), handler, token);                    \
  };                                                                           \
  v.remove_##Name = [](auto *me, EventRegistrationToken token) -> HRESULT {    \
    return removeHandler(eventKey(me, #Name), token);                          \
  }

// Where a view's or a controller's handlers of an event are kept.
std::string eventKey(ICoreWebView2_29 *view, const char *event);
std::string eventKey(ICoreWebView2Controller4 *controller, const char *event);

void navigate(const std::wstring &uri, bool userInitiated, bool redirected,
              bool commits);
void reloadView();
struct Controller;
void close(Controller &controller);

struct WebView {
  using Vtbl = ICoreWebView2_29Vtbl;
  static constexpr const char *name = "ICoreWebView2_29";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,
            &IID_ICoreWebView2_4,  &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,
            &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,  &IID_ICoreWebView2_9,
            &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
            &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15,
            &IID_ICoreWebView2_16, &IID_ICoreWebView2_17, &IID_ICoreWebView2_18,
            &IID_ICoreWebView2_19, &IID_ICoreWebView2_20, &IID_ICoreWebView2_21,
            &IID_ICoreWebView2_22, &IID_ICoreWebView2_23, &IID_ICoreWebView2_24,
            &IID_ICoreWebView2_25, &IID_ICoreWebView2_26, &IID_ICoreWebView2_27,
            &IID_ICoreWebView2_28, &IID_ICoreWebView2_29};
  }
  const Vtbl *lpVtbl;
  Settings *settings = make<Settings>();
  bool closed = false;
  // Held: the environment it was made in.
  Environment *environment = nullptr;
  // A popup's number, 0 for the window's own view; a popup's own Source.
  int popup = 0;
  std::wstring popupSource = L"about:blank";
  // Asked to navigate by the program; given as a request's NewWindow.
  bool navigated = false, given = false;

  // After Close "most methods will fail".
  static bool usable(void *me) { return !self<WebView>(me).closed; }
  static void freed(WebView &view) {
    release(view.settings);
    release(view.environment);
    if (runtime().webview == &view) {
      runtime().webview = nullptr;
    }
    if (view.popup != 0) {
      runtime().popups[view.popup].webview = nullptr;
    }
  }

  static HRESULT recordText(const char *call, const char *key, LPCWSTR text) {
    record({{"call", call}, {key, utf8(text)}});
    return S_OK;
  }

  static void implementPage(Vtbl &v) {
    v.get_Settings = [](auto *me, ICoreWebView2Settings **out) -> HRESULT {
      record({{"call", "get_Settings"}});
      const HRESULT result = stepResult("settings");
      if (FAILED(result)) {
        *out = nullptr;
        return result;
      }
      return give(self<WebView>(me).settings, out);
    };
    v.get_Source = [](auto *me, LPWSTR *out) -> HRESULT {
      const WebView &view = self<WebView>(me);
      return giveString(view.popup != 0 ? view.popupSource : runtime().source,
                        out);
    };
    v.get_Environment = [](auto *me,
                           ICoreWebView2Environment **out) -> HRESULT {
      return give(self<WebView>(me).environment, out);
    };
    v.get_Profile = [](auto *, ICoreWebView2Profile **out) -> HRESULT {
      return giveProfile(out);
    };
    // "Navigations initiated via WebView2 APIs are considered as user
    // initiated" (IsUserInitiated); "the corresponding NavigationStarting
    // event triggers sometime after Navigate runs" (Navigate).
    v.Navigate = [](auto *me, LPCWSTR uri) -> HRESULT {
      recordText("Navigate", "uri", uri);
      if (!usable(me)) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      }
      self<WebView>(me).navigated = true;
      if (self<WebView>(me).popup != 0) {
        return S_OK;
      }
      navigate(uri != nullptr ? uri : L"", true, false, true);
      return S_OK;
    };
    v.NavigateToString = [](auto *me, LPCWSTR html) -> HRESULT {
      self<WebView>(me).navigated = true;
      return recordText("NavigateToString", "html", html);
    };
    v.AddScriptToExecuteOnDocumentCreated = [](auto *me, LPCWSTR script,
                                               auto *handler) -> HRESULT {
      recordText("AddScriptToExecuteOnDocumentCreated", "script", script);
      if (!usable(me)) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      }
      auto done = completion(handler, "AddScriptToExecuteOnDocumentCreated");
      post([done] { done(S_OK, L"1"); });
      return S_OK;
    };
    v.RemoveScriptToExecuteOnDocumentCreated = [](auto *,
                                                  LPCWSTR id) -> HRESULT {
      return recordText("RemoveScriptToExecuteOnDocumentCreated", "id", id);
    };
    v.ExecuteScript = [](auto *me, LPCWSTR script, auto *handler) -> HRESULT {
      recordText("ExecuteScript", "script", script);
      if (!usable(me)) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      }
      auto done = completion(handler, "ExecuteScript");
      post([done] { done(S_OK, L"null"); });
      return S_OK;
    };
    v.PostWebMessageAsJson = [](auto *, LPCWSTR message) -> HRESULT {
      return recordText("PostWebMessageAsJson", "message", message);
    };
    v.PostWebMessageAsString = [](auto *, LPCWSTR message) -> HRESULT {
      return recordText("PostWebMessageAsString", "message", message);
    };
    v.Reload = [](auto *me) -> HRESULT {
      recordText("Reload", "uri", runtime().source.c_str());
      if (!usable(me)) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      }
      self<WebView>(me).navigated = true;
      if (self<WebView>(me).popup != 0) {
        return S_OK;
      }
      reloadView();
      return S_OK;
    };
    v.Stop = [](auto *) -> HRESULT { return recordText("Stop", "uri", L""); };
    v.get_CanGoBack = [](auto *, BOOL *out) -> HRESULT {
      *out = FALSE;
      return S_OK;
    };
    v.get_CanGoForward = [](auto *, BOOL *out) -> HRESULT {
      *out = FALSE;
      return S_OK;
    };
    v.get_DocumentTitle = [](auto *, LPWSTR *out) -> HRESULT {
      return giveString(L"", out);
    };
    v.AddWebResourceRequestedFilter =
        [](auto *, LPCWSTR uri,
           COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
      record({{"call", "AddWebResourceRequestedFilter"},
              {"uri", utf8(uri)},
              {"context", context}});
      runtime().resourceFilters.emplace_back(uri != nullptr ? uri : L"",
                                             context);
      return S_OK;
    };
    // "Returns `E_INVALIDARG` for a filter that was never added."
    v.RemoveWebResourceRequestedFilter =
        [](auto *, LPCWSTR uri,
           COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) -> HRESULT {
      auto &filters = runtime().resourceFilters;
      const auto found = std::find(
          filters.begin(), filters.end(),
          std::make_pair(std::wstring(uri != nullptr ? uri : L""), context));
      if (found == filters.end()) {
        return E_INVALIDARG;
      }
      filters.erase(found);
      return S_OK;
    };
  }

  static void implement(Vtbl &v) {
    implementPage(v);
    STANDIN_EVENT(NavigationStarting);
    STANDIN_EVENT(ContentLoading);
    STANDIN_EVENT(SourceChanged);
    STANDIN_EVENT(HistoryChanged);
    STANDIN_EVENT(NavigationCompleted);
    STANDIN_EVENT(FrameNavigationStarting);
    STANDIN_EVENT(FrameNavigationCompleted);
    STANDIN_EVENT(ScriptDialogOpening);
    STANDIN_EVENT(PermissionRequested);
    STANDIN_EVENT(ProcessFailed);
    STANDIN_EVENT(WebMessageReceived);
    STANDIN_EVENT(NewWindowRequested);
    STANDIN_EVENT(DocumentTitleChanged);
    STANDIN_EVENT(ContainsFullScreenElementChanged);
    STANDIN_EVENT(WebResourceRequested);
    STANDIN_EVENT(WindowCloseRequested);
    STANDIN_EVENT(WebResourceResponseReceived);
    STANDIN_EVENT(DOMContentLoaded);
    STANDIN_EVENT(FrameCreated);
    STANDIN_EVENT(DownloadStarting);
    STANDIN_EVENT(ClientCertificateRequested);
    STANDIN_EVENT(IsDefaultDownloadDialogOpenChanged);
    STANDIN_EVENT(BasicAuthenticationRequested);
    STANDIN_EVENT(ContextMenuRequested);
    STANDIN_EVENT(StatusBarTextChanged);
    STANDIN_EVENT(ServerCertificateErrorDetected);
    STANDIN_EVENT(LaunchingExternalUriScheme);
    STANDIN_EVENT(NotificationReceived);
    STANDIN_EVENT(ScreenCaptureStarting);
    STANDIN_EVENT(SaveAsUIShowing);
    STANDIN_EVENT(SaveFileSecurityCheckStarting);
  }
};

// "Close is synchronous" and "cleans up the underlying browser instance ...
// The browser instance is shut down if no other WebViews are using it": the
// window's view's Close returns once the browser has shut down, which takes
// {"start": {"close_takes_ms": n}} here; a popup's leaves the browser be.
void shutDownBrowser(const WebView *view) {
  const DWORD takes = runtime().start.value("close_takes_ms", 0U);
  if (view != nullptr && view->popup == 0 && !view->closed && takes > 0) {
    record({{"event", "browser-shutting-down"}});
    Sleep(takes);
  }
}

struct Controller {
  using Vtbl = ICoreWebView2Controller4Vtbl;
  static constexpr const char *name = "ICoreWebView2Controller4";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2,
            &IID_ICoreWebView2Controller3, &IID_ICoreWebView2Controller4};
  }
  const Vtbl *lpVtbl;
  // Each held by the controller.
  Environment *environment = nullptr;
  WebView *webview = nullptr;
  RECT bounds{};
  bool visible = true;
  // "dragging objects from outside the bounds of webview2 and dropping into
  // webview2 is allowed or disallowed. The default value is TRUE."
  bool allowExternalDrop = true;
  // A popup's own window; the window's controller has runtime().parent.
  HWND popupParent = nullptr;

  static HWND parentOf(void *me) {
    const HWND own = self<Controller>(me).popupParent;
    return own != nullptr ? own : runtime().parent;
  }

  // "Close is implicitly run when the CoreWebView2Controller loses the final
  // reference and is destructed."
  static void freed(Controller &controller) {
    close(controller);
    release(controller.webview);
    release(controller.environment);
    if (runtime().controller == &controller) {
      runtime().controller = nullptr;
    }
    for (auto &[number, popup] : runtime().popups) {
      if (popup.controller == &controller) {
        popup.controller = nullptr;
      }
    }
  }

  static void implement(Vtbl &v) {
    v.get_CoreWebView2 = [](auto *me, ICoreWebView2 **out) -> HRESULT {
      record({{"call", "get_CoreWebView2"}});
      const HRESULT result = stepResult("core_webview");
      if (FAILED(result)) {
        *out = nullptr;
        return result;
      }
      return give(self<Controller>(me).webview, out);
    };
    v.put_Bounds = [](auto *me, RECT bounds) -> HRESULT {
      record(
          {{"call", "put_Bounds"},
           {"bounds", {bounds.left, bounds.top, bounds.right, bounds.bottom}},
           {"window", windowState(parentOf(me))}});
      self<Controller>(me).bounds = bounds;
      return S_OK;
    };
    v.get_Bounds = [](auto *me, RECT *out) -> HRESULT {
      *out = self<Controller>(me).bounds;
      return S_OK;
    };
    v.put_IsVisible = [](auto *me, BOOL value) -> HRESULT {
      record({{"call", "put_IsVisible"}, {"value", value != FALSE}});
      self<Controller>(me).visible = value != FALSE;
      return S_OK;
    };
    v.get_IsVisible = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<Controller>(me).visible;
      return S_OK;
    };
    v.put_AllowExternalDrop = [](auto *me, BOOL value) -> HRESULT {
      record({{"call", "put_AllowExternalDrop"}, {"value", value != FALSE}});
      self<Controller>(me).allowExternalDrop = value != FALSE;
      return S_OK;
    };
    v.get_AllowExternalDrop = [](auto *me, BOOL *out) -> HRESULT {
      *out = self<Controller>(me).allowExternalDrop;
      return S_OK;
    };
    v.MoveFocus = [](auto *, COREWEBVIEW2_MOVE_FOCUS_REASON reason) -> HRESULT {
      record({{"call", "MoveFocus"}, {"reason", static_cast<int>(reason)}});
      return S_OK;
    };
    v.get_ParentWindow = [](auto *me, HWND *out) -> HRESULT {
      *out = parentOf(me);
      return S_OK;
    };
    v.NotifyParentWindowPositionChanged = [](auto *) -> HRESULT {
      record({{"call", "NotifyParentWindowPositionChanged"}});
      return S_OK;
    };
    v.Close = [](auto *me) -> HRESULT {
      record({{"call", "Close"}});
      shutDownBrowser(self<Controller>(me).webview);
      close(self<Controller>(me));
      return S_OK;
    };
    STANDIN_EVENT(ZoomFactorChanged);
    STANDIN_EVENT(MoveFocusRequested);
    STANDIN_EVENT(GotFocus);
    STANDIN_EVENT(LostFocus);
    STANDIN_EVENT(AcceleratorKeyPressed);
  }
};

// The view's end: the handlers and the frames are let go, and the view's
// methods fail from now on.
void close(Controller &controller) {
  WebView *view = controller.webview;
  if (view == nullptr || view->closed) {
    return;
  }
  view->closed = true;
  if (view->popup != 0) {
    record({{"event", "view-closed"}, {"view", view->popup}});
    releaseHandlers(view->popup);
    return;
  }
  dropDeferrals();
  releaseHandlers(0);
  for (auto &[name, frame] : runtime().frames) {
    release(frame);
  }
  runtime().frames.clear();
  for (auto &[tag, notification] : runtime().notifications) {
    release(notification);
  }
  runtime().notifications.clear();
}

std::string eventKey(ICoreWebView2_29 *view, const char *event) {
  return popupEventKey(self<WebView>(view).popup, event);
}

std::string eventKey(ICoreWebView2Controller4 *controller, const char *event) {
  const WebView *view = self<Controller>(controller).webview;
  return popupEventKey(view != nullptr ? view->popup : 0, event);
}

// "CoreWebView2 provided in the NewWindow property must be on the same
// Environment as the opener WebView and should not have been navigated
// previously"; "After setting new window it cannot be changed and error will
// be return otherwise". Set while the request is open: in its handler, or
// before its deferral completes.
HRESULT putNewWindow(NewWindowArgs &args, ICoreWebView2 *window) {
  record({{"call", "put_NewWindow"}});
  const auto life = lives().find(window);
  if (window == nullptr || life == lives().end() ||
      std::string(life->second.name) != WebView::name) {
    fault("new window not a view of the runtime's");
    return E_INVALIDARG;
  }
  auto *view = reinterpret_cast<WebView *>(window);
  if (args.finished || args.newWindow != nullptr || view->given ||
      view->closed) {
    fault("new window set too late, twice or closed");
    return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  }
  if (view->environment != args.environment) {
    fault("new window from another environment");
  }
  if (view->popup == 0 || view->navigated) {
    fault("new window navigated before");
  }
  addRef(view);
  args.newWindow = view;
  args.newWindowGiven = true;
  view->given = true;
  return S_OK;
}

// The window the runtime adds to the parent: "The WebView adds a child window
// to the provided window before this function returns." Its end is how the
// runtime learns of the parent's.
LRESULT CALLBACK hostProc(HWND window, UINT message, WPARAM wp, LPARAM lp);

void settleController(HRESULT outcome) {
  Runtime &r = runtime();
  if (!r.pendingController) {
    return;
  }
  const auto settle = std::move(r.pendingController);
  r.pendingController = nullptr;
  settle(outcome);
}

LRESULT CALLBACK hostProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  if (message == WM_DESTROY) {
    // "The creation will fail with E_ABORT if parentWindow is destroyed
    // before the creation is finished. If this is caused by a call to
    // DestroyWindow, the creation completed handler will be invoked before
    // DestroyWindow returns."
    settleController(E_ABORT);
  }
  return DefWindowProcW(window, message, wp, lp);
}

void addHostWindow(HWND parent) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = hostProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"webview2_standin_host";
  RegisterClassW(&wc);
  CreateWindowExW(0, wc.lpszClassName, nullptr, WS_CHILD, 0, 0, 0, 0, parent,
                  nullptr, wc.hInstance, nullptr);
}

void finishController(const std::function<void(HRESULT, const void *)> &done,
                      Environment *environment, HRESULT result) {
  Runtime &r = runtime();
  const bool given =
      SUCCEEDED(result) && !r.start.value("no_controller", false);
  record({{"event", "controller-completed"},
          {"result", hresultText(result)},
          {"controller", given}});
  if (!given) {
    done(result, nullptr);
    return;
  }
  addRef(environment);
  auto *controller = make<Controller>(environment, make<WebView>());
  addRef(environment);
  controller->webview->environment = environment;
  r.controller = controller;
  r.webview = controller->webview;
  r.ready = true;
  done(result, controller);
  release(controller);
  post(pollInbox);
}

// A popup's controller, answered as the window's is: on its window's end
// before DestroyWindow returns, with E_ABORT.
void settlePopupController(int number, HRESULT outcome) {
  auto &pending = runtime().popups[number].pending;
  if (!pending) {
    return;
  }
  const auto settle = std::move(pending);
  pending = nullptr;
  settle(outcome);
}

LRESULT CALLBACK popupHostProc(HWND window, UINT message, WPARAM wp,
                               LPARAM lp) {
  if (message == WM_DESTROY) {
    const int number =
        static_cast<int>(GetWindowLongPtrW(window, GWLP_USERDATA));
    record({{"event", "popup-window-destroyed"}, {"view", number}});
    settlePopupController(number, E_ABORT);
  }
  return DefWindowProcW(window, message, wp, lp);
}

void finishPopupController(
    const std::function<void(HRESULT, const void *)> &done,
    Environment *environment, int number, HRESULT result) {
  record({{"event", "popup-controller-completed"},
          {"view", number},
          {"result", hresultText(result)}});
  Popup &popup = runtime().popups[number];
  if (FAILED(result)) {
    done(result, nullptr);
    return;
  }
  auto *view = make<WebView>();
  view->popup = number;
  addRef(environment);
  view->environment = environment;
  addRef(environment);
  auto *controller = make<Controller>(environment, view);
  controller->popupParent = popup.parent;
  popup.controller = controller;
  popup.webview = view;
  done(result, controller);
  release(controller);
}

// A second controller once the window's is there: a view for a window the
// page opened, made from the same environment on the program's window.
HRESULT createPopupController(Environment *environment, HWND parent,
                              void *handler) {
  Runtime &r = runtime();
  const int number = static_cast<int>(r.popups.size()) + 1;
  r.popups[number].parent = parent;
  const json how = std::exchange(r.nextPopupController, json());
  addRef(environment);
  auto done = completion(handler, "CreateCoreWebView2Controller");
  r.popups[number].pending = [done, environment, number](HRESULT outcome) {
    finishPopupController(done, environment, number, outcome);
    release(environment);
  };
  if (!IsWindow(parent)) {
    post([number] { settlePopupController(number, E_ABORT); });
    return S_OK;
  }
  WNDCLASSW wc{};
  wc.lpfnWndProc = popupHostProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"webview2_standin_popup_host";
  RegisterClassW(&wc);
  const HWND host =
      CreateWindowExW(0, wc.lpszClassName, nullptr, WS_CHILD, 0, 0, 0, 0,
                      parent, nullptr, wc.hInstance, nullptr);
  SetWindowLongPtrW(host, GWLP_USERDATA, number);
  if (how != "hold") {
    const HRESULT result = how.is_null() ? S_OK : hresultOf(how);
    post([number, result] { settlePopupController(number, result); });
  }
  return S_OK;
}

struct Environment {
  using Vtbl = ICoreWebView2Environment15Vtbl;
  static constexpr const char *name = "ICoreWebView2Environment15";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2Environment,   &IID_ICoreWebView2Environment2,
            &IID_ICoreWebView2Environment3,  &IID_ICoreWebView2Environment4,
            &IID_ICoreWebView2Environment5,  &IID_ICoreWebView2Environment6,
            &IID_ICoreWebView2Environment7,  &IID_ICoreWebView2Environment8,
            &IID_ICoreWebView2Environment9,  &IID_ICoreWebView2Environment10,
            &IID_ICoreWebView2Environment11, &IID_ICoreWebView2Environment12,
            &IID_ICoreWebView2Environment13, &IID_ICoreWebView2Environment14,
            &IID_ICoreWebView2Environment15};
  }
  const Vtbl *lpVtbl;
  std::wstring userDataFolder;

  static void implement(Vtbl &v) {
    v.CreateCoreWebView2Controller = [](auto *me, HWND parent,
                                        auto *handler) -> HRESULT {
      Runtime &r = runtime();
      record({{"call", "CreateCoreWebView2Controller"},
              {"window", windowState(parent)}});
      if (r.ready) {
        return createPopupController(&self<Environment>(me), parent, handler);
      }
      const HRESULT result = stepResult("create_controller");
      if (FAILED(result)) {
        return result;
      }
      if (r.pendingController) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
      }
      r.parent = parent;
      auto *environment = &self<Environment>(me);
      addRef(environment);
      auto done = completion(handler, "CreateCoreWebView2Controller");
      r.pendingController = [done, environment](HRESULT outcome) {
        finishController(done, environment, outcome);
        release(environment);
      };
      if (!IsWindow(parent)) {
        // Gone before the creation began: no window to add to.
        post([] { settleController(E_ABORT); });
        return S_OK;
      }
      addHostWindow(parent);
      if (!held("controller")) {
        post([] { settleController(stepResult("controller")); });
      }
      return S_OK;
    };
    v.get_BrowserVersionString = [](auto *, LPWSTR *out) -> HRESULT {
      return giveString(L"120.0.2210.91", out);
    };
    v.get_UserDataFolder = [](auto *me, LPWSTR *out) -> HRESULT {
      return giveString(self<Environment>(me).userDataFolder, out);
    };
  }
};

#undef STANDIN_EVENT

} // namespace

namespace {

// Events ----------------------------------------------------------------------

std::wstring textOf(const json &event, const char *key,
                    const std::wstring &otherwise = {}) {
  return event.contains(key) ? utf16(event[key].get<std::string>()) : otherwise;
}

// "SourceChanged runs before ContentLoading for navigation to a new
// document"; the view's Source "potentially changes as a part of the
// SourceChanged event" and stays for a navigation to the same address.
void commitNavigation(const std::wstring &uri, UINT64 id) {
  Runtime &r = runtime();
  if (r.webview == nullptr || r.webview->closed) {
    return;
  }
  WebView *view = r.webview;
  if (uri != r.source) {
    r.source = uri;
    raiseWith("SourceChanged", view, make<SourceChangedArgs>(),
              [](auto &, int) {});
  }
  raiseWith("ContentLoading", view, make<ContentLoadingArgs>(id),
            [](auto &, int) {});
  raiseWith("NavigationCompleted", view, make<NavigationCompletedArgs>(id),
            [](auto &, int) {});
  record({{"event", "navigation-completed"}, {"uri", utf8(uri.c_str())}});
}

// The schemes the runtime shows itself; any other goes to the system.
bool isExternalScheme(const std::wstring &uri) {
  const std::size_t colon = uri.find(L':');
  std::wstring scheme = uri.substr(0, colon == std::wstring::npos ? 0 : colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), towlower);
  static const std::wstring shown[] = {L"http", L"https", L"about",
                                       L"data", L"blob",  L"file"};
  return std::find(std::begin(shown), std::end(shown), scheme) ==
         std::end(shown);
}

std::wstring originOf(const std::wstring &uri) {
  const std::size_t authority = uri.find(L"://");
  if (authority == std::wstring::npos) {
    return uri;
  }
  return uri.substr(0, uri.find(L'/', authority + 3));
}

void launchExternalScheme(const std::wstring &uri, bool userInitiated,
                          UINT64 id) {
  Runtime &r = runtime();
  if (r.webview == nullptr || r.webview->closed) {
    return;
  }
  auto *args = make<ExternalSchemeArgs>(uri, originOf(r.source), userInitiated);
  raiseWith("LaunchingExternalUriScheme", r.webview, args,
            [uri, id](auto &a, int handlers) {
              record({{"event", "launching-external-uri-scheme"},
                      {"uri", utf8(uri.c_str())},
                      {"handlers", handlers},
                      {"cancel", a.cancel},
                      {"launched", !a.cancel}});
              if (runtime().webview != nullptr) {
                raiseWith("NavigationCompleted", runtime().webview,
                          make<NavigationCompletedArgs>(
                              id, false,
                              COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,
                              0),
                          [](auto &, int) {});
              }
            });
}

// "a `*` matches zero or more characters and a `?` matches exactly one
// character. These wildcard characters can be escaped using a backslash";
// "The matching occurs over the URI as a whole string".
bool wildcardMatches(const wchar_t *filter, const wchar_t *uri) {
  if (*filter == L'\0') {
    return *uri == L'\0';
  }
  if (*filter == L'*') {
    return wildcardMatches(filter + 1, uri) ||
           (*uri != L'\0' && wildcardMatches(filter, uri + 1));
  }
  if (*uri == L'\0') {
    return false;
  }
  if (*filter == L'?') {
    return wildcardMatches(filter + 1, uri + 1);
  }
  if (*filter == L'\\' && (filter[1] == L'*' || filter[1] == L'?')) {
    ++filter;
  }
  return *filter == *uri && wildcardMatches(filter + 1, uri + 1);
}

// A request's address as the runtime normalises it before it matches the
// filters: "the URI has been normalized, any URI fragment has been removed"
// ("https://example" is compared as "https://example/"). WebView2.idl does
// not say the request's Uri is given otherwise: here it is given so, where
// NavigationStarting gives the address as the navigation named it.
std::wstring requestUri(const std::wstring &uri) {
  std::wstring normal = uri.substr(0, uri.find(L'#'));
  const std::size_t authority = normal.find(L"://");
  if (authority == std::wstring::npos) {
    return normal;
  }
  const std::size_t path = normal.find_first_of(L"/?", authority + 3);
  const std::size_t end = path == std::wstring::npos ? normal.size() : path;
  std::transform(normal.begin(), normal.begin() + static_cast<long>(end),
                 normal.begin(), towlower);
  if (path == std::wstring::npos || normal[path] != L'/') {
    normal.insert(end, L"/");
  }
  return normal;
}

// The request of the window's document: raised as WebResourceRequested
// when a filter matches, "compared to the URI after ... any URI fragment has
// been removed"; "At least one filter must be added for the event to run."
// It follows the navigation's start, which may cancel it, and comes before
// the response; the IDL says no more of its order, so a same-origin frame's
// document request may come between ("document-request").
void requestDocument(const std::wstring &given, const std::wstring &method) {
  const std::wstring uri = requestUri(given);
  Runtime &r = runtime();
  const std::wstring compared = uri.substr(0, uri.find(L'#'));
  const bool matched = std::any_of(
      r.resourceFilters.begin(), r.resourceFilters.end(), [&](auto &filter) {
        return (filter.second == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ||
                filter.second == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT) &&
               wildcardMatches(filter.first.c_str(), compared.c_str());
      });
  if (!matched || r.webview == nullptr) {
    return;
  }
  auto *args =
      make<ResourceRequestedArgs>(make<ResourceRequest>(uri, method),
                                  COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
  const int handlers =
      raiseWith("WebResourceRequested", r.webview, args, [](auto &, int) {});
  record({{"event", "web-resource-requested"},
          {"uri", utf8(uri.c_str())},
          {"method", utf8(method.c_str())},
          {"handlers", handlers}});
}

void startNavigation(const std::wstring &uri, bool userInitiated,
                     bool redirected, bool commits,
                     const std::wstring &method = L"GET",
                     COREWEBVIEW2_NAVIGATION_KIND kind =
                         COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT) {
  Runtime &r = runtime();
  if (r.webview == nullptr || r.webview->closed) {
    return;
  }
  auto *args = make<NavigationArgs>(uri, userInitiated, redirected);
  args->id = ++r.navigationId;
  args->kind = kind;
  raiseWith("NavigationStarting", r.webview, args, [&](auto &a, int handlers) {
    record({{"event", "navigation-starting"},
            {"uri", utf8(uri.c_str())},
            {"user_initiated", userInitiated},
            {"redirected", redirected},
            {"handlers", handlers},
            {"cancel", a.cancel}});
    if (a.cancel) {
      return;
    }
    requestDocument(uri, method);
    if (!commits) {
      return;
    }
    if (isExternalScheme(uri)) {
      post([uri, userInitiated, id = a.id] {
        launchExternalScheme(uri, userInitiated, id);
      });
    } else {
      post([uri, id = a.id] { commitNavigation(uri, id); });
    }
  });
}

void navigate(const std::wstring &uri, bool userInitiated, bool redirected,
              bool commits) {
  post([=] { startNavigation(uri, userInitiated, redirected, commits); });
}

Frame *frameNamed(const std::string &name) {
  Runtime &r = runtime();
  auto found = r.frames.find(name);
  if (found != r.frames.end()) {
    return found->second;
  }
  Frame *frame = make<Frame>(name);
  r.frames.emplace(name, frame);
  addRef(frame);
  raiseWith("FrameCreated", r.webview, make<FrameCreatedArgs>(frame),
            [](auto &, int) {});
  return frame;
}

// {"type": "web-message", "string": text | "json": text, "source": uri,
// "frame": name}: a page's chrome.webview.postMessage; "string" for a
// string, "json" for anything else, as the runtime serialises it. "source"
// defaults to the view's. With "frame", the message of that iframe's
// document, which reaches the frame's handlers alone.
void webMessage(const json &event) {
  Runtime &r = runtime();
  auto *args = make<WebMessageArgs>(textOf(event, "source", r.source));
  if (event.contains("string")) {
    args->asString = textOf(event, "string");
    args->asJson = utf16(json(event["string"]).dump());
  } else {
    args->asJson = textOf(event, "json");
  }
  json played = {{"event", "web-message"}};
  if (event.contains("frame")) {
    const std::string name = event["frame"].get<std::string>();
    Frame *frame = frameNamed(name);
    played["frame"] = name;
    played["handlers"] = raiseWith(name + ":WebMessageReceived", frame, args,
                                   [](auto &, int) {});
  } else {
    played["handlers"] =
        raiseWith("WebMessageReceived", r.webview, args, [](auto &, int) {});
  }
  record(played);
}

// A popup given as a request's NewWindow, or none.
WebView *popupView(const json &event) {
  WebView *view = runtime().popups[event.value("view", 0)].webview;
  return view != nullptr && view->given && !view->closed ? view : nullptr;
}

// A popup's navigation: its NavigationStarting, then unless cancelled its
// document loads and its Source changes. initial: the runtime's own, as the
// new window opens.
void startPopupNavigation(WebView &view, const std::wstring &uri,
                          bool userInitiated, bool initial) {
  auto *args = make<NavigationArgs>(uri, userInitiated, false);
  args->id = ++runtime().navigationId;
  const int number = view.popup;
  raiseWith(popupEventKey(number, "NavigationStarting"), &view, args,
            [&](auto &a, int handlers) {
              json played = {{"event", "navigation-starting"},
                             {"view", number},
                             {"uri", utf8(uri.c_str())},
                             {"user_initiated", userInitiated},
                             {"handlers", handlers},
                             {"cancel", a.cancel}};
              if (initial) {
                played["initial"] = true;
              }
              record(played);
              if (!a.cancel) {
                view.popupSource = uri;
              }
            });
}

// "Once the NewWindow is set the underlying web contents of this CoreWebView2
// will be replaced and navigated as appropriate for the new window": to the
// address the page opened, where it gave one. A deferred request's window is
// "an un-navigated window, which navigates when the deferral is complete".
void openPopup(const json &event) {
  WebView *view = popupView(event);
  if (view != nullptr) {
    startPopupNavigation(*view, textOf(event, "uri"),
                         event.value("user_initiated", false), true);
  }
}

// "kind": "reload" | "back-or-forward" | "new-document" (the default), as
// COREWEBVIEW2_NAVIGATION_KIND tells them: a reload of the document (F5,
// location.reload()), a step in the session's history (Alt+Left, Back) or
// any other navigation.
COREWEBVIEW2_NAVIGATION_KIND navigationKind(const json &event) {
  const std::string kind = event.value("kind", "new-document");
  return kind == "reload" ? COREWEBVIEW2_NAVIGATION_KIND_RELOAD
         : kind == "back-or-forward"
             ? COREWEBVIEW2_NAVIGATION_KIND_BACK_OR_FORWARD
             : COREWEBVIEW2_NAVIGATION_KIND_NEW_DOCUMENT;
}

// {"type": "navigation-starting", "uri", "user_initiated", "redirected",
// "commits", "method", "view", "kind"}: a navigation the page started; unless
// cancelled its document is requested with the method (a form's POST, say;
// GET by default) and, unless told not to commit (a response that turns out
// to be a download), loads. With "view", the navigation of that popup, which
// its opener's script started (`w.location = ...`).
void navigationStarting(const json &event) {
  if (event.contains("view")) {
    if (WebView *view = popupView(event)) {
      startPopupNavigation(*view, textOf(event, "uri"),
                           event.value("user_initiated", false), false);
    } else {
      record({{"event", "not-played"}, {"given", event}});
    }
    return;
  }
  startNavigation(textOf(event, "uri"), event.value("user_initiated", false),
                  event.value("redirected", false),
                  event.value("commits", true), textOf(event, "method", L"GET"),
                  navigationKind(event));
}

// A reload of the view's document: "A navigation caused by
// CoreWebView2.Reload()" is of the kind RELOAD, and user-initiated as every
// navigation "initiated via WebView2 APIs".
void reloadView() {
  post([] {
    startNavigation(runtime().source, true, false, true, L"GET",
                    COREWEBVIEW2_NAVIGATION_KIND_RELOAD);
  });
}

// {"type": "same-document-navigation", "uri"}: the page's history.pushState
// (or a fragment's navigation) to another address of the same document: the
// view's Source changes and SourceChanged "runs when the Source property
// changes", its IsNewDocument FALSE. Nothing else of a navigation is raised.
void sameDocumentNavigation(const json &event) {
  Runtime &r = runtime();
  const std::wstring uri = textOf(event, "uri");
  if (r.webview == nullptr || r.webview->closed || uri == r.source) {
    return;
  }
  r.source = uri;
  auto *args = make<SourceChangedArgs>();
  args->newDocument = false;
  const int handlers =
      raiseWith("SourceChanged", r.webview, args, [](auto &, int) {});
  record({{"event", "same-document-navigation"},
          {"uri", utf8(uri.c_str())},
          {"handlers", handlers}});
}

// {"type": "document-request", "uri", "method"}: the document request of a
// frame of the page's origin, which the older filter also matches ("fire
// only for the main frame and its same-origin iframes").
void documentRequest(const json &event) {
  requestDocument(textOf(event, "uri"), textOf(event, "method", L"GET"));
}

// {"type": "launching-external-uri-scheme", "uri", "user_initiated"}: a
// frame's navigation to a scheme the runtime does not show, which "is raised
// when a navigation request is made to a URI scheme that is registered with
// the OS" whatever frame made it, unseen by the view's NavigationStarting.
void launchingExternalUriScheme(const json &event) {
  launchExternalScheme(textOf(event, "uri"),
                       event.value("user_initiated", false),
                       ++runtime().navigationId);
}

// Whether anything of a popup can be seen: its window and its controller.
bool popupShown(const WebView &view) {
  const Popup &popup = runtime().popups[view.popup];
  return popup.controller != nullptr && popup.controller->visible &&
         IsWindowVisible(popup.parent);
}

// {"type": "new-window", "uri", "user_initiated", "name", "view",
// "popup_controller"}: the page's window.open, or with "view" that popup's.
// "popup_controller" is how the creation of a controller the program asks
// for meanwhile goes: a result, or "hold" until its window goes. A NewWindow
// set is navigated to "uri" once the request completes.
void newWindow(const json &event) {
  Runtime &r = runtime();
  WebView *opener = r.webview;
  if (event.contains("view") && (opener = popupView(event)) == nullptr) {
    record({{"event", "not-played"}, {"given", event}});
    return;
  }
  r.nextPopupController = event.value("popup_controller", json());
  auto *args = make<NewWindowArgs>(textOf(event, "uri"), textOf(event, "name"),
                                   event.value("user_initiated", false));
  args->environment = opener->environment;
  raiseWith(popupEventKey(opener->popup, "NewWindowRequested"), opener, args,
            [event, number = opener->popup](auto &args, int handlers) {
              args.finished = true;
              json played = {
                  {"event", "new-window"},
                  {"handlers", handlers},
                  {"handled", args.handled},
                  {"new_window", args.newWindowGiven},
                  // Unhandled, the runtime would open a window of its own.
                  {"window_opened", !args.handled && !args.newWindowGiven}};
              if (number != 0) {
                played["view"] = number;
              }
              if (args.newWindow != nullptr) {
                played["opened_view"] = args.newWindow->popup;
                played["shown"] = popupShown(*args.newWindow);
              }
              record(played);
              if (args.newWindow != nullptr && !args.uri.empty()) {
                post([opened = json{{"view", args.newWindow->popup},
                                    {"uri", event.value("uri", "")},
                                    {"user_initiated",
                                     event.value("user_initiated", false)}}] {
                  openPopup(opened);
                });
              }
            });
}

// {"type": "window-close-requested", "view"}: "triggers when content inside
// the WebView requested to close the window, such as after window.close is
// run"; with "view", a popup's, which its opener closed. Its args are none.
void windowCloseRequested(const json &event) {
  WebView *view = event.contains("view") ? popupView(event) : runtime().webview;
  if (view == nullptr) {
    record({{"event", "not-played"}, {"given", event}});
    return;
  }
  json played = {
      {"event", "window-close-requested"},
      {"handlers", raise(popupEventKey(view->popup, "WindowCloseRequested"),
                         view, nullptr)}};
  if (view->popup != 0) {
    played["view"] = view->popup;
  }
  record(played);
}

// {"type": "download", "uri", "content_disposition", "mime_type"}.
void download(const json &event) {
  // The address of the response, in the request's normal form.
  auto *operation = make<DownloadOperation>(
      requestUri(textOf(event, "uri")), textOf(event, "content_disposition"),
      textOf(event, "mime_type"));
  raiseWith(
      "DownloadStarting", runtime().webview,
      make<DownloadArgs>(operation, textOf(event, "result_path",
                                           L"C:\\users\\Downloads\\file")),
      [](auto &args, int handlers) {
        const bool cancelled = args.cancel || args.operation->cancelled;
        record({{"event", "download"},
                {"handlers", handlers},
                {"cancel", cancelled},
                {"handled", args.handled},
                {"result_path", utf8(args.resultPath.c_str())},
                {"saved", !cancelled}});
      });
}

// {"type": "context-menu", "target": {"kind", "link_uri", "link_text",
// "page_uri", "frame_uri", "source_uri", "selection", "main_frame",
// "editable"}, "items": [names], "location": [x, y]}: the menu the runtime
// would show; the items kept and the command chosen are recorded.
void contextMenu(const json &event) {
  auto *items = make<MenuItems>();
  INT32 command = 100;
  for (const auto &item : event.value("items", json::array())) {
    items->items.push_back(
        make<MenuItem>(utf16(item.get<std::string>()), command++));
  }
  auto *args = make<MenuArgs>(
      items, make<MenuTarget>(event.value("target", json::object())));
  const json location = event.value("location", json::array({0, 0}));
  args->location = {location[0].get<LONG>(), location[1].get<LONG>()};
  raiseWith("ContextMenuRequested", runtime().webview, args,
            [](auto &a, int handlers) {
              json kept = json::array();
              for (const MenuItem *item : a.items->items) {
                kept.push_back(utf8(item->itemName.c_str()));
              }
              record({{"event", "context-menu"},
                      {"handlers", handlers},
                      {"handled", a.handled},
                      {"items", kept},
                      {"selected_command_id", a.selected}});
            });
}

// {"type": "permission", "kind": "clipboard-read" | ..., "uri",
// "user_initiated", "user_answer"}: a page's request. One whose kind and
// origin have a state saved in the profile takes it without the event: the
// saved state "becomes the new default behavior for future
// PermissionRequested events", and "Browser heuristics can affect whether
// the event continues to be raised", here the most demanding way: it is not.
// Otherwise the handlers' state is the answer, saved unless SavesInProfile
// was set FALSE; left in its default state, "the default browser behavior is
// used, which normally prompt users for decision": the runtime asks, and
// the user's answer ("user_answer": allow, deny; none for a dismissed
// question) is saved in the profile too, which the IDL leaves open.
void permission(const json &event) {
  const auto kind = permissionKinds().at(event.value("kind", "clipboard-read"));
  const std::wstring origin =
      profileOrigin(textOf(event, "uri", runtime().source));
  const auto saved = savedPermission(kind, origin);
  if (saved != COREWEBVIEW2_PERMISSION_STATE_DEFAULT) {
    record({{"event", "permission"},
            {"handlers", 0},
            {"state", permissionStateName(saved)},
            {"from_profile", true},
            {"prompt", false},
            {"answer", permissionStateName(saved)}});
    return;
  }
  raiseWith("PermissionRequested", runtime().webview,
            make<PermissionArgs>(textOf(event, "uri", runtime().source), kind,
                                 event.value("user_initiated", true)),
            [kind, origin, event](auto &args, int handlers) {
              const bool prompt =
                  args.state == COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
              const auto answer =
                  prompt ? permissionStateNamed(event.value("user_answer", ""))
                         : args.state;
              if (answer != COREWEBVIEW2_PERMISSION_STATE_DEFAULT &&
                  (prompt || args.savesInProfile)) {
                keepPermission(kind, origin, answer);
              }
              record({{"event", "permission"},
                      {"handlers", handlers},
                      {"state", permissionStateName(args.state)},
                      {"handled", args.handled},
                      {"saves_in_profile", args.savesInProfile},
                      {"from_profile", false},
                      {"prompt", prompt},
                      {"answer", permissionStateName(answer)}});
            });
}

// {"type": "permission-readings", "origin"}: what a page of the origin reads
// of its notification permission, from Notification.permission and from
// navigator.permissions.query, as the profile has it.
void permissionReadingsEvent(const json &event) {
  const std::wstring origin = profileOrigin(textOf(event, "origin"));
  json played = permissionReadings(origin);
  played["event"] = "permission-readings";
  played["origin"] = utf8(origin.c_str());
  record(played);
}

// {"type": "screen-capture", "uri", "frame"}: getDisplayMedia() of the
// document at uri (the view's by default), in the named frame or the top
// one; whether the runtime's own UI asks the user what to share.
void screenCapture(const json &event) {
  auto *frame = make<FrameInfo>(textOf(event, "uri", runtime().source),
                                textOf(event, "frame"));
  raiseWith("ScreenCaptureStarting", runtime().webview,
            make<ScreenCaptureArgs>(frame), [](auto &args, int handlers) {
              record({{"event", "screen-capture"},
                      {"handlers", handlers},
                      {"cancel", args.cancel},
                      {"picker", !args.cancel}});
            });
}

// A page's new Notification without a standing grant to its origin: the
// page hears "error" and the host nothing. A request granted without being
// saved granted that request alone.
bool refusedNotification(const json &event) {
  const std::wstring origin = profileOrigin(textOf(event, "origin"));
  if (savedPermission(COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, origin) ==
      COREWEBVIEW2_PERMISSION_STATE_ALLOW) {
    return false;
  }
  record({{"event", "notification"},
          {"tag", event.value("tag", "")},
          {"handlers", 0},
          {"handled", false},
          {"default_ui", false},
          {"refused", true}});
  return true;
}

// {"type": "notification", "origin", "title", "body", "tag", "icon_uri",
// "badge_uri", "body_image_uri", "language"}: a page's new Notification, of
// the sender's origin; whether the handlers took it or the runtime shows its
// own. The runtime holds it, for the page's close, until it is closed.
void notification(const json &event) {
  if (refusedNotification(event)) {
    return;
  }
  Runtime &r = runtime();
  const std::string tag = event.value("tag", "");
  auto *shown = make<Notification>(
      ++r.notificationSerial, textOf(event, "title"), textOf(event, "body"),
      textOf(event, "tag"), textOf(event, "language"),
      textOf(event, "icon_uri"), textOf(event, "badge_uri"),
      textOf(event, "body_image_uri"));
  if (auto held = r.notifications.find(tag); held != r.notifications.end()) {
    release(held->second);
  }
  r.notifications[tag] = shown;
  addRef(shown);
  raiseWith("NotificationReceived", r.webview,
            make<NotificationArgs>(textOf(event, "origin"), shown),
            [tag](auto &args, int handlers) {
              record({{"event", "notification"},
                      {"tag", tag},
                      {"handlers", handlers},
                      {"handled", args.notification->handled},
                      {"default_ui", !args.notification->handled}});
            });
}

// {"type": "notification-close", "tag"}: the page's notification.close():
// "This event is raised when the notification is closed by the web code".
void notificationClose(const json &event) {
  Runtime &r = runtime();
  const std::string tag = event.value("tag", "");
  const auto held = r.notifications.find(tag);
  if (held == r.notifications.end()) {
    record({{"event", "notification-close"}, {"tag", tag}, {"handlers", 0}});
    return;
  }
  Notification *closed = held->second;
  r.notifications.erase(held);
  const int handlers = raise(Notification::event(closed), closed, nullptr);
  record(
      {{"event", "notification-close"}, {"tag", tag}, {"handlers", handlers}});
  release(closed);
}

// {"type": "basic-authentication", "uri", "challenge"}: a server's
// challenge; what the handlers answered, and whether the runtime's own
// dialog would ask the user.
void basicAuthentication(const json &event) {
  raiseWith("BasicAuthenticationRequested", runtime().webview,
            make<AuthenticationArgs>(
                textOf(event, "uri"),
                textOf(event, "challenge", L"Basic realm=\"x\"")),
            [](auto &args, int handlers) {
              const auto &response = *args.response;
              json played = {{"event", "basic-authentication"},
                             {"handlers", handlers},
                             {"cancel", args.cancel},
                             {"dialog", !args.cancel && !response.userName &&
                                            !response.password}};
              if (response.userName) {
                played["user_name"] = utf8(response.userName->c_str());
              }
              if (response.password) {
                played["password"] = utf8(response.password->c_str());
              }
              record(played);
            });
}

// {"type": "accelerator-key", "key": virtual key, "kind": "key-down" |
// "key-up" | "system-key-down" | "system-key-up", "repeat": bool}: raised on
// the controller; whether the browser would act on the key.
void acceleratorKey(const json &event) {
  static const std::map<std::string, COREWEBVIEW2_KEY_EVENT_KIND> kinds = {
      {"key-down", COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN},
      {"key-up", COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP},
      {"system-key-down", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN},
      {"system-key-up", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP}};
  Runtime &r = runtime();
  const std::string kind = event.value("kind", "key-down");
  const bool repeat = event.value("repeat", false);
  COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
  status.RepeatCount = 1;
  status.WasKeyDown = repeat;
  status.IsKeyReleased = kind.ends_with("up");
  // Bit 30: the key was down before; bit 31: it is being released.
  const INT lParam = 1 | (repeat ? 1 << 30 : 0) |
                     (status.IsKeyReleased ? static_cast<INT>(1U << 31) : 0);
  auto &settings = r.webview->settings->values;
  const bool browserKeys =
      !settings.contains("AreBrowserAcceleratorKeysEnabled") ||
      settings["AreBrowserAcceleratorKeysEnabled"];
  raiseWith("AcceleratorKeyPressed", r.controller,
            make<AcceleratorKeyArgs>(kinds.at(kind), event.value("key", 0U),
                                     lParam, status, browserKeys),
            [](auto &args, int handlers) {
              record({{"event", "accelerator-key"},
                      {"key", args.key},
                      {"handlers", handlers},
                      {"handled", args.handled},
                      {"browser_acts", !args.handled && args.browserKeys}});
            });
}

// {"type": "process-failed", "kind", "reason", "exit_code", "description"}:
// one of the runtime's processes ended, with what COREWEBVIEW2_PROCESS_
// FAILED_KIND documents of each kind: after the browser process "the WebView
// automatically moves to the Closed state"; the main frame's render process
// is "created automatically and navigated to an error page"; the others are
// recreated by the runtime and need nothing of the app.
void processFailed(const json &event) {
  static const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND> kinds = {
      {"browser-process-exited",
       COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
      {"render-process-exited",
       COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
      {"render-process-unresponsive",
       COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
      {"frame-render-process-exited",
       COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED},
      {"utility-process-exited",
       COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED},
      {"sandbox-helper-process-exited",
       COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED},
      {"gpu-process-exited",
       COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
      {"unknown-process-exited",
       COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED}};
  static const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_REASON>
      reasons = {
          {"unexpected", COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED},
          {"unresponsive", COREWEBVIEW2_PROCESS_FAILED_REASON_UNRESPONSIVE},
          {"terminated", COREWEBVIEW2_PROCESS_FAILED_REASON_TERMINATED},
          {"crashed", COREWEBVIEW2_PROCESS_FAILED_REASON_CRASHED},
          {"launch-failed", COREWEBVIEW2_PROCESS_FAILED_REASON_LAUNCH_FAILED},
          {"out-of-memory", COREWEBVIEW2_PROCESS_FAILED_REASON_OUT_OF_MEMORY}};
  const std::string kind = event.value("kind", "render-process-exited");
  auto *args = make<ProcessFailedArgs>(
      kinds.at(kind), reasons.at(event.value("reason", "crashed")),
      event.value("exit_code", 0), textOf(event, "description"));
  Runtime &r = runtime();
  raiseWith("ProcessFailed", r.webview, args, [&](auto &, int handlers) {
    record(
        {{"event", "process-failed"}, {"kind", kind}, {"handlers", handlers}});
  });
  if (kind == "browser-process-exited" && r.controller != nullptr) {
    close(*r.controller);
  } else if (kind == "render-process-exited") {
    auto *loading = make<ContentLoadingArgs>(++r.navigationId, true);
    post([loading] {
      if (runtime().webview != nullptr && !runtime().webview->closed) {
        raiseWith("ContentLoading", runtime().webview, loading,
                  [](auto &, int) {});
      } else {
        release(loading);
      }
    });
  }
}

// The main frame's render process stalled: "The ProcessFailed event will
// continue to be raised every few seconds until the renderer process has
// become responsive again" (COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_
// UNRESPONSIVE). Reported from a timer of the UI thread, so that a report
// comes inside any message loop that runs there, a message box's included.
UINT_PTR &stallTimer() {
  static UINT_PTR timer = 0;
  return timer;
}

void endStall() {
  if (stallTimer() != 0) {
    KillTimer(nullptr, stallTimer());
    stallTimer() = 0;
  }
}

void CALLBACK reportStall(HWND, UINT, UINT_PTR, DWORD) {
  if (runtime().webview == nullptr || runtime().webview->closed) {
    endStall();
    return;
  }
  processFailed({{"kind", "render-process-unresponsive"},
                 {"reason", "unresponsive"},
                 {"exit_code", 0}});
}

// {"type": "render-process-stall", "every_ms": n}: reported at once, then
// every n milliseconds (2000 unless given: "every few seconds") until
// {"type": "render-process-responsive"} or the view's close.
void renderProcessStall(const json &event) {
  endStall();
  reportStall(nullptr, 0, 0, 0);
  stallTimer() =
      SetTimer(nullptr, 0, event.value("every_ms", 2000U), reportStall);
}

void renderProcessResponsive(const json &) {
  endStall();
  record({{"event", "render-process-responsive"}});
}

// {"type": "ui-thread-stops", "until": name}: the UI thread, which runs the
// program's handlers and all the runtime's work ("the WebView2 environment
// and all other WebView2 objects are single threaded"), answers no message
// until the file of that name is in the test's folder, as when a call there
// never returns.
void uiThreadStops(const json &event) {
  const std::wstring until =
      standinFile(utf16(event.value("until", "")).c_str());
  record({{"event", "ui-thread-stopped"}});
  while (GetFileAttributesW(until.c_str()) == INVALID_FILE_ATTRIBUTES) {
    Sleep(50);
  }
  record({{"event", "ui-thread-answers"}});
}

// {"type": "dpi-changed", "dpi": n, "suggested": [left, top, right,
// bottom]}: what Windows sends the window when it moves to a screen of
// another scale, or the scale changes; the window afterwards is recorded.
void dpiChanged(const json &event) {
  const HWND window = GetAncestor(runtime().parent, GA_ROOT);
  const int dpi = event.value("dpi", 96);
  const json given = event.value("suggested", json::array({0, 0, 0, 0}));
  RECT suggested{given[0].get<LONG>(), given[1].get<LONG>(),
                 given[2].get<LONG>(), given[3].get<LONG>()};
  SendMessageW(window, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi),
               reinterpret_cast<LPARAM>(&suggested));
  record({{"event", "dpi-changed"}, {"window", windowState(window)}});
}

void playEvent(const json &event) {
  static const std::map<std::string, void (*)(const json &)> players = {
      {"web-message", webMessage},
      {"navigation-starting", navigationStarting},
      {"launching-external-uri-scheme", launchingExternalUriScheme},
      {"new-window", newWindow},
      {"window-close-requested", windowCloseRequested},
      {"download", download},
      {"context-menu", contextMenu},
      {"permission", permission},
      {"permission-readings", permissionReadingsEvent},
      {"screen-capture", screenCapture},
      {"document-request", documentRequest},
      {"same-document-navigation", sameDocumentNavigation},
      {"notification", notification},
      {"notification-close", notificationClose},
      {"process-failed", processFailed},
      {"render-process-stall", renderProcessStall},
      {"render-process-responsive", renderProcessResponsive},
      {"ui-thread-stops", uiThreadStops},
      {"basic-authentication", basicAuthentication},
      {"accelerator-key", acceleratorKey},
      {"dpi-changed", dpiChanged}};
  const auto found = players.find(event.value("type", ""));
  if (found == players.end()) {
    record({{"event", "unknown"}, {"given", event}});
    return;
  }
  if (runtime().webview == nullptr || runtime().webview->closed) {
    record({{"event", "not-played"}, {"given", event}});
    return;
  }
  found->second(event);
}

// {"type": "complete", "result": ...}: the held start-up step answers.
void resumeHeld(const json &command) {
  Runtime &r = runtime();
  const std::string step = r.start.value("hold", "");
  const HRESULT outcome = command.contains("result")
                              ? hresultOf(command["result"])
                              : stepResult(step.c_str());
  if (step == "controller") {
    settleController(outcome);
  } else if (r.heldEnvironment) {
    const auto answer = std::move(r.heldEnvironment);
    r.heldEnvironment = nullptr;
    answer(outcome);
  }
}

void pollInbox() {
  Runtime &r = runtime();
  static const std::wstring path = standinFile(L"inbox.jsonl");
  const std::string text = readFile(path);
  std::size_t end = 0;
  while ((end = text.find('\n', r.inboxRead)) != std::string::npos) {
    const std::string line = text.substr(r.inboxRead, end - r.inboxRead);
    r.inboxRead = end + 1;
    const json event = json::parse(line, nullptr, false);
    if (event.is_discarded()) {
      record({{"event", "unreadable"}, {"line", line}});
    } else if (event.value("type", "") == "complete") {
      resumeHeld(event);
    } else {
      r.events.push_back(event);
    }
  }
  while (r.ready && !r.events.empty()) {
    const json event = r.events.front();
    r.events.pop_front();
    playEvent(event);
  }
}

void loadScript() {
  Runtime &r = runtime();
  if (r.scriptRead) {
    return;
  }
  r.scriptRead = true;
  const json script =
      json::parse(readFile(standinFile(L"script.json")), nullptr, false);
  if (!script.is_object()) {
    return;
  }
  r.start = script.value("start", json::object());
  for (const auto &event : script.value("events", json::array())) {
    r.events.push_back(event);
  }
}

// With {"hold": "environment", "answer_on_close": true} the held answer is
// posted as the window is asked to close: it is queued when the window goes.
LRESULT CALLBACK closeWatch(int code, WPARAM wp, LPARAM lp) {
  const auto *message = reinterpret_cast<const CWPSTRUCT *>(lp);
  if (code == HC_ACTION && message->message == WM_CLOSE &&
      runtime().heldEnvironment) {
    post([] { resumeHeld(json::object()); });
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

// The message-only windows of this process but the stand-in's own.
json messageWindows() {
  json found = json::array();
  HWND window = nullptr;
  while ((window = FindWindowExW(HWND_MESSAGE, window, nullptr, nullptr)) !=
         nullptr) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || window == runtime().clock) {
      continue;
    }
    wchar_t name[256];
    found.push_back(
        utf8(std::wstring(name, GetClassNameW(window, name, 256)).c_str()));
  }
  return found;
}

} // namespace

namespace {

// What the program asks of the browser process, where it gives options:
// its command-line arguments ("--disable-spell-checking" would turn the
// engine's spell checker off) and the language of its own text.
void recordEnvironmentOptions(IUnknown *options) {
  ICoreWebView2EnvironmentOptions *given = nullptr;
  if (options == nullptr ||
      FAILED(options->lpVtbl->QueryInterface(
          options, IID_ICoreWebView2EnvironmentOptions,
          reinterpret_cast<void **>(&given))) ||
      given == nullptr) {
    return;
  }
  LPWSTR arguments = nullptr, language = nullptr;
  given->lpVtbl->get_AdditionalBrowserArguments(given, &arguments);
  given->lpVtbl->get_Language(given, &language);
  record({{"call", "environment-options"},
          {"browser_arguments", utf8(arguments)},
          {"language", utf8(language)}});
  CoTaskMemFree(arguments);
  CoTaskMemFree(language);
  given->lpVtbl->Release(given);
}

} // namespace

// The runtime's entry, as the WebView2 loader calls it.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool checkRunningInstance, int runtimeType, PCWSTR userDataFolder,
        IUnknown *options,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler *handler) {
  // The loader frees the library when this returns; the runtime stays.
  HMODULE self = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
      reinterpret_cast<LPCWSTR>(&CreateWebViewEnvironmentWithOptionsInternal),
      &self);
  Runtime &r = runtime();
  startClock();
  loadScript();
  loadPermissionStore(userDataFolder);
  record({{"call", "CreateWebViewEnvironmentWithOptionsInternal"},
          {"check_running_instance", checkRunningInstance},
          {"runtime_type", runtimeType},
          {"user_data_folder", utf8(userDataFolder)},
          {"options", options != nullptr}});
  recordEnvironmentOptions(options);
  const HRESULT result = stepResult("create");
  if (FAILED(result)) {
    return result;
  }
  auto done = completion(handler, "CreateCoreWebView2EnvironmentWithOptions");
  auto answer = [done, folder = std::wstring(userDataFolder != nullptr
                                                 ? userDataFolder
                                                 : L"")](HRESULT outcome) {
    record(
        {{"event", "environment-completed"}, {"result", hresultText(outcome)}});
    if (FAILED(outcome)) {
      done(outcome, nullptr);
      return;
    }
    auto *environment = make<Environment>(folder);
    done(outcome, environment);
    release(environment);
  };
  if (held("environment")) {
    r.heldEnvironment = answer;
    if (r.start.value("answer_on_close", false)) {
      SetWindowsHookExW(WH_CALLWNDPROC, closeWatch, nullptr,
                        GetCurrentThreadId());
    }
  } else {
    post([answer] { answer(stepResult("environment")); });
  }
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  return S_FALSE;
}

// At the process's end: what the program never let go of, and the windows it
// never destroyed. Nothing when the runtime never started.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH && runtime().clock != nullptr) {
    json live = json::array();
    for (const auto &[object, life] : lives()) {
      live.push_back(
          {{"interface", life.name}, {"references", life.references}});
    }
    record({{"event", "exit"},
            {"live", live},
            {"message_windows", messageWindows()}});
  }
  return TRUE;
}
