#pragma once

#include <string_view>

#include <boost/beast/core/string.hpp>

namespace tival {

// Schemes and units in HTTP are case-insensitive ASCII: "HTTP://", "Bytes=".
inline bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && boost::beast::iequals(text.substr(0, prefix.size()), prefix);
}

}  // namespace tival
