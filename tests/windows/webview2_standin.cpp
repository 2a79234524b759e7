// Stands for the Microsoft Edge WebView2 Runtime in the Windows tests: the
// real runtime cannot run under Wine. Built as EmbeddedBrowserWebView.dll and
// registered where the webview library's loader looks for the runtime, it
// implements the COM interfaces the library and the program call, records
// every call and plays scripted events. It draws nothing and runs no script.
//
// The test drives it through the folder in WEBVIEW2_STANDIN_DIR:
//   script.json   read when the runtime is asked for an environment: how
//                 start-up goes ("start", see startStep) and the events to
//                 play once the engine is ready ("events");
//   inbox.jsonl   polled: one event per line, appended by the test while the
//                 program runs; played in order, once the engine is ready;
//   record.jsonl  written: one JSON object per call ({"call": ...}) and per
//                 event played ({"event": ..., with what the handlers did}).
// The events (see playEvent) are the runtime's own: web messages, navigation
// starts, new-window, download, context-menu and permission requests. A call
// of a method the stand-in does not implement is recorded as
// {"call": "unimplemented", "interface": ..., "slot": <vtable index>} and
// answered with E_NOTIMPL.
//
// Every object lives until the process ends: reference counts are answered,
// never acted on.

#define CINTERFACE
#include <windows.h>

#include "WebView2.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <deque>
#include <functional>
#include <map>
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

template <class T, std::size_t I> HRESULT STDMETHODCALLTYPE unimplemented() {
  record({{"call", "unimplemented"}, {"interface", T::name}, {"slot", I}});
  return E_NOTIMPL;
}

template <class T, std::size_t... I>
void fillStubs(Slot *slots, std::index_sequence<I...>) {
  ((slots[I] = reinterpret_cast<Slot>(&unimplemented<T, I>)), ...);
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

// The vtable of T: T::Vtbl with stubs, IUnknown, then T::implement's slots.
template <class T> const typename T::Vtbl *vtableOf() {
  static const typename T::Vtbl table = [] {
    typename T::Vtbl v{};
    fillStubs<T>(reinterpret_cast<Slot *>(&v),
                 std::make_index_sequence<sizeof v / sizeof(Slot)>());
    v.QueryInterface = [](auto *self, REFIID iid, void **out) -> HRESULT {
      if (out == nullptr) {
        return E_POINTER;
      }
      *out = answers<T>(iid) ? self : nullptr;
      return *out != nullptr ? S_OK : E_NOINTERFACE;
    };
    v.AddRef = [](auto *) -> ULONG { return 2; };
    v.Release = [](auto *) -> ULONG { return 1; };
    T::implement(v);
    return v;
  }();
  return &table;
}

template <class T> T &self(void *object) { return *static_cast<T *>(object); }

// The fields after those given keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
template <class T, class... Args> T *make(Args &&...args) {
  return new T{vtableOf<T>(), std::forward<Args>(args)...};
}
#pragma GCC diagnostic pop

// The handlers the library and the program give: Invoke is the first slot
// after IUnknown's, with (sender, args) for events and (result, object) for
// completions.
struct EventHandlerVtbl {
  void *queryInterface;
  ULONG(STDMETHODCALLTYPE *AddRef)(void *self);
  ULONG(STDMETHODCALLTYPE *Release)(void *self);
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

} // namespace

namespace {

// The runtime's state --------------------------------------------------------

struct Environment;
struct Controller;
struct WebView;
struct Settings;

struct Runtime {
  json start = json::object();
  std::deque<json> events;
  HWND parent = nullptr;
  HWND clock = nullptr;
  std::map<UINT_PTR, std::function<void()>> timers;
  UINT_PTR nextTimer = 1;
  std::map<std::string, std::vector<std::pair<INT64, EventHandler *>>> handlers;
  INT64 nextToken = 1;
  bool ready = false;
  std::size_t inboxRead = 0;
  // The completion a held start-up step owes, played by {"type":"complete"}.
  std::function<void(HRESULT)> held;
  std::wstring source;
  UINT64 navigationId = 0;
  Environment *environment = nullptr;
  Controller *controller = nullptr;
  WebView *webview = nullptr;
};

Runtime &runtime() {
  static Runtime state;
  return state;
}

constexpr UINT_PTR inboxTimer = 0x7FFF0000;

void pollInbox();

LRESULT CALLBACK clockProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  if (message != WM_TIMER) {
    return DefWindowProcW(window, message, wp, lp);
  }
  if (wp == inboxTimer) {
    pollInbox();
    return 0;
  }
  KillTimer(window, wp);
  auto &timers = runtime().timers;
  const auto found = timers.find(wp);
  if (found != timers.end()) {
    const std::function<void()> run = std::move(found->second);
    timers.erase(found);
    run();
  }
  return 0;
}

// Runs fn on the UI thread's message loop, as the runtime calls back: never
// inside the call that asked for it.
void later(UINT milliseconds, std::function<void()> fn) {
  Runtime &r = runtime();
  const UINT_PTR id = r.nextTimer++;
  r.timers.emplace(id, std::move(fn));
  SetTimer(r.clock, id, milliseconds, nullptr);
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
  SetTimer(r.clock, inboxTimer, 50, nullptr);
}

UINT stepDelay() { return runtime().start.value("delay_ms", 0U); }

HRESULT stepResult(const char *step) {
  const json &start = runtime().start;
  return start.contains(step) ? hresultOf(start[step]) : S_OK;
}

// Whether the start-up step waits for the test (or for its window's end).
bool held(const char *step) {
  return runtime().start.value("hold", "") == step;
}

// Event handlers ----------------------------------------------------------

HRESULT addHandler(const char *event, void *handler,
                   EventRegistrationToken *token) {
  Runtime &r = runtime();
  record({{"call", std::string("add_") + event}});
  if (handler == nullptr || token == nullptr) {
    return E_INVALIDARG;
  }
  token->value = r.nextToken++;
  // As the runtime does, it keeps a reference to each handler until the
  // handler is removed: a caller may release its own right after adding.
  auto *kept = static_cast<EventHandler *>(handler);
  kept->lpVtbl->AddRef(kept);
  r.handlers[event].emplace_back(token->value, kept);
  return S_OK;
}

HRESULT removeHandler(const char *event, EventRegistrationToken token) {
  record({{"call", std::string("remove_") + event}});
  auto &list = runtime().handlers[event];
  std::erase_if(list, [&](const auto &entry) {
    if (entry.first != token.value) {
      return false;
    }
    entry.second->lpVtbl->Release(entry.second);
    return true;
  });
  return S_OK;
}

// Calls each handler of the event in the order they were added; how many.
int raise(const char *event, void *sender, void *args) {
  const auto list = runtime().handlers[event];
  for (const auto &entry : list) {
    entry.second->lpVtbl->Invoke(entry.second, sender, args);
  }
  return static_cast<int>(list.size());
}

} // namespace

