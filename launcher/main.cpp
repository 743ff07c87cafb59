#include <atomic>
#include <cstdlib>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "browser_launcher.h"
#include "clock.h"
#include "constants.h"
#include "fatal_log.h"
#include "http_service.h"
#include "listener.h"
#include "page_address.h"
#include "page_directory.h"
#include "probe.h"
#include "routes.h"
#include "watchdog.h"

namespace asio = boost::asio;

namespace {

// The process has no orderly shutdown: an accepted quit and the idle
// watchdog end it on the spot.
[[noreturn]] void exitNow() { std::_Exit(EXIT_SUCCESS); }

void exitAfterQuitDelay(asio::io_context& io) {
  auto timer = std::make_shared<asio::steady_timer>(io, tival::kQuitDelay);
  timer->async_wait([timer](const boost::system::error_code&) { exitNow(); });
}

int fatal(const std::string& message) {
  tival::reportFatal(message);
  return EXIT_FAILURE;
}

}  // namespace

int main() {
  using namespace tival;
  const PageDirectory pages(PageDirectory::embeddedFiles());
  if (!pages.complete()) {
    return fatal("the page directory \"" + std::string(kPageDirectoryName) + "\" is not in the executable");
  }

  asio::io_context io(1);
  boost::system::error_code error;
  auto listener = listenOnLoopback(io, kFixedPort, error);
  if (!listener) {
    if (probeRunningCopy(kFixedPort, kProbeTimeLimit)) {
      launchBrowser(pageUrlOf(addressText(kFixedPort)));
      return EXIT_SUCCESS;
    }
    listener = listenOnLoopback(io, kAnyFreePort, error);
    if (!listener) return fatal("listen tcp 127.0.0.1:0: " + error.message());
  }

  std::atomic<std::int64_t> lastSeen{wallClockSeconds()};
  const std::string address = addressText(*listener);
  const ServiceContext context{pages, originOf(address), lastSeen, wallClockSeconds,
                               [&io] { exitAfterQuitDelay(io); }};
  startServing(io, *listener, context);
  startWatchdog(io, lastSeen, wallClockSeconds, kWatchdogPeriod, exitNow);
  launchBrowser(pageUrlOf(address));

  // Waits forever: only an accepted quit or the watchdog ends the process.
  const auto keepWaiting = asio::make_work_guard(io);
  io.run();
  return EXIT_SUCCESS;
}
