// The built executable, started as a user would start it, on the fixed port.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <cstdlib>
#include <regex>
#include <thread>

#include "canned_server.h"
#include "constants.h"
#include "http_client.h"
#include "launcher_process.h"
#include "listener.h"
#include "page_address.h"
#include "polling.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

using tival::kFixedPort;
// Without an origin, as a local tool asks.
HttpReply quit(std::uint16_t port, const std::string& origin = "") {
  return httpRequest(port, "POST", "/api/quit", origin.empty() ? HttpHeaders{} : HttpHeaders{{"Origin", origin}});
}

// GoogleTest's assertions are macros whose hidden branches count as complexity.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TEST(Launcher, ServesThePageOnTheFixedPortAndEndsOnAnAcceptedQuit) {
  LauncherProcess launcher;
  ASSERT_EQ(launcher.waitForOpenedUrl(kStartLimit), "http://127.0.0.1:18473/");
  // The opener is a child while it runs, and leaves nothing once it ends, not even a zombie.
  EXPECT_TRUE(within(kStartLimit, [&] { return launcher.children().empty(); })) << "the browser opener stays behind";
  // A browser started by the opener must not keep the port after the launcher ends.
  EXPECT_EQ(launcher.openerDescriptors().find("socket:"), std::string::npos) << launcher.openerDescriptors();

  const auto page = httpRequest(kFixedPort, "GET", "/");
  EXPECT_EQ(page.result_int(), 200);
  EXPECT_EQ(page.body(), sourcePageFile("index.html"));
  for (const char* name : {"style.css", "app.js"}) {
    EXPECT_EQ(httpRequest(kFixedPort, "GET", std::string("/") + name).body(), sourcePageFile(name)) << name;
  }
  const auto health = httpRequest(kFixedPort, "GET", "/api/health");
  EXPECT_EQ(health.body(), "TIVAL-APP-V1");
  EXPECT_EQ(health[boost::beast::http::field::cache_control], "no-store");
  EXPECT_EQ(httpRequest(kFixedPort, "GET", "/api/quit").result_int(), 405);
  EXPECT_EQ(quit(kFixedPort, "http://localhost:18473").result_int(), 403);

  const auto stop = quit(kFixedPort, "http://127.0.0.1:18473");
  const auto accepted = std::chrono::steady_clock::now();
  EXPECT_EQ(stop.result_int(), 200);
  EXPECT_EQ(stop.body(), "fermeture");
  // Still answering during the grace period that lets the reply reach the page.
  EXPECT_EQ(httpRequest(kFixedPort, "GET", "/api/health").result_int(), 200);
  EXPECT_EQ(launcher.waitForExit(kStartLimit), 0);
  const auto waited = std::chrono::steady_clock::now() - accepted;
  EXPECT_GE(waited, 400ms);
  EXPECT_EQ(launcher.standardError(), "") << "the launcher writes nothing but a fatal line";
  EXPECT_EQ(launcher.openedUrls().size(), 1U);
}

TEST(Launcher, RaisesItsOpenFileLimitButStartsTheOpenerWithTheOneItWasGiven) {
  rlimit given{};
  getrlimit(RLIMIT_NOFILE, &given);
  // Below the hard limit, so that there is room to raise it.
  const rlim_t soft = std::min<rlim_t>(given.rlim_max / 2, 512);
  LauncherProcess launcher(
      {"prlimit", "--nofile=" + std::to_string(soft) + ":" + std::to_string(given.rlim_max), "--"});
  ASSERT_TRUE(launcher.waitForOpenedUrl(kStartLimit));
  EXPECT_EQ(launcher.openerFileLimit(), std::to_string(soft) + "\n");

  // It answers once its loop runs, by which time its limit is raised.
  ASSERT_EQ(httpRequest(kFixedPort, "GET", "/api/health").result_int(), 200);
  rlimit raised{};
  ASSERT_EQ(prlimit(launcher.pid(), RLIMIT_NOFILE, nullptr, &raised), 0);
  EXPECT_EQ(raised.rlim_cur, given.rlim_max);

  quit(kFixedPort, "");
  EXPECT_EQ(launcher.waitForExit(kStartLimit), 0);
}

TEST(LauncherTimeLimits, AnAcceptedQuitEndsItHalfASecondLater) {
  LauncherProcess launcher;
  ASSERT_TRUE(launcher.waitForOpenedUrl(kStartLimit));
  EXPECT_EQ(quit(kFixedPort).result_int(), 200);
  const auto accepted = std::chrono::steady_clock::now();
  EXPECT_EQ(launcher.waitForExit(kStartLimit), 0);
  const auto waited = std::chrono::steady_clock::now() - accepted;
  // Half a second, less the slack of polling for the exit.
  EXPECT_GE(waited, 400ms);
  EXPECT_LE(waited, 2s);
}

// The second copy's probe has its own time limit, which no test can lengthen.
TEST(LauncherTimeLimits, ASecondCopyHandsOverToTheRunningOne) {
  LauncherProcess first;
  ASSERT_TRUE(first.waitForOpenedUrl(kStartLimit));

  LauncherProcess second;
  EXPECT_EQ(second.waitForExit(kStartLimit), 0);
  EXPECT_EQ(second.waitForOpenedUrl(kStartLimit), "http://127.0.0.1:18473/");
  EXPECT_EQ(second.standardError(), "");

  EXPECT_FALSE(first.waitForExit(0ms)) << "the running copy goes on serving";
  EXPECT_EQ(httpRequest(kFixedPort, "GET", "/api/health").body(), "TIVAL-APP-V1");
  quit(kFixedPort);
  EXPECT_EQ(first.waitForExit(kStartLimit), 0);
}

