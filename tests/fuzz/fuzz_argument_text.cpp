// The argument-text cut: a suffix of the command line, where a plain reading
// of the rule puts it.
#include <string>

#include "fuzz_input.h"
#include "launcher/argument_text.h"

namespace {

size_t ReferenceCut(const std::u16string& s) {
  size_t i = 0;
  bool quoted = false;
  while (i < s.size() && (quoted || s[i] > u' ')) {
    if (s[i] == u'"') quoted = !quoted;
    ++i;
  }
  while (i < s.size() && s[i] <= u' ') ++i;
  return i;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const std::u16string commandLine = input.Rest();
  const char16_t* begin = commandLine.c_str();
  const char16_t* cut = launcher::CutArgumentText(begin);
  FUZZ_CHECK(cut >= begin && cut <= begin + commandLine.size());
  FUZZ_CHECK(static_cast<size_t>(cut - begin) == ReferenceCut(commandLine));
  return 0;
}
