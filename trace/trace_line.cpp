#include "trace/trace_line.h"

namespace trace {

size_t ComposeLine(os::Char* line, const os::LocalTime& time, uint32_t threadId,
                   const os::Char* format, const text::FormatArg* args, size_t count) {
  const text::FormatResult prefix =
      text::Format(line, kLineCapacity, u"%d:%02d:%02d.%03d [%8X] ", time.hour, time.minute,
                   time.second, time.milliseconds, threadId);
  const text::FormatResult message =
      text::FormatArgs(line + prefix.length, kLineCapacity - prefix.length, format, args, count);
  const size_t length = prefix.length + message.length;
  if (message.complete) return length;
  static const os::Char kCutMark[] = u"...\n";
  for (size_t i = 0; i < 4; ++i) line[length - 4 + i] = kCutMark[i];
  return length;
}

void TraceLineArgs(const os::Char* format, const text::FormatArg* args, size_t count) {
  const os::LocalTime time = os::ReadLocalTime();
  const uint32_t threadId = os::CurrentThreadId();
  os::Char line[kLineCapacity];
  ComposeLine(line, time, threadId, format, args, count);
  os::SendDebugOutput(line);
}

}  // namespace trace
