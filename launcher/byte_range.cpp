#include "byte_range.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "text.h"

namespace tival {
namespace {

struct RangeSpec {
  std::optional<std::uint64_t> first;
  std::optional<std::uint64_t> last;
};

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Digits only; a number too large for 64 bits saturates, which still
// compares correctly against any real size.
std::optional<std::uint64_t> parseNumber(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    value = value > (max - digit) / 10 ? max : value * 10 + digit;
  }
  return value;
}

std::optional<RangeSpec> parseSpec(std::string_view text) {
  const auto dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  RangeSpec spec;
  const auto firstText = text.substr(0, dash);
  const auto lastText = text.substr(dash + 1);
  if (!firstText.empty()) {
    spec.first = parseNumber(firstText);
    if (!spec.first) return std::nullopt;
  }
  if (!lastText.empty()) {
    spec.last = parseNumber(lastText);
    if (!spec.last) return std::nullopt;
  }
  if (!spec.first && !spec.last) return std::nullopt;
  if (spec.first && spec.last && *spec.last < *spec.first) return std::nullopt;
  return spec;
}

std::optional<ByteRange> resolve(const RangeSpec& spec, std::uint64_t size) {
  if (size == 0) return std::nullopt;
  if (!spec.first) {  // the last N bytes
    if (*spec.last == 0) return std::nullopt;
    return ByteRange{size - std::min(*spec.last, size), size - 1};
  }
  if (*spec.first >= size) return std::nullopt;
  return ByteRange{*spec.first, spec.last ? std::min(*spec.last, size - 1) : size - 1};
}

}  // namespace

RangeSelection selectByteRange(std::string_view header, std::uint64_t size) {
  header = trim(header);
  constexpr std::string_view unit = "bytes=";
  if (!startsWithNoCase(header, unit)) return {};
  header.remove_prefix(unit.size());

  std::vector<RangeSpec> specs;
  while (true) {
    const auto comma = header.find(',');
    const auto element = trim(header.substr(0, comma));
    if (!element.empty()) {
      auto spec = parseSpec(element);
      if (!spec) return {};
      specs.push_back(*spec);
    }
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  if (specs.empty()) return {};

  const bool anySatisfiable = std::any_of(specs.begin(), specs.end(),
                                          [size](const RangeSpec& spec) { return resolve(spec, size).has_value(); });
  if (!anySatisfiable) return {RangeSelection::Kind::unsatisfiable, {}};
  if (specs.size() > 1) return {};
  return {RangeSelection::Kind::single, *resolve(specs.front(), size)};
}

}  // namespace tival
