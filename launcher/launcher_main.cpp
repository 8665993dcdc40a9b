#include "launcher/launcher_main.h"

#include "inspect/release.h"
#include "launcher/argument_text.h"
#include "launcher/command_line.h"
#include "launcher/media_layout.h"
#include "launcher/silent_install.h"
#if defined(SETUP_PINNED)
#include "launcher/pinning.h"
#endif
#include "text/wide_string.h"
#include "trace/trace_line.h"

using trace::TraceLine;

namespace {

// tools/make_medium.sh recognises a build of this launcher by these two texts
// ("Entering the Setup helper", "Exiting the Setup helper"): reword them and
// it no longer can.
constexpr os::Char kExitingMessage[] = u"Exiting the Setup helper\n";

#if defined(SETUP_PASS_EXIT_CODE)
// Waits for the setup program and takes its exit code for the launcher's, so
// that a deployment reads 3010 (restart needed) or 1603 (failed); a failed
// wait or read is the launcher's own error. True when the code is the
// setup program's.
bool WaitAndTakeExitCode(os::ProcessHandle process, uint32_t* exitCode) {
  if (os::WaitForProcess(process) && os::ReadExitCode(process, exitCode)) return true;
  *exitCode = os::LastFailureCode();
  return false;
}
#endif

}  // namespace

uint32_t LauncherMain(void* /*instance*/, void* /*previousInstance*/, const os::Char* argumentText,
                      int /*showCommand*/) {
  TraceLine(u"Entering the Setup helper\n");
  const launcher::ReleaseCode release = inspect::GetWindowsRelease();
  const launcher::MediaRow& row = launcher::SelectMediaRow(release);

  // These two returns leave out "Exiting the Setup helper": the tools that
  // read the trace have always seen a pass end there without it.
  launcher::PathBuffer setupPath;
  const uint32_t resolved = launcher::ResolveMediaPath(row.setupProgram, setupPath);
  if (resolved != 0) return resolved;
  if (!os::PathExists(setupPath.get())) {
    TraceLine(row.missingProgramMessage, setupPath.get());
    return os::kErrorFileNotFound;
  }

  launcher::CommandLine commandLine;
  if (!launcher::BuildCommandLine(row, setupPath.get(), argumentText, commandLine)) {
    TraceLine(launcher::kCommandLineTooLongMessage);
    TraceLine(kExitingMessage);
    return os::kErrorFilenameExcedRange;
  }
  TraceLine(row.setupPathMessage, commandLine.get());
  TraceLine(u"Calling the setup : %s\n", commandLine.get());
  TraceLine(u"LpCmdLine is: %s\n", argumentText);

  launcher::PathBuffer responsePath;
#if defined(SETUP_PINNED)
  const os::Char* responseFile = nullptr;
  launcher::InstallMode mode = launcher::InstallMode::Fresh;
#endif
  if (text::StringEqual(argumentText, u"/s")) {
#if defined(SETUP_PINNED)
    const uint32_t prepared =
        launcher::PrepareSilentInstall(release, commandLine, responsePath, mode);
    responseFile = responsePath.get();
#else
    const uint32_t prepared = launcher::PrepareSilentInstall(release, commandLine, responsePath);
#endif
    if (prepared != 0) {
      TraceLine(kExitingMessage);
      return prepared;
    }
  }

#if defined(SETUP_PINNED)
  // Checked last, once the command line is complete and just before the
  // start: the trace has shown what would be started, and nothing runs
  // between the check and CreateProcessW but the call itself.
  launcher::HeldFiles held;
  const uint32_t refused =
      launcher::HoldPinnedFiles(release, setupPath.get(), responseFile, mode, held);
  if (refused != 0) {
    TraceLine(kExitingMessage);
    return refused;
  }
#endif

  os::ChildProcess child = {};
  // Handles inherited: the setup programs on existing media have always been
  // started so, and may use the handles their caller gave the launcher.
#if defined(SETUP_PINNED)
  const uint32_t startFlags = launcher::kPinnedStartFlags;
#else
  const uint32_t startFlags = 0;
#endif
  const bool started =
      os::StartProcess(setupPath.get(), commandLine.data(), true, startFlags, &child);
  uint32_t exitCode = 0;
#if defined(SETUP_PINNED)
  // Started suspended: it runs only once its paths still reach the checked
  // files, which nothing could re-point in between.
  if (started) {
    const uint32_t replaced =
        launcher::ResumeIfStillHeld(held, setupPath.get(), responseFile, child);
    if (replaced != 0) {
      launcher::ReleaseHeldFiles(held);
      TraceLine(kExitingMessage);
      return replaced;
    }
  }
#endif
  if (started) {
    // A failed wait is no end of the setup program: its error is the exit
    // code, taken before a close can change the last error. The trace still
    // says the program was started.
#if defined(SETUP_PASS_EXIT_CODE)
    const bool passed = WaitAndTakeExitCode(child.process, &exitCode);
#else
    if (!os::WaitForProcess(child.process)) exitCode = os::LastFailureCode();
#endif
    os::CloseObject(child.process);
    os::CloseObject(child.thread);
    TraceLine(u"Setup call Successful\n");
#if defined(SETUP_PASS_EXIT_CODE)
    if (passed) TraceLine(u"Setup program exit code: %d (0x%X)\n", exitCode, exitCode);
#endif
  } else {
    exitCode = os::LastFailureCode();
    TraceLine(u"Setup call Failed\n");
  }
#if defined(SETUP_PINNED)
  // Held until here, so that neither file could change while the setup
  // program ran and read them.
  launcher::ReleaseHeldFiles(held);
#endif
  TraceLine(kExitingMessage);
  return exitCode;
}

uint32_t RunLauncher() {
  const os::Char* argumentText = launcher::CutArgumentText(os::ReadCommandLine());
  return LauncherMain(os::ModuleInstance(), nullptr, argumentText, os::StartupShowCommand());
}
