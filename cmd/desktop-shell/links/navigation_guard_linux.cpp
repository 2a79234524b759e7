#include "links/navigation_guard.hpp"

#include "click_reporter_script.hpp"
#include "links/application_origin.hpp"
#include "links/blank_window_linux.hpp"
#include "links/guard_state_linux.hpp"
#include "links/link_rules.hpp"
#include "links/opener.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// The shell's own script world: pages cannot post into it.
constexpr const char *guardWorld = "desktop-shell-guard";
constexpr const char *inputChannel = "userInput";
// Where the view keeps the guard's state.
constexpr const char *stateKey = "desktop-shell-guard-state";

GuardState &stateOf(gpointer view) { return guardStateOf(view); }

UserAction::Clock::time_point now() { return UserAction::Clock::now(); }

// Whether a navigation the user started by a link navigates the window:
// the click was in the window's own document, or on a frame's link that
// targets the window. A frame's link that navigates a frame is left alone,
// and so is a click the reporter did not see: it ran in a frame where no
// script runs, which cannot navigate the window.
bool navigatesWindow(const Click &click, const std::string &link) {
  return click.from == Click::window ||
         (click.from == Click::frameLinkToWindow && click.link == link);
}

// Once for the user's action under way, whoever asks.
void sendOut(GuardState &state, const char *address) {
  if (address != nullptr) {
    openOnce(state.action, rfc3986Address(address), now(), openExternal);
  }
}

// What the user started, for a window of its own: the latest press of a
// button or key decides where the reporter saw one (in a document of the
// application's origin, not long ago); else the engine's own flag, for a
// click in a frame where no script runs.
bool userStarted(const GuardState &state, bool gesture) {
  if (isUnderWay(state.action, now())) {
    return isApplicationAction(state.action, now());
  }
  return gesture;
}

WebKitNavigationAction *navigationOf(WebKitPolicyDecision *decision) {
  return webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
}

std::string requestedAddress(WebKitNavigationAction *action) {
  const char *uri =
      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri != nullptr ? uri : "";
}

// A scheme the engine cannot show is never followed: its error page would
// throw away the application and whatever the user typed into it. Mail the
// user asked for, by a link or by a script within the action, goes to the
// mail client.
bool judgeScheme(WebKitPolicyDecision *decision, GuardState &state,
                 const std::string &address) {
  const std::string_view scheme = schemeOf(address);
  if (engineShowsScheme(scheme)) {
    return false;
  }
  webkit_policy_decision_ignore(decision);
  if (scheme == "mailto" &&
      (webkit_navigation_action_is_user_gesture(navigationOf(decision)) ||
       isApplicationAction(state.action, now()))) {
    sendOut(state, address.c_str());
  }
  return true;
}

// A script's or a form's navigation the user's action started, remembered
// for its response, which shows whether it moves the window.
void noteGesture(WebKitNavigationAction *action, const std::string &address,
                 GuardState &state) {
  if (!webkit_navigation_action_is_user_gesture(action) ||
      webkit_navigation_action_is_redirect(action)) {
    return;
  }
  const bool application = isApplicationAction(state.action, now());
  state.windowGesture = application ? address : std::string();
  state.frameGesture = application ? std::string() : address;
}

bool holds(const std::vector<std::string> &links, const std::string &link) {
  return std::find(links.begin(), links.end(), link) != links.end();
}

// A link no reporter saw, in a frame where no script runs, that the window's
// document knows to navigate the window.
bool frameLinkToWindow(const GuardState &state, const Click &click,
                       const std::string &link) {
  return click.from == Click::nowhere && holds(state.frameTopLinks, link) &&
         !holds(state.frameSelfLinks, link);
}

// A script of a frame of another origin moving the window out of the
// application on the user's press in that frame: refused here, before the
// engine stops the page's loads. The engine does not say whether such a
// navigation is the window's or the frame's own; the frame's own on the
// user's press goes out too.
bool frameScriptLeaves(WebKitNavigationAction *action, const GuardState &state,
                       const std::string &address) {
  return webkit_navigation_action_is_user_gesture(action) &&
         !webkit_navigation_action_is_redirect(action) &&
         webkit_navigation_action_get_navigation_type(action) ==
             WEBKIT_NAVIGATION_TYPE_OTHER &&
         state.pressInFrame && isUnderWay(state.action, now()) &&
         !isApplicationAction(state.action, now()) &&
         isApplicationOrigin(state.application, state.committed) &&
         leavesApplication(state.application, address);
}

