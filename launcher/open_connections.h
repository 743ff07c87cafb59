#pragma once

#include <list>

#include <boost/asio/ip/tcp.hpp>

namespace tival {

// The connections being served, in the order they began to wait for a
// request, so that a launcher out of descriptors can make room and one about
// to exit can leave nothing behind on its port. Used from the service's one
// thread only.
class OpenConnections {
  enum class State { waiting, replying, reset };
  struct Connection {
    boost::asio::ip::tcp::socket* socket;
    State state;
  };

 public:
  // One connection's place among the others, from its accept to its end.
  class Entry {
   public:
    Entry(OpenConnections& all, boost::asio::ip::tcp::socket& socket);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    // Waits for a request from now on: the latest to begin waiting.
    void waitingForRequest();
    // Has a whole request and is answering it: never to be dropped.
    void replying();

   private:
    OpenConnections& all_;
    std::list<Connection>::iterator self_;
  };

  // Resets the connection that has waited longest without completing a
  // request, if there is one; its descriptor is free on return.
  bool dropLongestWaiting();
  // Resets every connection: the last step before the process exits.
  void resetAll();

 private:
  std::list<Connection> connections_;
};

// Closes the socket with a reset (linger on, zero time): whatever is unsent
// is dropped, and no trace of the connection stays on this side's port.
void resetConnection(boost::asio::ip::tcp::socket& socket);

}  // namespace tival
