#pragma once

#include <boost/beast/http.hpp>

namespace tival {

namespace http = boost::beast::http;

// No route reads a body: the request's is thrown away as it arrives.
using Request = http::request<http::empty_body>;
// Every reply body is static: a page file, a slice of one, or a fixed text.
using Response = http::response<http::span_body<const char>>;

}  // namespace tival

namespace tival {

inline constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

// A reply in the request's HTTP version that keeps the connection as the
// request asks. The body must outlive the reply: it is static in this program.
inline Response makeResponse(const Request& request, http::status status, std::string_view contentType,
                             std::string_view body) {
  Response response{status, request.version()};
  if (!contentType.empty()) response.set(http::field::content_type, contentType);
  response.body() = {body.data(), body.size()};
  response.keep_alive(request.keep_alive());
  return response;
}

}  // namespace tival
