#include "trace/trace_line.h"

#include <gtest/gtest.h>

#include <string>

#include "os/sim.h"

namespace {

std::u16string Traced(const os::LocalTime& time, uint32_t thread, const char16_t* format,
                      const char16_t* argument) {
  sim::Machine& machine = sim::Reset();
  machine.time = time;
  machine.threadId = thread;
  trace::TraceLine(format, argument);
  EXPECT_EQ(machine.debugOutput.size(), 1u);
  return machine.debugOutput.back();
}

struct PrefixCase {
  os::LocalTime time;
  uint32_t thread;
  const char16_t* prefix;
};

TEST(TraceLineTest, PrefixCarriesTimeAndThread) {
  const PrefixCase cases[] = {
      {{9, 5, 3, 42}, 0xA1C, u"9:05:03.042 [     A1C] "},
      {{0, 0, 0, 7}, 0x1, u"0:00:00.007 [       1] "},
      {{23, 59, 59, 999}, 0xFFFFFFFF, u"23:59:59.999 [FFFFFFFF] "},
      {{12, 5, 30, 100}, 0x12345678, u"12:05:30.100 [12345678] "},
  };
  for (const PrefixCase& c : cases)
    EXPECT_EQ(Traced(c.time, c.thread, u"%s", u"msg\n"), std::u16string(c.prefix) + u"msg\n");
}

TEST(TraceLineTest, PercentSignsInArgumentsStayVerbatim) {
  EXPECT_EQ(Traced({1, 2, 3, 4}, 2, u"Path not Found! - %s\n", u"D:\\100%s\\%d%x\\Setup.exe"),
            u"1:02:03.004 [       2] Path not Found! - D:\\100%s\\%d%x\\Setup.exe\n");
}

// A message longer than the room behind the prefix is cut to a line of
// exactly 1,023 units ending in "...\n"; one that just fits is untouched.
TEST(TraceLineTest, OverlongMessageIsShortenedNotDropped) {
  for (uint16_t hour : {9, 10}) {
    const size_t prefix = hour < 10 ? 23 : 24;
    const size_t room = 1023 - prefix;  // message units, line end included
    const std::u16string fits(room - 1, u'a');
    std::u16string line = Traced({hour, 0, 0, 0}, 1, u"%s\n", fits.c_str());
    EXPECT_EQ(line.size(), 1023u);
    EXPECT_EQ(line.substr(prefix), fits + u"\n");

    const std::u16string over(room, u'b');
    line = Traced({hour, 0, 0, 0}, 1, u"%s\n", over.c_str());
    EXPECT_EQ(line.size(), 1023u);
    EXPECT_EQ(line.substr(1019), u"...\n");
    EXPECT_EQ(line.substr(prefix, room - 4), over.substr(0, room - 4));

    const std::u16string far(5000, u'c');
    line = Traced({hour, 0, 0, 0}, 1, u"%s\n", far.c_str());
    EXPECT_EQ(line.size(), 1023u);
    EXPECT_EQ(line.substr(1019), u"...\n");
  }
}

}  // namespace
