#include "listener.h"

#include "constants.h"
#include "page_address.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <fcntl.h>
#endif

namespace tival {

namespace asio = boost::asio;
using asio::ip::tcp;

std::optional<tcp::acceptor> listenOnLoopback(asio::io_context& io, std::uint16_t port,
                                              boost::system::error_code& error) {
  tcp::acceptor acceptor(io);
  const tcp::endpoint endpoint = loopbackEndpoint(port);
  acceptor.open(endpoint.protocol(), error);
  if (error) return std::nullopt;
#ifdef _WIN32
  // Without it Windows lets a socket that asks to reuse addresses bind the
  // same address and take over its connections.
  acceptor.set_option(asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>(true), error);
#else
  // Here this only lets a restart reuse a port whose old connections linger
  // in TIME_WAIT; a second listener on a held address still fails.
  acceptor.set_option(tcp::acceptor::reuse_address(true), error);
  // The browser opener, and a browser it may start, must not inherit the
  // listener: it would hold the port after this process ends, and the next
  // launch would find a port that is taken but never answers.
  if (!error && ::fcntl(acceptor.native_handle(), F_SETFD, FD_CLOEXEC) != 0) {
    error = boost::system::error_code(errno, boost::system::system_category());
  }
#endif
  if (error) return std::nullopt;
  acceptor.bind(endpoint, error);
  if (error) return std::nullopt;
  acceptor.listen(asio::socket_base::max_listen_connections, error);
  if (error) return std::nullopt;
  return acceptor;
}

tcp::endpoint loopbackEndpoint(std::uint16_t port) {
  return {asio::ip::make_address_v4(std::string(kLoopbackAddress)), port};
}

std::string addressText(const tcp::acceptor& listener) { return addressText(listener.local_endpoint().port()); }

}  // namespace tival
