// The launcher at its open-file limit, held there by connections that each
// sent a whole header and part of a body, which no time limit ends, or by
// connections that never read the replies they asked for: new requests are
// still served, a quit still ends it, and a second launch still finds it
// rather than falling back to another port and an empty project.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <optional>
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
#include "probe.h"
#include "raw_client.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using tival::kFixedPort;

// Soft and hard alike: the launcher raises its soft limit to the hard one.
constexpr int kOpenFileLimit = 256;
constexpr int kHeldConnections = 400;
// The shipped launcher's answer while it has to make room first.
constexpr auto kAnswerLimit = 1000ms;
// Connections arrive as fast as this process makes them; a sanitised
// launcher on a busy machine takes them in its own time.
constexpr auto kFillLimit = 30s;

// Whether the launcher comes to hold all the descriptors it may within
// kFillLimit, the count that decided shown when not. Once there, it drops a
// connection whenever it takes another, and may have one descriptor free
// when nothing more arrives: a count read again may be one short.
testing::AssertionResult reachesItsLimit(pid_t launcher, std::size_t limit) {
  std::size_t seen = 0;
  if (within(
          kFillLimit, [&] { return (seen = openDescriptors(launcher)) >= limit - 1; }, 20ms)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure() << "the launcher never reached its limit: " << seen << " open of " << limit;
}

// The launcher at its open-file limit, held there by connections that each
// sent a whole header and part of a body, which no time limit ends.
class OutOfDescriptors : public testing::Test {
 protected:
  void SetUp() override {
    // This process holds the connections, so it needs more than the launcher gets.
    rlimit own{};
    getrlimit(RLIMIT_NOFILE, &own);
    own.rlim_cur = std::min<rlim_t>(own.rlim_max, 8192);
    setrlimit(RLIMIT_NOFILE, &own);

    const std::string limit = std::to_string(kOpenFileLimit);
    launcher_.emplace(std::vector<std::string>{"prlimit", "--nofile=" + limit + ":" + limit, "--"});
    ASSERT_EQ(launcher_->waitForPort(kStartLimit), kFixedPort);
    // The sanitisers' runtime needs a free descriptor (a pipe) to check an
    // object's type the first time it meets it, which a launcher at its limit
    // never has: a request served before lets it meet those of a reply.
    ASSERT_TRUE(timedHealth(kFixedPort, kSlowAnswerLimit));

    const std::string unfinished = "POST /api/health HTTP/1.1\r\nHost: " + tival::addressText(kFixedPort) +
                                   "\r\nContent-Length: 1000\r\n\r\n0123456789";
    for (int i = 0; i < kHeldConnections; ++i) {
      // Once the limit is reached the launcher drops the longest waiting to
      // take the next: some of these are reset as they are written.
      boost::system::error_code dropped;
      held_.emplace_back(io_).connect(tival::loopbackEndpoint(kFixedPort), dropped);
      if (!dropped) asio::write(held_.back(), asio::buffer(unfinished), dropped);
    }
    ASSERT_TRUE(reachesItsLimit(launcher_->pid(), kOpenFileLimit));
  }

  void expectAQuitEndsIt(std::chrono::milliseconds answerLimit) {
    const HttpReply quit = httpRequest(kFixedPort, "POST", "/api/quit", {}, answerLimit);
    EXPECT_EQ(quit.result_int(), 200);
    EXPECT_EQ(launcher_->waitForExit(kStartLimit), 0) << launcher_->standardError();
  }

  asio::io_context io_;
  std::optional<LauncherProcess> launcher_;
  std::vector<asio::ip::tcp::socket> held_;
};

TEST_F(OutOfDescriptors, NewRequestsAreServedAQuitEndsItAndTheProbeStillFindsIt) {
  EXPECT_TRUE(timedHealth(kFixedPort, kSlowAnswerLimit)) << "no answer within " << kSlowAnswerLimit.count() << " ms";
  // What a second launch asks, given the time a sanitised build needs here:
  // a running copy, not a reason to fall back to another port.
  EXPECT_TRUE(tival::probeRunningCopy(kFixedPort, kSlowAnswerLimit));
  expectAQuitEndsIt(kSlowAnswerLimit);
}

class OutOfDescriptorsTimeLimits : public OutOfDescriptors {};

// GoogleTest's assertions are macros whose hidden branches count as complexity.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TEST_F(OutOfDescriptorsTimeLimits, HealthWithinASecondAndASecondLaunchHandsOffWithinTheProbesTime) {
  EXPECT_TRUE(timedHealth(kFixedPort, kAnswerLimit)) << "no answer within " << kAnswerLimit.count() << " ms";

  LauncherProcess second;
  EXPECT_EQ(second.waitForExit(kStartLimit), 0);
  // The opener runs on after the second launch has ended.
  EXPECT_EQ(second.waitForOpenedUrl(kStartLimit), "http://127.0.0.1:18473/") << "a hand-off, not a fallback";

  expectAQuitEndsIt(kAnswerLimit);
}

// Connections that never read the replies they asked for, at a lower limit:
// health and quit are still answered within `answerLimit`.
// GoogleTest's assertions are macros whose hidden branches count as complexity.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
void stuckRepliesGiveWayToHealthAndQuit(std::chrono::milliseconds answerLimit) {
  constexpr int kLowLimit = 64;
  constexpr int kStuckConnections = 80;
  const std::string limit = std::to_string(kLowLimit);
  LauncherProcess launcher({"prlimit", "--nofile=" + limit + ":" + limit, "--"});
  ASSERT_EQ(launcher.waitForPort(kStartLimit), kFixedPort);
  ASSERT_TRUE(timedHealth(kFixedPort, kSlowAnswerLimit));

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
  ASSERT_TRUE(reachesItsLimit(launcher.pid(), kLowLimit));

  // Making room means dropping one stuck connection for each still waiting
  // to be accepted, each of which first writes until it is stuck in turn:
  // about a millisecond in all for the release build, seconds for a
  // sanitised one on a busy machine, but within the 10 s after which a
  // stuck reply would be given up anyway.
  EXPECT_TRUE(timedHealth(kFixedPort, answerLimit)) << "no answer within " << answerLimit.count() << " ms";
  const HttpReply quit = httpRequest(kFixedPort, "POST", "/api/quit", {}, answerLimit);
  EXPECT_EQ(quit.result_int(), 200) << "the reply to an accepted quit arrives whole";
  EXPECT_EQ(launcher.waitForExit(kStartLimit), 0) << launcher.standardError();
}

TEST(UnreadReplies, GiveWayToHealthAndQuitAtTheDescriptorLimit) {
  static_assert(kSlowAnswerLimit < tival::kReplyWriteTimeLimit, "room is made before stuck replies time out");
  stuckRepliesGiveWayToHealthAndQuit(kSlowAnswerLimit);
}

TEST(UnreadRepliesTimeLimits, GiveWayToHealthAndQuitWithinASecond) { stuckRepliesGiveWayToHealthAndQuit(kAnswerLimit); }

}  // namespace
