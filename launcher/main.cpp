#include <utility>  // Boost 1.74's awaitable.hpp uses std::exchange without including it.

#include <atomic>
#include <cstdlib>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "browser_launcher.h"
#include "clock.h"
#include "constants.h"
#include "dll_search.h"
#include "fatal_log.h"
#include "http_service.h"
#include "listener.h"
#include "open_connections.h"
#include "open_file_limit.h"
#include "page_address.h"
#include "page_directory.h"
#include "probe.h"
#include "routes.h"
#include "watchdog.h"

namespace asio = boost::asio;

namespace {

// The process has no orderly shutdown: an accepted quit and the idle
// watchdog end it on the spot. Open connections are reset first, so that
// nothing of theirs keeps the fixed port from the next launch.
[[noreturn]] void exitNow(tival::OpenConnections& connections) {
  connections.resetAll();
  std::_Exit(EXIT_SUCCESS);
}

asio::awaitable<void> exitAfterQuitDelay(tival::OpenConnections& connections) {
  asio::steady_timer delay(co_await asio::this_coro::executor, tival::kQuitDelay);
  boost::system::error_code ignored;
  co_await delay.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  exitNow(connections);
}

int fatal(const std::string& message) {
  tival::reportFatal(message);
  return EXIT_FAILURE;
}

// A launcher that can no longer accept must not keep the port from the next
// launch until its idle limit: it ends as after a fatal start-up failure.
[[noreturn]] void exitDeaf(tival::OpenConnections& connections, const boost::system::error_code& error) {
  connections.resetAll();
  fatal("accept: " + error.message());
  std::_Exit(EXIT_FAILURE);
}

}  // namespace

int launch() {
  using namespace tival;
  loadLibrariesFromSystemDirectoryOnly();
  const PageDirectory pages(PageDirectory::embeddedFiles());
  if (!pages.complete()) {
    return fatal("the page directory \"" + std::string(kPageDirectoryName) + "\" is not in the executable");
  }

  // Before the io_context, which ends the connections' tasks when it goes.
  OpenConnections connections;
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
  const ServiceContext context{pages, originOf(address), lastSeen, wallClockSeconds, [&io, &connections] {
                                 asio::co_spawn(io, exitAfterQuitDelay(connections), asio::detached);
                               }};
  startServing(io, *listener, context, connections,
               [&connections](const boost::system::error_code& failure) { exitDeaf(connections, failure); });
  startWatchdog(io, lastSeen, wallClockSeconds, kWatchdogPeriod, [&connections] { exitNow(connections); });
  launchBrowser(pageUrlOf(address));
  // Only now, so that the opener keeps the limit the launcher was given;
  // no connection is taken before the loop runs.
  raiseOpenFileLimit();

  // Waits forever: only an accepted quit or the watchdog ends the process.
  const auto keepWaiting = asio::make_work_guard(io);
  io.run();
  return EXIT_SUCCESS;
}

int main() {
  // An escaping exception unwinds the io_context first, whose tasks reset
  // their connections as they go (linger set at accept).
  try {
    return launch();
  } catch (const std::exception& error) {
    return fatal(error.what());
  } catch (...) {
    return fatal("unknown error");
  }
}
