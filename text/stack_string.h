// A zero-terminated UTF-16 string in a fixed array on the owner's stack. The
// capacity, terminator included, is part of the type: a callee that needs
// room for N units cannot be handed a smaller buffer.
#pragma once

#include "os/os.h"
#include "text/format.h"
#include "text/wide_string.h"

namespace text {

template <size_t N>
class StackString {
 public:
  static_assert(N > 0, "a string needs room for its terminator");
  static constexpr size_t kCapacity = N;

  StackString() { buffer_[0] = 0; }
  StackString(const StackString&) = delete;
  StackString& operator=(const StackString&) = delete;

  const os::Char* get() const { return buffer_; }
  // For the Windows calls that fill the buffer or may write to it, within
  // kCapacity units.
  os::Char* data() { return buffer_; }
  static constexpr size_t capacity() { return N; }
  size_t length() const { return StringLength(buffer_); }

  // Replaces the text by the formatted one, or appends it. Both return false
  // and leave the buffer exactly as it was when the whole text does not fit.
  template <typename... Args>
  bool Format(const char* format, Args... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return FormatWhole(buffer_, N, 0, format, list, sizeof...(Args));
  }
  template <typename... Args>
  bool Append(const char* format, Args... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return FormatWhole(buffer_, N, length(), format, list, sizeof...(Args));
  }

  // Appends as much of the formatted text as fits; false when it was cut.
  bool AppendCut(const char* format, const FormatArg* args, size_t count) {
    const size_t length = this->length();
    return FormatArgs(buffer_ + length, N - length, format, args, count).complete;
  }

 private:
  os::Char buffer_[N];
};

}  // namespace text
