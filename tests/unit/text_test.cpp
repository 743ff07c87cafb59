#include "text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

namespace {

TEST(StartsWithNoCase, ComparesAsciiLettersWithoutCase) {
  struct Case {
    std::string_view text, prefix;
    bool expected;
  };
  for (const Case& c : {Case{"HTTP://host/", "http://", true}, Case{"Bytes=0-1", "bytes=", true},
                        Case{"bytes=", "bytes=", true}, Case{"http:/", "http://", false},
                        Case{"httpx//", "http://", false}, Case{"", "http://", false}, Case{"abc", "", true},
                        // Only ASCII letters fold: "É" is not "é".
                        Case{"\xc3\x89t\xc3\xa9", "\xc3\xa9t\xc3\xa9", false}}) {
    EXPECT_EQ(tival::startsWithNoCase(c.text, c.prefix), c.expected) << c.text << " / " << c.prefix;
  }
}

// Under AddressSanitizer, a read past the text's last byte fails here: the
// text ends where its allocation does, as a request target may.
TEST(StartsWithNoCase, ReadsNothingPastAnExactlySizedText) {
  constexpr std::string_view sent = "HTTPS://";
  const auto bytes = std::make_unique<char[]>(sent.size());
  sent.copy(bytes.get(), sent.size());
  const std::string_view text(bytes.get(), sent.size());
  EXPECT_TRUE(tival::startsWithNoCase(text, "https://"));
  EXPECT_FALSE(tival::startsWithNoCase(text, "https:/x"));
}

}  // namespace
