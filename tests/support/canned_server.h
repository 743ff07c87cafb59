#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

// A foreign program on a loopback port: it answers every connection with the
// same raw bytes, or holds it open without a word when `reply` is empty.
class CannedServer {
 public:
  // Port 0 takes any free port.
  CannedServer(std::uint16_t port, std::string reply);
  ~CannedServer();
  CannedServer(const CannedServer&) = delete;
  CannedServer& operator=(const CannedServer&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  void accept();

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::string reply_;
  std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> held_;
  std::uint16_t port_;
  std::thread thread_;
};

// An HTTP/1.1 reply in raw bytes, with a Content-Length of the body.
std::string rawReply(int status, const std::string& body);
