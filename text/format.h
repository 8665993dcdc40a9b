// A bounded printf into wide strings.
//
// The format is narrow: every format is ASCII text, which takes half the
// room in the image that UTF-16 would, and each of its bytes becomes the one
// UTF-16 unit of the same value in the output. Directives: "%s" (a wide
// string), "%d" (signed decimal), "%x" and "%X" (unsigned hexadecimal), each
// with an optional '0' flag and a width, and "%%". Arguments are typed, so a
// wrong argument cannot be read as another kind, and an inserted string is
// copied verbatim: it is never read as a format. A directive that is not
// understood, or that has no matching argument, is copied as it stands.
#pragma once

#include "os/os.h"

namespace text {

struct FormatArg {
  enum class Kind : uint8_t { kNone, kString, kSigned, kUnsigned };

  constexpr FormatArg() : kind(Kind::kNone), string(nullptr) {}
  constexpr FormatArg(const os::Char* s) : kind(Kind::kString), string(s) {}
  constexpr FormatArg(int32_t n) : kind(Kind::kSigned), number(static_cast<uint32_t>(n)) {}
  constexpr FormatArg(uint32_t n) : kind(Kind::kUnsigned), number(n) {}

  Kind kind;
  union {
    const os::Char* string;
    uint32_t number;
  };
};

struct FormatResult {
  size_t length;  // code units written, terminator excluded
  bool complete;  // false when the output was cut to fit
};

// Writes at most capacity - 1 code units and always a terminator (nothing at
// all when capacity is 0). On a cut the output holds as much as fits.
FormatResult FormatArgs(os::Char* out, size_t capacity, const char* format, const FormatArg* args,
                        size_t count);

// All or nothing: writes the whole output at buffer + offset when it fits,
// terminator included, within capacity units from buffer; otherwise writes
// nothing at all and returns false.
bool FormatWhole(os::Char* buffer, size_t capacity, size_t offset, const char* format,
                 const FormatArg* args, size_t count);

}  // namespace text
