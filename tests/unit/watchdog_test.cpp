#include "watchdog.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(Watchdog, EndsOnlyWhenMoreThanTheIdleLimitHasPassed) {
  struct Case {
    std::int64_t now, lastSeen;
    bool idle;
  };
  for (const auto& c :
       {Case{1000, 1000, false}, Case{2199, 1000, false}, Case{2200, 1000, false}, Case{2201, 1000, true},
        Case{500, 1000, false} /* clock moved back */, Case{1000 + 3600, 1000, true} /* clock moved forward */}) {
    SCOPED_TRACE(std::to_string(c.now) + " - " + std::to_string(c.lastSeen));
    EXPECT_EQ(tival::idleLimitPassed(c.now, c.lastSeen), c.idle);
  }
}

// A fake clock moves 100 s per tick; the last contact stays at 0 until a
// refresh, so the check at which the limit is passed can be counted.
TEST(Watchdog, ChecksAtEachTickAndStopsAtTheFirstIdleOne) {
  boost::asio::io_context io;
  std::atomic<std::int64_t> lastSeen{0};
  std::int64_t now = 0;
  int ticks = 0;
  int idleCalls = 0;
  tival::startWatchdog(
      io, lastSeen,
      [&] {
        ++ticks;
        now += 100;
        if (ticks == 5) lastSeen.store(now);  // a heartbeat during the fifth check
        return now;
      },
      std::chrono::milliseconds(1), [&] { ++idleCalls; });
  io.run();  // returns once the watchdog stops
  EXPECT_EQ(idleCalls, 1);
  // Contact at 500 s; idle once now - 500 > 1200, first at now = 1800.
  EXPECT_EQ(ticks, 18);
}

}  // namespace
