// Many connections at once, connections that send their header a byte a
// second, and connections that hold an unfinished body: the health check
// keeps answering throughout, the slow headers are dropped at the header time
// limit, the bodies are not stored, and nothing is left held afterwards.
#include <utility>  // Boost 1.74's awaitable.hpp uses std::exchange without including it.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "constants.h"
#include "http_client.h"
#include "launcher_process.h"
#include "listener.h"
#include "page_address.h"
#include "polling.h"
#include "raw_client.h"
#include "tcp_table.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// "Promptly", for a sanitised build on a loaded two-core machine: a launcher
// that served one connection at a time, or let held ones block the others,
// would not answer at all.
constexpr auto kPrompt = kSlowAnswerLimit;
// While a thousand connections arrive at once a health check is answered
// within this (the client's own limit below is a little longer).
constexpr auto kRushLimit = 3 * kSlowAnswerLimit;
constexpr std::size_t kConcurrent = 1000;
constexpr std::size_t kSlow = 200;
// Connections that each announce a body of a mebibyte and send all of it but
// the last byte, and stay so: no time limit applies to a body.
constexpr std::size_t kHeldBodies = 300;
constexpr std::size_t kBodySize = std::size_t{1024} * 1024;
// What the process may keep after a round of load: allocator caches and the
// sanitiser's own bookkeeping, not one buffer per connection.
constexpr std::size_t kMemorySlackKiB = std::size_t{16} * 1024;
// What a second identical round may add: a leak of a couple of KiB per
// connection shows here, where caches filled by the first round do not.
constexpr std::size_t kSecondRoundSlackKiB = std::size_t{2} * 1024;

// Asks for /api/health every 100 ms on a thread of its own until stopped.
class HealthWatch {
 public:
  explicit HealthWatch(std::uint16_t port)
      : thread_([this, port] {
          while (!stop_) {
            const auto took = timedHealth(port, kRushLimit + 5s);
            {
              std::lock_guard lock(mutex_);
              ++checks_;
              if (!took) ++failures_;
              else if (*took > slowest_) slowest_ = *took;
            }
            std::this_thread::sleep_for(100ms);
          }
        }) {}
  ~HealthWatch() { stop(); }

  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int checks() {
    std::lock_guard lock(mutex_);
    return checks_;
  }
  int failures() {
    std::lock_guard lock(mutex_);
    return failures_;
  }
  // The slowest answer since the last call.
  std::chrono::milliseconds takeSlowest() {
    std::lock_guard lock(mutex_);
    return std::exchange(slowest_, std::chrono::milliseconds{0});
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  int checks_ = 0;
  int failures_ = 0;
  std::chrono::milliseconds slowest_{0};
  std::thread thread_;
};

class Load : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A thousand client sockets here and as many in the launcher, which
    // inherits the limit.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
    setrlimit(RLIMIT_NOFILE, &limit);
    // Freed memory goes back to the allocator at once under the sanitiser
    // too, so that what stays resident afterwards means something.
    // Set up before any thread of the test starts.
    const char* options = std::getenv("ASAN_OPTIONS");  // NOLINT(concurrency-mt-unsafe)
    const std::string withQuarantine = std::string(options ? options : "") + ":quarantine_size_mb=1";
    setenv("ASAN_OPTIONS", withQuarantine.c_str(), 1);  // NOLINT(concurrency-mt-unsafe)
  }

  void SetUp() override {
    launcher_ = std::make_unique<LauncherProcess>();
    port_ = launcher_->waitForPort(kStartLimit);
    ASSERT_NE(port_, 0) << "the launcher never opened its page";
    // Warm up: the first requests grow buffers that then stay.
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(timedHealth(port_));
    descriptorsBefore_ = openDescriptors(launcher_->pid());
    memoryBefore_ = residentKiB(launcher_->pid());
  }

  // Once the clients are gone the process holds no more descriptors than
  // before (given time to see the closes) and not much more memory.
  void expectNothingLeftHeld() {
    std::size_t descriptors = 0;
    EXPECT_TRUE(within(
        kSlowAnswerLimit, [&] { return (descriptors = openDescriptors(launcher_->pid())) <= descriptorsBefore_; },
        50ms))
        << descriptors << " descriptors open, " << descriptorsBefore_ << " before";
    expectResidentAtMost(memoryBefore_ + kMemorySlackKiB);
    EXPECT_FALSE(launcher_->waitForExit(0ms)) << "the launcher is still running";
  }

  // The resident size falls as the launcher frees what it held: the best of
  // the reads until then is the one that counts.
  void expectResidentAtMost(std::size_t limitKiB) {
    std::size_t resident = 0;
    EXPECT_TRUE(within(
        kSlowAnswerLimit, [&] { return (resident = residentKiB(launcher_->pid())) <= limitKiB; }, 50ms))
        << "resident: " << resident << " KiB, at most " << limitKiB << " KiB expected (before: " << memoryBefore_
        << " KiB)";
  }

  std::unique_ptr<LauncherProcess> launcher_;
  std::uint16_t port_ = 0;
  std::size_t descriptorsBefore_ = 0;
  std::size_t memoryBefore_ = 0;
};

