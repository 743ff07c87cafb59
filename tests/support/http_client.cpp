#include <utility>  // Boost 1.74's awaitable.hpp uses std::exchange without including it.

#include "http_client.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "constants.h"
#include "listener.h"
#include "page_address.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Runs one step to its end. Every step is asynchronous: Beast applies the
// time limit to asynchronous operations only.
template <class T>
T run(asio::io_context& io, asio::awaitable<T> step) {
  io.restart();
  auto result = asio::co_spawn(io, std::move(step), asio::use_future);
  io.run();
  return result.get();
}

}  // namespace

HttpConnection::HttpConnection(std::uint16_t port, std::chrono::milliseconds limit)
    : port_(port), limit_(limit), stream_(io_) {
  run(io_, [this]() -> asio::awaitable<void> {
    stream_.expires_after(limit_);
    co_await stream_.async_connect(tival::loopbackEndpoint(port_), asio::use_awaitable);
  }());
}

HttpReply HttpConnection::request(const std::string& method, const std::string& target, const HttpHeaders& headers,
                                  bool keepAlive) {
  http::request<http::string_body> request;
  request.method_string(method);
  request.target(target);
  request.version(11);
  request.set(http::field::host, tival::addressText(port_));
  for (const auto& [name, value] : headers) request.insert(name, value);
  request.keep_alive(keepAlive);

  return run(io_, [this, &request]() -> asio::awaitable<HttpReply> {
    stream_.expires_after(limit_);
    co_await http::async_write(stream_, request, asio::use_awaitable);
    http::response_parser<http::string_body> parser;
    parser.skip(request.method() == http::verb::head);
    co_await http::async_read(stream_, buffer_, parser, asio::use_awaitable);
    co_return parser.release();
  }());
}

std::uint16_t HttpConnection::localPort() const { return stream_.socket().local_endpoint().port(); }

HttpReply httpRequest(std::uint16_t port, const std::string& method, const std::string& target,
                      const HttpHeaders& headers, std::chrono::milliseconds limit) {
  return HttpConnection(port, limit).request(method, target, headers, false);
}

std::optional<std::chrono::milliseconds> timedHealth(std::uint16_t port, std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  try {
    const HttpReply reply = httpRequest(port, "GET", std::string(tival::kHealthPath), {}, limit);
    if (reply.result() != http::status::ok || reply.body() != tival::kHealthMarker) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}
