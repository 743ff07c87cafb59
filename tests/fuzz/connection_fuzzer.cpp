// The connection loop itself, over an in-memory peer: what it sends arrives
// cut into pieces of sizes the input chooses, a tail of it may repeat
// thousands of times (an endless line in a few bytes of input), and it reads
// the replies a few bytes at a time. Besides the sanitisers' findings, a run
// aborts when the launcher holds more than its read buffer allows, when the
// bytes written are not a sequence of well-framed replies, or when a
// connection read as it comes is served otherwise than the same bytes parsed
// whole (which is what takes a body for a request would show).
//
// Input: a byte for the peer's read size (a power of two), a byte for the
// largest piece (a power of two), a byte for the number of repeats (a power
// of two), then the bytes sent; those after the last 0xff byte are the tail
// that repeats.
#include <utility>  // Boost 1.74's awaitable.hpp uses std::exchange without including it.

#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "buffered_parse.h"
#include "connection.h"
#include "constants.h"
#include "page_address.h"
#include "page_directory.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using namespace tival;

// What a connection may hold besides its read buffer: the request's fields
// (a 64 KiB header section of one-letter fields costs about a MiB), the
// coroutine frames. Far below what an unbounded buffer reaches.
constexpr std::size_t kHeldLimit = kReadBufferLimit + std::size_t{3} * 1024 * 1024;
constexpr std::size_t kLongestStream = std::size_t{8} * 1024 * 1024;
// Beyond these the peer stops reading: pipelined requests for the script
// would otherwise make each run write gigabytes, or a byte a call for long.
constexpr std::size_t kLongestOutput = std::size_t{4} * 1024 * 1024;
constexpr std::size_t kMostWrites = std::size_t{64} * 1024;

void check(bool rule, const char* what) {
  if (!rule) {
    (void)std::fprintf(stderr, "broken rule: %s\n", what);
    std::abort();
  }
}

// What the peer sends: `head`, then `tail` `repeats` times.
struct Sent {
  std::string_view head;
  std::string_view tail;
  std::size_t repeats = 0;

  std::size_t size() const { return std::min(kLongestStream, head.size() + tail.size() * repeats); }
  char at(std::size_t i) const { return i < head.size() ? head[i] : tail[(i - head.size()) % tail.size()]; }
  std::string whole() const {
    std::string bytes;
    for (std::size_t i = 0; i < size(); ++i) bytes += at(i);
    return bytes;
  }
};

// A response parser that keeps the status and drops the body.
class ReplyReader : public http::basic_parser<false> {
 public:
  int status() const { return status_; }

 private:
  void on_request_impl(http::verb, std::string_view, std::string_view, int, beast::error_code&) override {}
  void on_response_impl(int status, std::string_view, int, beast::error_code&) override { status_ = status; }
  void on_field_impl(http::field, std::string_view, std::string_view, beast::error_code&) override {}
  void on_header_impl(beast::error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, beast::error_code&) override {}
  std::size_t on_body_impl(std::string_view body, beast::error_code&) override { return body.size(); }
  void on_chunk_header_impl(std::uint64_t, std::string_view, beast::error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, std::string_view body, beast::error_code&) override {
    return body.size();
  }
  void on_finish_impl(beast::error_code&) override {}

  int status_ = 0;
};

// Reads what the connection writes as a sequence of replies, each announced
// by the loop before it is written (so that a reply to HEAD is known to
// carry no body).
class ReplyChecker {
 public:
  void announce(const Response& reply) {
    const auto length = reply.find(http::field::content_length);
    headersOnly_.push_back(length != reply.end() && length->value() != std::to_string(reply.body().size()));
  }

  void feed(std::string_view bytes) {
    written_ += bytes.size();
    ++writes_;
    check(!ended_, "nothing follows a reply that ends the connection");
    pending_.commit(asio::buffer_copy(pending_.prepare(bytes.size()), asio::buffer(bytes.data(), bytes.size())));
    while (pending_.size() > 0 && !ended_) {
      if (!reader_) {
        reader_.emplace();
        reader_->eager(true);
        reader_->skip(!headersOnly_.empty() && headersOnly_.front());
      }
      beast::error_code ec;
      pending_.consume(reader_->put(pending_.data(), ec));
      if (ec == http::error::need_more) break;
      check(!ec, "every reply parses");
      if (!reader_->is_done()) continue;
      finish();
    }
  }

