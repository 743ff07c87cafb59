#include <utility>  // Boost 1.74's awaitable.hpp uses std::exchange without including it.

#include "http_service.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>

#include "connection.h"

namespace tival {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using asio::ip::tcp;

constexpr auto kAcceptRetryDelay = std::chrono::milliseconds(50);

// The peer gets all that was written, then the end of the stream. Only once
// the peer has closed its side: the side that closes first keeps a trace of
// the connection on its port for a minute, which on Windows can cost the next
// launch the fixed port. Every other end of a connection is a reset.
void closeGracefully(tcp::socket& socket) {
  beast::error_code ignored;
  socket.set_option(asio::socket_base::linger(false, 0), ignored);
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

asio::awaitable<void> serveConnection(beast::tcp_stream stream, const ServiceContext& context,
                                      OpenConnections& connections) {
  OpenConnections::Entry entry(connections, stream.socket());
  const ConnectionEnd end = co_await serveRequests(stream, context, entry);
  if (end == ConnectionEnd::closedByPeer) {
    closeGracefully(stream.socket());
  } else {
    resetConnection(stream.socket());
  }
}

bool isOutOfDescriptors(const beast::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system;
}

bool isTransient(const beast::error_code& ec) {
  return isOutOfDescriptors(ec) || ec == asio::error::connection_aborted || ec == asio::error::no_buffer_space ||
         ec == asio::error::no_memory || ec == asio::error::connection_reset || ec == asio::error::try_again;
}

asio::awaitable<void> acceptLoop(tcp::acceptor& listener, const ServiceContext& context, OpenConnections& connections,
                                 ListenerLost listenerLost) {
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    beast::error_code ec;
    tcp::socket socket = co_await listener.async_accept(asio::redirect_error(asio::use_awaitable, ec));
    // Out of descriptors: the connection that has waited longest for a
    // request, or else the one stuck longest on a reply nobody reads, makes
    // room for this one, which may be a page's quit or a second launch
    // asking whether this copy runs.
    if (isOutOfDescriptors(ec) && connections.dropOne()) continue;
    if (ec && isTransient(ec)) {
      // Nothing to drop, or another shortage: give open connections time to finish.
      asio::steady_timer pause(executor, kAcceptRetryDelay);
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    if (ec) {
      listenerLost(ec);
      co_return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    // Reset, not closed, whenever it ends before the peer has closed its
    // side: at a time limit nothing is pending, and a closing side would keep
    // the fixed port busy for a minute, which a launch on Windows can lose.
    socket.set_option(asio::socket_base::linger(true, 0), ec);
    asio::co_spawn(executor, serveConnection(beast::tcp_stream(std::move(socket)), context, connections),
                   asio::detached);
  }
}

}  // namespace

void startServing(asio::io_context& io, tcp::acceptor& listener, const ServiceContext& context,
                  OpenConnections& connections, ListenerLost listenerLost) {
  asio::co_spawn(io, acceptLoop(listener, context, connections, std::move(listenerLost)), asio::detached);
}

}  // namespace tival
