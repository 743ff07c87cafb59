#pragma once

#include <chrono>
#include <cstdint>

namespace tival {

// Asks 127.0.0.1:port whether a copy of this launcher serves there: a GET of
// the health path, over a direct connection, with one time limit for the
// whole exchange. Only status 200 with exactly the health marker as body
// counts; at most the body limit is read, whatever the peer sends.
bool probeRunningCopy(std::uint16_t port, std::chrono::milliseconds timeLimit);

}  // namespace tival