// One request, then the connection stays open until `release`. One request
// only: the header limit also bounds the wait between two requests, and on a
// loaded machine a thousand clients on one thread may not come back in time.
asio::awaitable<void> busyClient(std::uint16_t port, const char* target, std::atomic<int>& answered,
                                 std::atomic<int>& finished, asio::steady_timer& release) {
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  beast::error_code ec;
  co_await stream.async_connect(tival::loopbackEndpoint(port), asio::redirect_error(asio::use_awaitable, ec));
  if (!ec) {
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, tival::addressText(port));
    co_await http::async_write(stream, request, asio::redirect_error(asio::use_awaitable, ec));
  }
  if (!ec) {
    beast::flat_buffer buffer;
    http::response<http::string_body> reply;
    co_await http::async_read(stream, buffer, reply, asio::redirect_error(asio::use_awaitable, ec));
    if (!ec && reply.result() == http::status::ok && !reply.body().empty()) ++answered;
  }
  ++finished;
  co_await release.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

struct RoundResult {
  int answered = 0;
  std::chrono::milliseconds slowestInTheRush{0};
  std::chrono::milliseconds slowestWhileHeld{0};
};

RoundResult thousandAtOnce(std::uint16_t port, HealthWatch& watch) {
  asio::io_context io;
  asio::steady_timer release(io, Clock::time_point::max());
  std::atomic<int> answered{0};
  std::atomic<int> finished{0};
  static constexpr const char* kTargets[] = {"/api/health", "/app.js", "/style.css"};
  for (std::size_t i = 0; i < kConcurrent; ++i) {
    asio::co_spawn(io, busyClient(port, kTargets[i % 3], answered, finished, release), asio::detached);
  }
  std::thread clients([&io] { io.run_for(120s); });
  within(
      100s, [&] { return finished >= static_cast<int>(kConcurrent); }, 20ms);
  RoundResult result;
  // While the thousand arrive at once, a health check waits behind them in
  // the accept queue: it must be answered, if not at once in a sanitised
  // build on a busy machine.
  result.slowestInTheRush = watch.takeSlowest();
  // Then the thousand stay open at the same time, served and idle, and a
  // health check must not notice them.
  std::this_thread::sleep_for(2s);
  result.slowestWhileHeld = watch.takeSlowest();
  asio::post(io, [&release] { release.cancel(); });
  clients.join();
  result.answered = answered;
  return result;
}

// GoogleTest's assertions are macros whose hidden branches count as complexity.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TEST_F(Load, AThousandConcurrentConnectionsAreServedWhileHealthAnswersPromptly) {
  HealthWatch watch(port_);
  std::size_t memoryAfterFirstRound = 0;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const RoundResult result = thousandAtOnce(port_, watch);
    EXPECT_EQ(result.answered, static_cast<int>(kConcurrent));
    EXPECT_LT(result.slowestInTheRush, kRushLimit);
    EXPECT_LT(result.slowestWhileHeld, kPrompt);
    if (round == 1) {
      std::this_thread::sleep_for(200ms);
      memoryAfterFirstRound = residentKiB(launcher_->pid());
    }
  }
  watch.stop();
  EXPECT_GE(watch.checks(), 2) << "the health checks ran";
  EXPECT_EQ(watch.failures(), 0);
  expectNothingLeftHeld();
  expectResidentAtMost(memoryAfterFirstRound + kSecondRoundSlackKiB);
}

struct SlowResult {
  bool dropped = false;
  bool answered = false;
  Clock::duration after{};
};

