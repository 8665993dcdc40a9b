#include "launcher/command_line.h"

#include "trace/format.h"
#include "trace/wide_string.h"

namespace launcher {

const os::Char kCommandLineTooLongMessage[] = u"Command line too long, the setup is not called\n";

bool BuildCommandLine(const MediaRow& row, const os::Char* resolvedSetupPath,
                      const os::Char* argumentText, os::Char* commandLine) {
  text::FormatResult built;
  if (!row.headIsResolvedPath)
    built =
        text::Format(commandLine, kCommandLineCapacity, u"%s %s", row.setupProgram, argumentText);
  else if (text::ContainsBlank(resolvedSetupPath))
    built = text::Format(commandLine, kCommandLineCapacity, u"\"%s\" %s", resolvedSetupPath,
                         argumentText);
  else
    built =
        text::Format(commandLine, kCommandLineCapacity, u"%s %s", resolvedSetupPath, argumentText);
  if (!built.complete) commandLine[0] = 0;
  return built.complete;
}

bool AppendResponseFile(os::Char* commandLine, const os::Char* responsePath) {
  const size_t length = text::StringLength(commandLine);
  const text::FormatResult appended =
      text::Format(commandLine + length, kCommandLineCapacity - length, u" %s %s %s %s", u"/f1",
                   u"\"", responsePath, u"\"");
  if (!appended.complete) commandLine[length] = 0;
  return appended.complete;
}

}  // namespace launcher
