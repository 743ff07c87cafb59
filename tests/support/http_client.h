#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
using HttpReply = boost::beast::http::response<boost::beast::http::string_body>;

// A connection to a loopback port that carries requests one after the
// other, each reply read with Beast's parser. Every step throws on a
// connection or protocol failure, or when `limit` passes first.
class HttpConnection {
 public:
  explicit HttpConnection(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(10));

  // With `keepAlive` false the request asks the server to close afterwards.
  HttpReply request(const std::string& method, const std::string& target, const HttpHeaders& headers = {},
                    bool keepAlive = true);

  // This side's port, by which the connection is found among the system's sockets.
  std::uint16_t localPort() const;

 private:
  std::uint16_t port_;
  std::chrono::milliseconds limit_;
  boost::asio::io_context io_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
};

// One request on a fresh connection, which the server closes after its reply.
HttpReply httpRequest(std::uint16_t port, const std::string& method, const std::string& target,
                      const HttpHeaders& headers = {}, std::chrono::milliseconds limit = std::chrono::seconds(10));

// A GET of /api/health on a fresh connection: how long it took, or nothing
// when it failed or did not answer the marker within `limit`.
std::optional<std::chrono::milliseconds> timedHealth(std::uint16_t port,
                                                     std::chrono::milliseconds limit = std::chrono::seconds(5));
