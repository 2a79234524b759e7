/*
 * Reduces an address to its origin, written as scheme, host and any non-default port, so that two
 * spellings of one origin become the same string. The entry is checked as UTF-8, stripped of
 * ignored characters and split into scheme and authority; the authority's host and port are then
 * parsed apart and joined again in normal form. A bracketed host goes through the IPv6 parser and
 * serialiser, any other through percent-decoding and the domain rules, and on to the IPv4 parser
 * if it ends in a number. Helpers that can fail return nullopt, which ends as an empty origin. No
 * state is kept between calls.
 */
#include "links/application_origin.hpp"

#include "links/idna.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <optional>
#include <vector>

// The URL Standard's parse, written by hand for the scheme and authority
// alone: no WHATWG parser is packaged for both builds, and an RFC 3986
// parser spells hosts and ports otherwise than the engines.

namespace {

// Takes an unsigned char so that bytes from 0x80 up, parts of UTF-8 characters, do not turn
// negative and get trimmed as controls.
bool isC0OrSpace(unsigned char c) { return c <= 0x20; }
bool isTabOrNewline(char c) { return c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return lower;
}

// Returns one part more than there are separators, empty ones included: "1.2." gives "1", "2" and
// "". The result therefore never is empty, which the callers' parts.back() relies on.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    // At the last part end is npos; the count is then larger than what is left, and substr stops
    // at the end of the text.
    parts.push_back(text.substr(start, end - start));
    if (end == text.npos) {
      return parts;
    }
    start = end + 1;
  }
}

// Well-formed UTF-8: no overlong form, surrogate or code point past
// U+10FFFF. The engine loads nothing from an address that is not.
bool isUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // A length of 0 marks a byte that cannot lead: 0x80 to 0xbf only continue a character, 0xc0
    // and 0xc1 could only begin overlong two-byte forms, and 0xf5 upwards would pass U+10FFFF.
    const size_t length = lead < 0x80   ? 1
                          : lead < 0xc2 ? 0
                          : lead < 0xe0 ? 2
                          : lead < 0xf0 ? 3
                          : lead < 0xf5 ? 4
                                        : 0;
    if (length == 0 || i + length > text.size()) {
      return false;
    }
    // The shift leaves the lead byte's payload bits: 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4.
    // For E2 82 AC the point grows from 0x2 to 0x82 to 0x20AC.
    uint32_t point = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) {
        return false;
      }
      point = point << 6 | (next & 0x3f);
    }
    if ((length == 3 &&
         (point < 0x800 || (point >= 0xd800 && point < 0xe000))) ||
        (length == 4 && (point < 0x10000 || point > 0x10ffff))) {
      return false;
    }
    i += length;
  }
  return true;
}

// Leading and trailing C0 controls and spaces go, and tabs and newlines
// anywhere.
std::string withoutIgnoredCharacters(std::string_view input) {
  while (!input.empty() && isC0OrSpace(input.front())) {
    input.remove_prefix(1);
  }
  while (!input.empty() && isC0OrSpace(input.back())) {
    input.remove_suffix(1);
  }
  std::string kept;
  std::copy_if(input.begin(), input.end(), std::back_inserter(kept),
               [](char c) { return !isTabOrNewline(c); });
  return kept;
}