struct ForeignServer {
  const char* name;
  std::string reply;
};

void PrintTo(const ForeignServer& server, std::ostream* out) { *out << server.name; }

class FixedPortHeldByAnotherProgram : public testing::TestWithParam<ForeignServer> {};

TEST_P(FixedPortHeldByAnotherProgram, ServesOnAFreePortAndOnlyItsOwnOriginMayQuit) {
  CannedServer foreign(kFixedPort, GetParam().reply);
  LauncherProcess launcher;
  const std::uint16_t port = launcher.waitForPort(kStartLimit);
  ASSERT_NE(port, 0);
  ASSERT_NE(port, kFixedPort);
  EXPECT_EQ(launcher.openedUrls(), std::vector<std::string>{"http://127.0.0.1:" + std::to_string(port) + "/"});

  EXPECT_EQ(httpRequest(port, "GET", "/api/health").body(), "TIVAL-APP-V1");
  EXPECT_EQ(quit(port, "http://127.0.0.1:18473").result_int(), 403);
  EXPECT_EQ(quit(port, "http://127.0.0.1:" + std::to_string(port)).result_int(), 200);
  EXPECT_EQ(launcher.waitForExit(kStartLimit), 0);
}

INSTANTIATE_TEST_SUITE_P(Replies, FixedPortHeldByAnotherProgram,
                         testing::Values(ForeignServer{"AnotherBody", rawReply(200, "hello")},
                                         ForeignServer{"MarkerAndLineBreak", rawReply(200, "TIVAL-APP-V1\n")},
                                         ForeignServer{"BodyOverTheReadLimit", rawReply(200, std::string(200, 'x'))},
                                         ForeignServer{"MarkerWithAnotherStatus", rawReply(503, "TIVAL-APP-V1")},
                                         ForeignServer{"NeverAnswers", ""}),
                         [](const testing::TestParamInfo<ForeignServer>& server) {
                           return std::string(server.param.name);
                         });

// A request header that never completes is dropped at the header time limit,
// over within `limit` of sending it, while others are served.
// GoogleTest's assertions are macros whose hidden branches count as complexity.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
void dropsAnUnfinishedHeaderWithin(std::chrono::milliseconds limit) {
  LauncherProcess launcher;
  ASSERT_TRUE(launcher.waitForOpenedUrl(kStartLimit));

  asio::io_context io;
  asio::ip::tcp::socket slow(io);
  slow.connect(tival::loopbackEndpoint(kFixedPort));
  asio::write(slow, asio::buffer("GET / HTTP/1.1\r\nHost: " + tival::addressText(kFixedPort) + "\r\n"));
  const auto sent = std::chrono::steady_clock::now();

  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(httpRequest(kFixedPort, "GET", "/api/health").result_int(), 200);
    std::this_thread::sleep_for(1s);
  }
  char byte = 0;
  boost::system::error_code ec;
  asio::read(slow, asio::buffer(&byte, 1), ec);  // returns when the server lets go
  const auto held = std::chrono::steady_clock::now() - sent;
  EXPECT_TRUE(ec) << "the server answered an incomplete request";
  EXPECT_GE(held, 4s);
  EXPECT_LE(held, limit);

  quit(kFixedPort);
  EXPECT_EQ(launcher.waitForExit(kStartLimit), 0);
}

TEST(Launcher, DropsARequestHeaderThatNeverCompletesAndServesOthersMeanwhile) {
  dropsAnUnfinishedHeaderWithin(5s + kSlowAnswerLimit);
}

TEST(LauncherTimeLimits, DropsARequestHeaderThatNeverCompletesAtFiveSeconds) { dropsAnUnfinishedHeaderWithin(6s); }

TEST(Launcher, KeepsAConnectionAliveAcrossRequests) {
  LauncherProcess launcher;
  ASSERT_TRUE(launcher.waitForOpenedUrl(kStartLimit));

  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect(tival::loopbackEndpoint(kFixedPort));
  const std::string request = "GET /api/health HTTP/1.1\r\nHost: " + tival::addressText(kFixedPort) + "\r\n\r\n";
  asio::write(socket, asio::buffer(request + request));
  std::string replies;
  while (replies.find("TIVAL-APP-V1") == replies.rfind("TIVAL-APP-V1")) {
    char chunk[512];
    replies.append(chunk, socket.read_some(asio::buffer(chunk)));
  }
  EXPECT_EQ(replies.find("HTTP/1.1 200"), 0U);

  quit(kFixedPort);
  EXPECT_EQ(launcher.waitForExit(kStartLimit), 0);
}

TEST(Launcher, WithoutAnyLoopbackAddressItWritesOneDatedLineAndFails) {
  // A private network namespace whose loopback interface has lost 127.0.0.1.
  const std::string noLoopback = "ip link set lo up && ip addr del 127.0.0.1/8 dev lo";
  // A fixed command line, run before the test starts any thread.
  // NOLINTNEXTLINE(cert-env33-c,concurrency-mt-unsafe)
  if (std::system(("unshare -n sh -c '" + noLoopback + "' >/dev/null 2>&1").c_str()) != 0) {
    GTEST_SKIP() << "no private network namespace here";
  }
  LauncherProcess launcher({"unshare", "-n", "sh", "-c", noLoopback + " && exec \"$0\""});
  EXPECT_EQ(launcher.waitForExit(kStartLimit), 1);
  const std::string error = launcher.standardError();
  EXPECT_TRUE(std::regex_match(error, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d [^\n]+\n)"))) << error;
  EXPECT_TRUE(launcher.openedUrls().empty());
}

}  // namespace
