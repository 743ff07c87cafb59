#include "raw_client.h"

#include "buffered_parse.h"

#include <filesystem>
#include <fstream>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

tcp::endpoint loopback(std::uint16_t port) { return {asio::ip::make_address_v4("127.0.0.1"), port}; }

void parseReplies(const std::string& bytes, RawExchange& exchange) {
  beast::flat_buffer buffer;
  buffer.commit(asio::buffer_copy(buffer.prepare(bytes.size()), asio::buffer(bytes)));
  while (buffer.size() > 0) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(16 * 1024 * 1024);
    if (parseBuffered(parser, buffer)) {
      exchange.garbageAfterReplies = true;
      return;
    }
    exchange.replies.push_back(parser.release());
  }
}

}  // namespace

RawExchange rawExchange(std::uint16_t port, const std::string& bytes, std::chrono::milliseconds limit) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(limit);
  stream.connect(loopback(port));
  beast::error_code ec;
  asio::write(stream.socket(), asio::buffer(bytes), ec);
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);

  std::string received;
  char chunk[16384];
  RawExchange exchange;
  for (;;) {
    const auto n = stream.read_some(asio::buffer(chunk), ec);
    received.append(chunk, n);
    if (ec == asio::error::eof) exchange.closedByServer = true;
    // A reset after the server's reply (unread bytes of ours) is a close too.
    if (ec == asio::error::connection_reset) exchange.closedByServer = true;
    if (ec) break;
  }
  parseReplies(received, exchange);
  return exchange;
}

void tornExchange(std::uint16_t port, const std::string& bytes) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(loopback(port));
  beast::error_code ec;
  asio::write(socket, asio::buffer(bytes), ec);
  socket.set_option(asio::socket_base::linger(true, 0), ec);
  socket.close(ec);
}

std::optional<std::chrono::milliseconds> timedHealth(std::uint16_t port, std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  try {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(limit);
    stream.connect(loopback(port));
    http::request<http::empty_body> request{http::verb::get, "/api/health", 11};
    request.set(http::field::host, "127.0.0.1");
    request.keep_alive(false);
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> reply;
    http::read(stream, buffer, reply);
    if (reply.result() != http::status::ok || reply.body() != "TIVAL-APP-V1") return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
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