// Gives -1 for anything but a hexadecimal digit; callers test the sign, or compare with their
// radix, before they use the value.
int hexValue(char c) {
  if (isDigit(c)) {
    return c - '0';
  }
  const char lower =
      static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

std::string percentDecode(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hexadecimal digits after it stays as it is. Decoding runs once only:
    // "%2541" becomes "%41", whose "%" parsedHost then refuses.
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
        hexValue(text[i + 2]) >= 0) {
      decoded +=
          static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

// An IPv4 number: decimal, octal after a "0", hexadecimal after "0x";
// capped above what any part may be, so that it cannot overflow.
std::optional<uint64_t> ipv4Number(std::string_view text) {
  if (text.empty()) {
    return std::nullopt;
  }
  int radix = 10;
  // A lone "0" is too short for either prefix and reads as decimal zero, while "0x" with nothing
  // after it passes the loop below and also gives zero. "08" fails, as 8 is no octal digit.
  if (text.size() >= 2 && text[0] == '0' &&
      (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  uint64_t value = 0;
  for (const char c : text) {
    const int digit = hexValue(c);
    if (digit < 0 || digit >= radix) {
      return std::nullopt;
    }
    // The cap of 2^40 lies above the largest limit ipv4Host tests, 2^32, so a capped value is
    // still refused there.
    value = std::min<uint64_t>(value * radix + digit, uint64_t{1} << 40);
  }
  return value;
}

bool endsInANumber(std::string_view host) {
  std::vector<std::string_view> parts = split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) {
      return false;
    }
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  return (!last.empty() && std::all_of(last.begin(), last.end(), isDigit)) ||
         ipv4Number(last).has_value();
}

std::optional<std::string> ipv4Host(std::string_view host) {
  std::vector<std::string_view> parts = split(host, '.');
  if (parts.back().empty() && parts.size() > 1) {
    parts.pop_back();
  }
  if (parts.size() > 4) {
    return std::nullopt;
  }
  std::vector<uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto number = ipv4Number(part);
    if (!number) {
      return std::nullopt;
    }
    numbers.push_back(*number);
  }
  const uint64_t last = numbers.back();
  numbers.pop_back();
  if (std::any_of(numbers.begin(), numbers.end(),
                  [](uint64_t n) { return n > 255; }) ||
      last >= (uint64_t{1} << (8 * (4 - numbers.size())))) {
    return std::nullopt;
  }
  uint64_t address = last;
  for (size_t i = 0; i < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  std::string serialised;
  for (int shift = 24; shift >= 0; shift -= 8) {
    serialised += std::to_string((address >> shift) & 0xff);
    serialised += shift > 0 ? "." : "";
  }
  return serialised;
}

// The four numbers of an embedded IPv4 address, from POS on, into two
// pieces of ADDRESS from PIECE on.
bool embeddedIpv4(std::string_view text, size_t pos,
                  std::array<uint16_t, 8> &address, size_t &piece) {
  // The address takes two pieces of the eight, so it can start at index 6 at the latest.
  if (piece > 6) {
    return false;
  }
  int numbersSeen = 0;
  while (pos < text.size()) {
    if (numbersSeen > 0) {
      if (text[pos] != '.' || numbersSeen >= 4) {
        return false;
      }
      ++pos;
    }
    if (pos >= text.size() || !isDigit(text[pos])) {
      return false;
    }
    // -1 means no digit read yet, which tells a first "0" from a digit that follows one.
    int number = -1;
    for (; pos < text.size() && isDigit(text[pos]); ++pos) {
      if (number == 0) {
        return false; // no leading zeros here
      }
      number = std::max(number, 0) * 10 + (text[pos] - '0');
      if (number > 255) {
        return false;
      }
    }
    // Two numbers share a piece: 192 then 168 give 0xc0, then 0xc0a8, and the index moves on after
    // every second number.
    address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + number);
    if (++numbersSeen % 2 == 0) {
      ++piece;
    }
  }
  return numbersSeen == 4;
}

std::optional<std::array<uint16_t, 8>> ipv6Address(std::string_view text) {
  std::array<uint16_t, 8> address{};
  size_t piece = 0;
  std::optional<size_t> compress;
  size_t pos = 0;
  if (text.substr(0, 1) == ":") {
    if (text.substr(0, 2) != "::") {
      return std::nullopt;
    }
    pos = 2;
    // "::" takes up one piece itself, so it stands for at least one zero; compress is the index
    // just after it.
    compress = ++piece;
  }
  while (pos < text.size()) {
    if (piece == 8) {
      return std::nullopt;
    }
    if (text[pos] == ':') {
      if (compress) {
        return std::nullopt;
      }
      ++pos;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    // Stops after four digits, so a fifth is met below as an unexpected character and refused.
    for (; length < 4 && pos < text.size() && hexValue(text[pos]) >= 0;
         ++length, ++pos) {
      value = value * 16 + static_cast<unsigned>(hexValue(text[pos]));
    }
    if (pos < text.size() && text[pos] == '.') {
      // WebKit refuses an embedded IPv4 address at the sixth piece of an
      // address with "::".
      if (length == 0 || (compress && piece == 5) ||
          !embeddedIpv4(text, pos - length, address, piece)) {
        return std::nullopt;
      }
      break;
    }
    if (pos < text.size() && text[pos] == ':') {
      // WebKit lets one ":" end an address that has its "::".
      if (++pos == text.size() && !compress) {
        return std::nullopt;
      }
    } else if (pos < text.size()) {
      return std::nullopt;
    }
    address[piece++] = static_cast<uint16_t>(value);
  }
  // For "::1" compress is 1 and piece is 2: the rotation moves the 1 from index 1 to index 7 and
  // fills the gap with the unused zeros.
  if (compress) {
    // The pieces after "::" move to the end.
    std::rotate(address.begin() + static_cast<long>(*compress),
                address.begin() + static_cast<long>(piece), address.end());
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

// Lower-case hexadecimal, the first longest run of two or more zero pieces
// written "::".
std::string serialisedIpv6(const std::array<uint16_t, 8> &address) {
  size_t runStart = 8;
  // Starting at 1 keeps a single zero piece from being shortened, and the strict comparison below
  // keeps the first of equally long runs.
  size_t runLength = 1;
  for (size_t i = 0; i < 8;) {
    size_t j = i;
    while (j < 8 && address[j] == 0) {
      ++j;
    }
    if (j - i > runLength) {
      runStart = i;
      runLength = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string text = "[";
  for (size_t i = 0; i < 8; ++i) {
    if (i == runStart) {
      // Past the start, the piece before has already written one ":", so one more completes the
      // "::", as in "[2001:db8::1]".
      text += i == 0 ? "::" : ":";
      i += runLength - 1;
      continue;
    }
    std::string piece;
    // The test for an empty piece makes a zero value write one "0".
    for (unsigned v = address[i]; piece.empty() || v != 0; v >>= 4) {
      piece.insert(piece.begin(), digits[v & 0xf]);
    }
    text += piece;
    text += i != 7 ? ":" : "";
  }
  return text + "]";
}

// Applied after percent-decoding, so that an encoded delimiter such as "%2F" cannot end up inside
// a host.
bool isForbiddenDomainCharacter(unsigned char c) {
  static constexpr std::string_view forbidden = " #%/:<>?@[\\]^|";
  return c < 0x20 || c == 0x7f ||
         forbidden.find(static_cast<char>(c)) != forbidden.npos;
}

// The ASCII form of a domain: lower case when it is ASCII and holds no
// Punycode label, the engine's IDNA otherwise.
std::optional<std::string> domainToAscii(std::string_view domain) {
  const bool ascii = std::all_of(domain.begin(), domain.end(),
                                 [](unsigned char c) { return c < 0x80; });
  const auto labels = split(domain, '.');
  const bool punycode =
      std::any_of(labels.begin(), labels.end(), [](std::string_view label) {
        return lowerCase(label.substr(0, 4)) == "xn--";
      });
  if (ascii && !punycode) {
    return lowerCase(domain);
  }
  return idnaToAscii(domain);
}

std::optional<std::string> parsedHost(std::string_view input) {
  if (input.substr(0, 1) == "[") {
    // A lone "[" fails here too, so the size below is at least 2 and the subtraction cannot wrap.
    if (input.back() != ']') {
      return std::nullopt;
    }
    const auto address = ipv6Address(input.substr(1, input.size() - 2));
    return address ? std::optional(serialisedIpv6(*address)) : std::nullopt;
  }
  const auto ascii = domainToAscii(percentDecode(input));
  if (!ascii || ascii->empty() ||
      std::any_of(ascii->begin(), ascii->end(), isForbiddenDomainCharacter)) {
    return std::nullopt;
  }
  return endsInANumber(*ascii) ? ipv4Host(*ascii) : ascii;
}

// Digits only, any number of leading zeros; nothing when empty.
std::optional<std::optional<unsigned>> parsedPort(std::string_view text) {
  // The outer optional is empty for a bad port, the inner one for an absent port. Checking the
  // range at each digit keeps the sum from overflowing, and "00080" is still 80.
  unsigned port = 0;
  for (const char c : text) {
    if (!isDigit(c)) {
      return std::nullopt;
    }
    port = port * 10 + static_cast<unsigned>(c - '0');
    if (port > 65535) {
      return std::nullopt;
    }
  }
  return text.empty() ? std::optional<unsigned>() : std::optional(port);
}

// The scheme, lower case, and the text after its ":"; nothing when the
// address begins with none.
std::optional<std::pair<std::string, std::string_view>>
schemeAndRest(std::string_view address) {
  if (address.empty() ||
      !std::isalpha(static_cast<unsigned char>(address[0]))) {
    return std::nullopt;
  }
  const auto end = std::find_if(address.begin(), address.end(), [](char c) {
    return !std::isalnum(static_cast<unsigned char>(c)) && c != '+' &&
           c != '-' && c != '.';
  });
  if (end == address.end() || *end != ':') {
    return std::nullopt;
  }
  const auto colon = static_cast<size_t>(end - address.begin());
  // The second part is a view into the caller's text, which must outlive it; applicationOrigin
  // keeps that text in a local string.
  return std::pair(lowerCase(address.substr(0, colon)),
                   address.substr(colon + 1));
}

} // namespace

std::string applicationOrigin(std::string_view entry) {
  if (!isUtf8(entry)) {
    return {};
  }
  const std::string address = withoutIgnoredCharacters(entry);
  const auto scheme = schemeAndRest(address);
  if (!scheme || (scheme->first != "http" && scheme->first != "https")) {
    return {};
  }
  // A web address's authority follows any run of slashes, either way.
  std::string_view rest = scheme->second;
  rest.remove_prefix(std::min(rest.find_first_not_of("/\\"), rest.size()));
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  if (const auto at = authority.rfind('@'); at != authority.npos) {
    authority.remove_prefix(at + 1);
  }
  // The port follows the first ":" outside brackets.
  size_t colon = authority.npos;
  for (size_t i = 0, depth = 0; i < authority.size() && colon == authority.npos;
       ++i) {
    // In "[::1]:8080" the colons within the brackets are passed over and the one at index 5 is
    // taken.
    depth = authority[i] == '[' ? 1 : authority[i] == ']' ? 0 : depth;
    colon = authority[i] == ':' && depth == 0 ? i : authority.npos;
  }
  const std::string_view hostText = authority.substr(0, colon);
  const auto host = hostText.empty() ? std::nullopt : parsedHost(hostText);
  const auto port =
      parsedPort(colon == authority.npos ? std::string_view()
                                         : authority.substr(colon + 1));
  if (!host || !port) {
    return {};
  }
  std::string origin = scheme->first + "://" + *host;
  const unsigned defaultPort = scheme->first == "http" ? 80 : 443;
  if (*port && **port != defaultPort) {
    origin += ':' + std::to_string(**port);
  }
  return origin;
}

bool isApplicationOrigin(std::string_view application,
                         std::string_view address) {
  return !application.empty() && applicationOrigin(address) == application;
}
