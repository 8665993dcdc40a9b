// The bounded formatter and trace-line assembly: always terminated and within
// capacity, a cut output is a prefix of the whole one, a trace line never
// exceeds 1,023 units and always keeps its line end.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "../guarded_buffer.h"
#include "fuzz_input.h"
#include "text/format.h"
#include "trace/trace_line.h"

namespace {

struct Arguments {
  std::vector<std::u16string> strings;
  std::vector<text::FormatArg> args;
};

Arguments TakeArguments(FuzzInput& input) {
  Arguments out;
  const size_t count = input.Byte() % 7;
  out.strings.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    switch (input.Byte() % 3) {
      case 0:
        out.strings.push_back(input.String(1200));
        out.args.emplace_back(out.strings.back().c_str());
        break;
      case 1:
        out.args.emplace_back(static_cast<int32_t>(input.Number()));
        break;
      default:
        out.args.emplace_back(input.Number());
        break;
    }
  }
  return out;
}

// The output with room to spare: a format of 600 bytes and six arguments of
// at most 1,200 units each never come near it.
std::u16string Whole(const std::string& format, const Arguments& a) {
  static char16_t out[16384];
  const text::FormatResult r = text::FormatArgs(out, sizeof(out) / sizeof(out[0]), format.c_str(),
                                                a.args.data(), a.args.size());
  FUZZ_CHECK(r.complete);
  return std::u16string(out, r.length);
}

// The formatter's rule, written again apart from text/format.cpp: a fault in a
// width or a padding would be the same in Whole's output and the cut one.
std::u16string Decimal(int64_t value) {
  std::u16string digits;
  uint64_t magnitude = value < 0 ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  return value < 0 ? u"-" + digits : digits;
}

std::u16string Hexadecimal(uint32_t value, bool upper) {
  static const char16_t kLower[] = u"0123456789abcdef";
  static const char16_t kUpper[] = u"0123456789ABCDEF";
  std::u16string digits;
  for (int shift = 28; shift >= 0; shift -= 4) {
    const unsigned digit = (value >> shift) & 0xF;
    if (digit != 0 || !digits.empty() || shift == 0)
      digits.push_back(upper ? kUpper[digit] : kLower[digit]);
  }
  return digits;
}

// Right-aligned in width places; zeros go between a minus sign and the digits.
std::u16string Aligned(const std::u16string& text, size_t width, char16_t fill) {
  if (text.size() >= width) return text;
  const std::u16string padding(width - text.size(), fill);
  if (fill == u'0' && text[0] == u'-') return u"-" + padding + text.substr(1);
  return padding + text;
}

