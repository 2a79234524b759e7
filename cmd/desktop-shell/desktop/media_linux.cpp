#include "desktop/media_linux.hpp"

#include "links/application_origin.hpp"

#include <optional>
#include <string>

namespace {

constexpr const char *consentKey = "desktop-shell-media-consent";

// The user's answers for the view, kept while the program runs.
struct MediaConsent {
  GtkWindow *window;
  std::string application;
  std::optional<bool> microphone;
  std::optional<bool> camera;
  // The one question open, and the request it is for; a page cannot stack
  // questions over the window.
  GtkWidget *question = nullptr;
  WebKitUserMediaPermissionRequest *asking = nullptr;
};

MediaConsent &consentOf(WebKitWebView *view) {
  return *static_cast<MediaConsent *>(
      g_object_get_data(G_OBJECT(view), consentKey));
}

// The document that asks is the window's own: the engine refuses frames of
// other origins unless the page lets them ask (the allow attribute), and the
// page script refuses those too.
bool fromApplication(WebKitWebView *view, const MediaConsent &consent) {
  const char *uri = webkit_web_view_get_uri(view);
  return uri != nullptr && isApplicationOrigin(consent.application, uri);
}

void settle(WebKitPermissionRequest *request, bool allow) {
  if (allow) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
}

const char *devicesAskedFor(bool microphone, bool camera) {
  if (microphone && camera) {
    return "your microphone and camera";
  }
  return microphone ? "your microphone" : "your camera";
}

void onAnswer(GtkDialog *dialog, gint response, gpointer data) {
  auto *consent = static_cast<MediaConsent *>(data);
  WebKitUserMediaPermissionRequest *request = consent->asking;
  consent->asking = nullptr;
  consent->question = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  const bool answered =
      response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_REJECT;
  const bool allow = response == GTK_RESPONSE_ACCEPT;
  if (answered && webkit_user_media_permission_is_for_audio_device(request)) {
    consent->microphone = allow;
  }
  if (answered && webkit_user_media_permission_is_for_video_device(request)) {
    consent->camera = allow;
  }
  // Closing the question is no answer: this request is refused, the next
  // asks again.
  settle(WEBKIT_PERMISSION_REQUEST(request), allow);
  g_object_unref(request);
}

void ask(MediaConsent &consent, WebKitUserMediaPermissionRequest *request,
         bool microphone, bool camera) {
  GtkWidget *dialog = gtk_message_dialog_new(
      consent.window,
      GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "Allow %s to use %s?",
      consent.application.c_str(), devicesAskedFor(microphone, camera));
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "The answer holds until the program ends.");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Don't Allow",
                         GTK_RESPONSE_REJECT, "_Allow", GTK_RESPONSE_ACCEPT,
                         nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
  gtk_window_set_title(GTK_WINDOW(dialog),
                       microphone && camera
                           ? "Microphone and camera"
                           : (microphone ? "Microphone" : "Camera"));
  consent.question = dialog;
  consent.asking = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(g_object_ref(request));
  g_signal_connect(dialog, "response", G_CALLBACK(onAnswer), &consent);
  gtk_widget_show(dialog);
}

void decideDevices(MediaConsent &consent,
                   WebKitUserMediaPermissionRequest *request) {
  const bool microphone =
      webkit_user_media_permission_is_for_audio_device(request);
  const bool camera = webkit_user_media_permission_is_for_video_device(request);
  const bool refused = (microphone && consent.microphone == false) ||
                       (camera && consent.camera == false);
  const bool granted = (!microphone || consent.microphone == true) &&
                       (!camera || consent.camera == true);
  if (refused || (!microphone && !camera) || consent.question != nullptr) {
    settle(WEBKIT_PERMISSION_REQUEST(request), false);
  } else if (granted) {
    settle(WEBKIT_PERMISSION_REQUEST(request), true);
  } else {
    ask(consent, request, microphone, camera);
  }
}

} // namespace

void enableMediaAndCalls(WebKitSettings *settings) {
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // Taken only by an engine built with WebRTC; the others leave
  // RTCPeerConnection undefined whatever the setting.
  webkit_settings_set_enable_webrtc(settings, TRUE);
}

void installMediaConsent(WebKitWebView *view, GtkWindow *window,
                         const std::string &application) {
  auto *consent = new MediaConsent;
  consent->window = window;
  consent->application = application;
  g_object_set_data_full(G_OBJECT(view), consentKey, consent,
                         [](gpointer data) {
                           auto *consent = static_cast<MediaConsent *>(data);
                           if (consent->asking != nullptr) {
                             g_object_unref(consent->asking);
                           }
                           delete consent;
                         });
  enableMediaAndCalls(webkit_web_view_get_settings(view));
}

bool decideMedia(WebKitWebView *view, WebKitPermissionRequest *request) {
  const bool devices = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request);
  const bool names = WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
  if (!devices && !names) {
    return false;
  }
  MediaConsent &consent = consentOf(view);
  if (!fromApplication(view, consent)) {
    settle(request, false);
  } else if (names) {
    // The devices' names, once the user let the page use one of them.
    settle(request, consent.microphone == true || consent.camera == true);
  } else {
    auto *media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) {
      // The engine offers the screen only through the desktop's portal,
      // whose own picker asks the user which screen or window, if any;
      // without one the page is refused before this.
      settle(request, true);
    } else {
      decideDevices(consent, media);
    }
  }
  return true;
}

bool mediaPermissionState(WebKitWebView *view, const char *name,
                          WebKitSecurityOrigin *origin,
                          WebKitPermissionState *state) {
  const bool microphone = g_strcmp0(name, "microphone") == 0;
  if (!microphone && g_strcmp0(name, "camera") != 0) {
    return false;
  }
  const MediaConsent &consent = consentOf(view);
  gchar *text =
      origin != nullptr ? webkit_security_origin_to_string(origin) : nullptr;
  const bool application = text != nullptr &&
                           isApplicationOrigin(consent.application, text) &&
                           fromApplication(view, consent);
  g_free(text);
  const std::optional<bool> answer =
      microphone ? consent.microphone : consent.camera;
  if (!application || answer == false) {
    *state = WEBKIT_PERMISSION_STATE_DENIED;
  } else {
    *state = answer == true ? WEBKIT_PERMISSION_STATE_GRANTED
                            : WEBKIT_PERMISSION_STATE_PROMPT;
  }
  return true;
}
