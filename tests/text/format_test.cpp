/*
 * Runs format strings with typed arguments through the bounded formatter into small stack buffers
 * and compares the text, and in places the reported length and completeness, with what is
 * expected. The table of single directives goes through a helper that also demands an uncut
 * output. The other tests use a variadic helper that takes the capacity, so that a cut can be
 * provoked.
 */
#include "text/format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The whole output into out, cut to capacity as FormatArgs does.
template <typename... Args>
text::FormatResult Format(char16_t* out, size_t capacity, const char* format, Args... args) {
  // The extra empty argument keeps the array from having zero length when Args is empty; the count
  // passed on leaves it out.
  const text::FormatArg list[] = {text::FormatArg(args)..., text::FormatArg()};
  return text::FormatArgs(out, capacity, format, list, sizeof...(Args));
}

std::u16string Formatted(const char* format, const text::FormatArg& arg) {
  char16_t out[64];
  const text::FormatArg args[] = {arg};
  const text::FormatResult result = text::FormatArgs(out, 64, format, args, 1);
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(result.length, std::u16string(out).size());
  return out;
}

struct DirectiveCase {
  const char* format;
  text::FormatArg arg;
  const char16_t* expected;
};

TEST(FormatTest, DirectivesTheLauncherUses) {
  const DirectiveCase cases[] = {
      {"%s", u"D:\\Win7", u"D:\\Win7"},
      {"[%s]", u"", u"[]"},
      {"%d", 0, u"0"},
      {"%d", 23, u"23"},
      {"%d", -45, u"-45"},
      {"%d", INT32_MIN, u"-2147483648"},
      {"%02d", 5, u"05"},
      {"%02d", 59, u"59"},
      {"%03d", 7, u"007"},
      {"%03d", 42, u"042"},
      {"%03d", 999, u"999"},
      {"%8X", 0xA1Cu, u"     A1C"},
      {"%8X", 0xFFFFFFFFu, u"FFFFFFFF"},
      {"%8X", 0u, u"       0"},
      {"0x%x", 5u, u"0x5"},
      {"0x%x", 0x80070005u, u"0x80070005"},
      {"100%%", 0, u"100%"},
      // Each byte of the format is the unit of its value, above 0x7F too.
      {"%d\xE9\x7F\xFF", 1, u"1\u00E9\u007F\u00FF"},
  };
  for (const DirectiveCase& c : cases)
    EXPECT_EQ(Formatted(c.format, c.arg), c.expected) << c.format;
}

TEST(FormatTest, InsertedTextIsNeverReadAsAFormat) {
  char16_t out[64];
  Format(out, 64, "LpCmdLine is: %s\n", u"%s %d %n %x%%");
  EXPECT_EQ(std::u16string(out), u"LpCmdLine is: %s %d %n %x%%\n");
}

TEST(FormatTest, DirectivesWithoutAMatchingArgumentAreCopied) {
  char16_t out[64];
  // The one argument goes to %s, so %d finds none left and %q is unknown; the lone % at the end
  // meets the terminator and is copied without stepping past it.
  Format(out, 64, "%s and %d and %q and %", u"a");
  EXPECT_EQ(std::u16string(out), u"a and %d and %q and %");
  Format(out, 64, "%d", u"text");
  EXPECT_EQ(std::u16string(out), u"%d");
}

TEST(FormatTest, OutputIsCutToCapacityAndAlwaysTerminated) {
  char16_t out[8];
  for (char16_t& c : out) c = u'#';
  // Capacity 5 leaves four units and a terminator in out[4]; the '#' still in out[5] shows that
  // nothing was written beyond.
  text::FormatResult result = Format(out, 5, "%s", u"abcdefgh");
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(result.length, 4u);
  EXPECT_EQ(std::u16string(out), u"abcd");
  EXPECT_EQ(out[5], u'#');

  result = Format(out, 5, "%s", u"abcd");
  EXPECT_TRUE(result.complete);
  EXPECT_EQ(std::u16string(out), u"abcd");

  result = Format(out, 1, "x");
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(out[0], 0);

  out[0] = u'#';
  result = Format(out, 0, "x");
  EXPECT_FALSE(result.complete);
  EXPECT_EQ(out[0], u'#');  // nothing written at all
}

}  // namespace
