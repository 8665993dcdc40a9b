/*
 * Exercises a string in a fixed array of eight units, mostly where the text and its terminator
 * just fit or miss by one. Format and Append must be all or nothing, which is checked down to the
 * units behind the terminator. AppendCut instead fills the room that is left and reports the loss.
 */
#include "text/stack_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Small = text::StackString<8>;  // seven units and the terminator

// Every unit of the array, the ones behind the terminator included.
template <size_t N>
std::u16string Units(const text::StackString<N>& s) {
  // The explicit count matters: construction from the pointer alone would stop at the first zero.
  return std::u16string(s.get(), N);
}

template <size_t N>
void Scribble(text::StackString<N>& s) {
  for (size_t i = 0; i < N; ++i) s.data()[i] = static_cast<char16_t>(u'A' + i);
  s.data()[3] = 0;  // "ABC", then units a cut or a rewrite would change
}

TEST(StackStringTest, StartsEmpty) {
  Small s;
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(s.get()[0], 0);
}

TEST(StackStringTest, FormatAndAppendFitUpToCapacityLessOne) {
  const struct {
    const char16_t* start;  // Formatted first
    const char16_t* append;
    bool fits;
    const char16_t* result;
  } cases[] = {
      {u"", u"abcdefg", true, u"abcdefg"}, {u"", u"abcdefgh", false, u""},
      {u"abc", u"defg", true, u"abcdefg"}, {u"abc", u"defgh", false, u"abc"},
      {u"abcdefg", u"", true, u"abcdefg"}, {u"abcdefg", u"x", false, u"abcdefg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.start) + u"+" + c.append));
    Small s;
    ASSERT_TRUE(s.Format("%s", c.start));
    EXPECT_EQ(s.Append("%s", c.append), c.fits);
    EXPECT_EQ(std::u16string(s.get()), c.result);
  }
}

TEST(StackStringTest, WhatDoesNotFitLeavesEveryUnitAsItWas) {
  Small s;
  Scribble(s);
  const std::u16string before = Units(s);
  // The output "defg1" needs five units and a terminator, but behind "ABC" only five of the eight
  // are left, so not even "defg" is written.
  EXPECT_FALSE(s.Append("%s%d", u"defg", 1));
  EXPECT_EQ(Units(s), before);
  EXPECT_FALSE(s.Format("%s", u"12345678"));
  EXPECT_EQ(Units(s), before);
  EXPECT_FALSE(s.Format("%08X", 0xFFu));
  EXPECT_EQ(Units(s), before);

  EXPECT_TRUE(s.Format("%d", -12));
  EXPECT_EQ(std::u16string(s.get()), u"-12");
}

TEST(StackStringTest, AppendCutKeepsWhatFitsAndSaysSo) {
  Small s;
  ASSERT_TRUE(s.Format("ab"));
  const text::FormatArg args[] = {text::FormatArg(u"cdefghij")};
  // Behind "ab" six units remain, so "cdefg" and the terminator go in and "hij" is dropped.
  EXPECT_FALSE(s.AppendCut("%s", args, 1));
  EXPECT_EQ(std::u16string(s.get()), u"abcdefg");

  Small t;
  const text::FormatArg fits[] = {text::FormatArg(u"cdefg")};
  ASSERT_TRUE(t.Format("ab"));
  EXPECT_TRUE(t.AppendCut("%s", fits, 1));
  EXPECT_EQ(std::u16string(t.get()), u"abcdefg");
}

}  // namespace
