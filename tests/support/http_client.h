#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/beast/http.hpp>

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;
using HttpReply = boost::beast::http::response<boost::beast::http::string_body>;

// One request on a fresh loopback connection, read with Beast's parser.
// Throws on a connection or protocol failure.
HttpReply httpRequest(std::uint16_t port, const std::string& method, const std::string& target,
                      const HttpHeaders& headers = {});
