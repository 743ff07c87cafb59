#pragma once

#include <string_view>

namespace tival {

// Schemes and units in HTTP are case-insensitive ASCII: "HTTP://", "Bytes=".
// Not Beast's iequals: in Boost 1.74 it reads one byte past its arguments
// once it meets a difference of case.
inline bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

}  // namespace tival
