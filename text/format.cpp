#include "text/format.h"

namespace text {
namespace {

// Widths beyond this are not used by any format and would only pad.
constexpr unsigned kMaxWidth = 32;

// Without an output it only counts, so that a caller can learn the whole
// length before it writes anything.
class Writer {
 public:
  Writer(os::Char* out, size_t capacity) : out_(out), capacity_(capacity) {}

  void Put(os::Char c) {
    if (length_ + 1 < capacity_) {
      if (out_ != nullptr) out_[length_] = c;
      ++length_;
    } else {
      complete_ = false;
    }
  }

  void PutPadded(const os::Char* s, size_t count, unsigned width, os::Char pad) {
    for (size_t i = count; i < width; ++i) Put(pad);
    for (size_t i = 0; i < count; ++i) Put(s[i]);
  }

  FormatResult Finish() {
    if (capacity_ == 0) return {0, false};
    if (out_ != nullptr) out_[length_] = 0;
    return {length_, complete_};
  }

 private:
  os::Char* out_;
  size_t capacity_;
  size_t length_ = 0;
  bool complete_ = true;
};

// The number of a directive, from its last digit backwards so that no
// reversal is needed: a minus sign ahead of the digits, or, with zeroPad,
// ahead of the padding.
void PutNumber(Writer& w, uint32_t number, os::Char conversion, unsigned width, bool zeroPad) {
  os::Char digits[11];
  os::Char* first = digits + 11;
  const bool negative = conversion == u'd' && static_cast<int32_t>(number) < 0;
  if (negative) number = 0u - number;
  const unsigned base = conversion == u'd' ? 10 : 16;
  const os::Char letters = conversion == u'X' ? u'A' - 10 : u'a' - 10;
  do {
    const unsigned digit = number % base;
    *--first = static_cast<os::Char>(digit < 10 ? u'0' + digit : letters + digit);
    number /= base;
  } while (number != 0);
  if (negative) {
    if (zeroPad) {
      w.Put(u'-');
      if (width > 0) --width;
    } else {
      *--first = u'-';
    }
  }
  w.PutPadded(first, static_cast<size_t>(digits + 11 - first), width, zeroPad ? u'0' : u' ');
}

bool Matches(os::Char conversion, FormatArg::Kind kind) {
  switch (conversion) {
    case u's':
      return kind == FormatArg::Kind::kString;
    case u'd':
    case u'x':
    case u'X':
      return kind == FormatArg::Kind::kSigned || kind == FormatArg::Kind::kUnsigned;
    default:
      return false;
  }
}

// The writer is this function's own: a caller's would cost each caller a
// stack cookie.
FormatResult Run(os::Char* out, size_t capacity, const char* format, const FormatArg* args,
                 size_t count) {
  Writer w(out, capacity);
  size_t next = 0;
  // Unsigned, so that a byte above 0x7F becomes the unit of the same value.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(format);
  while (*p != 0) {
    if (*p != '%') {
      w.Put(*p++);
      continue;
    }
    const unsigned char* directive = p++;
    if (*p == '%') {
      w.Put(u'%');
      ++p;
      continue;
    }
    bool zeroPad = false;
    if (*p == '0') {
      zeroPad = true;
      ++p;
    }
    unsigned width = 0;
    while (*p >= '0' && *p <= '9') {
      width = width * 10 + static_cast<unsigned>(*p - '0');
      if (width > kMaxWidth) width = kMaxWidth;
      ++p;
    }
    const os::Char conversion = *p;
    if (next >= count || !Matches(conversion, args[next].kind)) {
      // Not ours to interpret: copy the directive's text as it stands.
      const unsigned char* end = conversion != 0 ? p + 1 : p;
      while (directive < end) w.Put(*directive++);
      p = end;
      continue;
    }
    ++p;
    const FormatArg& arg = args[next++];
    if (conversion == u's') {
      const os::Char* s = arg.string != nullptr ? arg.string : u"";
      size_t length = 0;
      while (s[length] != 0) ++length;
      w.PutPadded(s, length, width, u' ');
    } else {
      PutNumber(w, arg.number, conversion, width, zeroPad);
    }
  }
  return w.Finish();
}

}  // namespace

FormatResult FormatArgs(os::Char* out, size_t capacity, const char* format, const FormatArg* args,
                        size_t count) {
  return Run(out, capacity, format, args, count);
}

bool FormatWhole(os::Char* buffer, size_t capacity, size_t offset, const char* format,
                 const FormatArg* args, size_t count) {
  if (offset >= capacity) return false;
  const size_t needed = Run(nullptr, SIZE_MAX, format, args, count).length;
  if (needed >= capacity - offset) return false;
  Run(buffer + offset, capacity - offset, format, args, count);
  return true;
}

}  // namespace text
