// The main of every launcher test program. Each runs in a network of its own
// where the system allows one: the launchers it starts have the fixed port to
// themselves, so that test programs can run side by side.
#include <gtest/gtest.h>

#include "private_network.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // Where it is not allowed, the tests on the fixed port take turns instead.
  enterPrivateNetwork();
  return RUN_ALL_TESTS();
}
