// The bounded formatter and trace-line assembly: always terminated and within
// capacity, a cut output is a prefix of the whole one, a trace line never
// exceeds 1,023 units and always keeps its line end.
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

// The output with room to spare: a format of 600 units and six arguments of
// at most 1,200 units each never come near it.
std::u16string Whole(const std::u16string& format, const Arguments& a) {
  static char16_t out[16384];
  const text::FormatResult r = text::FormatArgs(out, sizeof(out) / sizeof(out[0]), format.c_str(),
                                                a.args.data(), a.args.size());
  FUZZ_CHECK(r.complete);
  return std::u16string(out, r.length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const size_t capacity = input.Unit() % 2100;
  const os::LocalTime time = {input.Unit(), input.Unit(), input.Unit(), input.Unit()};
  const uint32_t thread = input.Number();
  const Arguments arguments = TakeArguments(input);
  std::u16string format = input.String(600);
  const std::u16string whole = Whole(format, arguments);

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
  format += u"\n";
  const std::u16string message = Whole(format, arguments);
  const auto line = std::make_unique<trace::Line>();  // AddressSanitizer's redzones around it
  const size_t length = trace::ComposeLine(*line, time, thread, format.c_str(),
                                           arguments.args.data(), arguments.args.size());
  const std::u16string composed(line->get());
  FUZZ_CHECK(composed.size() == length);
  FUZZ_CHECK(length <= trace::kLineCapacity - 1);
  FUZZ_CHECK(length > 0 && composed.back() == u'\n');
  const std::u16string prefix =
      Whole(u"%d:%02d:%02d.%03d [%8X] ",
            {{},
             {text::FormatArg(int32_t{time.hour}), text::FormatArg(int32_t{time.minute}),
              text::FormatArg(int32_t{time.second}), text::FormatArg(int32_t{time.milliseconds}),
              text::FormatArg(thread)}});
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
