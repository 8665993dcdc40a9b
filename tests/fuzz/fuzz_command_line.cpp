// Command-line building and the silent extension: the command line is either
// complete, within its 2,048 units, or not built at all; a failed step
// changes nothing. What a complete one holds is stated here on its own, not
// taken from the layout or the builder.
#include <memory>
#include <string>

#include "fuzz_input.h"
#include "launcher/command_line.h"

namespace {

// The setup program's command line: its own name, then a blank and the
// argument text. Win7 (code 0), Win8 (1) and WinBlue (3) name the resolved
// path, in quotation marks when it holds a blank or a tab, so that the
// program finds its own name whole. Every other code is XP's, whose setup
// program has always been named by the medium's relative path and two
// blanks, whatever the path resolved to.
// The codes below are written out; a new row must be named there, whatever
// the fuzzer happens to draw.
static_assert(launcher::kMediaRowCount == 4, "ExpectedCommandLine names every row's code");

std::u16string ExpectedCommandLine(int code, const std::u16string& setupPath,
                                   const std::u16string& argumentText) {
  if (code != 0 && code != 1 && code != 3) return u".\\XP\\Install_CD\\Setup.exe   " + argumentText;
  bool blank = false;
  for (const char16_t unit : setupPath) blank = blank || unit == u' ' || unit == u'\t';
  return (blank ? u"\"" + setupPath + u"\"" : setupPath) + u" " + argumentText;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const int code = static_cast<int8_t>(input.Byte()) % 6;
  const launcher::MediaRow& row =
      launcher::SelectMediaRow(static_cast<launcher::ReleaseCode>(code));
  const std::u16string setupPath = input.String(1023);
  const std::u16string responsePath = input.String(1023);
  const std::u16string argumentText = input.Rest();

  // On the heap, where AddressSanitizer's redzones surround it exactly.
  const auto commandLine = std::make_unique<launcher::CommandLine>();
  for (size_t i = 1; i < launcher::kCommandLineCapacity; ++i) commandLine->data()[i] = u'#';
  const std::u16string empty(commandLine->get(), launcher::kCommandLineCapacity);
  launcher::PathBuffer stored;
  launcher::WriteMediaPath(row, launcher::MediaFile::kProgram, stored);
  const bool built = launcher::BuildCommandLine(row, stored.get(), setupPath.c_str(),
                                                argumentText.c_str(), *commandLine);
  const std::u16string expected = ExpectedCommandLine(code, setupPath, argumentText);
  if (!built) {
    FUZZ_CHECK(std::u16string(commandLine->get(), launcher::kCommandLineCapacity) == empty);
    FUZZ_CHECK(expected.size() >= launcher::kCommandLineCapacity);
    return 0;
  }
  FUZZ_CHECK(std::u16string(commandLine->get()) == expected);

  // A failed extension leaves every unit as it was, behind the terminator too.
  const std::u16string before(commandLine->get(), launcher::kCommandLineCapacity);
  const bool extended = launcher::AppendResponseFile(*commandLine, responsePath.c_str());
  const std::u16string whole = expected + u" /f1 \" " + responsePath + u" \"";
  if (extended) {
    FUZZ_CHECK(std::u16string(commandLine->get()) == whole);
  } else {
    // The base command line as it was: the setup program never gets a cut one.
    FUZZ_CHECK(std::u16string(commandLine->get(), launcher::kCommandLineCapacity) == before);
    FUZZ_CHECK(whole.size() >= launcher::kCommandLineCapacity);
  }
  return 0;
}
