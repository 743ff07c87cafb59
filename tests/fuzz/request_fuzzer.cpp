// Raw bytes through the request parser, the step from what was read to a
// reply and the reply serialiser, as the connection loop does for each
// request it reads. Besides the sanitisers' findings, a reply that breaks
// one of the rules below aborts.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "buffered_parse.h"
#include "constants.h"
#include "page_address.h"
#include "page_directory.h"
#include "request_parser.h"
#include "request_step.h"
#include "routes.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using namespace tival;

void check(bool rule, const char* what) {
  if (!rule) {
    (void)std::fprintf(stderr, "broken rule: %s\n", what);
    std::abort();
  }
}

std::string serialise(Response& response) {
  std::string out;
  http::serializer<false, Response::body_type> serializer(response);
  beast::error_code ec;
  do {
    serializer.next(ec, [&](beast::error_code&, const auto& buffers) {
      for (const auto buffer : beast::buffers_range_ref(buffers)) {
        out.append(static_cast<const char*>(buffer.data()), buffer.size());
      }
      serializer.consume(beast::buffer_bytes(buffers));
    });
    check(!ec, "a reply always serialises");
  } while (!serializer.is_done());
  return out;
}

bool isPageSlice(std::string_view body) {
  return std::ranges::any_of(PageDirectory::embeddedFiles(), [body](const auto& file) {
    return body.empty() || file.bytes.find(body) != std::string_view::npos;
  });
}

}  // namespace

// Every rule is checked in the one pass libFuzzer makes over an input.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PageDirectory pages(PageDirectory::embeddedFiles());
  static std::atomic<std::int64_t> lastSeen{0};
  static int exits = 0;
  const ServiceContext context{pages, originOf(addressText(kFixedPort)), lastSeen, [] { return std::int64_t{1000}; },
                               [] { ++exits; }};

  // Bytes through the connection loop's own parser and its step from what
  // was read to what is written, refusals included.
  beast::flat_buffer buffer;
  buffer.commit(boost::asio::buffer_copy(buffer.prepare(size), boost::asio::buffer(data, size)));
  int served = 0;
  while (buffer.size() > 0 && served < 16) {
    RequestParser parser;
    const beast::error_code readError = parseBuffered(parser, buffer);
    const Request& request = parser.get();

    lastSeen = 0;
    const int exitsBefore = exits;
    std::optional<Response> reply = replyTo(readError, request, context);
    if (!reply) {
      check(readError == http::error::end_of_stream, "only a connection that ended gets no reply");
      return 0;
    }
    Response& response = *reply;
    const std::string_view body(response.body().data(), response.body().size());
    const unsigned status = response.result_int();

    check(status < 500, "no request makes a server error");
    if (readError) {
      check(status == (readError == http::error::header_limit ? 431 : 400),
            "a header section over the limit gets 431, anything else refused 400");
      check(response.need_eof(), "a refused request's reply ends the connection");
      check(exits == exitsBefore && lastSeen == 0, "a refused request has no effect");
    } else {
      check(exits == exitsBefore || request.method_string() == "POST", "only a POST may start the exit");
      // A HEAD reply has no body, so the health reply is known by its header.
      const bool health = status == 200 && response[http::field::cache_control] == "no-store";
      check(lastSeen == 0 || health, "only the health endpoint counts as contact");
      if (status == 200 || status == 206) {
        check(body == kHealthMarker || body == kQuitAcknowledgement || isPageSlice(body),
              "a success carries the marker, the acknowledgement or page bytes");
      }
    }

    // What goes on the wire reads back as the same reply.
    const bool headOnly = !readError && request.method() == http::verb::head;
    const std::string wire = serialise(response);
    http::response_parser<http::string_body> back;
    back.skip(headOnly);
    back.eager(true);
    beast::error_code writtenError;
    back.put(boost::asio::buffer(wire), writtenError);
    if (writtenError == http::error::need_more) back.put_eof(writtenError);
    check(!writtenError && back.is_done(), "the written reply parses");
    check(back.get().result_int() == status, "the written status is the routed one");
    if (!headOnly) check(back.get().body() == body, "the written body is whole");

    ++served;
    if (response.need_eof()) break;
  }
  return 0;
}
