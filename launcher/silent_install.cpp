#include "launcher/silent_install.h"

#include "inspect/product.h"
#include "trace/trace_line.h"

using trace::TraceLine;

namespace launcher {

uint32_t PrepareSilentInstall(ReleaseCode release, CommandLine& commandLine,
                              PathBuffer& responsePath, InstallMode& chosenMode) {
  TraceLine("Enter silent install mode.\n");
  // Exactly one key is tested: the one a 32-bit process sees the product's
  // registration under on this architecture.
  const InstallMode mode = inspect::IsProductRegistered(inspect::IsNative64Bit())
                               ? InstallMode::Update
                               : InstallMode::Fresh;
  TraceLine(mode == InstallMode::Update ? "install mode is update.\n" : "install mode is fresh.\n");
  chosenMode = mode;

  const MediaRow& row = SelectMediaRow(release);
  const os::Char* responseFile =
      mode == InstallMode::Update ? row.updateResponseFile : row.freshResponseFile;
  const uint32_t resolved = ResolveMediaPath(responseFile, responsePath);
  if (resolved != 0) {
    TraceLine("IssPath could not be resolved: %s\n", responseFile);
    return resolved;
  }
  TraceLine("IssPath is: %s\n", responsePath.get());
  if (!AppendResponseFile(commandLine, responsePath.get())) {
    TraceLine(kCommandLineTooLongMessage);
    return os::kErrorFilenameExcedRange;
  }
  TraceLine("commandLine is: %s\n", commandLine.get());
  return 0;
}

}  // namespace launcher