namespace {

// Small objects -------------------------------------------------------------

struct Deferral {
  using Vtbl = ICoreWebView2DeferralVtbl;
  static constexpr const char *name = "ICoreWebView2Deferral";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2Deferral};
  }
  const Vtbl *lpVtbl;
  std::string event;

  static void implement(Vtbl &v) {
    v.Complete = [](auto *me) -> HRESULT {
      record(
          {{"call", "Deferral.Complete"}, {"event", self<Deferral>(me).event}});
      return S_OK;
    };
  }
};

HRESULT giveDeferral(const std::string &event, ICoreWebView2Deferral **out) {
  record({{"call", "GetDeferral"}, {"event", event}});
  *out = reinterpret_cast<ICoreWebView2Deferral *>(make<Deferral>(event));
  return S_OK;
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
      self<NewWindowArgs>(me).newWindowGiven = window != nullptr;
      return S_OK;
    };
    v.get_NewWindow = [](auto *, ICoreWebView2 **out) -> HRESULT {
      *out = nullptr;
      return S_OK;
    };
    v.GetDeferral = [](auto *, ICoreWebView2Deferral **out) -> HRESULT {
      return giveDeferral("new-window", out);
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
    v.GetDeferral = [](auto *, ICoreWebView2Deferral **out) -> HRESULT {
      return giveDeferral("permission", out);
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

  static void implement(Vtbl &v) {
    v.get_DownloadOperation =
        [](auto *me, ICoreWebView2DownloadOperation **out) -> HRESULT {
      *out = reinterpret_cast<ICoreWebView2DownloadOperation *>(
          self<DownloadArgs>(me).operation);
      return S_OK;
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
    v.GetDeferral = [](auto *, ICoreWebView2Deferral **out) -> HRESULT {
      return giveDeferral("download", out);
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
      *out = reinterpret_cast<ICoreWebView2ContextMenuItem *>(items[index]);
      return S_OK;
    };
    v.RemoveValueAtIndex = [](auto *me, UINT32 index) -> HRESULT {
      auto &items = self<MenuItems>(me).items;
      if (index >= items.size()) {
        return E_INVALIDARG;
      }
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

  static void implement(Vtbl &v) {
    v.get_MenuItems =
        [](auto *me, ICoreWebView2ContextMenuItemCollection **out) -> HRESULT {
      *out = reinterpret_cast<ICoreWebView2ContextMenuItemCollection *>(
          self<MenuArgs>(me).items);
      return S_OK;
    };
    v.get_ContextMenuTarget =
        [](auto *me, ICoreWebView2ContextMenuTarget **out) -> HRESULT {
      *out = reinterpret_cast<ICoreWebView2ContextMenuTarget *>(
          self<MenuArgs>(me).target);
      return S_OK;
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
    v.GetDeferral = [](auto *, ICoreWebView2Deferral **out) -> HRESULT {
      return giveDeferral("context-menu", out);
    };
  }
};

} // namespace

namespace {

// The browser ---------------------------------------------------------------

#define STANDIN_EVENT(Name)                                                    \
  v.add_##Name = [](auto *, auto *handler,                                     \
                    EventRegistrationToken *token) -> HRESULT {                \
    return addHandler(#Name, handler, token);                                  \
  };                                                                           \
  v.remove_##Name = [](auto *, EventRegistrationToken token) -> HRESULT {      \
    return removeHandler(#Name, token);                                        \
  }

void startNavigation(const std::wstring &uri, bool userInitiated,
                     bool redirected);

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

  static HRESULT recordText(const char *call, const char *key, LPCWSTR text) {
    record({{"call", call}, {key, utf8(text)}});
    return S_OK;
  }

  static void implementPage(Vtbl &v) {
    v.get_Settings = [](auto *me, ICoreWebView2Settings **out) -> HRESULT {
      record({{"call", "get_Settings"}});
      const HRESULT result = stepResult("settings");
      *out = SUCCEEDED(result) ? reinterpret_cast<ICoreWebView2Settings *>(
                                     self<WebView>(me).settings)
                               : nullptr;
      return result;
    };
    v.get_Source = [](auto *, LPWSTR *out) -> HRESULT {
      return giveString(runtime().source, out);
    };
    v.Navigate = [](auto *, LPCWSTR uri) -> HRESULT {
      recordText("Navigate", "uri", uri);
      const std::wstring target = uri != nullptr ? uri : L"";
      later(0, [target] { startNavigation(target, false, false); });
      return S_OK;
    };
    v.NavigateToString = [](auto *, LPCWSTR html) -> HRESULT {
      return recordText("NavigateToString", "html", html);
    };
    v.AddScriptToExecuteOnDocumentCreated = [](auto *, LPCWSTR script,
                                               auto *handler) -> HRESULT {
      recordText("AddScriptToExecuteOnDocumentCreated", "script", script);
      later(0, [handler] { complete(handler, S_OK, L"1"); });
      return S_OK;
    };
    v.RemoveScriptToExecuteOnDocumentCreated = [](auto *,
                                                  LPCWSTR id) -> HRESULT {
      return recordText("RemoveScriptToExecuteOnDocumentCreated", "id", id);
    };
    v.ExecuteScript = [](auto *, LPCWSTR script, auto *handler) -> HRESULT {
      recordText("ExecuteScript", "script", script);
      later(0, [handler] { complete(handler, S_OK, L"null"); });
      return S_OK;
    };
    v.PostWebMessageAsJson = [](auto *, LPCWSTR message) -> HRESULT {
      return recordText("PostWebMessageAsJson", "message", message);
    };
    v.PostWebMessageAsString = [](auto *, LPCWSTR message) -> HRESULT {
      return recordText("PostWebMessageAsString", "message", message);
    };
    v.Reload = [](auto *) -> HRESULT {
      return recordText("Reload", "uri", L"");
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
    STANDIN_EVENT(SaveAsUIShowing);
    STANDIN_EVENT(SaveFileSecurityCheckStarting);
  }
};

struct Controller {
  using Vtbl = ICoreWebView2Controller4Vtbl;
  static constexpr const char *name = "ICoreWebView2Controller4";
  static std::vector<const IID *> iids() {
    return {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2,
            &IID_ICoreWebView2Controller3, &IID_ICoreWebView2Controller4};
  }
  const Vtbl *lpVtbl;
  RECT bounds{};
  bool visible = true;

  static void implement(Vtbl &v) {
    v.get_CoreWebView2 = [](auto *, ICoreWebView2 **out) -> HRESULT {
      record({{"call", "get_CoreWebView2"}});
      const HRESULT result = stepResult("core_webview");
      *out = SUCCEEDED(result)
                 ? reinterpret_cast<ICoreWebView2 *>(runtime().webview)
                 : nullptr;
      return result;
    };
    v.put_Bounds = [](auto *me, RECT bounds) -> HRESULT {
      record(
          {{"call", "put_Bounds"},
           {"bounds", {bounds.left, bounds.top, bounds.right, bounds.bottom}},
           {"window", windowState(runtime().parent)}});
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
    v.MoveFocus = [](auto *, COREWEBVIEW2_MOVE_FOCUS_REASON reason) -> HRESULT {
      record({{"call", "MoveFocus"}, {"reason", static_cast<int>(reason)}});
      return S_OK;
    };
    v.get_ParentWindow = [](auto *, HWND *out) -> HRESULT {
      *out = runtime().parent;
      return S_OK;
    };
    v.NotifyParentWindowPositionChanged = [](auto *) -> HRESULT {
      record({{"call", "NotifyParentWindowPositionChanged"}});
      return S_OK;
    };
    v.Close = [](auto *) -> HRESULT {
      record({{"call", "Close"}});
      return S_OK;
    };
    STANDIN_EVENT(ZoomFactorChanged);
    STANDIN_EVENT(MoveFocusRequested);
    STANDIN_EVENT(GotFocus);
    STANDIN_EVENT(LostFocus);
    STANDIN_EVENT(AcceleratorKeyPressed);
  }
};

void finishController(void *handler, HRESULT result);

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
    v.CreateCoreWebView2Controller = [](auto *, HWND parent,
                                        auto *handler) -> HRESULT {
      Runtime &r = runtime();
      record({{"call", "CreateCoreWebView2Controller"},
              {"window", windowState(parent)}});
      r.parent = parent;
      const HRESULT result = stepResult("create_controller");
      if (FAILED(result)) {
        return result;
      }
      auto finish = [handler](HRESULT outcome) {
        finishController(handler, outcome);
      };
      if (held("controller")) {
        r.held = finish;
      } else {
        later(stepDelay(), [finish] { finish(stepResult("controller")); });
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

void finishController(void *handler, HRESULT result) {
  Runtime &r = runtime();
  const bool given =
      SUCCEEDED(result) && !r.start.value("no_controller", false);
  record({{"event", "controller-completed"},
          {"result", hresultText(result)},
          {"controller", given}});
  complete(handler, result, given ? r.controller : nullptr);
  if (given) {
    r.ready = true;
    later(0, pollInbox);
  }
}

void finishEnvironment(void *handler, HRESULT result) {
  Runtime &r = runtime();
  record({{"event", "environment-completed"}, {"result", hresultText(result)}});
  complete(handler, result, SUCCEEDED(result) ? r.environment : nullptr);
}

} // namespace

namespace {

// Events ----------------------------------------------------------------------

std::wstring textOf(const json &event, const char *key,
                    const std::wstring &otherwise = {}) {
  return event.contains(key) ? utf16(event[key].get<std::string>()) : otherwise;
}

void startNavigation(const std::wstring &uri, bool userInitiated,
                     bool redirected) {
  Runtime &r = runtime();
  auto *args = make<NavigationArgs>(uri, userInitiated, redirected);
  args->id = ++r.navigationId;
  const int handlers = raise("NavigationStarting", r.webview, args);
  if (!args->cancel) {
    r.source = uri;
  }
  record({{"event", "navigation-starting"},
          {"uri", utf8(uri.c_str())},
          {"user_initiated", userInitiated},
          {"redirected", redirected},
          {"handlers", handlers},
          {"cancel", args->cancel}});
}

// {"type": "web-message", "string": text | "json": text, "source": uri}:
// a page's chrome.webview.postMessage; "string" for a string, "json" for
// anything else, as the runtime serialises it. "source" defaults to the page.
void webMessage(const json &event) {
  Runtime &r = runtime();
  auto *args = make<WebMessageArgs>(textOf(event, "source", r.source));
  if (event.contains("string")) {
    args->asString = textOf(event, "string");
    args->asJson = utf16(json(event["string"]).dump());
  } else {
    args->asJson = textOf(event, "json");
  }
  record({{"event", "web-message"},
          {"handlers", raise("WebMessageReceived", r.webview, args)}});
}

// {"type": "navigation-starting", "uri", "user_initiated", "redirected"}.
void navigationStarting(const json &event) {
  startNavigation(textOf(event, "uri"), event.value("user_initiated", false),
                  event.value("redirected", false));
}

// {"type": "new-window", "uri", "user_initiated", "name"}.
void newWindow(const json &event) {
  auto *args = make<NewWindowArgs>(textOf(event, "uri"), textOf(event, "name"),
                                   event.value("user_initiated", false));
  const int handlers = raise("NewWindowRequested", runtime().webview, args);
  record({{"event", "new-window"},
          {"handlers", handlers},
          {"handled", args->handled},
          {"new_window", args->newWindowGiven},
          // Unhandled, the runtime would open a window of its own.
          {"window_opened", !args->handled && !args->newWindowGiven}});
}

// {"type": "download", "uri", "content_disposition", "mime_type"}.
void download(const json &event) {
  auto *operation = make<DownloadOperation>(
      textOf(event, "uri"), textOf(event, "content_disposition"),
      textOf(event, "mime_type"));
  auto *args = make<DownloadArgs>(operation, L"C:\\users\\Downloads\\file");
  const int handlers = raise("DownloadStarting", runtime().webview, args);
  const bool cancelled = args->cancel || operation->cancelled;
  record({{"event", "download"},
          {"handlers", handlers},
          {"cancel", cancelled},
          {"handled", args->handled},
          {"result_path", utf8(args->resultPath.c_str())},
          {"saved", !cancelled}});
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
  const int handlers = raise("ContextMenuRequested", runtime().webview, args);
  json kept = json::array();
  for (const MenuItem *item : items->items) {
    kept.push_back(utf8(item->itemName.c_str()));
  }
  record({{"event", "context-menu"},
          {"handlers", handlers},
          {"handled", args->handled},
          {"items", kept},
          {"selected_command_id", args->selected}});
}

// {"type": "permission", "kind": "clipboard-read" | ..., "uri",
// "user_initiated"}.
void permission(const json &event) {
  static const std::map<std::string, COREWEBVIEW2_PERMISSION_KIND> kinds = {
      {"microphone", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE},
      {"camera", COREWEBVIEW2_PERMISSION_KIND_CAMERA},
      {"geolocation", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION},
      {"notifications", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS},
      {"clipboard-read", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ}};
  auto *args =
      make<PermissionArgs>(textOf(event, "uri", runtime().source),
                           kinds.at(event.value("kind", "clipboard-read")),
                           event.value("user_initiated", true));
  static const char *states[] = {"default", "allow", "deny"};
  record({{"event", "permission"},
          {"handlers", raise("PermissionRequested", runtime().webview, args)},
          {"state", states[args->state]},
          {"handled", args->handled}});
}

void playEvent(const json &event) {
  static const std::map<std::string, void (*)(const json &)> players = {
      {"web-message", webMessage},
      {"navigation-starting", navigationStarting},
      {"new-window", newWindow},
      {"download", download},
      {"context-menu", contextMenu},
      {"permission", permission}};
  const auto found = players.find(event.value("type", ""));
  if (found == players.end()) {
    record({{"event", "unknown"}, {"given", event}});
    return;
  }
  found->second(event);
}

// A held start-up step goes on when the test says so, or ends with E_ABORT
// once its window is gone, as the runtime's does.
void resumeHeld(const json *command) {
  Runtime &r = runtime();
  if (!r.held) {
    return;
  }
  HRESULT outcome = E_ABORT;
  if (command != nullptr) {
    outcome = command->contains("result")
                  ? hresultOf((*command)["result"])
                  : stepResult(r.start.value("hold", "").c_str());
  } else if (r.parent == nullptr || IsWindow(r.parent)) {
    return;
  }
  const auto resume = std::move(r.held);
  r.held = nullptr;
  resume(outcome);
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
      resumeHeld(&event);
    } else {
      r.events.push_back(event);
    }
  }
  resumeHeld(nullptr);
  while (r.ready && !r.events.empty()) {
    const json event = r.events.front();
    r.events.pop_front();
    playEvent(event);
  }
}

void loadScript() {
  Runtime &r = runtime();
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
  record({{"call", "CreateWebViewEnvironmentWithOptionsInternal"},
          {"check_running_instance", checkRunningInstance},
          {"runtime_type", runtimeType},
          {"user_data_folder", utf8(userDataFolder)},
          {"options", options != nullptr}});
  const HRESULT result = stepResult("create");
  if (FAILED(result)) {
    return result;
  }
  r.environment =
      make<Environment>(userDataFolder != nullptr ? userDataFolder : L"");
  r.controller = make<Controller>();
  r.webview = make<WebView>();
  auto finish = [handler](HRESULT outcome) {
    finishEnvironment(handler, outcome);
  };
  if (held("environment")) {
    r.held = finish;
  } else {
    later(stepDelay(), [finish] { finish(stepResult("environment")); });
  }
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() {
  return S_FALSE;
}
