#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "http_client.h"

// What came back for bytes written as they are: the replies, in order, that
// parsed as HTTP, and whether the bytes after them were anything else.
struct RawExchange {
  std::vector<HttpReply> replies;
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

// Open descriptors and resident size (KiB) of a process, from /proc.
std::size_t openDescriptors(pid_t pid);
std::size_t residentKiB(pid_t pid);
