#include <utility>  // Boost 1.74's awaitable.hpp uses std::exchange without including it.

#include "watchdog.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "constants.h"

namespace tival {
namespace {

namespace asio = boost::asio;

asio::awaitable<void> watch(const std::atomic<std::int64_t>& lastSeen, Clock clock,
                            std::chrono::steady_clock::duration period, std::function<void()> onIdle) {
  asio::steady_timer ticker(co_await asio::this_coro::executor);
  auto nextTick = std::chrono::steady_clock::now();
  for (;;) {
    // Ticks keep their rhythm however long a check took.
    nextTick += period;
    ticker.expires_at(nextTick);
    boost::system::error_code ec;
    co_await ticker.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
    if (idleLimitPassed(clock(), lastSeen.load())) {
      onIdle();
      co_return;
    }
  }
}

}  // namespace

bool idleLimitPassed(std::int64_t now, std::int64_t lastSeen) { return now - lastSeen > kIdleLimitSeconds; }

void startWatchdog(asio::io_context& io, const std::atomic<std::int64_t>& lastSeen, Clock clock,
                   std::chrono::steady_clock::duration period, std::function<void()> onIdle) {
  asio::co_spawn(io, watch(lastSeen, std::move(clock), period, std::move(onIdle)), asio::detached);
}

}  // namespace tival
