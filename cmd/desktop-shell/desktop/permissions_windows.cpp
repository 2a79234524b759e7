#include "desktop/permissions.hpp"

#include "desktop/notifications_windows.hpp"
#include "links/application_origin.hpp"
#include "windows/webview2_event_handler.hpp"

#include <memory>
#include <string>

namespace {

// Every other origin, a frame's too, is refused without a question; the
// refusal stays in the profile until the next start, so that its pages read
// "denied" from every API, as the engine decides. The application's
// notifications are allowed, as the standing grant set at start-up says. The
// rest the application asks for (microphone, camera, location, reading the
// clipboard) stays in its default state, where the runtime asks the user in
// its own question over the window.
void judge(ICoreWebView2PermissionRequestedEventArgs *args,
           const std::string &application) {
  COREWEBVIEW2_PERMISSION_KIND kind =
      COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  args->get_PermissionKind(&kind);
  LPWSTR uri = nullptr;
  const bool own = SUCCEEDED(args->get_Uri(&uri)) &&
                   isApplicationOrigin(application, takeWebView2Text(uri));
  if (!own) {
    args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
  } else if (kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS) {
    args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  }
}

// Screen sharing: the runtime's own picker for the application's pages, a
// NotAllowedError at once for any other document's.
void judgeScreenCapture(ICoreWebView2ScreenCaptureStartingEventArgs *args,
                        const std::string &application) {
  ICoreWebView2FrameInfo *frame = nullptr;
  std::string source;
  if (SUCCEEDED(args->get_OriginalSourceFrameInfo(&frame)) &&
      frame != nullptr) {
    ComPointer<ICoreWebView2FrameInfo> owned(frame);
    source = textOf(frame, &ICoreWebView2FrameInfo::get_Source);
  }
  if (!isApplicationOrigin(application, source)) {
    args->put_Cancel(TRUE);
  }
}

void setPermission(ICoreWebView2Profile4 *profile,
                   COREWEBVIEW2_PERMISSION_KIND kind,
                   const std::wstring &origin,
                   COREWEBVIEW2_PERMISSION_STATE state) {
  // A completion with a result alone, which nothing waits for.
  auto *done =
      new WebView2Callback<ICoreWebView2SetPermissionStateCompletedHandler,
                           HRESULT>(
          IID_ICoreWebView2SetPermissionStateCompletedHandler, [](HRESULT) {});
  profile->SetPermissionState(kind, origin.c_str(), state, done);
  done->Release();
}

std::wstring wide(const std::string &text) {
  std::wstring result;
  const int size = MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size > 0) {
    result.resize(static_cast<std::size_t>(size));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                        result.data(), size);
  }
  return result;
}

bool isStandingGrant(ICoreWebView2PermissionSetting *setting,
                     const std::string &application) {
  COREWEBVIEW2_PERMISSION_KIND kind =
      COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  setting->get_PermissionKind(&kind);
  setting->get_PermissionState(&state);
  return kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS &&
         state == COREWEBVIEW2_PERMISSION_STATE_ALLOW &&
         isApplicationOrigin(
             application,
             textOf(setting,
                    &ICoreWebView2PermissionSetting::get_PermissionOrigin));
}

