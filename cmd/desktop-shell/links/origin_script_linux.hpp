#pragma once

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <string>

// A script of the shell's that is a function of the application's origin,
// run first in every frame of every page. The origin is the start-up's own
// setting, written as a JSON string.
inline void addOriginScript(WebKitWebView *view, const char *script,
                            const std::string &application) {
  const std::string source =
      std::string(script) + "(" + nlohmann::json(application).dump() + ");";
  WebKitUserScript *user = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(
      webkit_web_view_get_user_content_manager(view), user);
  webkit_user_script_unref(user);
}
