#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "clock.h"
#include "http_types.h"
#include "page_directory.h"

namespace tival {

// What the route table needs from the running launcher.
struct ServiceContext {
  PageDirectory pages;
  // "http://" and the listener's address: the only origin allowed to quit.
  std::string expectedOrigin;
  // The last contact from a page, whole Unix seconds; read by the watchdog.
  std::atomic<std::int64_t>& lastSeen;
  Clock clock;
  // Ends the process a moment later, once the reply has had time to leave.
  std::function<void()> startDelayedExit;
};

// The whole route table: the request's path alone picks the route, the two
// service paths match only exactly, and every other path is a file lookup.
// A HEAD request gets the headers of the same reply and no body.
Response route(const Request& request, const ServiceContext& context);

}  // namespace tival
