#include "open_connections.h"

#include <algorithm>

namespace tival {

OpenConnections::Entry::Entry(OpenConnections& all, boost::asio::ip::tcp::socket& socket)
    : all_(all), self_(all.connections_.insert(all.connections_.end(), {&socket, State::waiting})) {}

OpenConnections::Entry::~Entry() { all_.connections_.erase(self_); }

void OpenConnections::Entry::waitingForRequest() {
  self_->state = State::waiting;
  all_.connections_.splice(all_.connections_.end(), all_.connections_, self_);
}

void OpenConnections::Entry::replying() { self_->state = State::replying; }

bool OpenConnections::dropLongestWaiting() {
  const auto longest = std::find_if(connections_.begin(), connections_.end(),
                                    [](const Connection& connection) { return connection.state == State::waiting; });
  if (longest == connections_.end()) return false;
  resetConnection(*longest->socket);
  // Its task leaves the list once it has seen the close.
  longest->state = State::reset;
  return true;
}

void OpenConnections::resetAll() {
  for (const auto& connection : connections_) resetConnection(*connection.socket);
}

void resetConnection(boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.set_option(boost::asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

}  // namespace tival
