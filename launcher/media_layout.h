// Where each Windows release's setup program and response files live on the
// medium, relative to the current directory, and what the trace says of them.
#pragma once

#include "inspect/release.h"

namespace launcher {

struct MediaRow {
  // Ends in two blanks; path resolution drops them. The XP row hands this
  // text on unresolved as its command-line head, blanks and all, because its
  // setup program has always been started that way.
  const os::Char* setupProgram;
  const os::Char* freshResponseFile;
  const os::Char* updateResponseFile;
  const os::Char* setupPathMessage;
  const os::Char* missingProgramMessage;
  bool headIsResolvedPath;
};

// One row per ReleaseCode, in the order of its values.
extern const MediaRow MediaLayout[4];

// The row of release; any value outside the table takes the XP row.
const MediaRow& SelectMediaRow(ReleaseCode release);

// Capacity of a resolved path, terminator included.
constexpr uint32_t kPathCapacity = 1024;

// Resolves a media path against the current directory (never against the
// launcher's own folder) into resolved, which holds kPathCapacity units.
// Returns 0, the resolution's Windows error, or ERROR_FILENAME_EXCED_RANGE
// when the full path would not fit.
uint32_t ResolveMediaPath(const os::Char* relative, os::Char* resolved);

}  // namespace launcher
