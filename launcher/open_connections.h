#pragma once

#include <list>

#include <boost/asio/ip/tcp.hpp>

#include "http_types.h"

namespace tival {

// The connections being served, in the order they began their present step
// (waiting for a request, writing a reply), so that a launcher out of
// descriptors can make room and one about to exit can leave nothing behind on
// its port. Used from the service's one thread only.
class OpenConnections {
  enum class State { first, waiting, writing, reset };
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

    // Has the header of a request. Until the first one has come the
    // connection is never dropped: it may be the page's quit, or a second
    // launch asking whether this copy runs, just accepted; the header time
    // limit ends it if nothing comes.
    void headerRead();
    // Has answered a request and waits for the next: the latest to begin
    // waiting.
    void waitingForRequest();
    // Writes a reply from now on: the latest to begin writing.
    void writing(const Response&);

   private:
    OpenConnections& all_;
    std::list<Connection>::iterator self_;
  };

  // Resets the connection that has waited longest without completing a
  // request or, when none waits, the one that has been writing a reply the
  // longest, as a peer that never reads keeps it; its descriptor is free on
  // return. False when there is neither.
  bool dropOne();
  // Resets every connection: the last step before the process exits.
  void resetAll();

 private:
  void moveToEnd(std::list<Connection>::iterator connection, State state);

  std::list<Connection> connections_;
};

// Closes the socket with a reset (linger on, zero time): whatever is unsent
// is dropped, and no trace of the connection stays on this side's port.
void resetConnection(boost::asio::ip::tcp::socket& socket);

}  // namespace tival
