// Command-line building and the silent extension: the command line is either
// complete, within its 2,048 units, or not built at all; the buffer is never
// written past its size.
#include <string>

#include "../guarded_buffer.h"
#include "fuzz_input.h"
#include "launcher/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const ReleaseCode release = static_cast<ReleaseCode>(static_cast<int8_t>(input.Byte()) % 6);
  const launcher::MediaRow& row = launcher::SelectMediaRow(release);
  const std::u16string setupPath = input.String(1023);
  const std::u16string responsePath = input.String(1023);
  const std::u16string argumentText = input.Rest();

  GuardedBuffer<char16_t> commandLine(launcher::kCommandLineCapacity, u'#');
  const bool built =
      launcher::BuildCommandLine(row, setupPath.c_str(), argumentText.c_str(), commandLine.data());
  FUZZ_CHECK(commandLine.GuardsIntact());
  std::u16string head = row.headIsResolvedPath ? setupPath : std::u16string(row.setupProgram);
  if (row.headIsResolvedPath && head.find_first_of(u" \t") != std::u16string::npos)
    head = u"\"" + head + u"\"";
  const std::u16string expected = head + u" " + argumentText;
  if (!built) {
    FUZZ_CHECK(commandLine.data()[0] == 0);
    FUZZ_CHECK(expected.size() >= launcher::kCommandLineCapacity);
    return 0;
  }
  FUZZ_CHECK(std::u16string(commandLine.data()) == expected);
  FUZZ_CHECK(expected.size() < launcher::kCommandLineCapacity);

  const bool extended = launcher::AppendResponseFile(commandLine.data(), responsePath.c_str());
  FUZZ_CHECK(commandLine.GuardsIntact());
  const std::u16string whole = expected + u" /f1 \" " + responsePath + u" \"";
  if (extended) {
    FUZZ_CHECK(std::u16string(commandLine.data()) == whole);
    FUZZ_CHECK(whole.size() < launcher::kCommandLineCapacity);
  } else {
    // The base command line as it was: the setup program never gets a cut one.
    FUZZ_CHECK(std::u16string(commandLine.data()) == expected);
    FUZZ_CHECK(whole.size() >= launcher::kCommandLineCapacity);
  }
  return 0;
}
