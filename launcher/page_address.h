#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "constants.h"

namespace tival {

// "127.0.0.1:18473": the dotted loopback address, a colon and the decimal port.
inline std::string addressText(std::uint16_t port) {
  return std::string(kLoopbackAddress) + ":" + std::to_string(port);
}

// "http://127.0.0.1:18473": the origin of a page served at that address, the
// only one that may stop the launcher serving there.
inline std::string originOf(std::string_view address) { return "http://" + std::string(address); }

// "http://127.0.0.1:18473/": the page itself, what the browser is asked to open.
inline std::string pageUrlOf(std::string_view address) { return originOf(address) + "/"; }

}  // namespace tival