  bool outputCapped() const { return written_ > kLongestOutput || writes_ > kMostWrites; }

  // The final statuses, once the connection has ended; interim replies left out.
  const std::vector<int>& finalStatuses() {
    check(!reader_ && pending_.size() == 0, "the last reply is whole");
    check(headersOnly_.empty(), "every reply announced was written");
    return statuses_;
  }

 private:
  void finish() {
    const int status = reader_->status();
    if (status / 100 == 1) {
      check(status == 100 && !interim_, "an interim reply is a single 100 Continue before a final one");
      interim_ = true;
    } else {
      check(status < 500, "no request makes a server error");
      check(!headersOnly_.empty(), "every final reply was announced");
      headersOnly_.pop_front();
      statuses_.push_back(status);
      ended_ = !reader_->keep_alive();
      interim_ = false;
    }
    reader_.reset();
  }

  beast::flat_buffer pending_;
  std::optional<ReplyReader> reader_;
  std::deque<bool> headersOnly_;
  std::vector<int> statuses_;
  std::size_t written_ = 0;
  std::size_t writes_ = 0;
  bool interim_ = false;
  bool ended_ = false;
};

std::size_t heldNow() { return __sanitizer_get_current_allocated_bytes(); }

// The peer: sends its bytes piece by piece, reads the replies `readSize`
// bytes at a time, and closes its side once it has sent everything. Time
// does not pass here: the loop's time limits never fire.
class PeerStream {
 public:
  using executor_type = asio::io_context::executor_type;

  PeerStream(executor_type executor, const Sent& sent, std::vector<std::size_t> pieces, std::size_t readSize,
             ReplyChecker& checker, std::size_t heldBefore)
      : executor_(std::move(executor)),
        sent_(sent),
        pieces_(std::move(pieces)),
        readSize_(readSize),
        checker_(checker),
        heldBefore_(heldBefore) {}

  executor_type get_executor() const { return executor_; }
  template <class Duration>
  void expires_after(Duration) {}
  void expires_never() {}

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(beast::error_code, std::size_t)>(
        [this](auto handler, const Buffers& into) {
          beast::error_code ec;
          const std::size_t n = send(into, ec);
          asio::post(executor_, beast::bind_front_handler(std::move(handler), ec, n));
        },
        token, buffers);
  }

  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return asio::async_initiate<Token, void(beast::error_code, std::size_t)>(
        [this](auto handler, const Buffers& from) {
          beast::error_code ec;
          const std::size_t n = receive(from, ec);
          asio::post(executor_, beast::bind_front_handler(std::move(handler), ec, n));
        },
        token, buffers);
  }

 private:
  template <class Buffers>
  std::size_t send(const Buffers& into, beast::error_code& ec) {
    check(heldNow() <= heldBefore_ + kHeldLimit, "a connection holds no more than its read buffer allows");
    if (position_ == sent_.size() || checker_.outputCapped()) {
      ec = asio::error::eof;
      return 0;
    }
    std::size_t n = std::min(beast::buffer_bytes(into), sent_.size() - position_);
    if (piece_ < pieces_.size()) n = std::min(n, pieces_[piece_] - inPiece_);
    std::size_t copied = 0;
    for (const auto buffer : beast::buffers_range_ref(into)) {
      char* out = static_cast<char*>(buffer.data());
      for (std::size_t i = 0; i < buffer.size() && copied < n; ++i, ++copied) out[i] = sent_.at(position_ + copied);
    }
    position_ += n;
    inPiece_ += n;
    if (piece_ < pieces_.size() && inPiece_ == pieces_[piece_]) {
      ++piece_;
      inPiece_ = 0;
    }
    return n;
  }

  template <class Buffers>
  std::size_t receive(const Buffers& from, beast::error_code& ec) {
    if (checker_.outputCapped()) {
      ec = asio::error::broken_pipe;
      return 0;
    }
    const std::size_t n = std::min(beast::buffer_bytes(from), readSize_);
    const auto taken = beast::buffers_prefix(n, from);
    for (const auto buffer : beast::buffers_range_ref(taken)) {
      checker_.feed({static_cast<const char*>(buffer.data()), buffer.size()});
    }
    return n;
  }

  executor_type executor_;
  const Sent& sent_;
  std::vector<std::size_t> pieces_;
  std::size_t readSize_;
  ReplyChecker& checker_;
  std::size_t heldBefore_;
  std::size_t position_ = 0;
  std::size_t piece_ = 0;
  std::size_t inPiece_ = 0;
};

