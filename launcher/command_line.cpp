#include "launcher/command_line.h"

#include "text/wide_string.h"

namespace launcher {

const char kCommandLineTooLongMessage[] = "Command line too long, the setup is not called\n";

bool BuildCommandLine(const MediaRow& row, const os::Char* storedSetupPath,
                      const os::Char* resolvedSetupPath, const os::Char* argumentText,
                      CommandLine& commandLine) {
  // The XP row's head stays the stored relative text: its setup program has
  // always been given exactly that as its own name.
  const os::Char* head = row.headIsResolvedPath ? resolvedSetupPath : storedSetupPath;
  const bool quoted = row.headIsResolvedPath && text::ContainsBlank(resolvedSetupPath);
  // The lists by hand here and below: a StackString::Format of these types
  // would be a function of its own.
  const text::FormatArg list[] = {head, argumentText};
  return text::FormatWhole(commandLine.data(), kCommandLineCapacity, 0,
                           quoted ? "\"%s\" %s" : "%s %s", list, 2);
}

bool AppendResponseFile(CommandLine& commandLine, const os::Char* responsePath) {
  const text::FormatArg list[] = {responsePath};
  return text::FormatWhole(commandLine.data(), kCommandLineCapacity, commandLine.length(),
                           " /f1 \" %s \"", list, 1);
}

}  // namespace launcher
