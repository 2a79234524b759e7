// The Linux build's parser (uriparser) and the Windows build's (Boost.URL)
// must agree on whether a text is handed on, except that the Windows build may
// refuse more (uri_scheme_boost.cpp says where).

#include "parser_agreement.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  if (judgeParsers(input) == Agreement::differ) {
    std::fprintf(stderr, "the parsers differ\n");
    std::abort();
  }
  return 0;
}
