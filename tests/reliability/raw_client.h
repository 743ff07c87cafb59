#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/beast/http.hpp>

using RawReply = boost::beast::http::response<boost::beast::http::string_body>;

// What came back for bytes written as they are: the replies, in order, that
// parsed as HTTP, and whether the bytes after them were anything else.
struct RawExchange {
  std::vector<RawReply> replies;
  bool garbageAfterReplies = false;
  bool closedByServer = false;
};

// Writes `bytes` on a fresh connection, half-closes it, and reads until the
// server closes or `limit` passes. Write errors are expected (the server may
// hang up on a huge header) and do not fail the exchange.
RawExchange rawExchange(std::uint16_t port, const std::string& bytes,
                        std::chrono::milliseconds limit = std::chrono::seconds(3));

// Writes `bytes` and then resets the connection at once (SO_LINGER 0).
void tornExchange(std::uint16_t port, const std::string& bytes);

// A GET of /api/health on a fresh connection: how long it took, or nothing
// when it failed or did not answer the marker within `limit`.
std::optional<std::chrono::milliseconds> timedHealth(std::uint16_t port,
                                                     std::chrono::milliseconds limit = std::chrono::seconds(5));

// Open descriptors and resident size (KiB) of a process, from /proc.
std::size_t openDescriptors(pid_t pid);
std::size_t residentKiB(pid_t pid);
