#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>

// Feeds what is left in `buffer` to `parser`, taking the end of the bytes for
// the end of the connection, where only a message that runs to the close may
// end. Returns the parse error, if any; on success the parser is done and the
// buffer holds what follows the message.
template <bool isRequest>
boost::beast::error_code parseBuffered(boost::beast::http::basic_parser<isRequest>& parser,
                                       boost::beast::flat_buffer& buffer) {
  namespace http = boost::beast::http;
  boost::beast::error_code ec;
  while (!parser.is_done()) {
    const auto used = buffer.size() == 0 ? 0 : parser.put(buffer.data(), ec);
    buffer.consume(used);
    if (used == 0 && (!ec || ec == http::error::need_more)) {
      ec = {};
      parser.put_eof(ec);
      break;
    }
    if (ec == http::error::need_more) ec = {};
    if (ec) break;
  }
  if (!ec && !parser.is_done()) ec = http::error::partial_message;
  return ec;
}
