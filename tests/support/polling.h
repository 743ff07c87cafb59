#pragma once

#include <chrono>
#include <thread>

// Whether `condition` holds within `limit`, looked at every `period`: for
// what another process does in its own time.
template <class Condition>
bool within(std::chrono::milliseconds limit, Condition condition,
            std::chrono::milliseconds period = std::chrono::milliseconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(period);
  }
  return true;
}
