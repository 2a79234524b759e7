#include "desktop/notifications_windows.hpp"

#include "links/application_origin.hpp"
#include "windows/webview2_event_handler.hpp"

#include <shellapi.h>

#include <memory>

namespace {

// What the notification area sends the icon's window, and the one icon.
constexpr UINT iconMessage = WM_APP + 1;
constexpr UINT iconId = 1;
constexpr const wchar_t *receiverClass = L"desktop-shell-notifications";

std::wstring wideText(ICoreWebView2Notification *notification,
                      HRESULT (ICoreWebView2Notification::*get)(LPWSTR *)) {
  LPWSTR text = nullptr;
  std::wstring wide;
  if (SUCCEEDED((notification->*get)(&text)) && text != nullptr) {
    wide = text;
  }
  CoTaskMemFree(text);
  return wide;
}

// Into a fixed field of the shell's structure, cut short where it must be,
// never inside a surrogate pair.
template <std::size_t N>
void copyClipped(wchar_t (&field)[N], std::wstring text) {
  if (text.size() >= N) {
    text.resize(N - 1);
    if (IS_HIGH_SURROGATE(text.back())) {
      text.pop_back();
    }
  }
  text.copy(field, text.size());
  field[text.size()] = L'\0';
}

// The icon in the notification area and the one notification its balloon
// shows; the shell shows one balloon at a time, so a newer notification
// takes the older one's place. Owned by the runtime's handler, so it goes
// with the window's view.
class NotificationBalloon
    : public std::enable_shared_from_this<NotificationBalloon> {
public:
  explicit NotificationBalloon(HWND window);
  ~NotificationBalloon();
  NotificationBalloon(const NotificationBalloon &) = delete;
  NotificationBalloon &operator=(const NotificationBalloon &) = delete;

  bool show(ICoreWebView2Notification *notification);
  void onIconMessage(WORD event);
  void onCloseRequested(ICoreWebView2Notification *notification);
  void onTaskbarCreated();

private:
  NOTIFYICONDATAW iconData() const;
  NOTIFYICONDATAW balloonOf(ICoreWebView2Notification *notification) const;
  bool addIcon(NOTIFYICONDATAW data) const;
  void end(bool reportClosed);
  void reportShown();
  void bringWindowToFront() const;

  HWND window;
  HWND receiver = nullptr;
  ComPointer<ICoreWebView2Notification> current;
  // What the icon was added with, for a new notification area; and whether
  // the shell said it showed the balloon.
  NOTIFYICONDATAW added{};
  bool shown = false;
  EventRegistrationToken closeToken{};
};

// "When the taskbar is created, it registers a message with the
// TaskbarCreated string and then broadcasts this message to all top-level
// windows": a shell that started again has none of the icons.
UINT taskbarCreated() {
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

LRESULT CALLBACK receiverProcedure(HWND receiver, UINT message, WPARAM wp,
                                   LPARAM lp) {
  auto *balloon = reinterpret_cast<NotificationBalloon *>(
      GetWindowLongPtrW(receiver, GWLP_USERDATA));
  if (message == iconMessage) {
    if (balloon != nullptr) {
      balloon->onIconMessage(LOWORD(lp));
    }
    return 0;
  }
  if (message == taskbarCreated() && message != 0) {
    if (balloon != nullptr) {
      balloon->onTaskbarCreated();
    }
    return 0;
  }
  return DefWindowProcW(receiver, message, wp, lp);
}

// A top-level window that is never shown: a message-only one "does not
// receive broadcast messages", TaskbarCreated among them.
HWND makeReceiver(NotificationBalloon *balloon) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = receiverProcedure;
  wc.hInstance = instance;
  wc.lpszClassName = receiverClass;
  RegisterClassExW(&wc);
  HWND receiver = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                                  receiverClass, nullptr, WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, instance, nullptr);
  if (receiver != nullptr) {
    SetWindowLongPtrW(receiver, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(balloon));
  }
  return receiver;
}

NotificationBalloon::NotificationBalloon(HWND window)
    : window(window), receiver(makeReceiver(this)) {}

NotificationBalloon::~NotificationBalloon() {
  end(false);
  if (receiver != nullptr) {
    DestroyWindow(receiver);
  }
}

NOTIFYICONDATAW NotificationBalloon::iconData() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = receiver;
  data.uID = iconId;
  return data;
}

// The icon and the balloon carry the program's own icon and name; of the
// page's notification only its title and body, as plain text.
NOTIFYICONDATAW
NotificationBalloon::balloonOf(ICoreWebView2Notification *notification) const {
  NOTIFYICONDATAW data = iconData();
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP | NIF_INFO;
  data.uCallbackMessage = iconMessage;
  // The executable's icon resource, the window's own.
  data.hIcon = static_cast<HICON>(LoadImageW(
      GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), IMAGE_ICON,
      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  data.hBalloonIcon = data.hIcon;
  wchar_t name[128] = L"";
  GetWindowTextW(window, name, 128);
  copyClipped(data.szTip, name);
  const std::wstring title =
      wideText(notification, &ICoreWebView2Notification::get_Title);
  std::wstring body =
      wideText(notification, &ICoreWebView2Notification::get_Body);
  // An empty text would take the balloon away instead of showing it.
  if (body.empty()) {
    body = title.empty() ? std::wstring(name) : title;
  }
  copyClipped(data.szInfoTitle, body == title ? std::wstring() : title);
  copyClipped(data.szInfo, body);
  data.dwInfoFlags = NIIF_USER | NIIF_RESPECT_QUIET_TIME;
  return data;
}

// The icon with its balloon, whose events come as NOTIFYICON_VERSION_4
// sends them.
bool NotificationBalloon::addIcon(NOTIFYICONDATAW data) const {
  if (!Shell_NotifyIconW(NIM_ADD, &data)) {
    return false;
  }
  NOTIFYICONDATAW version = iconData();
  version.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &version);
  return true;
}