// Sends a request header one byte a second and notes when the server hangs up.
asio::awaitable<void> slowClient(std::uint16_t port, SlowResult& result) {
  const auto executor = co_await asio::this_coro::executor;
  tcp::socket socket(executor);
  beast::error_code ec;
  co_await socket.async_connect(tival::loopbackEndpoint(port), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  const auto start = Clock::now();
  auto closed = std::make_shared<bool>(false);
  // The watcher: any byte from the server, or its close, ends the wait.
  asio::co_spawn(
      executor,
      [&socket, &result, start, closed]() -> asio::awaitable<void> {
        char byte = 0;
        beast::error_code readError;
        const auto n = co_await socket.async_read_some(asio::buffer(&byte, 1),
                                                       asio::redirect_error(asio::use_awaitable, readError));
        result.answered = n > 0;
        result.dropped = readError == asio::error::eof || readError == asio::error::connection_reset;
        result.after = Clock::now() - start;
        *closed = true;
      },
      asio::detached);
  const std::string header = "GET /api/health HTTP/1.1\r\nHost: " + tival::addressText(port) + "\r\nX-Slow: ";
  asio::steady_timer tick(executor);
  // Bounded: the header limit is 5 s, so 12 bytes at one a second are plenty.
  for (std::size_t i = 0; i < 12 && !*closed; ++i) {
    co_await asio::async_write(socket, asio::buffer(&header[i], 1), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
    tick.expires_after(1s);
    co_await tick.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  while (!*closed) {
    tick.expires_after(50ms);
    co_await tick.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

// GoogleTest's assertions are macros whose hidden branches count as complexity.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TEST_F(Load, SlowHeadersAreDroppedAtTheTimeLimitWhileHealthAnswersPromptly) {
  HealthWatch watch(port_);
  asio::io_context io;
  std::vector<SlowResult> results(kSlow);
  for (auto& result : results) asio::co_spawn(io, slowClient(port_, result), asio::detached);
  // Returns once every client has been dropped.
  io.run_for(60s);
  watch.stop();

  int dropped = 0;
  for (const auto& result : results) {
    EXPECT_FALSE(result.answered) << "an unfinished header gets no reply";
    if (!result.dropped) continue;
    ++dropped;
    // About the 5 s limit: never before 4 s, and not long after even for a
    // sanitised build on a busy machine.
    EXPECT_GE(result.after, 4s);
    EXPECT_LE(result.after, 5s + kSlowAnswerLimit);
  }
  EXPECT_EQ(dropped, static_cast<int>(kSlow));
  EXPECT_GE(watch.checks(), 2) << "the health checks ran";
  EXPECT_EQ(watch.failures(), 0);
  EXPECT_LT(watch.takeSlowest(), kPrompt);
  expectNothingLeftHeld();
}

// Writes a request whose body stops one byte short, then holds the connection
// until `release`.
asio::awaitable<void> unfinishedBody(std::uint16_t port, const std::string& bytes, std::atomic<int>& sent,
                                     asio::steady_timer& release) {
  tcp::socket socket(co_await asio::this_coro::executor);
  beast::error_code ec;
  co_await socket.async_connect(tival::loopbackEndpoint(port), asio::redirect_error(asio::use_awaitable, ec));
  if (!ec) co_await asio::async_write(socket, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
  if (!ec) ++sent;
  co_await release.async_wait(asio::redirect_error(asio::use_awaitable, ec));
}

// Whether every byte sent to the port has been read there.
bool allReadOn(std::uint16_t port) {
  return std::ranges::all_of(tcpSockets(), [port](const auto& socket) {
    return !(socket.localPort == port && socket.unreadBytes > 0) &&
           !(socket.remotePort == port && socket.unsentBytes > 0);
  });
}

// GoogleTest's assertions are macros whose hidden branches count as complexity.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TEST_F(Load, BodiesAreReadAndDroppedWithoutATimeLimitWhileHealthAnswersPromptly) {
  HealthWatch watch(port_);
  const std::string request = "POST /api/health HTTP/1.1\r\nHost: " + tival::addressText(port_) +
                              "\r\nContent-Length: " + std::to_string(kBodySize) + "\r\n\r\n" +
                              std::string(kBodySize - 1, 'b');
  asio::io_context io;
  asio::steady_timer release(io, Clock::time_point::max());
  std::atomic<int> sent{0};
  for (std::size_t i = 0; i < kHeldBodies; ++i) {
    asio::co_spawn(io, unfinishedBody(port_, request, sent, release), asio::detached);
  }
  std::thread clients([&io] { io.run_for(240s); });
  EXPECT_TRUE(within(
      200s, [&] { return sent >= static_cast<int>(kHeldBodies) && allReadOn(port_); }, 50ms))
      << sent << " of " << kHeldBodies << " bodies sent; the launcher stopped reading";
  // While 300 MiB arrive, a health check waits its turn behind them: it must
  // be answered, if not at once in a sanitised build on a busy machine.
  EXPECT_LT(watch.takeSlowest(), kRushLimit);

  // Past the header time limit, every one of them is still open.
  std::this_thread::sleep_for(tival::kRequestHeaderTimeLimit + 1s);
  const auto launchersSide = tcpSockets();
  const auto established = std::count_if(launchersSide.begin(), launchersSide.end(), [this](const TcpSocket& socket) {
    return socket.localPort == port_ && socket.state == kEstablished;
  });
  EXPECT_GE(established, static_cast<std::ptrdiff_t>(kHeldBodies)) << "connections established on the launcher's side";
  // Nothing like a mebibyte per connection is kept.
  expectResidentAtMost(memoryBefore_ + kMemorySlackKiB);
  watch.stop();
  EXPECT_GE(watch.checks(), 2) << "the health checks ran";
  EXPECT_EQ(watch.failures(), 0);
  // Once all is in, the held connections must not be noticed.
  EXPECT_LT(watch.takeSlowest(), kPrompt);

  asio::post(io, [&release] { release.cancel(); });
  clients.join();
  expectNothingLeftHeld();
}

}  // namespace
