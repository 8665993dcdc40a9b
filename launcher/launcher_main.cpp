#include "launcher/launcher_main.h"

#include "inspect/release.h"
#include "launcher/argument_text.h"
#include "launcher/command_line.h"
#include "launcher/media_layout.h"
#include "launcher/pinning.h"
#include "launcher/setup_wait.h"
#include "launcher/silent_install.h"
#include "text/wide_string.h"
#include "trace/trace_line.h"

using trace::TraceLine;

namespace {

constexpr char kExitingMessage[] = "Exiting the Setup helper\n";

}  // namespace

uint32_t LauncherMain(void* /*instance*/, void* /*previousInstance*/, const os::Char* argumentText,
                      int /*showCommand*/) {
  TraceLine("Entering the Setup helper\n");
  const launcher::ReleaseCode release = inspect::GetWindowsRelease();
  const launcher::MediaRow& row = launcher::SelectMediaRow(release);

  // These two returns leave out "Exiting the Setup helper": the tools that
  // read the trace have always seen a pass end there without it.
  launcher::PathBuffer setupPath;
  // The row's relative path: resolved, and the XP row's command-line head;
  // a silent install writes its response file's here after that.
  launcher::PathBuffer storedPath;
  launcher::WriteMediaPath(row, launcher::MediaFile::kProgram, storedPath);
  const uint32_t resolved = launcher::ResolveMediaPath(storedPath.get(), setupPath);
  if (resolved != 0) return resolved;
  if (!os::PathExists(setupPath.get())) {
    TraceLine(row.missingProgramMessage, setupPath.get());
    return os::kErrorFileNotFound;
  }

  launcher::CommandLine commandLine;
  if (!launcher::BuildCommandLine(row, storedPath.get(), setupPath.get(), argumentText,
                                  commandLine)) {
    TraceLine(launcher::kCommandLineTooLongMessage);
    TraceLine(kExitingMessage);
    return os::kErrorFilenameExcedRange;
  }
  TraceLine(row.setupPathMessage, commandLine.get());
  TraceLine("Calling the setup : %s\n", commandLine.get());
  TraceLine("LpCmdLine is: %s\n", argumentText);

  launcher::PathBuffer responsePath;
  const os::Char* responseFile = nullptr;
  launcher::InstallMode mode = launcher::InstallMode::Fresh;
  if (text::StringEqual(argumentText, u"/s")) {
    const uint32_t prepared =
        launcher::PrepareSilentInstall(row, commandLine, storedPath, responsePath, mode);
    if (prepared != 0) {
      TraceLine(kExitingMessage);
      return prepared;
    }
    responseFile = responsePath.get();
  }

  // Checked last, once the command line is complete and just before the
  // start: the trace has shown what would be started. A pinned image holds
  // what it checked until here below, where the setup program has ended.
  launcher::HeldFiles held;
  const uint32_t refused =
      launcher::HoldPinnedFiles(release, setupPath.get(), responseFile, mode, held);
  if (refused != 0) {
    TraceLine(kExitingMessage);
    return refused;
  }

  os::ChildProcess child = {};
  // Handles inherited: the setup programs on existing media have always been
  // started so, and may use the handles their caller gave the launcher.
  const bool started = os::StartProcess(setupPath.get(), commandLine.data(), true,
                                        launcher::PinnedStartFlags(), &child);
  uint32_t exitCode = 0;
  if (started) {
    // A pinned image's child waits, suspended, until its paths are confirmed
    // to reach the checked files, which nothing could re-point in between.
    const uint32_t replaced =
        launcher::ResumeIfStillHeld(held, setupPath.get(), responseFile, child);
    if (replaced != 0) {
      launcher::ReleaseHeldFiles(held);
      TraceLine(kExitingMessage);
      return replaced;
    }
    // A failed wait is no end of the setup program: its error is the exit
    // code. The trace still says the program was started.
    const launcher::SetupEnd end = launcher::WaitForSetupProgram(child.process);
    exitCode = end.exitCode;
    os::CloseObject(child.process);
    os::CloseObject(child.thread);
    TraceLine("Setup call Successful\n");
    if (end.passedOn) {
      // The list by hand: a TraceLine of these types would be a function of
      // its own.
      const text::FormatArg code[] = {exitCode, exitCode};
      trace::TraceLineArgs("Setup program exit code: %d (0x%X)\n", code, 2);
    }
  } else {
    exitCode = os::LastFailureCode();
    TraceLine("Setup call Failed\n");
  }
  launcher::ReleaseHeldFiles(held);
  TraceLine(kExitingMessage);
  return exitCode;
}

uint32_t RunLauncher() {
  const os::Char* argumentText = launcher::CutArgumentText(os::ReadCommandLine());
  return LauncherMain(os::ModuleInstance(), nullptr, argumentText, os::StartupShowCommand());
}
