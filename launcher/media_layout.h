// Where each Windows release's setup program and response files live on the
// medium, relative to the current directory, and what the trace says of them.
#pragma once

#include "inspect/release.h"
#include "text/stack_string.h"

namespace launcher {

using inspect::ReleaseCode;

struct MediaRow {
  ReleaseCode release;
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

// One row per ReleaseCode, each at the place of its code's number.
inline constexpr MediaRow MediaLayout[] = {
    {ReleaseCode::Win7, u".\\Win7\\Install_CD\\Setup.exe  ", u".\\Win7\\Install_CD\\setup.iss",
     u".\\Win7\\Install_CD\\update.iss", u"Vista Setup Path: %s\n", u"Path not Found! - %s\n",
     true},
    {ReleaseCode::Win8, u".\\Win8\\Install_CD\\Setup.exe  ", u".\\Win8\\Install_CD\\setup.iss",
     u".\\Win8\\Install_CD\\update.iss", u"Vista Setup Path: %s\n", u"Path not Found! - %s\n",
     true},
    {ReleaseCode::XP, u".\\XP\\Install_CD\\Setup.exe  ", u".\\XP\\Install_CD\\setup.iss",
     u".\\XP\\Install_CD\\update.iss", u"XP Setup Path: %s\n", u"Path not Found! - %s \n", false},
    {ReleaseCode::WinBlue, u".\\WinBlue\\Install_CD\\Setup.exe  ",
     u".\\WinBlue\\Install_CD\\setup.iss", u".\\WinBlue\\Install_CD\\update.iss",
     u"Winblue Setup Path: %s\n", u"Path not Found! - %s\n", true},
};

constexpr bool RowSitsAtItsCode(ReleaseCode release) {
  return MediaLayout[static_cast<size_t>(release)].release == release;
}
static_assert(sizeof(MediaLayout) / sizeof(MediaLayout[0]) == 4, "one row per release code");
static_assert(RowSitsAtItsCode(ReleaseCode::Win7) && RowSitsAtItsCode(ReleaseCode::Win8) &&
                  RowSitsAtItsCode(ReleaseCode::XP) && RowSitsAtItsCode(ReleaseCode::WinBlue),
              "each row sits at its code");

// The row of release; any value outside the enumeration takes the XP row.
constexpr const MediaRow& SelectMediaRow(ReleaseCode release) {
  switch (release) {
    case ReleaseCode::Win7:
    case ReleaseCode::Win8:
    case ReleaseCode::XP:
    case ReleaseCode::WinBlue:
      return MediaLayout[static_cast<size_t>(release)];
  }
  return MediaLayout[static_cast<size_t>(ReleaseCode::XP)];
}

// Capacity of a resolved path, terminator included.
constexpr size_t kPathCapacity = 1024;
using PathBuffer = text::StackString<kPathCapacity>;

// Resolves a media path against the current directory (never against the
// launcher's own folder) into resolved. Returns 0, the resolution's Windows
// error, or ERROR_FILENAME_EXCED_RANGE when the full path would not fit.
uint32_t ResolveMediaPath(const os::Char* relative, PathBuffer& resolved);

}  // namespace launcher
