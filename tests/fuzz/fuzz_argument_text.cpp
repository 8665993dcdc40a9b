// The argument-text cut: always a suffix of the command line, and the same
// as a plain reading of the rule.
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
  // Nothing of the argument text is lost: it is the rest of the line.
  FUZZ_CHECK(std::u16string(cut) == commandLine.substr(cut - begin));
  FUZZ_CHECK(*cut == 0 || *cut > u' ');
  return 0;
}
