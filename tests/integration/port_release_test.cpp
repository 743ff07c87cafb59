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

TEST_F(PortRelease, AfterAQuitNothingIsLeftOnTheFixedPortAndAPlainBindSucceedsAtOnce) {
  LauncherProcess launcher;
  ASSERT_EQ(launcher.waitForPort(kStartLimit), kFixedPort);

  // Kept alive as a browser keeps them: one idle since its start, one that
  // fetched the script, and the one that asks to quit.
  HttpConnection idle(kFixedPort);
  HttpConnection fetched(kFixedPort);
  EXPECT_EQ(fetched.request("GET", "/app.js").result_int(), 200);
  HttpConnection quitting(kFixedPort);
  EXPECT_EQ(quitting.request("POST", "/api/quit").result_int(), 200);
  ASSERT_EQ(launcher.waitForExit(5s), 0);

  EXPECT_TRUE(within(1s, [] { return socketsOnLocalPort(kFixedPort).empty(); })) << "left on the fixed port:\n"
                                                                                 << socketsOnLocalPort(kFixedPort);
  EXPECT_EQ(plainBindError(), "");
}

// GoogleTest's assertions are macros whose hidden branches count as complexity.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TEST_F(PortRelease, AfterConnectionsClosedOnRequestAndAQuitAPlainBindSucceedsAtOnce) {
  LauncherProcess launcher;
  ASSERT_EQ(launcher.waitForPort(kStartLimit), kFixedPort);
  // A second launch hands off: its probe asks for the connection to close.
  LauncherProcess second;
  EXPECT_EQ(second.waitForExit(kStartLimit), 0);
  for (const char* target : {"/", "/app.js", "/api/health"}) {
    EXPECT_EQ(httpRequest(kFixedPort, "GET", target).result_int(), 200) << target;
  }
  EXPECT_EQ(httpRequest(kFixedPort, "POST", "/api/quit").result_int(), 200);
  ASSERT_EQ(launcher.waitForExit(5s), 0);

  EXPECT_TRUE(within(1s, [] { return socketsOnLocalPort(kFixedPort).empty(); })) << "left on the fixed port:\n"
                                                                                 << socketsOnLocalPort(kFixedPort);
  EXPECT_EQ(plainBindError(), "");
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

  // The header time limit is 5 s; a busy machine may take a little longer.
  EXPECT_TRUE(within(9s, [&] { return !launchersSide(); })) << "left on the fixed port:\n"
                                                            << socketsOnLocalPort(kFixedPort);

  EXPECT_EQ(httpRequest(kFixedPort, "GET", "/api/health").result_int(), 200);
  httpRequest(kFixedPort, "POST", "/api/quit");
  EXPECT_EQ(launcher.waitForExit(5s), 0);
}

}  // namespace
