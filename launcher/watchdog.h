#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

#include <boost/asio/io_context.hpp>

#include "clock.h"

namespace tival {

// More than the idle limit since the last contact; exactly the limit is not enough.
bool idleLimitPassed(std::int64_t now, std::int64_t lastSeen);

// Checks every period, the first check one period after the start, and calls
// onIdle once the idle limit has passed. Time is read from the wall clock so
// that a clock moved forward or back moves the end with it.
void startWatchdog(boost::asio::io_context& io, const std::atomic<std::int64_t>& lastSeen, Clock clock,
                   std::chrono::steady_clock::duration period, std::function<void()> onIdle);

}  // namespace tival
