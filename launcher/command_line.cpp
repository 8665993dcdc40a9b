#include "launcher/command_line.h"

#include "text/wide_string.h"

namespace launcher {

const char kCommandLineTooLongMessage[] = "Command line too long, the setup is not called\n";

bool BuildCommandLine(const MediaRow& row, const os::Char* resolvedSetupPath,
                      const os::Char* argumentText, CommandLine& commandLine) {
  // The XP row's head stays the stored relative text: its setup program has
  // always been given exactly that as its own name.
  if (!row.headIsResolvedPath) return commandLine.Format("%s %s", row.setupProgram, argumentText);
  if (text::ContainsBlank(resolvedSetupPath))
    return commandLine.Format("\"%s\" %s", resolvedSetupPath, argumentText);
  return commandLine.Format("%s %s", resolvedSetupPath, argumentText);
}

bool AppendResponseFile(CommandLine& commandLine, const os::Char* responsePath) {
  return commandLine.Append(" /f1 \" %s \"", responsePath);
}

}  // namespace launcher
