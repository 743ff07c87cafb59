#include <utility>  // Boost 1.74's awaitable.hpp uses std::exchange without including it.

#include "probe.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "constants.h"
#include "listener.h"
#include "page_address.h"

namespace tival {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Room for any sane reply header; the body is bounded separately.
constexpr std::size_t kProbeBufferLimit = std::size_t{8} * 1024;

asio::awaitable<bool> probe(std::uint16_t port, std::chrono::milliseconds timeLimit) {
  beast::tcp_stream stream(co_await asio::this_coro::executor);
  // One deadline for everything that follows: it is not renewed per step.
  stream.expires_after(timeLimit);
  beast::error_code ec;
  co_await stream.async_connect(loopbackEndpoint(port), asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return false;

  http::request<http::empty_body> request{http::verb::get, kHealthPath, 11};
  request.set(http::field::host, addressText(port));
  request.keep_alive(false);
  co_await http::async_write(stream, request, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return false;

  beast::flat_buffer buffer(kProbeBufferLimit);
  http::response_parser<http::string_body> parser;
  parser.body_limit(kProbeBodyLimit);
  co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return false;
  co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
  // More than the limit cannot be the marker; a time-out or a broken
  // connection just ends the body with what has arrived.
  if (ec == http::error::body_limit) co_return false;

  const auto& response = parser.get();
  co_return (response.result() == http::status::ok && response.body() == kHealthMarker);
}

}  // namespace

bool probeRunningCopy(std::uint16_t port, std::chrono::milliseconds timeLimit) {
  asio::io_context io;
  bool verdict = false;
  asio::co_spawn(io, probe(port, timeLimit),
                 [&verdict](const std::exception_ptr& error, bool result) { verdict = !error && result; });
  io.run();
  return verdict;
}

}  // namespace tival