struct Progress {
  ReplyChecker& checker;
  void headerRead() {}
  void writing(const Response& reply) { checker.announce(reply); }
  void waitingForRequest() {}
};

// The statuses of the same bytes parsed whole, as the request fuzzer does.
std::vector<int> statusesParsedWhole(const std::string& bytes, const ServiceContext& context) {
  beast::flat_buffer buffer;
  buffer.commit(asio::buffer_copy(buffer.prepare(bytes.size()), asio::buffer(bytes)));
  std::vector<int> statuses;
  while (buffer.size() > 0) {
    RequestParser parser;
    const beast::error_code readError = parseBuffered(parser, buffer);
    const std::optional<Response> reply = replyTo(readError, parser.get(), context);
    if (!reply) break;
    statuses.push_back(static_cast<int>(reply->result_int()));
    if (reply->need_eof()) break;
  }
  return statuses;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PageDirectory pages(PageDirectory::embeddedFiles());
  static std::atomic<std::int64_t> lastSeen{0};
  static const ServiceContext context{pages, originOf(addressText(kFixedPort)), lastSeen,
                                      [] { return std::int64_t{1000}; }, [] {}};
  if (size < 3) return 0;
  const std::size_t readSize = std::size_t{1} << (data[0] % 17);
  const std::size_t largestPiece = std::size_t{1} << (data[1] % 17);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
  Sent sent{bytes};
  if (const auto mark = bytes.rfind('\xff'); mark != std::string_view::npos && mark + 1 < bytes.size()) {
    sent = {bytes.substr(0, mark), bytes.substr(mark + 1), std::size_t{1} << (data[2] % 14)};
  }
  // Piece sizes from a small generator seeded by the input, so that cuts
  // fall everywhere without costing input bytes.
  std::vector<std::size_t> pieces;
  std::uint32_t seed = data[0] * 65599U + data[1] * 257U + data[2];
  for (std::size_t total = 0; total < sent.size() && pieces.size() < 4096;) {
    seed = seed * 1103515245U + 12345U;
    pieces.push_back(1 + (seed >> 8) % largestPiece);
    total += pieces.back();
  }

  ReplyChecker checker;
  {
    asio::io_context io(1);
    PeerStream stream(io.get_executor(), sent, std::move(pieces), readSize, checker, heldNow());
    Progress progress{checker};
    asio::co_spawn(io, serveRequests(stream, context, progress), asio::detached);
    io.run();
  }
  if (checker.outputCapped()) return 0;
  // A header section over the limit may be refused as too large or, when
  // parsed whole, for a bad field inside it: a refusal either way.
  std::vector<int> statuses = checker.finalStatuses();
  // Parsed whole, a line can be longer than the read buffer: only shorter
  // streams must come out the same.
  if (sent.size() <= kReadBufferLimit) {
    std::vector<int> whole = statusesParsedWhole(sent.whole(), context);
    for (auto* list : {&statuses, &whole}) std::replace(list->begin(), list->end(), 431, 400);
    if (statuses != whole) {
      for (const auto& [name, list] : {std::pair{"read as it comes", &statuses}, std::pair{"parsed whole", &whole}}) {
        (void)std::fprintf(stderr, "%s:", name);
        for (int status : *list) (void)std::fprintf(stderr, " %d", status);
        (void)std::fprintf(stderr, "\n");
      }
    }
    check(statuses == whole, "read as it comes, a connection is served as its bytes parsed whole");
  }
  return 0;
}
