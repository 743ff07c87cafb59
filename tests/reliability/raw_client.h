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

// What came back to a peer whose request never ends, and how much it sent.
struct EndlessExchange {
  RawExchange exchange;
  std::size_t bytesSent = 0;
};

// Writes `head`, then `piece` over and over, as a line that never ends, each
// piece once the server has read the one before (or a second has passed):
// stops at the first byte of a reply, at the server's close or once `limit`
// bytes are sent, then half-closes and reads until the server closes. Each
// call gives up after 3 s.
EndlessExchange endlessExchange(std::uint16_t port, const std::string& head, const std::string& piece,
                                std::size_t limit);

// What came back to a peer that sends a header, waits for an answer, then
// sends the body.
struct ContinuedExchange {
  RawExchange exchange;
  bool answeredBeforeTheBody = false;
};

// Writes `header`, waits up to `patience` for the first byte of an answer,
// sends `body` either way, then half-closes and reads until the server closes.
ContinuedExchange continuedExchange(std::uint16_t port, const std::string& header, const std::string& body,
                                    std::chrono::milliseconds patience);

// Writes `bytes` and then resets the connection at once (SO_LINGER 0).
void tornExchange(std::uint16_t port, const std::string& bytes);

// Open descriptors, resident size and peak resident size (KiB) of a
// process, from /proc.
std::size_t openDescriptors(pid_t pid);
std::size_t residentKiB(pid_t pid);
std::size_t peakResidentKiB(pid_t pid);
