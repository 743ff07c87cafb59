#pragma once

#include <functional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "open_connections.h"
#include "routes.h"

namespace tival {

// Told why the listener can accept no more: the serve task has ended.
using ListenerLost = std::function<void(const boost::system::error_code&)>;

// Starts the serve task: accepts on the listener and serves each connection
// on a task of its own, with keep-alive, until accepting fails for good,
// which it reports to `listenerLost`. Every connection is entered in
// `connections` while it is open. The listener, the context and the
// connections must outlive the io_context's run.
void startServing(boost::asio::io_context& io, boost::asio::ip::tcp::acceptor& listener, const ServiceContext& context,
                  OpenConnections& connections, ListenerLost listenerLost);

}  // namespace tival
