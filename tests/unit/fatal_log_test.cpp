#include "fatal_log.h"

#include <gtest/gtest.h>

TEST(FatalLog, DatesTheLineInTheLocalTimeWithZeroPaddedFields) {
  std::tm time{};
  time.tm_year = 2026 - 1900;
  time.tm_mon = 0;
  time.tm_mday = 5;
  time.tm_hour = 7;
  time.tm_min = 8;
  time.tm_sec = 9;
  EXPECT_EQ(tival::fatalLine(time, "listen tcp 127.0.0.1:0: refused"),
            "2026/01/05 07:08:09 listen tcp 127.0.0.1:0: refused\n");
}
