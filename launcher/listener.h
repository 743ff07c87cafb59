#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace tival {

// Listens on 127.0.0.1:port without sharing the address: while another
// socket listens there, this fails, which is how a running copy is noticed.
// Port 0 takes any free port.
std::optional<boost::asio::ip::tcp::acceptor> listenOnLoopback(boost::asio::io_context& io, std::uint16_t port,
                                                               boost::system::error_code& error);

// 127.0.0.1 and the port: the only address the launcher listens on or talks to.
boost::asio::ip::tcp::endpoint loopbackEndpoint(std::uint16_t port);

// "127.0.0.1:18473": the dotted address, a colon and the decimal port.
std::string addressText(const boost::asio::ip::tcp::acceptor& listener);

}  // namespace tival