std::u16string Reference(const std::u16string& format, const std::vector<text::FormatArg>& args) {
  std::u16string out;
  size_t next = 0;
  size_t i = 0;
  while (i < format.size()) {
    if (format[i] != u'%') {
      out += format[i++];
      continue;
    }
    if (format.compare(i, 2, u"%%") == 0) {
      out += u'%';
      i += 2;
      continue;
    }
    size_t end = i + 1;
    const bool zero = end < format.size() && format[end] == u'0';
    if (zero) ++end;
    const size_t digitsStart = end;
    while (end < format.size() && format[end] >= u'0' && format[end] <= u'9') ++end;
    // Leading zeros of the width count for nothing, and it stops at 32.
    std::u16string widthText = format.substr(digitsStart, end - digitsStart);
    widthText.erase(0, widthText.find_first_not_of(u'0'));
    size_t width = 32;
    if (widthText.size() <= 2) {
      width = 0;
      for (char16_t c : widthText) width = width * 10 + (c - u'0');
      width = std::min<size_t>(width, 32);
    }
    if (end == format.size()) {  // the format ends inside the directive
      out += format.substr(i);
      break;
    }
    const char16_t conversion = format[end];
    const text::FormatArg::Kind kind =
        next < args.size() ? args[next].kind : text::FormatArg::Kind::kNone;
    const bool isNumber =
        kind == text::FormatArg::Kind::kSigned || kind == text::FormatArg::Kind::kUnsigned;
    const char16_t fill = zero ? u'0' : u' ';
    if (conversion == u's' && kind == text::FormatArg::Kind::kString) {
      out += Aligned(args[next++].string, width, u' ');  // the '0' flag pads strings with blanks
    } else if (conversion == u'd' && isNumber) {
      out += Aligned(Decimal(static_cast<int32_t>(args[next++].number)), width, fill);
    } else if ((conversion == u'x' || conversion == u'X') && isNumber) {
      out += Aligned(Hexadecimal(args[next++].number, conversion == u'X'), width, fill);
    } else {
      // Copied as it stands; the argument waits for the next directive.
      out += format.substr(i, end + 1 - i);
    }
    i = end + 1;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const size_t capacity = input.Unit() % 2100;
  const os::LocalTime time = {input.Unit(), input.Unit(), input.Unit(), input.Unit()};
  const uint32_t thread = input.Number();
  const Arguments arguments = TakeArguments(input);
  // The format is narrow: each unit's low byte (never 0), as the seeds write
  // ASCII formats in UTF-16; the reference reads each byte as its unit.
  std::string format;
  std::u16string wideFormat;
  for (char16_t unit : input.String(600)) {
    const unsigned char byte = (unit & 0xFF) != 0 ? static_cast<unsigned char>(unit) : '0';
    format.push_back(static_cast<char>(byte));
    wideFormat.push_back(byte);
  }
  const std::u16string whole = Whole(format, arguments);
  FUZZ_CHECK(whole == Reference(wideFormat, arguments.args));

  GuardedBuffer<char16_t> out(capacity, u'#');
  const text::FormatResult r = text::FormatArgs(out.data(), capacity, format.c_str(),
                                                arguments.args.data(), arguments.args.size());
  FUZZ_CHECK(out.GuardsIntact());
  if (capacity == 0) {
    FUZZ_CHECK(r.length == 0 && !r.complete);
  } else {
    FUZZ_CHECK(r.length < capacity);
    FUZZ_CHECK(out.data()[r.length] == 0);
    FUZZ_CHECK(r.complete == (whole.size() < capacity));
    FUZZ_CHECK(std::u16string(out.data(), r.length) == whole.substr(0, capacity - 1));
  }

  // Every trace format ends in a line end.
  format += "\n";
  const std::u16string message = Whole(format, arguments);
  const auto line = std::make_unique<trace::Line>();  // AddressSanitizer's redzones around it
  const size_t length = trace::ComposeLine(*line, time, thread, format.c_str(),
                                           arguments.args.data(), arguments.args.size());
  const std::u16string composed(line->get());
  FUZZ_CHECK(composed.size() == length);
  FUZZ_CHECK(length <= trace::kLineCapacity - 1);
  FUZZ_CHECK(length > 0 && composed.back() == u'\n');
  // "H:MM:SS.mmm [    TTTT] ", built without the formatter.
  const std::u16string prefix = Decimal(time.hour) + u":" + Aligned(Decimal(time.minute), 2, u'0') +
                                u":" + Aligned(Decimal(time.second), 2, u'0') + u"." +
                                Aligned(Decimal(time.milliseconds), 3, u'0') + u" [" +
                                Aligned(Hexadecimal(thread, true), 8, u' ') + u"] ";
  const std::u16string full = prefix + message;
  if (full.size() < trace::kLineCapacity) {
    FUZZ_CHECK(composed == full);
  } else {
    FUZZ_CHECK(length == trace::kLineCapacity - 1);
    FUZZ_CHECK(composed.compare(length - 4, 4, u"...\n") == 0);
    FUZZ_CHECK(composed.compare(0, length - 4, full, 0, length - 4) == 0);
  }
  return 0;
}
