// The bridge's decoding of whatever argument list reaches it.

#include "bridge_property.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  checkBridgeAnswer({reinterpret_cast<const char *>(data), size});
  return 0;
}