// What earlier starts left in the profile goes back to its default: the
// user's answers to the runtime's questions hold until the program ends,
// and an origin that is no longer the application keeps nothing.
void forgetEarlierAnswers(
    ICoreWebView2Profile4 *profile,
    ICoreWebView2PermissionSettingCollectionView *settings,
    const std::string &application) {
  UINT32 count = 0;
  if (settings == nullptr || FAILED(settings->get_Count(&count))) {
    return;
  }
  for (UINT32 i = 0; i < count; ++i) {
    ICoreWebView2PermissionSetting *setting = nullptr;
    if (FAILED(settings->GetValueAtIndex(i, &setting)) || setting == nullptr) {
      continue;
    }
    ComPointer<ICoreWebView2PermissionSetting> owned(setting);
    if (isStandingGrant(setting, application)) {
      continue;
    }
    COREWEBVIEW2_PERMISSION_KIND kind =
        COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    setting->get_PermissionKind(&kind);
    setPermission(
        profile, kind,
        wide(textOf(setting,
                    &ICoreWebView2PermissionSetting::get_PermissionOrigin)),
        COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
  }
}

// The application's notifications as a standing grant in the engine's
// profile, so that Notification.permission reads "granted" on every page
// and no request is needed; a state set for one request only lasts that
// request. The program keeps nothing of its own: the grant is set anew at
// each start, and everything else the profile holds is cleared.
void grantInProfile(ICoreWebView2 *webview, const std::string &application) {
  ICoreWebView2_13 *webview13 = nullptr;
  ICoreWebView2Profile *profile = nullptr;
  if (application.empty() ||
      FAILED(webview->QueryInterface(IID_ICoreWebView2_13,
                                     reinterpret_cast<void **>(&webview13))) ||
      webview13 == nullptr) {
    return;
  }
  ComPointer<ICoreWebView2_13> owned13(webview13);
  if (FAILED(webview13->get_Profile(&profile)) || profile == nullptr) {
    return;
  }
  ComPointer<ICoreWebView2Profile> ownedProfile(profile);
  ICoreWebView2Profile4 *profile4 = nullptr;
  if (FAILED(profile->QueryInterface(IID_ICoreWebView2Profile4,
                                     reinterpret_cast<void **>(&profile4))) ||
      profile4 == nullptr) {
    return;
  }
  ComPointer<ICoreWebView2Profile4> owned4(profile4);
  setPermission(profile4, COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS,
                wide(application), COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  // Held by the completion for as long as the runtime holds it.
  profile4->AddRef();
  std::shared_ptr<ICoreWebView2Profile4> held(
      profile4, Released<ICoreWebView2Profile4>());
  auto *listed = new WebView2Callback<
      ICoreWebView2GetNonDefaultPermissionSettingsCompletedHandler, HRESULT,
      ICoreWebView2PermissionSettingCollectionView *>(
      IID_ICoreWebView2GetNonDefaultPermissionSettingsCompletedHandler,
      [held, application](HRESULT result, auto *settings) {
        if (SUCCEEDED(result)) {
          forgetEarlierAnswers(held.get(), settings, application);
        }
      });
  profile4->GetNonDefaultPermissionSettings(listed);
  listed->Release();
}

template <typename Interface>
ComPointer<Interface> newer(ICoreWebView2 *webview, const IID &iid) {
  void *object = nullptr;
  webview->QueryInterface(iid, &object);
  return ComPointer<Interface>(static_cast<Interface *>(object));
}

void judgeScreenSharing(ICoreWebView2 *webview,
                        const std::string &application) {
  auto webview27 = newer<ICoreWebView2_27>(webview, IID_ICoreWebView2_27);
  if (!webview27) {
    return;
  }
  auto *handler =
      viewEventHandler<ICoreWebView2ScreenCaptureStartingEventHandler,
                       ICoreWebView2ScreenCaptureStartingEventArgs>(
          IID_ICoreWebView2ScreenCaptureStartingEventHandler,
          [application](ICoreWebView2 *, auto *args) {
            judgeScreenCapture(args, application);
          });
  EventRegistrationToken token{};
  webview27->add_ScreenCaptureStarting(handler, &token);
  handler->Release();
}

} // namespace

// WebView2 keeps its grants in the view's profile, which exists with the
// view (installPermissions).
void grantNotifications(const std::string &) {}

void installPermissions(webview_t window, const std::string &application) {
  ICoreWebView2 *webview = webViewOf(window);
  if (webview == nullptr) {
    return;
  }
  grantInProfile(webview, application);
  auto *handler =
      new WebView2EventHandler<ICoreWebView2PermissionRequestedEventHandler,
                               ICoreWebView2,
                               ICoreWebView2PermissionRequestedEventArgs>(
          IID_ICoreWebView2PermissionRequestedEventHandler,
          [application](ICoreWebView2 *, auto *args) {
            judge(args, application);
          });
  EventRegistrationToken token{};
  webview->add_PermissionRequested(handler, &token);
  handler->Release();
  judgeScreenSharing(webview, application);
  showOwnNotifications(webview, static_cast<HWND>(webview_get_window(window)),
                       application);
  webview->Release();
}
