#include "open_connections.h"

#include <algorithm>

namespace tival {

OpenConnections::Entry::Entry(OpenConnections& all, boost::asio::ip::tcp::socket& socket)
    : all_(all), self_(all.connections_.insert(all.connections_.end(), {&socket, State::first})) {}

OpenConnections::Entry::~Entry() { all_.connections_.erase(self_); }

void OpenConnections::Entry::headerRead() {
  if (self_->state == State::first) self_->state = State::waiting;
}

void OpenConnections::Entry::waitingForRequest() { all_.moveToEnd(self_, State::waiting); }

void OpenConnections::Entry::writing(const Response&) { all_.moveToEnd(self_, State::writing); }

void OpenConnections::moveToEnd(std::list<Connection>::iterator connection, State state) {
  // A connection already reset keeps that mark until its task has seen the close.
  if (connection->state == State::reset) return;
  connection->state = state;
  connections_.splice(connections_.end(), connections_, connection);
}

bool OpenConnections::dropOne() {
  const auto longestIn = [this](State state) {
    return std::find_if(connections_.begin(), connections_.end(),
                        [state](const Connection& connection) { return connection.state == state; });
  };
  auto chosen = longestIn(State::waiting);
  if (chosen == connections_.end()) chosen = longestIn(State::writing);
  if (chosen == connections_.end()) return false;
  resetConnection(*chosen->socket);
  // Its task leaves the list once it has seen the close.
  chosen->state = State::reset;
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
