// The argument text: the process command line less the program's own name and
// the blanks after it.
#pragma once

#include "os/os.h"

namespace launcher {

// The name runs up to the first unit at or below U+0020 outside quotation
// marks (each quotation mark toggles the quoted state); all following units at
// or below U+0020 are skipped. The result is the rest, a suffix of
// commandLine, trailing blanks and quotation marks kept; empty when nothing
// follows the name.
const os::Char* CutArgumentText(const os::Char* commandLine);

}  // namespace launcher
