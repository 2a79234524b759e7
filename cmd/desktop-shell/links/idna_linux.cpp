#include "links/idna.hpp"

#include <unicode/uidna.h>

#include <memory>

namespace {

// WebKit's own choice of ICU's options and of the errors it lets pass, so
// that a host is spelt here as the engine spells it.
constexpr uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                             UIDNA_NONTRANSITIONAL_TO_UNICODE |
                             UIDNA_NONTRANSITIONAL_TO_ASCII;
constexpr uint32_t allowedErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

using Transcoder = std::unique_ptr<UIDNA, decltype(&uidna_close)>;

} // namespace

std::optional<std::string> idnaToAscii(std::string_view domain) {
  UErrorCode error = U_ZERO_ERROR;
  const Transcoder idna(uidna_openUTS46(options, &error), &uidna_close);
  if (U_FAILURE(error)) {
    return std::nullopt;
  }
  // Punycode makes a label at most a few times longer than its UTF-8.
  std::string ascii(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t length = uidna_nameToASCII_UTF8(
      idna.get(), domain.data(), static_cast<int32_t>(domain.size()),
      ascii.data(), static_cast<int32_t>(ascii.size()), &info, &error);
  if (U_FAILURE(error) || (info.errors & ~allowedErrors) != 0 || length <= 0) {
    return std::nullopt;
  }
  ascii.resize(static_cast<size_t>(length));
  return ascii;
}
