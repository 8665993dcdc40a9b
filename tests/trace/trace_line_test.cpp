#include "trace/trace_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/sim.h"

namespace {

using Lines = std::vector<std::u16string>;

// Everything one TraceLine call sends.
Lines Traced(const os::LocalTime& time, uint32_t thread, const char* format,
             const char16_t* argument) {
  sim::Machine& machine = sim::Reset();
  machine.time = time;
  machine.threadId = thread;
  trace::TraceLine(format, argument);
  return machine.debugOutput;
}

struct PrefixCase {
  os::LocalTime time;
  uint32_t thread;
  const char16_t* line;
};

TEST(TraceLineTest, PrefixCarriesTimeAndThread) {
  const PrefixCase cases[] = {
      {{9, 5, 3, 42}, 0xA1C, u"9:05:03.042 [     A1C] msg\n"},
      {{0, 0, 0, 7}, 0x1, u"0:00:00.007 [       1] msg\n"},
      {{23, 59, 59, 999}, 0xFFFFFFFF, u"23:59:59.999 [FFFFFFFF] msg\n"},
      {{12, 5, 30, 100}, 0x12345678, u"12:05:30.100 [12345678] msg\n"},
  };
  for (const PrefixCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(c.line)));
    EXPECT_EQ(Traced(c.time, c.thread, "%s", u"msg\n"), Lines{c.line});
  }
}

TEST(TraceLineTest, PercentSignsInArgumentsStayVerbatim) {
  EXPECT_EQ(Traced({1, 2, 3, 4}, 2, "Path not Found! - %s\n", u"D:\\100%s\\%d%x\\Setup.exe"),
            Lines{u"1:02:03.004 [       2] Path not Found! - D:\\100%s\\%d%x\\Setup.exe\n"});
}

// A line holds 1,023 units. Behind a prefix of 23 units (24 from hour 10 on)
// a message of up to 1,000 units (999) is sent whole; a longer one is cut
// behind the first 1,019 units of the line, which then ends in "...\n".
TEST(TraceLineTest, OverlongMessageIsShortenedNotDropped) {
  const std::u16string nine = u"9:00:00.000 [       1] ";
  const std::u16string ten = u"10:00:00.000 [       1] ";
  const struct {
    uint16_t hour;
    size_t units;  // of the argument, in front of the format's line end
    char16_t fill;
    std::u16string line;
  } cases[] = {
      {9, 999, u'a', nine + std::u16string(999, u'a') + u"\n"},
      {9, 1000, u'b', nine + std::u16string(996, u'b') + u"...\n"},
      {9, 5000, u'c', nine + std::u16string(996, u'c') + u"...\n"},
      {10, 998, u'a', ten + std::u16string(998, u'a') + u"\n"},
      {10, 999, u'b', ten + std::u16string(995, u'b') + u"...\n"},
      {10, 5000, u'c', ten + std::u16string(995, u'c') + u"...\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.hour) + " o'clock, " + std::to_string(c.units) + " units");
    const std::u16string argument(c.units, c.fill);
    EXPECT_EQ(Traced({c.hour, 0, 0, 0}, 1, "%s\n", argument.c_str()), Lines{c.line});
  }
}

}  // namespace
