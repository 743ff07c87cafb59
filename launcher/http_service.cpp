#include <utility>  // Boost 1.74's awaitable.hpp uses std::exchange without including it.

#include "http_service.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>

#include "constants.h"
#include "request_parser.h"
#include "request_step.h"

namespace tival {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(50);
// Bodies arriving on many connections at once are drained in few enough
// reads that a health check among them waits tens of milliseconds, not a
// hundred (measured with 300 bodies of a MiB), while 300 such connections
// hold under 5 MiB of buffers.
constexpr std::size_t kReadSize = std::size_t{16} * 1024;

// The peer gets all that was written, then the end of the stream. Only here:
// every other end of a connection is a reset (see acceptLoop).
void closeGracefully(tcp::socket& socket) {
  beast::error_code ignored;
  socket.set_option(asio::socket_base::linger(false, 0), ignored);
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

asio::awaitable<void> serveConnection(beast::tcp_stream stream, const ServiceContext& context,
                                      OpenConnections& connections) {
  OpenConnections::Entry entry(connections, stream.socket());
  beast::flat_buffer buffer;
  for (;;) {
    entry.waitingForRequest();
    RequestParser parser;
    beast::error_code readError;
    // The only time limit: the next request's header must arrive within it.
    stream.expires_after(kRequestHeaderTimeLimit);
    co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, readError));
    if (!readError) {
      stream.expires_never();
      // A body goes through the buffer a piece at a time, each read as large
      // as the buffer; only connections that send one pay for that room.
      if (!parser.is_done()) buffer.reserve(kReadSize);
      co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, readError));
    }

    std::optional<Response> reply = replyTo(readError, parser.get(), context);
    if (!reply) {
      // A peer that ended the connection first is answered in kind; a
      // connection that timed out or failed is reset.
      if (readError == http::error::end_of_stream) closeGracefully(stream.socket());
      co_return;
    }
    entry.replying();
    // A peer that sent what the parser refused need not be waited on for long.
    if (readError) stream.expires_after(kRequestHeaderTimeLimit);
    beast::error_code writeError;
    co_await http::async_write(stream, *reply, asio::redirect_error(asio::use_awaitable, writeError));
    if (writeError) co_return;
    if (reply->need_eof()) {
      closeGracefully(stream.socket());
      co_return;
    }
  }
}

bool isOutOfDescriptors(const beast::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system;
}

bool isTransient(const beast::error_code& ec) {
  return isOutOfDescriptors(ec) || ec == asio::error::connection_aborted || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == asio::error::connection_reset || ec == asio::error::try_again;
}

asio::awaitable<void> acceptLoop(tcp::acceptor& listener, const ServiceContext& context,
                                 OpenConnections& connections) {
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    beast::error_code ec;
    tcp::socket socket = co_await listener.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    // Out of descriptors: the connection that has waited longest for a
    // request makes room for this one, which may be a page's quit or a
    // second launch asking whether this copy runs.
    if (isOutOfDescriptors(ec) && connections.dropLongestWaiting()) continue;
    if (ec && isTransient(ec)) {
      // Nothing to drop, or another shortage: give open connections time to finish.
      asio::steady_timer pause(executor, kAcceptRetryDelay);
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    if (ec) co_return;
    socket.set_option(tcp::no_delay(true), ec);
    // Reset, not closed, whenever it ends without a reply that ends it: at
    // the header time limit nothing is pending, and a closing side would keep
    // the fixed port busy for a minute, which a launch on Windows can lose.
    socket.set_option(asio::socket_base::linger(true, 0), ec);
    asio::co_spawn(executor, serveConnection(beast::tcp_stream(std::move(socket)), context, connections),
                   asio::detached);
  }
}

}  // namespace

void startServing(asio::io_context& io, tcp::acceptor& listener, const ServiceContext& context,
                  OpenConnections& connections) {
  asio::co_spawn(io, acceptLoop(listener, context, connections), asio::detached);
}

}  // namespace tival
