#include <utility>  // Boost 1.74's awaitable.hpp uses std::exchange without including it.

#include "raw_client.h"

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
    const auto n =
        co_await stream.async_read_some(asio::buffer(chunk), asio::redirect_error(asio::use_awaitable, ec));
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

std::size_t residentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}
