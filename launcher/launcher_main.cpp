#include "launcher/launcher_main.h"

#include "inspect/release.h"
#include "launcher/argument_text.h"
#include "launcher/command_line.h"
#include "launcher/media_layout.h"
#include "launcher/silent_install.h"
#include "text/wide_string.h"
#include "trace/trace_line.h"

using trace::TraceLine;

namespace {

// tools/make_medium.sh recognises a build of this launcher by these two texts
// ("Entering the Setup helper", "Exiting the Setup helper"): reword them and
// it no longer can.
constexpr os::Char kExitingMessage[] = u"Exiting the Setup helper\n";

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
  if (text::StringEqual(argumentText, u"/s")) {
    const uint32_t prepared = launcher::PrepareSilentInstall(release, commandLine, responsePath);
    if (prepared != 0) {
      TraceLine(kExitingMessage);
      return prepared;
    }
  }

  os::ChildProcess child = {};
  // Handles inherited: the setup programs on existing media have always been
  // started so, and may use the handles their caller gave the launcher.
  const bool started = os::StartProcess(setupPath.get(), commandLine.data(), true, 0, &child);
  uint32_t exitCode = 0;
  if (started) {
    // A failed wait is no end of the setup program: its error is the exit
    // code, taken before a close can change the last error. The trace still
    // says the program was started.
    if (!os::WaitForProcess(child.process)) exitCode = os::LastFailureCode();
    os::CloseObject(child.process);
    os::CloseObject(child.thread);
    TraceLine(u"Setup call Successful\n");
  } else {
    exitCode = os::LastFailureCode();
    TraceLine(u"Setup call Failed\n");
  }
  TraceLine(kExitingMessage);
  return exitCode;
}

uint32_t RunLauncher() {
  const os::Char* argumentText = launcher::CutArgumentText(os::ReadCommandLine());
  return LauncherMain(os::ModuleInstance(), nullptr, argumentText, os::StartupShowCommand());
}
