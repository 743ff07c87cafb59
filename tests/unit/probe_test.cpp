#include "probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canned_server.h"
#include "launcher_process.h"
#include "listener.h"

namespace {

using namespace std::chrono_literals;

struct ProbeReplyCase {
  const char* name;
  std::string reply;
  bool runningCopy;
};

TEST(Probe, RecognisesOnlyTheExactMarkerWithStatus200) {
  const std::vector<ProbeReplyCase> cases{
      {"marker", rawReply(200, "TIVAL-APP-V1"), true},
      {"marker, chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nTIVAL-\r\n6\r\nAPP-V1\r\n0\r\n\r\n", true},
      {"marker until the connection closes", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nTIVAL-APP-V1", true},
      {"marker and a line break", rawReply(200, "TIVAL-APP-V1\n"), false},
      {"another body", rawReply(200, "hello"), false},
      {"empty body", rawReply(200, ""), false},
      {"marker with status 404", rawReply(404, "TIVAL-APP-V1"), false},
      {"marker with status 204", "HTTP/1.1 204 No Content\r\n\r\n", false},
      {"a body over the read limit", rawReply(200, "TIVAL-APP-V1" + std::string(100, ' ')), false},
      {"a long body that starts with the marker, chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nc\r\nTIVAL-APP-V1\r\n64\r\n" + std::string(100, 'x') +
           "\r\n0\r\n\r\n",
       false},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CannedServer server(0, c.reply);
    // The verdict, not the launch's own time limit, which a busy machine
    // could make this sanitised build miss.
    EXPECT_EQ(tival::probeRunningCopy(server.port(), kSlowAnswerLimit), c.runningCopy);
  }
}

TEST(Probe, GivesUpOnAPeerThatNeverAnswers) {
  CannedServer silent(0, "");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(tival::probeRunningCopy(silent.port(), 300ms));
  // A bound, not a speed goal: without the time limit this would hang.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(Probe, FailsOnARefusedConnection) {
  boost::asio::io_context io;
  boost::system::error_code error;
  std::uint16_t port = 0;
  {
    auto listener = tival::listenOnLoopback(io, 0, error);
    ASSERT_TRUE(listener);
    port = listener->local_endpoint().port();
  }
  EXPECT_FALSE(tival::probeRunningCopy(port, kSlowAnswerLimit));
}

}  // namespace
