// An unpinned image's side of launcher/pinning.h: nothing is checked or
// held, and the setup program starts as it always has.
#include "launcher/medium_table.h"
#include "launcher/pinning.h"

// The rows alone; no code reads them, and the build keeps the table from
// the linker's section collection (SetupExe.cmake).
extern "C" const launcher::RowsMediumTable setup_medium_table =
    launcher::MakeMediumTable<launcher::MediumTableKind::kRows>();

namespace launcher {

uint32_t PinnedStartFlags() { return 0; }

uint32_t HoldPinnedFiles(ReleaseCode, const os::Char*, const os::Char*, InstallMode, HeldFiles&) {
  return 0;
}

uint32_t ResumeIfStillHeld(const HeldFiles&, const os::Char*, const os::Char*, os::ChildProcess&) {
  return 0;
}

void ReleaseHeldFiles(HeldFiles&) {}

}  // namespace launcher
