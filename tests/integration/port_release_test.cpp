// What the launcher leaves on the fixed port when it closes a connection or
// exits: nothing. A closing side keeps its end of a connection for a minute,
// and on Windows a launch in that minute could lose the fixed port, and with
// it the stored project, to the fallback.
#include <gtest/gtest.h>

#include <algorithm>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "constants.h"
#include "http_client.h"
#include "launcher_process.h"
#include "listener.h"
#include "polling.h"
#include "private_network.h"
#include "probe.h"
#include "tcp_table.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using tival::kFixedPort;

// How the next launch listens, without asking to reuse the address: why
// that fails, or nothing.
std::string plainBindError() {
  asio::io_context io;
  asio::ip::tcp::acceptor plain(io);
  boost::system::error_code error;
  plain.open(asio::ip::tcp::v4(), error);
  plain.bind(tival::loopbackEndpoint(kFixedPort), error);
  return error ? error.message() : "";
}

// Each test starts from a network where nothing has used the fixed port yet.
class PortRelease : public testing::Test {
 protected:
  void SetUp() override {
    if (!enterPrivateNetwork()) GTEST_SKIP() << "no private network namespace here";
  }
};
class PortReleaseTimeLimits : public PortRelease {};

// Nothing is left on the fixed port within `limit` of the exit, and the next
// launch can listen there at once.
void expectNothingLeftWithin(std::chrono::milliseconds limit) {
  EXPECT_TRUE(within(limit, [] { return socketsOnLocalPort(kFixedPort).empty(); })) << "left on the fixed port:\n"
                                                                                    << socketsOnLocalPort(kFixedPort);
  EXPECT_EQ(plainBindError(), "");
}

// Connections kept alive as a browser keeps them, then a quit.
// GoogleTest's assertions are macros whose hidden branches count as complexity.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
void quitWithConnectionsKeptAlive(std::chrono::milliseconds releaseLimit) {
  LauncherProcess launcher;
  ASSERT_EQ(launcher.waitForPort(kStartLimit), kFixedPort);

  // One idle since its start, one that fetched the script, and the one that asks to quit.
  HttpConnection idle(kFixedPort);
  HttpConnection fetched(kFixedPort);
  EXPECT_EQ(fetched.request("GET", "/app.js").result_int(), 200);
  HttpConnection quitting(kFixedPort);
  EXPECT_EQ(quitting.request("POST", "/api/quit").result_int(), 200);
  ASSERT_EQ(launcher.waitForExit(kStartLimit), 0);
  expectNothingLeftWithin(releaseLimit);
}

TEST_F(PortRelease, AfterAQuitNothingIsLeftOnTheFixedPortAndAPlainBindSucceeds) {
  quitWithConnectionsKeptAlive(kStartLimit);
}

TEST_F(PortReleaseTimeLimits, AfterAQuitNothingIsLeftOnTheFixedPortWithinASecond) { quitWithConnectionsKeptAlive(1s); }

// Requests on connections the launcher closes after its reply, as asked, then a quit.
void quitAfterConnectionsClosedOnRequest() {
  for (const char* target : {"/", "/app.js", "/api/health"}) {
    EXPECT_EQ(httpRequest(kFixedPort, "GET", target).result_int(), 200) << target;
  }
  EXPECT_EQ(httpRequest(kFixedPort, "POST", "/api/quit").result_int(), 200);
}

// GoogleTest's assertions are macros whose hidden branches count as complexity.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TEST_F(PortRelease, AfterConnectionsClosedOnRequestAndAQuitAPlainBindSucceeds) {
  LauncherProcess launcher;
  ASSERT_EQ(launcher.waitForPort(kStartLimit), kFixedPort);
  // What a second launch asks before it hands off, on a connection it asks
  // to close, given the time a sanitised build needs on a busy machine.
  EXPECT_TRUE(tival::probeRunningCopy(kFixedPort, kSlowAnswerLimit));
  quitAfterConnectionsClosedOnRequest();
  ASSERT_EQ(launcher.waitForExit(kStartLimit), 0);
  expectNothingLeftWithin(kStartLimit);
}

// GoogleTest's assertions are macros whose hidden branches count as complexity.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TEST_F(PortReleaseTimeLimits, AfterAHandOffConnectionsClosedOnRequestAndAQuitNothingIsLeftWithinASecond) {
  LauncherProcess launcher;
  ASSERT_EQ(launcher.waitForPort(kStartLimit), kFixedPort);
  LauncherProcess second;
  EXPECT_EQ(second.waitForExit(kStartLimit), 0) << "a hand-off";
  quitAfterConnectionsClosedOnRequest();
  ASSERT_EQ(launcher.waitForExit(kStartLimit), 0);
  expectNothingLeftWithin(1s);
}

// GoogleTest's assertions are macros whose hidden branches count as complexity.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TEST_F(PortRelease, AnIdleConnectionClosedAtTheHeaderLimitLeavesNothingOnTheLaunchersSide) {
  LauncherProcess launcher;
  ASSERT_EQ(launcher.waitForPort(kStartLimit), kFixedPort);
  HttpConnection idle(kFixedPort);
  EXPECT_EQ(idle.request("GET", "/api/health").result_int(), 200);
  const std::uint16_t clientPort = idle.localPort();
  const auto launchersSide = [clientPort] {
    return std::ranges::any_of(tcpSockets(), [clientPort](const auto& socket) {
      return socket.localPort == kFixedPort && socket.remotePort == clientPort;
    });
  };
  ASSERT_TRUE(launchersSide()) << "the connection is open after its reply";

  // Given up at the header time limit; had the launcher closed it first,
  // its side would keep the connection for a minute.
  EXPECT_TRUE(within(5s + kSlowAnswerLimit, [&] { return !launchersSide(); })) << "left on the fixed port:\n"
                                                                               << socketsOnLocalPort(kFixedPort);

  EXPECT_EQ(httpRequest(kFixedPort, "GET", "/api/health").result_int(), 200);
  httpRequest(kFixedPort, "POST", "/api/quit");
  EXPECT_EQ(launcher.waitForExit(kStartLimit), 0);
}

}  // namespace
