#include "launcher/launcher_main.h"

#include "inspect/release.h"
#include "launcher/argument_text.h"
#include "launcher/command_line.h"
#include "launcher/media_layout.h"
#include "launcher/silent_install.h"
#include "trace/trace_line.h"
#include "trace/wide_string.h"

using trace::TraceLine;

namespace {

constexpr os::Char kExitingMessage[] = u"Exiting the Setup helper\n";

}  // namespace

int LauncherMain(void* /*instance*/, void* /*previousInstance*/, const os::Char* argumentText,
                 int /*showCommand*/) {
  TraceLine(u"Entering the Setup helper\n");
  const ReleaseCode release = inspect::GetWindowsRelease();
  const launcher::MediaRow& row = launcher::SelectMediaRow(release);

  os::Char setupPath[launcher::kPathCapacity];
  const uint32_t resolved = launcher::ResolveMediaPath(row.setupProgram, setupPath);
  if (resolved != 0) return static_cast<int>(resolved);
  if (!os::PathExists(setupPath)) {
    TraceLine(row.missingProgramMessage, setupPath);
    return os::kErrorFileNotFound;
  }

  os::Char commandLine[launcher::kCommandLineCapacity];
  if (!launcher::BuildCommandLine(row, setupPath, argumentText, commandLine)) {
    TraceLine(launcher::kCommandLineTooLongMessage);
    TraceLine(kExitingMessage);
    return os::kErrorFilenameExcedRange;
  }
  TraceLine(row.setupPathMessage, commandLine);
  TraceLine(u"Calling the setup : %s\n", commandLine);
  TraceLine(u"LpCmdLine is: %s\n", argumentText);

  os::Char responsePath[launcher::kPathCapacity];
  if (text::StringEqual(argumentText, u"/s")) {
    const uint32_t prepared = launcher::PrepareSilentInstall(release, commandLine, responsePath);
    if (prepared != 0) {
      TraceLine(kExitingMessage);
      return static_cast<int>(prepared);
    }
  }

  os::ChildProcess child = {};
  const bool started = os::StartProcess(setupPath, commandLine, true, 0, &child);
  uint32_t exitCode = 0;
  if (started) {
    os::WaitForProcess(child.process);
    os::CloseObject(child.process);
    os::CloseObject(child.thread);
    TraceLine(u"Setup call Successful\n");
  } else {
    exitCode = os::LastError();
    if (exitCode == 0) exitCode = os::kErrorGenFailure;
    TraceLine(u"Setup call Failed\n");
  }
  TraceLine(kExitingMessage);
  return static_cast<int>(exitCode);
}

int RunLauncher() {
  const os::Char* argumentText = launcher::CutArgumentText(os::ReadCommandLine());
  return LauncherMain(os::ModuleInstance(), nullptr, argumentText, os::StartupShowCommand());
}