bool NotificationBalloon::show(ICoreWebView2Notification *notification) {
  if (receiver == nullptr) {
    return false;
  }
  NOTIFYICONDATAW data = balloonOf(notification);
  end(true);
  if (!addIcon(data)) {
    return false;
  }
  added = data;
  shown = false;
  notification->AddRef();
  current.reset(notification);
  auto *closing = new WebView2EventHandler<
      ICoreWebView2NotificationCloseRequestedEventHandler,
      ICoreWebView2Notification, IUnknown>(
      IID_ICoreWebView2NotificationCloseRequestedEventHandler,
      [self = weak_from_this()](ICoreWebView2Notification *sender, IUnknown *) {
        if (auto balloon = self.lock()) {
          balloon->onCloseRequested(sender);
        }
      });
  notification->add_CloseRequested(closing, &closeToken);
  closing->Release();
  return true;
}

// The shell's word on the balloon: shown, a click, or its end by time-out or
// by the user's close button. A balloon the shell keeps back (quiet time,
// the user's focus settings) is never reported shown. NIN_BALLOONHIDE is
// left alone: it follows the icon's own removal, which may come as a newer
// notification takes its place.
void NotificationBalloon::onIconMessage(WORD event) {
  if (!current) {
    return;
  }
  if (event == NIN_BALLOONSHOW) {
    reportShown();
  } else if (event == NIN_BALLOONUSERCLICK) {
    // Only a balloon on the screen is clicked.
    reportShown();
    current->ReportClicked();
    bringWindowToFront();
    end(true);
  } else if (event == NIN_BALLOONTIMEOUT) {
    end(true);
  }
}

void NotificationBalloon::reportShown() {
  if (!shown) {
    shown = true;
    current->ReportShown();
  }
}

// The icon again, in a notification area that started anew, with the balloon
// of the notification that is still current.
void NotificationBalloon::onTaskbarCreated() {
  if (!current) {
    return;
  }
  addIcon(added);
}

// The page closed it itself: it needs no report.
void NotificationBalloon::onCloseRequested(
    ICoreWebView2Notification *notification) {
  if (notification == current.get()) {
    end(false);
  }
}

// The current notification is over: reported closed where the page does
// not know yet and was told it showed ("ReportClosed ... Returns
// ERROR_INVALID_STATE if ReportShown has not been run"), and the icon, there
// only while one is shown, goes with it.
void NotificationBalloon::end(bool reportClosed) {
  if (!current) {
    return;
  }
  current->remove_CloseRequested(closeToken);
  if (reportClosed && shown) {
    current->ReportClosed();
  }
  current.reset();
  NOTIFYICONDATAW data = iconData();
  Shell_NotifyIconW(NIM_DELETE, &data);
}

// The user's click on the balloon lets the program take the foreground.
void NotificationBalloon::bringWindowToFront() const {
  if (IsIconic(window)) {
    ShowWindow(window, SW_RESTORE);
  }
  SetForegroundWindow(window);
}

void onNotificationReceived(ICoreWebView2NotificationReceivedEventArgs *args,
                            const std::shared_ptr<NotificationBalloon> &balloon,
                            const std::string &application) {
  LPWSTR origin = nullptr;
  const bool own = SUCCEEDED(args->get_SenderOrigin(&origin)) &&
                   isApplicationOrigin(application, takeWebView2Text(origin));
  if (!own) {
    // Never granted, so never expected: handled by showing nothing.
    args->put_Handled(TRUE);
    return;
  }
  ICoreWebView2Notification *notification = nullptr;
  if (FAILED(args->get_Notification(&notification)) ||
      notification == nullptr) {
    return;
  }
  ComPointer<ICoreWebView2Notification> owned(notification);
  // Where the balloon cannot show, the runtime shows its own notification.
  // It is reported shown when the shell says it is.
  if (balloon->show(notification)) {
    args->put_Handled(TRUE);
  }
}

} // namespace

void showOwnNotifications(ICoreWebView2 *webview, HWND window,
                          const std::string &application) {
  ICoreWebView2_24 *webview24 = nullptr;
  if (window == nullptr ||
      FAILED(webview->QueryInterface(IID_ICoreWebView2_24,
                                     reinterpret_cast<void **>(&webview24))) ||
      webview24 == nullptr) {
    return;
  }
  auto balloon = std::make_shared<NotificationBalloon>(window);
  auto *handler =
      new WebView2EventHandler<ICoreWebView2NotificationReceivedEventHandler,
                               ICoreWebView2,
                               ICoreWebView2NotificationReceivedEventArgs>(
          IID_ICoreWebView2NotificationReceivedEventHandler,
          [balloon, application](ICoreWebView2 *, auto *args) {
            onNotificationReceived(args, balloon, application);
          });
  EventRegistrationToken token{};
  webview24->add_NotificationReceived(handler, &token);
  handler->Release();
  webview24->Release();
}
