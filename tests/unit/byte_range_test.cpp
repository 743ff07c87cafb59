#include "byte_range.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tival::RangeSelection;
using Kind = RangeSelection::Kind;

struct RangeHeaderCase {
  const char* header;
  std::uint64_t size;
  Kind kind;
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

TEST(ByteRange, SelectsOneRangeOrTheWholeOrNothing) {
  const std::vector<RangeHeaderCase> cases{
      {"bytes=0-0", 10, Kind::single, 0, 0},
      {"bytes=2-5", 10, Kind::single, 2, 5},
      {"BYTES=2-5", 10, Kind::single, 2, 5},
      {" bytes=2-5 ", 10, Kind::single, 2, 5},
      {"bytes=7-", 10, Kind::single, 7, 9},
      {"bytes=-3", 10, Kind::single, 7, 9},
      {"bytes=-30", 10, Kind::single, 0, 9},
      {"bytes=8-99999999999999999999999", 10, Kind::single, 8, 9},
      {"bytes=0-1, ", 10, Kind::single, 0, 1},
      {"bytes=10-", 10, Kind::unsatisfiable},
      {"bytes=-0", 10, Kind::unsatisfiable},
      {"bytes=99999999999999999999999-", 10, Kind::unsatisfiable},
      {"bytes=0-", 0, Kind::unsatisfiable},
      {"bytes=10-12,20-", 10, Kind::unsatisfiable},
      {"bytes=0-1,3-4", 10, Kind::whole},
      {"bytes=0-1,10-", 10, Kind::whole},
      {"bytes=5-2", 10, Kind::whole},
      {"bytes=a-2", 10, Kind::whole},
      {"bytes=-", 10, Kind::whole},
      {"bytes=", 10, Kind::whole},
      {"bytes=1", 10, Kind::whole},
      {"bytes=+1-2", 10, Kind::whole},
      {"lines=1-2", 10, Kind::whole},
      {"", 10, Kind::whole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    const auto selection = tival::selectByteRange(c.header, c.size);
    EXPECT_EQ(selection.kind, c.kind);
    if (c.kind == Kind::single) {
      EXPECT_EQ(selection.range.first, c.first);
      EXPECT_EQ(selection.range.last, c.last);
    }
  }
}

}  // namespace
