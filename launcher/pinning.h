// What an image checks of the files it hands over, and holds until the
// setup program has ended: two bodies. A pinned image's (pinning.cpp,
// SETUP_PINNED_MEDIUM in the definition, with the table the build made):
// each file must be the one the image was built for (launcher/medium_table.h)
// and stays what was checked: it is held open so that it cannot be changed
// or replaced, every directory on its path is held so that the path cannot
// be re-pointed, and at the start the paths and the child's image are
// confirmed to reach the held files. Every other image's (no_pinning.cpp):
// nothing is checked or held, and the setup program starts as it always has.
#pragma once

#include "inspect/release.h"
#include "launcher/media_layout.h"
#include "launcher/silent_install.h"
#include "os/os.h"

namespace launcher {

// The hash loop's reading buffer, on its stack: large enough that reading
// costs little beside hashing. (A static one would do as well on lld's
// images, but GCC gives zeroed data file bytes in PE images when data
// sections are on: 64 KiB more in the GNU build.) Its 16 pages go through
// the stack probe, as the launcher's other large frames do.
constexpr uint32_t kPinChunkSize = 64 * 1024;

// Every directory step of both paths: a step takes at least two units of a
// path (a name and its backslash).
constexpr size_t kMaxHeldSteps = kPathCapacity;
static_assert(2 * ((kPathCapacity - 1) / 2) <= kMaxHeldSteps, "room for both paths' steps");

struct HeldFile {
  os::FileHandle handle;  // null: none held
  os::FileIdentity identity;
};

// What is held from the check until the setup program has ended.
struct HeldFiles {
  HeldFile program = {};
  HeldFile responseFile = {};
  // The hash provider while the files are checked, acquired at the first
  // that needs it and released after the last; here rather than on the
  // check's own stack, where it would cost a stack cookie.
  os::HashProvider provider = nullptr;
  size_t stepCount = 0;
  os::FileHandle steps[kMaxHeldSteps];
};

// CreateProcessW's flags for the setup program: a pinned image starts it
// suspended (kCreateSuspended), until ResumeIfStillHeld has confirmed what
// it is; any other image with none.
uint32_t PinnedStartFlags();

// The length of path's volume root ("D:\", "\\server\share\", "\\?\D:\",
// "\\?\UNC\server\share\"), the part no step of the path is held for; 0
// when path starts with none of them.
size_t VolumeRootLength(const os::Char* path);

// Checks the setup program at program and, when responseFile is not null,
// the response file of mode, against release's row of the table, and holds
// both and every directory on their paths below the volume's root in held;
// traces "Pinned files checked: N" then. Returns 0, or after one trace line
// that names the file or directory and the reason, with nothing held:
// ERROR_INVALID_IMAGE_HASH for a file that does not match or has no pin,
// ERROR_STOPPED_ON_SYMLINK for a junction, symbolic link or mount point on
// the way, ERROR_BAD_PATHNAME for a path without a volume root, or the
// Windows error of an open, of the read or of the hash provider
// (ERROR_GEN_FAILURE when it gives none).
uint32_t HoldPinnedFiles(ReleaseCode release, const os::Char* program, const os::Char* responseFile,
                         InstallMode mode, HeldFiles& held);

// For a child started with kPinnedStartFlags from program: resumes it and
// returns 0 when program and responseFile (unless null) still reach the
// held files and, where Windows can name it, the child's image is the held
// program. Otherwise ends the child before it ran, waits for its end,
// closes its handles and returns, after a trace line, ERROR_INVALID_IMAGE_HASH
// for a path that reaches another file now, or the Windows error of the
// open, of naming the image or of the resume.
uint32_t ResumeIfStillHeld(const HeldFiles& held, const os::Char* program,
                           const os::Char* responseFile, os::ChildProcess& child);

// Closes what held holds, each handle once, and forgets it.
void ReleaseHeldFiles(HeldFiles& held);

}  // namespace launcher
