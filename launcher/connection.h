#pragma once

#include <utility>  // Boost 1.74's awaitable.hpp uses std::exchange without including it.

#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "constants.h"
#include "http_types.h"
#include "request_parser.h"
#include "request_step.h"
#include "routes.h"
#include "text.h"

namespace tival {

// How a connection's requests ended, which decides how its socket goes.
enum class ConnectionEnd {
  // The peer closed its side first: closing ours now leaves nothing behind.
  closedByPeer,
  // A time limit passed, the socket failed, or the peer kept the connection
  // open past a reply that ends it: reset.
  abandoned,
};

namespace connection_detail {

inline constexpr std::string_view kContinueLine = "HTTP/1.1 100 Continue\r\n\r\n";

// HTTP/1.0 clients may send the header without knowing what it means, and
// must then get no interim reply.
inline bool expectsContinue(const Request& request) {
  const auto expect = request.find(http::field::expect);
  if (expect == request.end() || request.version() < 11) return false;
  const std::string_view value = expect->value();
  return value.size() == 12 && startsWithNoCase(value, "100-continue");
}

// Reads and drops whatever comes until the peer closes its side or
// kPeerCloseWait passes.
template <class Stream>
boost::asio::awaitable<ConnectionEnd> awaitPeerClose(Stream& stream, boost::beast::flat_buffer& buffer) {
  namespace asio = boost::asio;
  boost::beast::error_code ec;
  stream.expires_after(kPeerCloseWait);
  while (!ec) {
    buffer.clear();
    co_await stream.async_read_some(buffer.prepare(kBodyPieceSize), asio::redirect_error(asio::use_awaitable, ec));
  }
  co_return ec == asio::error::eof ? ConnectionEnd::closedByPeer : ConnectionEnd::abandoned;
}

}  // namespace connection_detail

// Reads the requests of one connection and answers each in turn, until the
// peer goes, a time limit passes or a reply ends the connection. `Stream` is
// a socket stream with Beast's time limits, or an in-memory one for the
// fuzzer; `progress` is told when a request's header has come, when the
// connection begins to write a reply, and which, and when it waits for the
// next request.
template <class Stream, class Progress>
boost::asio::awaitable<ConnectionEnd> serveRequests(Stream& stream, const ServiceContext& context, Progress& progress) {
  namespace asio = boost::asio;
  namespace beast = boost::beast;
  const auto toError = [](beast::error_code& ec) { return asio::redirect_error(asio::use_awaitable, ec); };
  beast::flat_buffer buffer(kReadBufferLimit);
  for (;;) {
    RequestParser parser;
    beast::error_code readError;
    // The next request's header must arrive within this; its body has no limit.
    stream.expires_after(kRequestHeaderTimeLimit);
    co_await http::async_read_header(stream, buffer, parser, toError(readError));
    if (!readError) {
      progress.headerRead();
      stream.expires_never();
      if (!parser.is_done() && connection_detail::expectsContinue(parser.get())) {
        // The body is dropped whatever it holds: the peer need not wait to send it.
        beast::error_code writeError;
        stream.expires_after(kReplyWriteTimeLimit);
        co_await asio::async_write(stream, asio::buffer(connection_detail::kContinueLine), toError(writeError));
        if (writeError) co_return ConnectionEnd::abandoned;
        stream.expires_never();
      }
      // Only connections that send a body pay for the room to read it.
      if (!parser.is_done()) buffer.reserve(kBodyPieceSize);
      co_await http::async_read(stream, buffer, parser, toError(readError));
    }

    std::optional<Response> reply = replyTo(readError, parser.get(), context);
    if (!reply) {
      co_return readError == http::error::end_of_stream ? ConnectionEnd::closedByPeer : ConnectionEnd::abandoned;
    }
    progress.writing(*reply);
    stream.expires_after(kReplyWriteTimeLimit);
    beast::error_code writeError;
    co_await http::async_write(stream, *reply, toError(writeError));
    if (writeError) co_return ConnectionEnd::abandoned;
    if (reply->need_eof()) co_return co_await connection_detail::awaitPeerClose(stream, buffer);
    progress.waitingForRequest();
  }
}

}  // namespace tival
