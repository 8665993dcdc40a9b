// A pinned image's check of the files it hands over: each must be the one
// the image was built for (launcher/pin_table.h), and stays open, so that it
// cannot be changed or replaced, until the setup program has ended. Built
// only into a pinned image (SETUP_PINNED), with the table the build made.
#pragma once

#include "inspect/release.h"
#include "launcher/silent_install.h"
#include "os/os.h"

namespace launcher {

// The hash loop's reading buffer, on its stack: large enough that reading
// costs little beside hashing. (A static one would do as well on lld's
// images, but GCC gives zeroed data file bytes in PE images when data
// sections are on: 64 KiB more in the GNU build.) Its 16 pages go through
// the stack probe, as the launcher's other large frames do.
constexpr uint32_t kPinChunkSize = 64 * 1024;

// The files checked and kept open; null where none is held.
struct HeldFiles {
  os::FileHandle program;
  os::FileHandle responseFile;
};

// Checks the setup program at program and, when responseFile is not null,
// the response file of mode, against release's row of the table, and keeps
// both open in held. Returns 0, or after one trace line that names the file
// and the reason, with nothing held: ERROR_INVALID_IMAGE_HASH for a file
// that does not match or has no pin, or the Windows error of the open, of
// the read or of the hash provider (ERROR_GEN_FAILURE when it gives none).
uint32_t HoldPinnedFiles(ReleaseCode release, const os::Char* program, const os::Char* responseFile,
                         InstallMode mode, HeldFiles& held);

// Closes what held holds, each handle once, and forgets it.
void ReleaseHeldFiles(HeldFiles& held);

}  // namespace launcher
