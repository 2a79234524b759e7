#include "desktop/spelling.hpp"

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

namespace {

// The user's languages as the spell checker names its dictionaries
// ("en_US", "pt_BR"), most wanted first. The C locale's language is
// American English.
std::vector<std::string> localeLanguages() {
  std::vector<std::string> languages;
  for (const gchar *const *name = g_get_language_names(); *name != nullptr;
       ++name) {
    std::string language(*name);
    // "de_DE.UTF-8@euro" names the dictionary "de_DE".
    language = language.substr(0, language.find_first_of(".@"));
    if (language.empty() || language == "C" || language == "POSIX") {
      continue;
    }
    bool known = false;
    for (const std::string &seen : languages) {
      known = known || seen == language;
    }
    if (!known) {
      languages.push_back(language);
    }
  }
  if (languages.empty()) {
    languages.emplace_back("en_US");
  }
  return languages;
}

// The dictionaries take the UI thread a while to load and some megabytes to
// hold, which a run where the user types nothing never needs: they load at
// the first key the window gets, before the page sees it, so that the word
// it begins is checked.
gboolean onFirstKey(GtkWidget *widget, GdkEvent *, gpointer) {
  auto *view = WEBKIT_WEB_VIEW(widget);
  g_signal_handlers_disconnect_by_func(
      view, reinterpret_cast<gpointer>(onFirstKey), nullptr);
  const std::vector<std::string> languages = localeLanguages();
  std::vector<const gchar *> names;
  for (const std::string &language : languages) {
    names.push_back(language.c_str());
  }
  names.push_back(nullptr);
  WebKitWebContext *context = webkit_web_view_get_context(view);
  // A language without an installed dictionary is left out by the engine.
  webkit_web_context_set_spell_checking_languages(context, names.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  return FALSE;
}

} // namespace

void installSpellChecking(webview_t window) {
  auto *view = static_cast<WebKitWebView *>(webview_get_native_handle(
      window, WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER));
  if (view != nullptr) {
    g_signal_connect(view, "key-press-event", G_CALLBACK(onFirstKey), nullptr);
  }
}
