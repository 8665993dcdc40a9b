/*
 * Picks the response file by whether the product is registered, resolves it to a full path and
 * adds that path to the setup program's command line. Each step feeds the next, and the first
 * failure ends the chain with a Windows error. A path that does not resolve leaves the command
 * line as it was.
 */
#include "launcher/silent_install.h"

#include "inspect/product.h"
#include "trace/trace_line.h"

using trace::TraceLine;

namespace launcher {

uint32_t PrepareSilentInstall(const MediaRow& row, CommandLine& commandLine, PathBuffer& storedPath,
                              PathBuffer& responsePath, InstallMode& chosenMode) {
  TraceLine("Enter silent install mode.\n");
  // Exactly one key is tested: the one a 32-bit process sees the product's
  // registration under on this architecture.
  const InstallMode mode = inspect::IsProductRegistered(inspect::IsNative64Bit())
                               ? InstallMode::Update
                               : InstallMode::Fresh;
  TraceLine(mode == InstallMode::Update ? "install mode is update.\n" : "install mode is fresh.\n");
  // Set before anything can fail, so the caller has the mode on the error returns too.
  chosenMode = mode;

  WriteMediaPath(
      row, mode == InstallMode::Update ? MediaFile::kUpdateResponse : MediaFile::kFreshResponse,
      storedPath);
  const uint32_t resolved = ResolveMediaPath(storedPath.get(), responsePath);
  if (resolved != 0) {
    TraceLine("IssPath could not be resolved: %s\n", storedPath.get());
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
