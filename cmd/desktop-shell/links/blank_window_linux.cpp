/*
 * Gives a page's script a related web view to navigate, and intercepts where it goes.
 * openBlankWindow stores the view in its opener's object data and connects the handlers;
 * judgeBlankWindow then hands the first non-blank address to the callback and asks the view to
 * close. The resulting "close" signal clears that stored entry, which drops the reference.
 */
#include "links/blank_window_linux.hpp"

#include "links/link_rules.hpp"

#include <cstdint>
#include <utility>

namespace {

using SendOut = std::function<void(const std::string &)>;

// Set on a blank window once its address went out.
constexpr const char *doneKey = "desktop-shell-blank-window-done";

bool isBlank(const std::string &address) {
  return address.empty() || schemeOf(address) == "about";
}

std::string requestedAddress(WebKitPolicyDecision *decision) {
  WebKitNavigationAction *action =
      webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char *uri =
      webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A missing URI becomes the empty text, which isBlank accepts as blank.
  return uri != nullptr ? uri : "";
}

// Nothing is ever loaded in it, and it opens no window of its own.
gboolean judgeBlankWindow(WebKitWebView *blank, WebKitPolicyDecision *decision,
                          WebKitPolicyDecisionType type, gpointer sendOut) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    const std::string address = requestedAddress(decision);
    if (isBlank(address)) {
      // FALSE leaves the decision to the engine's default handling.
      return FALSE;
    }
    if (g_object_get_data(G_OBJECT(blank), doneKey) == nullptr) {
      // Marked before the callback runs, so a further navigation is ignored rather than sent out
      // twice; only non-null matters.
      g_object_set_data(G_OBJECT(blank), doneKey, blank);
      (*static_cast<SendOut *>(sendOut))(address);
      webkit_web_view_try_close(blank);
    }
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// The pointer keeps several windows of one opener apart: a view at 0x1000 gets the suffix 4096.
std::string blankWindowKey(WebKitWebView *blank) {
  return "desktop-shell-blank-window-" +
         std::to_string(reinterpret_cast<std::uintptr_t>(blank));
}

// The page's close, or ours once the address went out.
void onBlankWindowClose(WebKitWebView *blank, gpointer opener) {
  // Overwriting the entry with null runs its g_object_unref.
  g_object_set_data(G_OBJECT(opener), blankWindowKey(blank).c_str(), nullptr);
}

} // namespace

GtkWidget *openBlankWindow(WebKitWebView *opener, SendOut sendOut) {
  auto *blank = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener));
  // A new widget's reference is floating; sinking it makes it the one the opener's entry later
  // releases.
  g_object_ref_sink(blank);
  g_object_set_data_full(G_OBJECT(opener), blankWindowKey(blank).c_str(), blank,
                         g_object_unref);
  g_signal_connect_data(
      blank, "decide-policy", G_CALLBACK(judgeBlankWindow),
      new SendOut(std::move(sendOut)),
      [](gpointer data, GClosure *) { delete static_cast<SendOut *>(data); },
      GConnectFlags{});
  g_signal_connect(blank, "create",
                   G_CALLBACK(+[](WebKitWebView *, WebKitNavigationAction *,
                                  gpointer) -> GtkWidget * { return nullptr; }),
                   nullptr);
  g_signal_connect(blank, "close", G_CALLBACK(onBlankWindowClose), opener);
  return GTK_WIDGET(blank);
}
