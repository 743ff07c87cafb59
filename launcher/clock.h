#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace tival {

// Whole seconds since the Unix epoch on the wall clock, fraction dropped.
// A parameter wherever time is read, so tests need not wait twenty minutes.
using Clock = std::function<std::int64_t()>;

inline std::int64_t wallClockSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace tival
