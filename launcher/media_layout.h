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
constexpr MediaRow MediaLayout[] = {
    {u".\\Win7\\Install_CD\\Setup.exe  ", u".\\Win7\\Install_CD\\setup.iss",
     u".\\Win7\\Install_CD\\update.iss", u"Vista Setup Path: %s\n", u"Path not Found! - %s\n",
     true},
    {u".\\Win8\\Install_CD\\Setup.exe  ", u".\\Win8\\Install_CD\\setup.iss",
     u".\\Win8\\Install_CD\\update.iss", u"Vista Setup Path: %s\n", u"Path not Found! - %s\n",
     true},
    {u".\\XP\\Install_CD\\Setup.exe  ", u".\\XP\\Install_CD\\setup.iss",
     u".\\XP\\Install_CD\\update.iss", u"XP Setup Path: %s\n", u"Path not Found! - %s \n", false},
    {u".\\WinBlue\\Install_CD\\Setup.exe  ", u".\\WinBlue\\Install_CD\\setup.iss",
     u".\\WinBlue\\Install_CD\\update.iss", u"Winblue Setup Path: %s\n", u"Path not Found! - %s\n",
     true},
};

// The row of release; any value outside the table takes the XP row.
inline const MediaRow& SelectMediaRow(ReleaseCode release) {
  const int32_t index = static_cast<int32_t>(release);
  if (index == 0 || index == 1 || index == 3) return MediaLayout[index];
  return MediaLayout[static_cast<int32_t>(ReleaseCode::XP)];
}

}  // namespace launcher

namespace launcher {

// Capacity of a resolved path, terminator included.
constexpr uint32_t kPathCapacity = 1024;

// Resolves a media path against the current directory (never against the
// launcher's own folder) into resolved, which holds kPathCapacity units.
// Returns 0, the resolution's Windows error, or ERROR_FILENAME_EXCED_RANGE
// when the full path would not fit.
uint32_t ResolveMediaPath(const os::Char* relative, os::Char* resolved);

}  // namespace launcher
