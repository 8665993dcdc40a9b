/*
 * Scans past the program's name and the blanks behind it, copying nothing.
 */
#include "launcher/argument_text.h"

namespace launcher {

const os::Char* CutArgumentText(const os::Char* commandLine) {
  const os::Char* p = commandLine;
  bool quoted = false;
  for (; *p != 0; ++p) {
    // With an unclosed quotation mark the name runs to the terminator, leaving an empty result.
    if (*p == u'"')
      quoted = !quoted;
    else if (*p <= u' ' && !quoted)
      break;
  }
  while (*p != 0 && *p <= u' ') ++p;
  return p;
}

}  // namespace launcher
