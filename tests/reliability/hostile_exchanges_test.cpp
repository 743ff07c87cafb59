// Exchanges that once grew the launcher without limit, made it serve a body
// as a request, kept a client waiting or let a request through that no
// browser sends: each against a launcher of its own, in a network of its
// own, which must give the expected answer and then answer its health check
// (within a second, for the release launcher).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "constants.h"
#include "http_client.h"
#include "launcher_process.h"
#include "page_address.h"
#include "private_network.h"
#include "raw_client.h"

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kEndlessLimit = std::size_t{1024} * 1024;
constexpr std::size_t kGrowthLimitKiB = std::size_t{16} * 1024;
constexpr auto kHealthLimit = 1000ms;

struct HostileExchange {
  const char* name;
  // Sent at once.
  std::string bytes;
  // When not empty: sent over and over after `bytes`, as a line that never ends.
  std::string endlessPiece = {};
  // When not empty: sent once the launcher has answered `bytes`, or the
  // answer's time limit has passed.
  std::string body = {};
  std::vector<int> statuses = {};
};

const std::string kHostHeader = "Host: " + tival::addressText(tival::kFixedPort) + "\r\n";
const std::string kOwnOrigin = tival::originOf(tival::addressText(tival::kFixedPort));

std::string post(const std::string& target, const std::string& extra) {
  return "POST " + target + " HTTP/1.1\r\n" + kHostHeader + extra + "\r\n";
}

std::string chunked(const std::string& extra = "") {
  return post("/api/health", "Transfer-Encoding: chunked\r\n" + extra);
}

// What a launcher that took a body for a request would serve as one.
const std::string kRequestInABody = "GET /app.js HTTP/1.1\r\n" + kHostHeader + "Connection: close\r\n\r\n";

const HostileExchange kHostileExchanges[] = {
    // Lines the parser keeps whole until they end.
    {"EndlessZerosInAChunkSize", chunked(), std::string(4096, '0'), {}, {400}},
    {"EndlessChunkExtension", chunked() + "1;a=", std::string(4096, 'b'), {}, {400}},
    {"EndlessTrailer", chunked() + "5\r\nhello\r\n0\r\nX-Trailer: ", std::string(4096, 't'), {}, {400}},
    // Transfer-Encodings that do not end in chunked leave the body's end unknown.
    {"TransferEncodingGzip", post("/api/health", "Transfer-Encoding: gzip\r\n") + kRequestInABody, {}, {}, {400}},
    {"TransferEncodingChunkedThenGzip",
     post("/api/health", "Transfer-Encoding: chunked, gzip\r\n") + kRequestInABody,
     {},
     {},
     {400}},
    {"TransferEncodingIdentity",
     post("/api/health", "Transfer-Encoding: identity\r\n") + kRequestInABody,
     {},
     {},
     {400}},
    // The interim answer comes before the body is sent.
    {"ExpectContinue",
     post("/api/health", "Expect: 100-continue\r\nContent-Length: 5\r\nConnection: close\r\n"),
     {},
     "hello",
     {100, 200}},
    // Origins no browser sends.
    {"EmptyOrigin", post("/api/quit", "Origin: \r\nConnection: close\r\n"), {}, {}, {403}},
    {"TwoOrigins",
     post("/api/quit", "Origin: " + kOwnOrigin + "\r\nOrigin: " + kOwnOrigin + "\r\nConnection: close\r\n"),
     {},
     {},
     {403}},
    // Trailers are not header fields.
    {"TrailerConnectionClose",
     chunked() + "5\r\nhello\r\n0\r\nConnection: close\r\n\r\n" + "GET /api/health HTTP/1.1\r\n" + kHostHeader +
         "Connection: close\r\n\r\n",
     {},
     {},
     {200, 200}},
};

// GoogleTest's assertions are macros whose hidden branches count as complexity.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
void eachGetsItsAnswerAndHealthAnswersAfterWithin(std::chrono::milliseconds answerLimit) {
  for (const HostileExchange& row : kHostileExchanges) {
    SCOPED_TRACE(row.name);
    // Where the system allows none, the rows share this process's network,
    // one launcher after the other.
    enterPrivateNetwork();
    LauncherProcess launcher;
    const std::uint16_t port = launcher.waitForPort(kStartLimit);
    ASSERT_NE(port, 0) << "the launcher never opened its page";
    const std::size_t residentBefore = residentKiB(launcher.pid());

    RawExchange exchange;
    if (!row.endlessPiece.empty()) {
      const EndlessExchange endless = endlessExchange(port, row.bytes, row.endlessPiece, kEndlessLimit);
      EXPECT_LT(endless.bytesSent, kEndlessLimit) << "refused before a MiB was sent";
      EXPECT_LT(peakResidentKiB(launcher.pid()), residentBefore + kGrowthLimitKiB);
      exchange = endless.exchange;
    } else if (!row.body.empty()) {
      const ContinuedExchange continued = continuedExchange(port, row.bytes, row.body, answerLimit);
      EXPECT_TRUE(continued.answeredBeforeTheBody) << "no answer to the header within " << answerLimit.count() << " ms";
      exchange = continued.exchange;
    } else {
      exchange = rawExchange(port, row.bytes);
    }
    EXPECT_FALSE(exchange.garbageAfterReplies) << "every byte sent back is part of a well-formed reply";
    EXPECT_TRUE(exchange.closedByServer);
    std::vector<int> statuses;
    for (const auto& reply : exchange.replies) statuses.push_back(static_cast<int>(reply.result_int()));
    EXPECT_EQ(statuses, row.statuses);

    EXPECT_TRUE(timedHealth(port, answerLimit).has_value())
        << "no health answer within " << answerLimit.count() << " ms";
    EXPECT_FALSE(launcher.waitForExit(0ms)) << "the launcher is still running";
  }
}

TEST(HostileExchanges, EachGetsItsAnswerAndHealthAnswersAfter) {
  eachGetsItsAnswerAndHealthAnswersAfterWithin(kSlowAnswerLimit);
}

TEST(HostileExchangesTimeLimits, EachGetsItsAnswerAndHealthAnswersWithinASecondAfter) {
  eachGetsItsAnswerAndHealthAnswersAfterWithin(kHealthLimit);
}

}  // namespace
