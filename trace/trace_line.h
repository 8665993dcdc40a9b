// The trace log: one timestamped line per call to the debugger output.
#pragma once

#include "os/os.h"
#include "text/format.h"
#include "text/stack_string.h"

namespace trace {

// Capacity of a whole line, prefix and message, terminator included.
constexpr size_t kLineCapacity = 1024;
using Line = text::StackString<kLineCapacity>;

// Builds "H:MM:SS.mmm [    TTTT] " and the formatted message into line. A
// message that does not fit is cut so that the whole line is
// kLineCapacity - 1 units and ends in "...\n": a shortened line still says
// that it was shortened and keeps its line end. Returns the length.
size_t ComposeLine(Line& line, const os::LocalTime& time, uint32_t threadId, const char* format,
                   const text::FormatArg* args, size_t count);

void TraceLineArgs(const char* format, const text::FormatArg* args, size_t count);

// printf-style into a wide line from a narrow format (text/format.h); the
// format carries its own line end. Without arguments no list is built.
inline void TraceLine(const char* format) { TraceLineArgs(format, nullptr, 0); }
template <typename... Args>
void TraceLine(const char* format, Args... args) {
  const text::FormatArg list[] = {text::FormatArg(args)...};
  TraceLineArgs(format, list, sizeof...(Args));
}

}  // namespace trace
