// The application's origin is the one the engine gives the entry page:
// equal to WebKitGTK's for every text the engine makes a web origin of. Where
// the engine makes none the entry page never loads, and what the parse made
// of it is never shown: that direction is left to the unit table, which
// lists the engine's own refusals the parse follows. Texts with a NUL are
// left out: the engine takes a C string, the parse the whole text.

#include "engine_origin.hpp"
#include "links/application_origin.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  if (input.find('\0') != input.npos) {
    return 0;
  }
  const std::string ours = applicationOrigin(input);
  const std::string engines = engineOrigin(input);
  if (ours != engines && !engines.empty()) {
    std::fprintf(stderr, "origin %s, the engine's %s\n", ours.c_str(),
                 engines.c_str());
    std::abort();
  }
  // Its own serialised form is the same origin.
  if (!ours.empty() && !isApplicationOrigin(ours, ours + "/")) {
    std::fprintf(stderr, "%s is not its own origin\n", ours.c_str());
    std::abort();
  }
  return 0;
}
