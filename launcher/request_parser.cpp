#include "request_parser.h"

#include <limits>

#include "constants.h"

namespace tival {

RequestParser::RequestParser() {
  header_limit(kRequestHeaderLimit);
  // No limit on a body that is not kept. (Boost 1.74's parser takes an
  // unset limit for an exceeded one, hence the largest value.)
  body_limit(std::numeric_limits<std::uint64_t>::max());
}

void RequestParser::on_request_impl(http::verb method, std::string_view methodText, std::string_view target,
                                    int version, error_code& ec) {
  // "GET / HTTP/1.1\r\n": the method, the target and 12 more bytes.
  count(methodText.size() + target.size() + 12, ec);
  if (method == http::verb::unknown) {
    request_.method_string(methodText);
  } else {
    request_.method(method);
  }
  request_.target(target);
  request_.version(version);
}

void RequestParser::on_field_impl(http::field name, std::string_view nameText, std::string_view value, error_code& ec) {
  // "Name: value\r\n".
  count(nameText.size() + value.size() + 4, ec);
  // Trailers come after the body, when the request's meaning is settled: a
  // trailer "Connection: close" must not end the connection.
  if (!ec && !is_header_done()) request_.insert(name, nameText, value);
}

void RequestParser::on_header_impl(error_code& ec) {
  // Without chunked last the body's end is unknown: reading on would take
  // the body for the next request (RFC 9112, 6.3).
  if (request_.count(http::field::transfer_encoding) != 0 && !chunked()) ec = http::error::bad_transfer_encoding;
}

void RequestParser::count(std::size_t bytes, error_code& ec) {
  headerBytes_ += bytes;
  if (headerBytes_ > kRequestHeaderLimit) ec = http::error::header_limit;
}

}  // namespace tival
