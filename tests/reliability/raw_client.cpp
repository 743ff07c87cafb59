#include <utility>  // Boost 1.74's awaitable.hpp uses std::exchange without including it.

#include "raw_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>

#include "buffered_parse.h"
#include "listener.h"
#include "polling.h"
#include "tcp_table.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

void parseReplies(const std::string& bytes, RawExchange& exchange) {
  beast::flat_buffer buffer;
  buffer.commit(asio::buffer_copy(buffer.prepare(bytes.size()), asio::buffer(bytes)));
  while (buffer.size() > 0) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(std::uint64_t{16} * 1024 * 1024);
    if (parseBuffered(parser, buffer)) {
      exchange.garbageAfterReplies = true;
      return;
    }
    exchange.replies.push_back(parser.release());
  }
}

// Asynchronous throughout: Beast applies the time limit to asynchronous
// operations only.
asio::awaitable<void> writeThenRead(std::uint16_t port, const std::string& bytes, std::chrono::milliseconds limit,
                                    std::string& received, RawExchange& exchange) {
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  stream.expires_after(limit);
  beast::error_code ec;
  co_await stream.async_connect(tival::loopbackEndpoint(port), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  co_await asio::async_write(stream, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  char chunk[16384];
  for (;;) {
    const auto n = co_await stream.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
    received.append(chunk, n);
    if (ec == asio::error::eof) exchange.closedByServer = true;
    // A reset after the server's reply (unread bytes of ours) is a close too.
    if (ec == asio::error::connection_reset) exchange.closedByServer = true;
    if (ec) break;
  }
}

}  // namespace

RawExchange rawExchange(std::uint16_t port, const std::string& bytes, std::chrono::milliseconds limit) {
  asio::io_context io;
  std::string received;
  RawExchange exchange;
  asio::co_spawn(io, writeThenRead(port, bytes, limit, received, exchange), asio::detached);
  io.run();
  parseReplies(received, exchange);
  return exchange;
}

namespace {

// A connection read and written with plain calls that give up after 3 s:
// Asio's blocking calls wait without end.
class PlainConnection {
 public:
  explicit PlainConnection(std::uint16_t port) : socket_(io_) {
    socket_.connect(tival::loopbackEndpoint(port));
    const timeval patience{3, 0};
    setsockopt(fd(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    setsockopt(fd(), SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  }

  bool send(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::send(fd(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  std::uint16_t localPort() const { return socket_.local_endpoint().port(); }

  bool replyWaiting() {
    beast::error_code ec;
    return socket_.available(ec) > 0 || ec;
  }

  bool replyWithin(std::chrono::milliseconds limit) {
    pollfd readable{fd(), POLLIN, 0};
    return ::poll(&readable, 1, static_cast<int>(limit.count())) == 1;
  }

  // Half-closes, reads until the server closes, and parses what came.
  RawExchange finish() {
    ::shutdown(fd(), SHUT_WR);
    std::string received;
    char chunk[16384];
    RawExchange exchange;
    for (;;) {
      const ssize_t n = ::recv(fd(), chunk, sizeof chunk, 0);
      if (n <= 0) {
        exchange.closedByServer = n == 0 || errno == ECONNRESET;
        break;
      }
      received.append(chunk, static_cast<std::size_t>(n));
    }
    parseReplies(received, exchange);
    return exchange;
  }

 private:
  int fd() { return socket_.native_handle(); }

  asio::io_context io_;
  tcp::socket socket_;
};

}  // namespace

EndlessExchange endlessExchange(std::uint16_t port, const std::string& head, const std::string& piece,
                                std::size_t limit) {
  PlainConnection connection(port);
  // Paced by the launcher's reading, so that what is sent is what it took
  // in, however slowly it runs: the system would otherwise queue megabytes.
  const std::uint16_t ownPort = connection.localPort();
  const auto allRead = [port, ownPort] {
    for (const auto& socket : tcpSockets()) {
      if (socket.localPort == port && socket.remotePort == ownPort) return socket.unreadBytes == 0;
    }
    return true;
  };
  EndlessExchange endless;
  bool open = connection.send(head);
  endless.bytesSent = head.size();
  while (open && endless.bytesSent < limit) {
    within(
        std::chrono::seconds(1), [&] { return connection.replyWaiting() || allRead(); }, std::chrono::milliseconds(1));
    if (connection.replyWaiting()) break;
    open = connection.send(piece);
    endless.bytesSent += piece.size();
  }
  endless.exchange = connection.finish();
  return endless;
}

ContinuedExchange continuedExchange(std::uint16_t port, const std::string& header, const std::string& body,
                                    std::chrono::milliseconds patience) {
  PlainConnection connection(port);
  ContinuedExchange continued;
  connection.send(header);
  continued.answeredBeforeTheBody = connection.replyWithin(patience);
  connection.send(body);
  continued.exchange = connection.finish();
  return continued;
}

void tornExchange(std::uint16_t port, const std::string& bytes) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tival::loopbackEndpoint(port));
  beast::error_code ec;
  asio::write(socket, asio::buffer(bytes), ec);
  socket.set_option(asio::socket_base::linger(true, 0), ec);
  socket.close(ec);
}

std::size_t openDescriptors(pid_t pid) {
  std::size_t count = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++count;
  }
  return count;
}

namespace {

std::size_t statusKiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field, 0) == 0) return std::stoul(line.substr(field.size()));
  }
  return 0;
}

}  // namespace

std::size_t residentKiB(pid_t pid) { return statusKiB(pid, "VmRSS:"); }

std::size_t peakResidentKiB(pid_t pid) { return statusKiB(pid, "VmHWM:"); }
