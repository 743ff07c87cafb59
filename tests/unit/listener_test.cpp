#include "listener.h"

#include <gtest/gtest.h>

namespace asio = boost::asio;

TEST(Listener, AnyFreePortGivesARealLoopbackAddress) {
  asio::io_context io;
  boost::system::error_code error;
  auto listener = tival::listenOnLoopback(io, 0, error);
  ASSERT_TRUE(listener) << error.message();
  const auto port = listener->local_endpoint().port();
  EXPECT_NE(port, 0);
  EXPECT_EQ(tival::addressText(*listener), "127.0.0.1:" + std::to_string(port));
}

// A running copy is noticed only because a second listen on its address fails.
TEST(Listener, ASecondListenOnAHeldAddressFails) {
  asio::io_context io;
  boost::system::error_code error;
  auto first = tival::listenOnLoopback(io, 0, error);
  ASSERT_TRUE(first) << error.message();
  auto second = tival::listenOnLoopback(io, first->local_endpoint().port(), error);
  EXPECT_FALSE(second);
  EXPECT_TRUE(error);
}
