#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One IPv4 TCP socket of this network namespace, as /proc/net/tcp lists it.
struct TcpSocket {
  std::uint16_t localPort;
  std::uint16_t remotePort;
  // The kernel's state number, such as kEstablished.
  int state;
  std::size_t unsentBytes;
  std::size_t unreadBytes;
};

inline constexpr int kEstablished = 1;

std::vector<TcpSocket> tcpSockets();

// The sockets whose local port is `port`, in any state, one per line, for a
// failure message; empty when there is none.
std::string socketsOnLocalPort(std::uint16_t port);
