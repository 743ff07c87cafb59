#pragma once

#include <cstdint>
#include <string_view>

namespace tival {

struct ByteRange {
  std::uint64_t first;
  std::uint64_t last;  // inclusive
};

struct RangeSelection {
  enum class Kind { whole, single, unsatisfiable };
  Kind kind = Kind::whole;
  ByteRange range{};
};

// Reads a "Range" header value against a representation of `size` bytes.
// A header that cannot be read, names another unit, or asks for several
// ranges selects the whole representation, which is always a correct reply.
RangeSelection selectByteRange(std::string_view header, std::uint64_t size);

}  // namespace tival
