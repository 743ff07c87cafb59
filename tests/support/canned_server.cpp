#include "canned_server.h"

#include <array>

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "listener.h"

namespace asio = boost::asio;
using asio::ip::tcp;

CannedServer::CannedServer(std::uint16_t port, std::string reply)
    : acceptor_(io_, tival::loopbackEndpoint(port)),
      reply_(std::move(reply)),
      port_(acceptor_.local_endpoint().port()) {
  accept();
  thread_ = std::thread([this] { io_.run(); });
}

CannedServer::~CannedServer() {
  io_.stop();
  thread_.join();
}

void CannedServer::accept() {
  acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
    if (ec) return;
    auto peer = std::make_shared<tcp::socket>(std::move(socket));
    if (reply_.empty()) {
      held_.push_back(peer);
      accept();
      return;
    }
    auto request = std::make_shared<std::array<char, 4096>>();
    // Waits for the request to begin, then answers whatever it asked.
    peer->async_read_some(asio::buffer(*request), [this, peer, request](boost::system::error_code readError,
                                                                        std::size_t) {
      if (readError) return;
      asio::async_write(*peer, asio::buffer(reply_), [peer](boost::system::error_code, std::size_t) {
        boost::system::error_code ignored;
        peer->shutdown(tcp::socket::shutdown_both, ignored);
      });
    });
    accept();
  });
}

std::string rawReply(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) +
         " Canned\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}
