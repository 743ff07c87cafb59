#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <boost/beast/http/basic_parser.hpp>

#include "http_types.h"

namespace tival {

// Beast's request parser as the connection reads with it: it keeps the
// request line and the header fields, refuses a header section of more than
// kRequestHeaderLimit bytes in all (trailers included), refuses a
// Transfer-Encoding that does not end in chunked, and throws the body and
// the trailers away as they arrive, whatever their length.
class RequestParser : public http::basic_parser<true> {
 public:
  RequestParser();

  // The request as far as it was read.
  const Request& get() const { return request_; }

 private:
  using error_code = boost::beast::error_code;

  void on_request_impl(http::verb method, std::string_view methodText, std::string_view target, int version,
                       error_code& ec) override;
  void on_response_impl(int, std::string_view, int, error_code&) override {}
  void on_field_impl(http::field name, std::string_view nameText, std::string_view value, error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(std::string_view body, error_code&) override { return body.size(); }
  void on_chunk_header_impl(std::uint64_t, std::string_view, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, std::string_view body, error_code&) override { return body.size(); }
  void on_finish_impl(error_code&) override {}

  // Counted as it is read: Beast's own limit applies to what one read
  // presents, and fields already parsed are no longer presented.
  void count(std::size_t bytes, error_code& ec);

  Request request_;
  std::size_t headerBytes_ = 0;
};

}  // namespace tival
