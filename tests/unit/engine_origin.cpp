#include "engine_origin.hpp"

#include <webkit2/webkit2.h>

std::string engineOrigin(std::string_view address) {
  WebKitSecurityOrigin *origin =
      webkit_security_origin_new_for_uri(std::string(address).c_str());
  if (origin == nullptr) {
    return {};
  }
  gchar *text = webkit_security_origin_to_string(origin);
  std::string serialised = text != nullptr ? text : "";
  g_free(text);
  webkit_security_origin_unref(origin);
  const std::string_view scheme =
      std::string_view(serialised).substr(0, serialised.find("://"));
  return scheme == "http" || scheme == "https" ? serialised : std::string();
}
