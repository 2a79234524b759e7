/*
 * Works out the server's base address and builds the first page's address on it.
 */
#include "shell/server_address.hpp"

#include <cstdlib>

namespace {

std::string_view trimTrailingSlashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') {
    text.remove_suffix(1);
  }
  return text;
}

} // namespace

std::string resolveServerBase(const char *override, std::string_view fallback) {
  // Emptiness is judged before trimming: "///" means an empty base, not the
  // default.
  if (override != nullptr && *override != '\0') {
    return std::string(trimTrailingSlashes(override));
  }
  return std::string(trimTrailingSlashes(fallback));
}

std::string resolveServerBase() {
  return resolveServerBase(std::getenv("ZUV_SERVER"),
                           DESKTOP_SHELL_DEFAULT_SERVER);
}

// Adds its own slash, so the base must come without one, as resolveServerBase returns it.
std::string entryAddress(std::string_view base) {
  return std::string(base) + "/app?desktop=1";
}
