/*
 * Runs one table of texts through both the validity check and the normaliser, so the two must
 * agree on what an IPv4 address is.
 */
#include "Classes/Utility/IPv4Address.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(IPv4Address, ValidityAndNormalisation) {
  struct Case {
    const char *text;
    bool valid;
    // Invalid texts must give an empty string, not null: `EXPECT_STREQ` tells the two apart.
    const char *normal;  // for valid ones
  };
  // An address is four dotted groups of one to three digits, each at most 255. So "010" passes as
  // 10, while "0010" fails on its length although its value would fit.
  const Case cases[] = {
      {"10.0.0.1", true, "10.0.0.1"},
      {"192.168.1.254", true, "192.168.1.254"},
      {"0.0.0.0", true, "0.0.0.0"},
      {"255.255.255.255", true, "255.255.255.255"},
      // Leading zeros are decimal, never octal.
      {"010.000.000.001", true, "10.0.0.1"},
      {"192.168.001.010", true, "192.168.1.10"},
      {"256.0.0.1", false, ""},
      {"10.0.0", false, ""},
      {"10.0.0.1.5", false, ""},
      {"10.0.0.", false, ""},
      {".10.0.0", false, ""},
      {"10..0.1", false, ""},
      {"0010.0.0.1", false, ""},
      {"10.0.0.1 ", false, ""},
      {" 10.0.0.1", false, ""},
      {"+1.0.0.1", false, ""},
      {"0x0a.0.0.1", false, ""},
      {"10.1", false, ""},
      {"167772161", false, ""},
      {"recorder.example.com", false, ""},
      {"fe80::1", false, ""},
      {"", false, ""},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(sb::isValidIPv4Address(c.text), c.valid) << "\"" << c.text << "\"";
    EXPECT_STREQ(sb::normalizeIPv4Address(c.text), c.normal) << "\"" << c.text << "\"";
  }
  EXPECT_FALSE(sb::isValidIPv4Address(nullptr));
  EXPECT_STREQ(sb::normalizeIPv4Address(nullptr), "");
}

}  // namespace
