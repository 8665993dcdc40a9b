#include "text/format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The whole output into out, cut to capacity as FormatArgs does.
template <typename... Args>
text::FormatResult Format(char16_t* out, size_t capacity, const char16_t* format, Args... args) {
  const text::FormatArg list[] = {text::FormatArg(args)..., text::FormatArg()};
  return text::FormatArgs(out, capacity, format, list, sizeof...(Args));
}

std::u16string Formatted(const char16_t* format, const text::FormatArg& arg) {
  char16_t out[64];
  const text::FormatArg args[] = {arg};
  const text::FormatResult result = text::FormatArgs(out, 64, format, args, 1);
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.length, std::u16string(out).size());
  return out;
}

struct DirectiveCase {
  const char16_t* format;
  text::FormatArg arg;
  const char16_t* expected;
};

TEST(FormatTest, DirectivesTheLauncherUses) {
  const DirectiveCase cases[] = {
      {u"%s", u"D:\\Win7", u"D:\\Win7"},
      {u"[%s]", u"", u"[]"},
      {u"%d", 0, u"0"},
      {u"%d", 23, u"23"},
      {u"%d", -45, u"-45"},
      {u"%d", INT32_MIN, u"-2147483648"},
      {u"%02d", 5, u"05"},
      {u"%02d", 59, u"59"},
      {u"%03d", 7, u"007"},
      {u"%03d", 42, u"042"},
      {u"%03d", 999, u"999"},
      {u"%8X", 0xA1Cu, u"     A1C"},
      {u"%8X", 0xFFFFFFFFu, u"FFFFFFFF"},
      {u"%8X", 0u, u"       0"},
      {u"0x%x", 5u, u"0x5"},
      {u"0x%x", 0x80070005u, u"0x80070005"},
      {u"100%%", 0, u"100%"},
  };
  for (const DirectiveCase& c : cases)
    EXPECT_EQ(Formatted(c.format, c.arg), c.expected)
        << testing::PrintToString(std::u16string(c.format));
}

TEST(FormatTest, InsertedTextIsNeverReadAsAFormat) {
  char16_t out[64];
  Format(out, 64, u"LpCmdLine is: %s\n", u"%s %d %n %x%%");
  EXPECT_EQ(std::u16string(out), u"LpCmdLine is: %s %d %n %x%%\n");
}

TEST(FormatTest, DirectivesWithoutAMatchingArgumentAreCopied) {
  char16_t out[64];
  Format(out, 64, u"%s and %d and %q and %", u"a");
  EXPECT_EQ(std::u16string(out), u"a and %d and %q and %");
  Format(out, 64, u"%d", u"text");
  EXPECT_EQ(std::u16string(out), u"%d");
}

TEST(FormatTest, OutputIsCutToCapacityAndAlwaysTerminated) {
  char16_t out[8];
  for (char16_t& c : out) c = u'#';
  text::FormatResult result = Format(out, 5, u"%s", u"abcdefgh");
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(result.length, 4u);
  EXPECT_EQ(std::u16string(out), u"abcd");
  EXPECT_EQ(out[5], u'#');

  result = Format(out, 5, u"%s", u"abcd");
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(std::u16string(out), u"abcd");

  result = Format(out, 1, u"x");
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(out[0], 0);

  out[0] = u'#';
  result = Format(out, 0, u"x");
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(out[0], u'#');  // nothing written at all
}

}  // namespace
