// Malformed and hostile requests, written byte for byte on raw connections
// to one built executable, one after the other: each gets a clean reply or a
// closed connection, and the launcher answers its health check after every
// one of them, whatever the rows before it did.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "constants.h"
#include "http_client.h"
#include "launcher_process.h"
#include "page_address.h"
#include "raw_client.h"

namespace {

using namespace std::chrono_literals;

enum class Outcome {
  // Exactly these replies, in this order, each a well-formed HTTP reply.
  replies,
  // At most one reply, a 4xx, and then the server closes the connection.
  refused,
  // The client resets the connection; nothing to read.
  torn,
};

struct Hostile {
  const char* name;
  std::string bytes;
  Outcome outcome;
  std::vector<int> statuses = {};
};

const std::string kHost = "Host: " + tival::addressText(tival::kFixedPort) + "\r\n";

std::string get(const std::string& target, const std::string& extra = "") {
  return "GET " + target + " HTTP/1.1\r\n" + kHost + extra + "\r\n";
}

std::string closing(const std::string& target) { return get(target, "Connection: close\r\n"); }

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A Cookie header of about `kib` KiB, as a browser sends the cookies that
// other servers on 127.0.0.1 set.
std::string cookies(int kib) {
  std::string header = "Cookie: ";
  for (int i = 0; i < kib / 3; ++i) header += (i ? "; c" : "c") + std::to_string(i) + "=" + std::string(3000, 'v');
  return header + "\r\n";
}

// Laid out by hand, to be read as a table.
// clang-format off
const Hostile kRows[] = {
    // Paths that try to leave the page directory.
    {"DotDotAboveTheRoot", closing("/../../../../etc/passwd"), Outcome::replies, {404}},
    {"EncodedDotDot", closing("/%2e%2e/%2E%2E/etc/passwd"), Outcome::replies, {404}},
    {"EncodedSlashesAndDotDot", closing("/..%2f..%2fetc%2fpasswd"), Outcome::replies, {404}},
    {"DotDotThatStaysInside", closing("/web/../app.js"), Outcome::replies, {200}},
    {"Backslashes", closing(R"(/..\..\etc\passwd)"), Outcome::refused},
    {"EncodedNulAfterAName", closing("/app.js%00"), Outcome::replies, {404}},
    {"EncodedNulAfterTheHealthPath", closing("/api/health%00"), Outcome::replies, {404}},
    // Percent-encoding that does not decode.
    {"BadPercentEncoding", closing("/%zz"), Outcome::refused},
    {"TruncatedPercentEncoding", closing("/app.js%"), Outcome::refused},
    {"HalfAPercentEncoding", closing("/app.js%4"), Outcome::refused},
    {"BadEncodingInTheQueryOnly", closing("/app.js?x=%zz"), Outcome::replies, {200}},
    // Targets that are not a path.
    {"AbsoluteFormTarget", closing(tival::originOf(tival::addressText(tival::kFixedPort)) + "/api/health"), Outcome::replies, {200}},
    {"AbsoluteFormNamingAnotherHost", closing("http://example.invalid/app.js"), Outcome::replies, {200}},
    {"AbsoluteFormWithoutPath", closing("https://example.invalid"), Outcome::replies, {200}},
    {"AsteriskFormTarget", "OPTIONS * HTTP/1.1\r\n" + kHost + "Connection: close\r\n\r\n", Outcome::refused},
    {"AuthorityFormTarget", "CONNECT 127.0.0.1:443 HTTP/1.1\r\n" + kHost + "Connection: close\r\n\r\n",
     Outcome::refused},
    // Request lines and headers that do not parse.
    {"NoVersion", "GET /\r\n\r\n", Outcome::refused},
    {"GarbageVersion", "GET / HTTP/1.1x\r\n" + kHost + "\r\n", Outcome::refused},
    {"SpaceInsideTheMethod", "GE T / HTTP/1.1\r\n" + kHost + "\r\n", Outcome::refused},
    {"BinaryNoise", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\xff\xfe", 13), Outcome::refused},
    {"LineFeedsOnly", "\r\n\r\n\r\n\r\n", Outcome::refused},
    {"NothingAtAll", "", Outcome::refused},
    {"HeaderWithoutColon", "GET / HTTP/1.1\r\n" + kHost + "NoColonHere\r\n\r\n", Outcome::refused},
    {"SpaceInAHeaderName", "GET / HTTP/1.1\r\n" + kHost + "Bad Name: x\r\n\r\n", Outcome::refused},
    {"NulInAHeaderValue", "GET / HTTP/1.1\r\n" + kHost + std::string("X-Nul: a\0b\r\n\r\n", 13), Outcome::refused},
    // Header sections: any size up to 64 KiB is served, more gets 431.
    {"CookiesOf60KB", get("/", cookies(60) + "Connection: close\r\n"), Outcome::replies, {200}},
    {"CookiesOf30KBOnThreePipelinedRequests",
     get("/api/health", cookies(30)) + get("/app.js", cookies(30)) + get("/", cookies(30) + "Connection: close\r\n"),
     Outcome::replies, {200, 200, 200}},
    {"HeaderOf100KB", "GET / HTTP/1.1\r\n" + kHost + "X-Big: " + std::string(std::size_t{100} * 1024, 'a') + "\r\n\r\n",
     Outcome::replies, {431}},
    {"TenThousandHeaders", "GET / HTTP/1.1\r\n" + kHost + repeated("X-A: b\r\n", 10000) + "\r\n", Outcome::replies,
     {431}},
    {"RequestLineOf64KB", "GET /" + std::string(std::size_t{64} * 1024, 'a') + " HTTP/1.1\r\n" + kHost + "\r\n",
     Outcome::replies, {431}},
    // Bodies.
    {"BodyOnGetThenASecondRequest",
     get("/api/health", "Content-Length: 5\r\n") + "hello" + closing("/style.css"), Outcome::replies, {200, 200}},
    {"ChunkedBodyOnGet",
     get("/api/health", "Transfer-Encoding: chunked\r\n") + "5\r\nhello\r\n0\r\n\r\n" + closing("/"),
     Outcome::replies, {200, 200}},
    {"ContentLengthNotANumber", get("/", "Content-Length: five\r\n"), Outcome::refused},
    {"TwoDifferentContentLengths", get("/", "Content-Length: 1\r\nContent-Length: 2\r\n") + "ab", Outcome::refused},
    {"ContentLengthOfTenGigabytesNeverSent", get("/", "Content-Length: 10000000000\r\n"), Outcome::refused},
    {"BodyOfOneMegabyteThenASecondRequest",
     "POST /api/health HTTP/1.1\r\n" + kHost + "Content-Length: 1048576\r\n\r\n" + std::string(1 << 20, 'b') +
         closing("/app.js"),
     Outcome::replies, {200, 200}},
    {"BadChunkSize", "POST / HTTP/1.1\r\n" + kHost + "Transfer-Encoding: chunked\r\n\r\nzz\r\n", Outcome::refused},
    {"RequestCutShortByTheClient", "GET /api/health HTTP/1.1\r\nHo", Outcome::refused},
    {"BodyCutShortByTheClient", "POST /api/health HTTP/1.1\r\n" + kHost + "Content-Length: 100\r\n\r\n0123456789",
     Outcome::refused},
    // Several requests in one write.
    {"PipelinedRequests", get("/api/health") + get("/app.js") + get("/nothing-here") + closing("/"),
     Outcome::replies, {200, 200, 404, 200}},
    {"PipelinedWithAnErrorInTheMiddle", get("/api/health") + get("/%zz") + get("/app.js"), Outcome::replies,
     {200, 400, 200}},
    {"HundredPipelinedHealthChecks", repeated(get("/api/health"), 99) + closing("/api/health"), Outcome::replies,
     std::vector<int>(100, 200)},
    {"OldVersionWithoutKeepAlive", "GET /api/health HTTP/1.0\r\n\r\nGET /app.js HTTP/1.0\r\n\r\n", Outcome::replies,
     {200}},
    {"LowerCaseMethodOnHealth", "get /api/health HTTP/1.1\r\n" + kHost + "Connection: close\r\n\r\n",
     Outcome::replies, {200}},
    // Connections that the client tears down (a reset) at an awkward moment.
    {"TornInTheRequestLine", "GET /api/hea", Outcome::torn},
    {"TornInAHeader", "GET /api/health HTTP/1.1\r\nHost: 127.0", Outcome::torn},
    {"TornInABody", "POST / HTTP/1.1\r\n" + kHost + "Content-Length: 1000\r\n\r\nabc", Outcome::torn},
    {"TornRightAfterARequest", get("/app.js"), Outcome::torn},
    {"TornWhileFiftyRepliesAreWritten", repeated(get("/app.js"), 50), Outcome::torn},
};
// clang-format on

// GoogleTest's assertions are macros whose hidden branches count as complexity.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TEST(BadRequests, EachGetsACleanReplyOrAClosedConnectionAndHealthGoesOnAfterEvery) {
  LauncherProcess launcher;
  const std::uint16_t port = launcher.waitForPort(kStartLimit);
  ASSERT_NE(port, 0) << "the launcher never opened its page";

  for (const Hostile& row : kRows) {
    SCOPED_TRACE(row.name);
    if (row.outcome == Outcome::torn) {
      tornExchange(port, row.bytes);
    } else {
      const RawExchange exchange = rawExchange(port, row.bytes);
      EXPECT_FALSE(exchange.garbageAfterReplies) << "every byte sent back is part of a well-formed reply";
      EXPECT_TRUE(exchange.closedByServer) << "the server ends the connection once the client has";
      if (row.outcome == Outcome::replies) {
        std::vector<int> statuses;
        for (const auto& reply : exchange.replies) statuses.push_back(static_cast<int>(reply.result_int()));
        EXPECT_EQ(statuses, row.statuses);
      } else {
        ASSERT_LE(exchange.replies.size(), 1U);
        if (!exchange.replies.empty()) {
          EXPECT_GE(exchange.replies[0].result_int(), 400);
          EXPECT_LT(exchange.replies[0].result_int(), 500);
        }
      }
      for (const auto& reply : exchange.replies) {
        EXPECT_EQ(reply.body().find("root:"), std::string::npos) << "nothing from outside the page is ever sent";
      }
    }

    // The launcher that took every row before this one still serves.
    ASSERT_TRUE(timedHealth(port).has_value()) << "the launcher keeps answering its health check";
    ASSERT_FALSE(launcher.waitForExit(0ms)) << "the launcher is still running";
  }
}

}  // namespace