// A link the user activated: followed unless it leaves the application, or
// is a middle click, which asks for a new window. Other script navigations,
// redirects, forms and reloads are the page's business, except one to an
// address that just went out for the user: the browser has it, the window
// stays.
gboolean judgeNavigation(WebKitPolicyDecision *decision, GuardState &state) {
  WebKitNavigationAction *action = navigationOf(decision);
  const std::string link = requestedAddress(action);
  if (judgeScheme(decision, state, link)) {
    return TRUE;
  }
  if (wentOut(state.action, rfc3986Address(link), now()) ||
      isDropNavigation(state, link)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (frameScriptLeaves(action, state, link)) {
    webkit_policy_decision_ignore(decision);
    sendOut(state, link.c_str());
    return TRUE;
  }
  if (!webkit_navigation_action_is_user_gesture(action) ||
      webkit_navigation_action_is_redirect(action) ||
      webkit_navigation_action_get_navigation_type(action) !=
          WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    noteGesture(action, link, state);
    return FALSE;
  }
  const Click click = std::exchange(state.click, {});
  state.userLink = link;
  // No click under way: the link was in a frame where no script runs.
  state.unreported = click.from == Click::nowhere ? link : std::string();
  const bool newWindow = webkit_navigation_action_get_mouse_button(action) == 2;
  const bool toWindow =
      navigatesWindow(click, link) || frameLinkToWindow(state, click, link);
  if (!newWindow &&
      (!toWindow || !leavesApplication(state.application, link))) {
    return FALSE;
  }
  state.userLink.clear();
  state.unreported.clear();
  webkit_policy_decision_ignore(decision);
  sendOut(state, link.c_str());
  return TRUE;
}

bool isAttachment(WebKitURIResponse *response) {
  SoupMessageHeaders *headers = webkit_uri_response_get_http_headers(response);
  char *disposition = nullptr;
  if (headers == nullptr || !soup_message_headers_get_content_disposition(
                                headers, &disposition, nullptr)) {
    return false;
  }
  const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
  g_free(disposition);
  return attachment;
}

// The browser fetches the address alone, with a GET and without the window's
// session: the answer to any other request, a form's POST say, is not its to
// repeat.
bool browserCanRepeat(WebKitURIRequest *request) {
  const char *method = webkit_uri_request_get_http_method(request);
  return method == nullptr || g_strcmp0(method, "GET") == 0;
}

std::string refererOf(WebKitURIRequest *request) {
  SoupMessageHeaders *headers = webkit_uri_request_get_http_headers(request);
  const char *referer = headers != nullptr
                            ? soup_message_headers_get_one(headers, "Referer")
                            : nullptr;
  return referer != nullptr ? referer : "";
}

std::string addressOf(WebKitURIRequest *request) {
  const char *uri = webkit_uri_request_get_uri(request);
  return uri != nullptr ? uri : "";
}

// Whether the window's document, and not a frame of another origin, started
// a load of the window. The engine does not say who started a navigation:
// the guard did, or the user's action in a document of the application, or
// the document the request's Referer names, unless its policy holds it back;
// a load that names nobody is taken for a frame's while the window shows the
// application.
bool startedByTheWindow(GuardState &state, WebKitURIRequest *request) {
  const bool own = std::exchange(state.ownLoad, false);
  const bool gesture =
      std::exchange(state.windowGesture, {}) == addressOf(request);
  return own || gesture ||
         !isApplicationOrigin(state.application, state.committed) ||
         isApplicationOrigin(state.application, refererOf(request));
}

// A load of the window, judged when its response shows it is the window's.
// A link no reporter saw that leaves the application is not followed and
// goes out. A load that a frame of another origin started is followed only
// into the application, and nothing it would save goes out unless the
// user's click in that frame asked for it.
gboolean judgeWindowResponse(WebKitPolicyDecision *decision, GuardState &state,
                             WebKitURIRequest *request, bool saved) {
  const std::string link = std::exchange(state.unreported, {});
  const std::string gesture = std::exchange(state.frameGesture, {});
  const std::string address = addressOf(request);
  if (!link.empty() && leavesApplication(state.application, link)) {
    webkit_policy_decision_ignore(decision);
    sendOut(state, link.c_str());
    return TRUE;
  }
  const bool byWindow = startedByTheWindow(state, request);
  const bool stays = isApplicationOrigin(state.application, address);
  if (byWindow ? !saved : stays && !saved) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  if ((byWindow || (!gesture.empty() && gesture == address)) &&
      browserCanRepeat(request)) {
    sendOut(state, address.c_str());
  }
  return TRUE;
}

// A response the engine would save instead of showing is never saved; the
// window's own goes to the browser, which saves it where the user wants.
gboolean judgeResponse(WebKitPolicyDecision *decision, GuardState &state) {
  auto *responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  WebKitURIRequest *request =
      webkit_response_policy_decision_get_request(responseDecision);
  const bool saved = !webkit_response_policy_decision_is_mime_type_supported(
                         responseDecision) ||
                     isAttachment(webkit_response_policy_decision_get_response(
                         responseDecision));
  if (webkit_response_policy_decision_is_main_frame_main_resource(
          responseDecision)) {
    return judgeWindowResponse(decision, state, request, saved);
  }
  if (state.unreported == addressOf(request)) {
    // The link navigated its own frame.
    state.unreported.clear();
  }
  if (!saved) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean onDecidePolicy(WebKitWebView *, WebKitPolicyDecision *decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  auto &state = *static_cast<GuardState *>(data);
  switch (type) {
  case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    return judgeNavigation(decision, state);
  case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
    return judgeResponse(decision, state);
  default:
    // A new window: "create" judges it, with what the user did.
    return FALSE;
  }
}

// There is no second window. One the user asked for gets a window that is
// never shown, so that the page's script finds the window it opened; every
// other request is dropped.
GtkWidget *onCreate(WebKitWebView *view, WebKitNavigationAction *action,
                    gpointer) {
  if (!userStarted(stateOf(view),
                   webkit_navigation_action_is_user_gesture(action))) {
    return nullptr;
  }
  return openBlankWindow(view, [view](const std::string &address) {
    sendOut(stateOf(view), address.c_str());
  });
}

// Nothing is written into the user's folders. A download that the user's
// own click on a link started goes to the browser instead.
void onDownloadStarted(WebKitWebContext *, WebKitDownload *download,
                       gpointer view) {
  webkit_download_cancel(download);
  GuardState &state = stateOf(view);
  WebKitURIRequest *request = webkit_download_get_request(download);
  const char *address = webkit_uri_request_get_uri(request);
  if (address != nullptr && state.userLink == address &&
      browserCanRepeat(request)) {
    sendOut(state, address);
  }
  state.userLink.clear();
}

JSCValue *property(JSCValue *object, const char *name) {
  return jsc_value_object_get_property(object, name);
}

std::string textProperty(JSCValue *object, const char *name) {
  JSCValue *value = property(object, name);
  char *text =
      jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
  std::string result = text != nullptr ? text : "";
  g_free(text);
  g_object_unref(value);
  return result;
}

bool flagProperty(JSCValue *object, const char *name) {
  JSCValue *value = property(object, name);
  const bool flag = jsc_value_to_boolean(value);
  g_object_unref(value);
  return flag;
}

std::vector<std::string> textsProperty(JSCValue *object, const char *name) {
  std::vector<std::string> texts;
  JSCValue *array = property(object, name);
  if (jsc_value_is_array(array)) {
    JSCValue *length = property(array, "length");
    const int count = jsc_value_to_int32(length);
    g_object_unref(length);
    for (int i = 0; i < count; ++i) {
      JSCValue *item = jsc_value_object_get_property_at_index(array, i);
      if (jsc_value_is_string(item)) {
        char *text = jsc_value_to_string(item);
        texts.emplace_back(text);
        g_free(text);
      }
      g_object_unref(item);
    }
  }
  g_object_unref(array);
  return texts;
}

Click clickOf(JSCValue *report) {
  Click click;
  if (textProperty(report, "from") == "window") {
    click.from = Click::window;
  } else if (!textProperty(report, "link").empty()) {
    click.from = flagProperty(report, "top") ? Click::frameLinkToWindow
                                             : Click::frameLinkToFrame;
    click.link = textProperty(report, "link");
  }
  return click;
}

// The reporter tells of each press of a button or key the user makes, of
// each click, and of the end of each click's task, after which the engine
// has asked for whatever the click navigates.
void onUserInput(WebKitUserContentManager *, WebKitJavascriptResult *message,
                 gpointer view) {
  JSCValue *report = webkit_javascript_result_get_js_value(message);
  if (!jsc_value_is_object(report)) {
    return;
  }
  GuardState &state = stateOf(view);
  const std::string kind = textProperty(report, "kind");
  if (kind == "press") {
    state.pressInFrame = flagProperty(report, "frame");
    noteUserAction(
        state.action, now(),
        isApplicationOrigin(state.application, textProperty(report, "origin")),
        flagProperty(report, "continues"));
  } else if (kind == "click") {
    state.click = clickOf(report);
  } else if (kind == "end") {
    state.click = {};
  } else if (kind == "frameLinks") {
    state.frameTopLinks = textsProperty(report, "top");
    state.frameSelfLinks = textsProperty(report, "self");
  }
}

// Every press, in whatever frame: the window's document tells what it knows
// of a frame under it where no script runs, before the press's click.
gboolean onButtonPress(GtkWidget *widget, GdkEventButton *event, gpointer) {
  if (event->type != GDK_BUTTON_PRESS) {
    return FALSE;
  }
  auto *view = WEBKIT_WEB_VIEW(widget);
  GuardState &state = stateOf(view);
  state.frameTopLinks.clear();
  state.frameSelfLinks.clear();
  // The page's own coordinates: the view's pixels over the zoom.
  const double zoom = webkit_web_view_get_zoom_level(view);
  gchar *script = g_strdup_printf("window.desktopShellFrameLinksAt && "
                                  "window.desktopShellFrameLinksAt(%d, %d);",
                                  static_cast<int>(event->x / zoom),
                                  static_cast<int>(event->y / zoom));
  webkit_web_view_evaluate_javascript(view, script, -1, guardWorld, nullptr,
                                      nullptr, nullptr, nullptr);
  g_free(script);
  return FALSE;
}

enum class LinkItem { open, openInNewWindow, download };

// The engine tells menu actions apart by name.
const char *actionName(LinkItem item) {
  switch (item) {
  case LinkItem::open:
    return "desktop-shell-open-link";
  case LinkItem::openInNewWindow:
    return "desktop-shell-open-link-in-new-window";
  default:
    return "desktop-shell-download-link";
  }
}

struct LinkItemChoice {
  WebKitWebView *view;
  std::string application;
  std::string link;
  LinkItem item;
};

// The context menu's link items, by the same rules as a click: "Open Link"
// stays in the window only where a click would; a new window or a download
// is the browser's.
void onLinkItemChosen(GSimpleAction *, GVariant *, gpointer data) {
  const auto &choice = *static_cast<LinkItemChoice *>(data);
  if (choice.item == LinkItem::open &&
      !leavesApplication(choice.application, choice.link)) {
    stateOf(choice.view).ownLoad = true;
    webkit_web_view_load_uri(choice.view, choice.link.c_str());
    return;
  }
  openExternal(rfc3986Address(choice.link));
}

void replaceLinkItem(WebKitContextMenu *menu, WebKitContextMenuItem *item,
                     LinkItemChoice choice) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // The engine's own label, in the user's language.
  const char *label =
      gtk_action_get_label(webkit_context_menu_item_get_action(item));
  G_GNUC_END_IGNORE_DEPRECATIONS
  GSimpleAction *action = g_simple_action_new(actionName(choice.item), nullptr);
  g_signal_connect_data(
      action, "activate", G_CALLBACK(onLinkItemChosen),
      new LinkItemChoice(std::move(choice)),
      [](gpointer data, GClosure *) {
        delete static_cast<LinkItemChoice *>(data);
      },
      GConnectFlags{});
  const int position = g_list_index(webkit_context_menu_get_items(menu), item);
  webkit_context_menu_insert(menu,
                             webkit_context_menu_item_new_from_gaction(
                                 G_ACTION(action), label, nullptr),
                             position);
  g_object_unref(action);
  webkit_context_menu_remove(menu, item);
}

// Items that open an image, a frame or media in a new window or save them
// have nowhere to go: they are removed.
bool opensOrSavesOther(WebKitContextMenuAction action) {
  switch (action) {
  case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
  case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
  case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
  case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
  case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
  case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
  case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
    return true;
  default:
    return false;
  }
}

gboolean onContextMenu(WebKitWebView *view, WebKitContextMenu *menu, GdkEvent *,
                       WebKitHitTestResult *hit, gpointer state) {
  const std::string &application =
      static_cast<GuardState *>(state)->application;
  const char *link = webkit_hit_test_result_get_link_uri(hit);
  GList *items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList *i = items; i != nullptr; i = i->next) {
    auto *item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    const auto action = webkit_context_menu_item_get_stock_action(item);
    if (action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK && link != nullptr) {
      replaceLinkItem(menu, item, {view, application, link, LinkItem::open});
    } else if (action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW &&
               link != nullptr) {
      replaceLinkItem(menu, item,
                      {view, application, link, LinkItem::openInNewWindow});
    } else if (action == WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK &&
               link != nullptr) {
      replaceLinkItem(menu, item,
                      {view, application, link, LinkItem::download});
    } else if (opensOrSavesOther(action)) {
      webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  return FALSE;
}

void installClickReporter(WebKitWebView *view) {
  WebKitUserContentManager *manager =
      webkit_web_view_get_user_content_manager(view);
  webkit_user_content_manager_register_script_message_handler_in_world(
      manager, inputChannel, guardWorld);
  const std::string signal =
      std::string("script-message-received::") + inputChannel;
  g_signal_connect_object(manager, signal.c_str(), G_CALLBACK(onUserInput),
                          view, GConnectFlags{});
  WebKitUserScript *script = webkit_user_script_new_for_world(
      clickReporterScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, guardWorld, nullptr,
      nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

// The document the window shows, for what it may start.
void onLoadChanged(WebKitWebView *view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char *uri = webkit_web_view_get_uri(view);
    stateOf(view).committed = uri != nullptr ? uri : "";
  }
}

} // namespace

GuardState &guardStateOf(gpointer view) {
  return *static_cast<GuardState *>(
      g_object_get_data(G_OBJECT(view), stateKey));
}

void installNavigationGuard(webview_t window, const std::string &application) {
  GtkWidget *widget = gtk_bin_get_child(GTK_BIN(webview_get_window(window)));
  if (!WEBKIT_IS_WEB_VIEW(widget)) {
    return;
  }
  auto *view = WEBKIT_WEB_VIEW(widget);
  // Owned by the view: it ends with the view, and so do the signals.
  auto *state = new GuardState();
  state->application = application;
  g_object_set_data_full(G_OBJECT(view), stateKey, state, [](gpointer data) {
    delete static_cast<GuardState *>(data);
  });
  installClickReporter(view);
  installDropGuard(view);
  installDialogGuard(view);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
  // Every request for a new window reaches the guard, which judges it by
  // what the user did, not by the engine's shorter gesture.
  webkit_settings_set_javascript_can_open_windows_automatically(
      webkit_web_view_get_settings(view), TRUE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), state);
  g_signal_connect(view, "create", G_CALLBACK(onCreate), nullptr);
  g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), state);
  g_signal_connect(view, "button-press-event", G_CALLBACK(onButtonPress),
                   nullptr);
  g_signal_connect_object(webkit_web_view_get_context(view), "download-started",
                          G_CALLBACK(onDownloadStarted), view, GConnectFlags{});
}

void openForPage(webview_t window, std::string_view address) {
  GtkWidget *widget = gtk_bin_get_child(GTK_BIN(webview_get_window(window)));
  if (!WEBKIT_IS_WEB_VIEW(widget) ||
      g_object_get_data(G_OBJECT(widget), stateKey) == nullptr) {
    openExternal(address);
    return;
  }
  openOnce(stateOf(widget).action, address, now(), openExternal);
}
