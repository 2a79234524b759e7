#include "desktop/notifications_windows.hpp"

#include "links/application_origin.hpp"
#include "windows/message_window.hpp"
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

private:
  NOTIFYICONDATAW iconData() const;
  NOTIFYICONDATAW balloonOf(ICoreWebView2Notification *notification) const;
  void end(bool reportClosed);
  void bringWindowToFront() const;

  HWND window;
  HWND receiver = nullptr;
  ComPointer<ICoreWebView2Notification> current;
  EventRegistrationToken closeToken{};
};

LRESULT CALLBACK receiverProcedure(HWND receiver, UINT message, WPARAM wp,
                                   LPARAM lp) {
  if (message == iconMessage) {
    auto *balloon = reinterpret_cast<NotificationBalloon *>(
        GetWindowLongPtrW(receiver, GWLP_USERDATA));
    if (balloon != nullptr) {
      balloon->onIconMessage(LOWORD(lp));
    }
    return 0;
  }
  return DefWindowProcW(receiver, message, wp, lp);
}

NotificationBalloon::NotificationBalloon(HWND window)
    : window(window),
      receiver(makeMessageWindow(receiverClass, receiverProcedure, nullptr,
                                 reinterpret_cast<LONG_PTR>(this))) {}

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

bool NotificationBalloon::show(ICoreWebView2Notification *notification) {
  if (receiver == nullptr) {
    return false;
  }
  NOTIFYICONDATAW data = balloonOf(notification);
  end(true);
  if (!Shell_NotifyIconW(NIM_ADD, &data)) {
    return false;
  }
  NOTIFYICONDATAW version = iconData();
  version.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &version);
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

// The shell's word on the balloon: a click, or its end by time-out or by the
// user's close button. NIN_BALLOONHIDE is left alone: it follows the icon's
// own removal, which may come as a newer notification takes its place.
void NotificationBalloon::onIconMessage(WORD event) {
  if (!current) {
    return;
  }
  if (event == NIN_BALLOONUSERCLICK) {
    current->ReportClicked();
    bringWindowToFront();
    end(true);
  } else if (event == NIN_BALLOONTIMEOUT) {
    end(true);
  }
}

// The page closed it itself: it needs no report.
void NotificationBalloon::onCloseRequested(
    ICoreWebView2Notification *notification) {
  if (notification == current.get()) {
    end(false);
  }
}

// The current notification is over: reported closed where the page does
// not know yet, and the icon, there only while one is shown, goes with it.
void NotificationBalloon::end(bool reportClosed) {
  if (!current) {
    return;
  }
  current->remove_CloseRequested(closeToken);
  if (reportClosed) {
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
  if (balloon->show(notification)) {
    args->put_Handled(TRUE);
    notification->ReportShown();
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
