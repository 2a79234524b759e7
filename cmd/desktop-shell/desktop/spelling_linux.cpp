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

gboolean loadDictionaries(gpointer view) {
  const std::vector<std::string> languages = localeLanguages();
  std::vector<const gchar *> names;
  for (const std::string &language : languages) {
    names.push_back(language.c_str());
  }
  names.push_back(nullptr);
  WebKitWebContext *context =
      webkit_web_view_get_context(WEBKIT_WEB_VIEW(view));
  // A language without an installed dictionary is left out by the engine.
  webkit_web_context_set_spell_checking_languages(context, names.data());
  webkit_web_context_set_spell_checking_enabled(context, TRUE);
  g_object_unref(view);
  return G_SOURCE_REMOVE;
}

// The dictionaries take the UI thread a while to load and some megabytes to
// hold, which a run where the user types nothing never needs: they load
// after the first character typed in the window, once the events waiting
// have been handled, so that the key itself does not wait for them; the word
// it begins is checked when it ends. A shortcut does not wait for them
// either: the engine hands it back to the window only after the page.
gboolean onFirstKey(GtkWidget *view, GdkEventKey *event, gpointer) {
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  if ((mods & ~GDK_SHIFT_MASK) != 0 ||
      gdk_keyval_to_unicode(event->keyval) == 0) {
    return FALSE;
  }
  g_signal_handlers_disconnect_by_func(
      view, reinterpret_cast<gpointer>(onFirstKey), nullptr);
  g_idle_add_full(G_PRIORITY_LOW, loadDictionaries, g_object_ref(view),
                  nullptr);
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
