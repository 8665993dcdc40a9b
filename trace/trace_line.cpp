#include "trace/trace_line.h"

namespace trace {

size_t ComposeLine(Line& line, const os::LocalTime& time, uint32_t threadId, const char* format,
                   const text::FormatArg* args, size_t count) {
  // At most 24 units: the prefix always fits. The list by hand: a
  // StackString::Format of these types would be a function of its own.
  const text::FormatArg prefix[] = {int32_t{time.hour}, int32_t{time.minute}, int32_t{time.second},
                                    int32_t{time.milliseconds}, threadId};
  text::FormatWhole(line.data(), kLineCapacity, 0, "%d:%02d:%02d.%03d [%8X] ", prefix, 5);
  if (!line.AppendCut(format, args, count)) {
    // A cut line fills the buffer, so the mark overwrites its last four
    // units, and the line's length is the buffer's.
    static const os::Char kCutMark[] = u"...\n";
    os::Char* mark = line.data() + kLineCapacity - 5;
    for (size_t i = 0; i < 4; ++i) mark[i] = kCutMark[i];
  }
  return line.length();
}

void TraceLineArgs(const char* format, const text::FormatArg* args, size_t count) {
  const os::LocalTime time = os::ReadLocalTime();
  const uint32_t threadId = os::CurrentThreadId();
  Line line;
  ComposeLine(line, time, threadId, format, args, count);
  os::SendDebugOutput(line.get());
}

}  // namespace trace
