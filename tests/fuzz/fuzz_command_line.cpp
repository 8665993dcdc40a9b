// Command-line building and the silent extension: the command line is either
// complete, within its 2,048 units, or not built at all; a failed step
// changes nothing.
#include <memory>
#include <string>

#include "fuzz_input.h"
#include "launcher/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const launcher::ReleaseCode release =
      static_cast<launcher::ReleaseCode>(static_cast<int8_t>(input.Byte()) % 6);
  const launcher::MediaRow& row = launcher::SelectMediaRow(release);
  const std::u16string setupPath = input.String(1023);
  const std::u16string responsePath = input.String(1023);
  const std::u16string argumentText = input.Rest();

  // On the heap, where AddressSanitizer's redzones surround it exactly.
  const auto commandLine = std::make_unique<launcher::CommandLine>();
  for (size_t i = 1; i < launcher::kCommandLineCapacity; ++i) commandLine->data()[i] = u'#';
  const std::u16string empty(commandLine->get(), launcher::kCommandLineCapacity);
  const bool built =
      launcher::BuildCommandLine(row, setupPath.c_str(), argumentText.c_str(), *commandLine);
  std::u16string head = row.headIsResolvedPath ? setupPath : std::u16string(row.setupProgram);
  if (row.headIsResolvedPath && head.find_first_of(u" \t") != std::u16string::npos)
    head = u"\"" + head + u"\"";
  const std::u16string expected = head + u" " + argumentText;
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
