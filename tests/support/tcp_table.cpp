#include "tcp_table.h"

#include <fstream>
#include <sstream>

std::vector<TcpSocket> tcpSockets() {
  std::vector<TcpSocket> sockets;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    // "  0: 0100007F:4829 0100007F:A1B2 01 00000000:00000000 …"
    std::istringstream fields(line);
    std::string slot;
    std::string local;
    std::string remote;
    std::string state;
    std::string queues;
    if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
    const auto port = [](const std::string& address) {
      return static_cast<std::uint16_t>(std::stoul(address.substr(address.find(':') + 1), nullptr, 16));
    };
    const auto colon = queues.find(':');
    sockets.push_back({port(local), port(remote), std::stoi(state, nullptr, 16),
                       std::stoul(queues.substr(0, colon), nullptr, 16),
                       std::stoul(queues.substr(colon + 1), nullptr, 16)});
  }
  return sockets;
}

std::string socketsOnLocalPort(std::uint16_t port) {
  std::string listed;
  for (const auto& socket : tcpSockets()) {
    if (socket.localPort != port) continue;
    listed += "local port " + std::to_string(socket.localPort) + ", remote port " + std::to_string(socket.remotePort) +
              ", state " + std::to_string(socket.state) + "\n";
  }
  return listed;
}
