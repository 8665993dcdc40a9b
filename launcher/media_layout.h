// Where each Windows release's setup program and response files live on the
// medium, relative to the current directory, and what the trace says of them.
#pragma once

#include "inspect/release.h"
#include "text/stack_string.h"

namespace launcher {

using inspect::ReleaseCode;

// A row's files, each .\<folder>\Install_CD\<name>: the setup program
// (Setup.exe and two blanks, which path resolution drops; the XP row hands
// this text on unresolved as its command-line head, blanks and all, because
// its setup program has always been started that way) and the response
// files of a fresh install (setup.iss) and of an update (update.iss). The
// order is a pinned image's too.
enum class MediaFile : uint32_t { kProgram = 0, kFreshResponse = 1, kUpdateResponse = 2 };
constexpr size_t kMediaFileCount = 3;

struct MediaRow {
  ReleaseCode release;
  // The folder the row's files lie in, below the current directory: only
  // the folder is stored, so that each row's paths take no room of their
  // own; WriteMediaPath writes them.
  const os::Char* folder;
  const char* setupPathMessage;
  const char* missingProgramMessage;
  bool headIsResolvedPath;
};

// One row per ReleaseCode, each at the place of its code's number.
inline constexpr MediaRow MediaLayout[] = {
    {ReleaseCode::Win7, u"Win7", "Vista Setup Path: %s\n", "Path not Found! - %s\n", true},
    {ReleaseCode::Win8, u"Win8", "Vista Setup Path: %s\n", "Path not Found! - %s\n", true},
    {ReleaseCode::XP, u"XP", "XP Setup Path: %s\n", "Path not Found! - %s \n", false},
    {ReleaseCode::WinBlue, u"WinBlue", "Winblue Setup Path: %s\n", "Path not Found! - %s\n", true},
};

constexpr size_t kMediaRowCount = sizeof(MediaLayout) / sizeof(MediaLayout[0]);

constexpr bool RowSitsAtItsCode(ReleaseCode release) {
  const size_t place = static_cast<size_t>(release);
  return place < kMediaRowCount && MediaLayout[place].release == release;
}
constexpr bool EveryReleaseHasItsRow() {
  for (const inspect::ReleaseRow& row : inspect::kReleases)
    if (!RowSitsAtItsCode(row.result.release)) return false;
  return RowSitsAtItsCode(inspect::kCatchAll.release);
}
// A row is added here and in inspect::kReleases; these hold the two together.
static_assert(kMediaRowCount == sizeof(inspect::kReleases) / sizeof(inspect::kReleases[0]) + 1,
              "one row per release code");
static_assert(EveryReleaseHasItsRow(), "each row sits at its code");

// The row of release; any value outside the enumeration takes the catch-all's
// (a negative one too, as a size_t beyond the table).
constexpr const MediaRow& SelectMediaRow(ReleaseCode release) {
  const size_t place = static_cast<size_t>(release);
  return place < kMediaRowCount ? MediaLayout[place]
                                : MediaLayout[static_cast<size_t>(inspect::kCatchAll.release)];
}

// Capacity of a resolved path, terminator included.
constexpr size_t kPathCapacity = 1024;
using PathBuffer = text::StackString<kPathCapacity>;

// Writes row's file of that kind, .\<folder>\Install_CD\<name>, into path.
void WriteMediaPath(const MediaRow& row, MediaFile file, PathBuffer& path);

// Resolves a media path against the current directory (never against the
// launcher's own folder) into resolved. Returns 0, the resolution's Windows
// error, or ERROR_FILENAME_EXCED_RANGE when the full path would not fit.
uint32_t ResolveMediaPath(const os::Char* relative, PathBuffer& resolved);

}  // namespace launcher
