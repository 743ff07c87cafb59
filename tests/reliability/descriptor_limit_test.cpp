// The launcher at its open-file limit, held there by connections that each
// sent a whole header and part of a body, which no time limit ends, or by
// connections that never read the replies they asked for: new requests are
// still served, a quit still ends it, and a second launch still finds it
// rather than falling back to another port and an empty project.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/write.hpp>

#include "constants.h"
#include "http_client.h"
#include "launcher_process.h"
#include "listener.h"
#include "page_address.h"
#include "polling.h"
#include "raw_client.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using tival::kFixedPort;

// Soft and hard alike: the launcher raises its soft limit to the hard one.
constexpr int kOpenFileLimit = 256;
constexpr int kHeldConnections = 400;
// The goal for an answer while the launcher has to make room first.
constexpr auto kAnswerLimit = 1000ms;

// GoogleTest's assertions are macros whose hidden branches count as complexity.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TEST(OutOfDescriptors, NewRequestsAreServedAQuitEndsItAndASecondLaunchHandsOff) {
  // This process holds the connections, so it needs more than the launcher gets.
  rlimit own{};
  getrlimit(RLIMIT_NOFILE, &own);
  own.rlim_cur = std::min<rlim_t>(own.rlim_max, 8192);
  setrlimit(RLIMIT_NOFILE, &own);

  const std::string limit = std::to_string(kOpenFileLimit);
  LauncherProcess launcher({"prlimit", "--nofile=" + limit + ":" + limit, "--"});
  ASSERT_EQ(launcher.waitForPort(kStartLimit), kFixedPort);
  // The sanitisers' runtime needs a free descriptor (a pipe) to check an
  // object's type the first time it meets it, which a launcher at its limit
  // never has: a request served before lets it meet those of a reply.
  ASSERT_TRUE(timedHealth(kFixedPort));

  asio::io_context io;
  const std::string unfinished = "POST /api/health HTTP/1.1\r\nHost: " + tival::addressText(kFixedPort) +
                                 "\r\nContent-Length: 1000\r\n\r\n0123456789";
  std::vector<asio::ip::tcp::socket> held;
  for (int i = 0; i < kHeldConnections; ++i) {
    // Once the limit is reached the launcher drops the longest waiting to
    // take the next: some of these are reset as they are written.
    boost::system::error_code dropped;
    held.emplace_back(io).connect(tival::loopbackEndpoint(kFixedPort), dropped);
    if (!dropped) asio::write(held.back(), asio::buffer(unfinished), dropped);
  }
  // Until the launcher has taken all it can.
  within(
      10s, [&] { return openDescriptors(launcher.pid()) >= kOpenFileLimit; }, 20ms);
  ASSERT_GE(openDescriptors(launcher.pid()), kOpenFileLimit) << "the launcher never reached its limit";

  EXPECT_TRUE(timedHealth(kFixedPort, kAnswerLimit)) << "no answer within " << kAnswerLimit.count() << " ms";

  LauncherProcess second;
  EXPECT_EQ(second.waitForExit(kStartLimit), 0);
  EXPECT_EQ(second.openedUrls(), std::vector<std::string>{"http://127.0.0.1:18473/"}) << "a hand-off, not a fallback";

  const HttpReply quit = httpRequest(kFixedPort, "POST", "/api/quit", {}, kAnswerLimit);
  EXPECT_EQ(quit.result_int(), 200);
  EXPECT_EQ(launcher.waitForExit(5s), 0) << launcher.standardError();
}

// GoogleTest's assertions are macros whose hidden branches count as complexity.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TEST(OutOfDescriptors, ConnectionsThatNeverReadTheirRepliesGiveWayToHealthAndQuit) {
  constexpr int kLowLimit = 64;
  constexpr int kStuckConnections = 80;
  const std::string limit = std::to_string(kLowLimit);
  LauncherProcess launcher({"prlimit", "--nofile=" + limit + ":" + limit, "--"});
  ASSERT_EQ(launcher.waitForPort(kStartLimit), kFixedPort);
  ASSERT_TRUE(timedHealth(kFixedPort));

  // Each asks for the script twenty times over a receive window of a few
  // KiB, and reads nothing: the launcher is left writing to all of them.
  asio::io_context io;
  const std::string request = "GET /app.js HTTP/1.1\r\nHost: " + tival::addressText(kFixedPort) + "\r\n\r\n";
  std::string pipelined;
  for (int i = 0; i < 20; ++i) pipelined += request;
  std::vector<asio::ip::tcp::socket> stuck;
  for (int i = 0; i < kStuckConnections; ++i) {
    boost::system::error_code dropped;
    auto& socket = stuck.emplace_back(io);
    socket.open(asio::ip::tcp::v4(), dropped);
    socket.set_option(asio::socket_base::receive_buffer_size(4096), dropped);
    socket.connect(tival::loopbackEndpoint(kFixedPort), dropped);
    if (!dropped) asio::write(socket, asio::buffer(pipelined), dropped);
  }
  within(
      10s, [&] { return openDescriptors(launcher.pid()) >= kLowLimit; }, 20ms);
  ASSERT_GE(openDescriptors(launcher.pid()), kLowLimit) << "the launcher never reached its limit";

  // Making room means dropping one stuck connection for each still waiting
  // to be accepted, each of which first writes until it is stuck in turn:
  // about a millisecond in all for the release build, seconds for this one
  // on a busy machine, but well within the 10 s after which a stuck reply
  // would be given up anyway.
  constexpr auto kRoomLimit = 5000ms;
  EXPECT_TRUE(timedHealth(kFixedPort, kRoomLimit)) << "no answer within " << kRoomLimit.count() << " ms";
  const HttpReply quit = httpRequest(kFixedPort, "POST", "/api/quit", {}, kRoomLimit);
  EXPECT_EQ(quit.result_int(), 200) << "the reply to an accepted quit arrives whole";
  EXPECT_EQ(launcher.waitForExit(5s), 0) << launcher.standardError();
}

}  // namespace
