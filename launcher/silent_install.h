// Silent install: for the argument text "/s", the setup program runs
// unattended with the response file for a fresh install or an update.
#pragma once

#include "inspect/release.h"
#include "launcher/command_line.h"
#include "launcher/media_layout.h"

namespace launcher {

enum class InstallMode { Fresh, Update };

// Decides the install mode, writes row's response file for it into
// storedPath (the caller's buffer, whatever it held) and resolves that into
// responsePath, and extends commandLine in place; chosenMode says which
// file it chose, for a pinned image's check. Returns 0, or the Windows
// error that must keep the setup program from starting: that of the
// response file's resolution, or ERROR_FILENAME_EXCED_RANGE when the path
// or the command line does not fit. Traces its own lines, failures included.
uint32_t PrepareSilentInstall(const MediaRow& row, CommandLine& commandLine, PathBuffer& storedPath,
                              PathBuffer& responsePath, InstallMode& chosenMode);

}  // namespace launcher
